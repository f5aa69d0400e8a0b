import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A menu entry with its key on the right, as desktop menus show it.
MenuItem {
    id: root

    property string keyText: ""

    implicitHeight: 30
    leftPadding: 12
    rightPadding: 12

    contentItem: RowLayout {
        spacing: 32
        opacity: root.enabled ? 1.0 : 0.4

        Text {
            Layout.fillWidth: true
            text: root.text
            font: root.font
            color: root.palette.windowText
        }
        Text {
            visible: text !== ""
            text: root.keyText
            font: root.font
            color: root.palette.mid
        }
    }

    background: Rectangle {
        color: root.highlighted ? root.palette.highlight : "transparent"
    }
}
