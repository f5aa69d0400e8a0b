import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import MessageLogs 1.0
import Scripts 1.0

// What the unit prints and the editor's own progress lines, with Clear and
// Save actions. Only the most recent lines are shown; Save writes everything
// since start.
ColumnLayout {
    id: root

    property alias text: messageTextArea.text
    property alias store: logStore
    // The device link whose text messages (the unit's output) are shown.
    property QtObject link: null

    // A line reference in the unit's error report was clicked.
    signal lineLinkClicked(int line)

    // Adds the text exactly as given, now, and keeps the end in view.
    function append(msg) {
        logStore.append(msg)
    }

    function save(fileUrl) {
        const error = logStore.saveAll(fileUrl)
        if (error === "")
            append(qsTr("Log saved to %1\n").arg(fileUrl))
        else
            append(qsTr("Could not save the log: %1\n").arg(error))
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
            objectName: "saveLogButton"
            source: "qrc:/assets/SaveLog.svg"
            anchors.right: clearButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            onClicked: saveDialog.open()
        }
        IconButton {
            id: clearButton
            objectName: "clearButton"
            source: "qrc:/assets/Clear.svg"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            onClicked: logStore.clear()
        }
    }

    MessageLogStore {
        id: logStore
        objectName: "messageLogStore"
        document: messageTextArea.textDocument
        link: root.link
    }

    // The store is registered from C++ with no type description, so its
    // signal is handled here, where qmllint does not need to know it.
    Connections {
        target: logStore
        function onAppended() {
            messageTextArea.cursorPosition = messageTextArea.length
            logFlickable.contentY = Math.max(0, logFlickable.contentHeight - logFlickable.height)
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveLogDialog"
        title: qsTr("Save all output since start")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Text files (*.txt)"), qsTr("All files (*)")]
        onAccepted: root.save(selectedFile.toString())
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
