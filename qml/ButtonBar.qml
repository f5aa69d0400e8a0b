import QtQuick
import QtQuick.Layouts

// The three actions under the script list: settings, download, guide.
Rectangle {
    id: root

    property bool unitConnected: false
    property string guideToolTip: ""

    signal settingsClicked()
    signal downloadClicked()
    signal guideClicked()

    color: palette.base

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 20

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1

            IconButton {
                objectName: "settingsButton"
                source: "qrc:/assets/Settings.svg"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                actionEnabled: root.unitConnected
                toolTip: qsTr("Settings of the Tessaro")
                onClicked: root.settingsClicked()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1

            IconButton {
                objectName: "downloadButton"
                source: "qrc:/assets/DownloadScript.svg"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                toolTip: qsTr("Download Scripts")
                onClicked: root.downloadClicked()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1

            IconButton {
                objectName: "guideButton"
                source: "qrc:/assets/ReadGuide.svg"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                toolTip: root.guideToolTip
                onClicked: root.guideClicked()
            }
        }
    }
}
