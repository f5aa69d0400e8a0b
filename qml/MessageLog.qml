import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Scripts 1.0

// What the unit prints and the editor's own progress lines, with a Clear action.
ColumnLayout {
    id: root

    property alias text: messageTextArea.text

    // A line reference in the unit's error report was clicked.
    signal lineLinkClicked(int line)

    // Adds the text exactly as given and keeps the end in view.
    function append(msg) {
        messageTextArea.insert(messageTextArea.length, msg)
        messageTextArea.cursorPosition = messageTextArea.length
        logFlickable.contentY = Math.max(0, logFlickable.contentHeight - logFlickable.height)
    }

    spacing: 0

    LogLineLinks {
        id: links
        document: messageTextArea.textDocument
    }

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
                    selectByMouse: true
                    // The last line stays above the logo.
                    bottomPadding: logo.height + 20

                    function lineAt(point) {
                        return links.lineAt(positionAt(point.x, point.y))
                    }

                    TapHandler {
                        onTapped: function(eventPoint) {
                            const line = messageTextArea.lineAt(eventPoint.position)
                            if (line > 0)
                                root.lineLinkClicked(line)
                        }
                    }
                    HoverHandler {
                        id: hover
                        cursorShape: messageTextArea.lineAt(hover.point.position) > 0
                                     ? Qt.PointingHandCursor : Qt.IBeamCursor
                    }
                }
            }
        }
        Image {
            id: logo
            objectName: "logLogo"
            source: "qrc:/assets/ZEKLogo.svg"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 10
            anchors.bottomMargin: 10
        }
    }
}
