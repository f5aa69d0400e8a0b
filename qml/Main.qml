import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

ApplicationWindow {
    id: rootWindow
    width: 1024
    height: 768
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: qsTr("Tessaro Script Editor v") + versionString

    readonly property string versionString: "1.1.1"
}
