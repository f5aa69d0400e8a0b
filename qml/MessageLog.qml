import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// What the unit prints and the editor's own progress lines, with a Clear action.
ColumnLayout {
    id: root

    property alias text: messageTextArea.text

    // Adds the text exactly as given and keeps the end in view.
    function append(msg) {
        messageTextArea.insert(messageTextArea.length, msg)
        messageTextArea.cursorPosition = messageTextArea.length
        logFlickable.contentY = Math.max(0, logFlickable.contentHeight - logFlickable.height)
    }

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        color: "#222222"

        Text {
            text: qsTr("Message Log")
            color: palette.windowText
            font.pointSize: 16
            font.bold: false
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            objectName: "clearButton"
            source: "qrc:/assets/Clear.svg"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            onClicked: messageTextArea.clear()
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ScrollView {
            id: messageScrollView
            anchors.fill: parent

            Flickable {
                id: logFlickable
                objectName: "logFlickable"
                clip: true

                TextArea.flickable: TextArea {
                    id: messageTextArea
                    objectName: "messageTextArea"
                    color: palette.windowText
                    wrapMode: TextEdit.Wrap
                }
            }
        }
        Image {
            source: "qrc:/assets/ZEKLogo.svg"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 10
            anchors.bottomMargin: 10
        }
    }
}
