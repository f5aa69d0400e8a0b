import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQml.Models
import TSRSyntaxHighlighter 1.0

// Lists the published example scripts, shows the notes at the top of the
// selected one and copies it into the library on request.
Popup {
    id: root

    required property var downloadModel
    required property string sourceUrl

    // The user chose to copy this script into the library.
    signal downloadRequested(string name, string text)

    function validRow() {
        return downloadScriptListView.currentIndex >= 0
                && downloadScriptListView.currentIndex < downloadScriptListView.count
    }

    function scriptName() {
        return validRow() ? downloadModel.scriptNameAt(downloadScriptListView.currentIndex) : ""
    }

    function scriptText() {
        return validRow() ? downloadModel.scriptTextAt(downloadScriptListView.currentIndex) : ""
    }

    // The comment block at the top of a script, blank lines left out.
    function notesOf(text) {
        const lines = text.split("\n")
        let notes = ""
        for (let i = 0; i < lines.length; ++i) {
            let line = lines[i]
            if (i < lines.length - 1 && line.endsWith("\r"))
                line = line.slice(0, -1)
            if (line.startsWith("#"))
                notes += line + "\n"
            else if (line.length > 0)
                break
        }
        return notes
    }

    function scriptNotes() {
        return validRow() ? notesOf(scriptText()) : ""
    }

    x: 0
    y: 0
    visible: false
    padding: 0
    focus: true

    // "loading", "failed" or "loaded"; `failureReason` says why it failed.
    property string downloadState: "loading"
    property string failureReason: ""

    function fetch() {
        downloadState = "loading"
        failureReason = ""
        downloadModel.clear()
        downloadModel.loadFromUrl(sourceUrl)
    }

    onAboutToShow: fetch()

    Connections {
        target: root.downloadModel
        function onDownloadFinished(ok, reason) {
            root.downloadState = ok ? "loaded" : "failed"
            root.failureReason = reason
        }
    }

    background: Rectangle {
        color: root.palette.window
        border.width: 2
        border.color: "#FFFFFF"
    }

    TSRSyntaxHighlighter {
        id: downloadSyntaxHighlighter
        Component.onCompleted: downloadSyntaxHighlighter.setDocumentFromQML(downloadScriptTextArea.textDocument)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            color: root.palette.mid

            Text {
                anchors.centerIn: parent
                text: qsTr("Download Scripts")
                font.pointSize: 18
                font.bold: true
                color: root.palette.windowText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: root.width / 5
                Layout.maximumWidth: root.width / 2
                color: root.palette.dark

                ListView {
                    id: downloadScriptListView
                    objectName: "downloadScriptListView"
                    anchors.fill: parent
                    clip: true
                    focus: true
                    highlightFollowsCurrentItem: true
                    highlightMoveDuration: 0
                    highlightMoveVelocity: -1
                    highlightResizeVelocity: -1
                    highlight: Rectangle {
                        color: palette.highlight
                        radius: 1
                    }
                    ScrollBar.vertical: ScrollBar {}

                    model: DelegateModel {
                        id: downloadScriptDelegateModel
                        model: root.downloadModel

                        delegate: Rectangle {
                            id: row

                            required property int index
                            required property string scriptName
                            required property string scriptText

                            width: ListView.view ? ListView.view.width : 0
                            height: 25
                            color: "transparent"

                            Text {
                                objectName: "downloadScriptName"
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: row.scriptName
                                color: palette.windowText
                                elide: Text.ElideRight
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: row.ListView.view.currentIndex = row.index
                            }
                        }
                    }

                    onCurrentIndexChanged: downloadScriptTextArea.text = root.scriptNotes()
                    onCountChanged: downloadScriptTextArea.text = root.scriptNotes()
                }
            }

            TextArea {
                id: downloadScriptTextArea
                objectName: "downloadScriptTextArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: root.width * 4 / 5
                color: root.palette.windowText
                tabStopDistance: 20
                leftPadding: 60
                topPadding: 10
                text: ""
                readOnly: true
                wrapMode: TextEdit.Wrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            color: root.palette.window

            Text {
                id: downloadStatusText
                objectName: "downloadStatusText"
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: retryButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.palette.windowText
                text: root.downloadState === "loading"
                      ? qsTr("Loading the script list...")
                      : root.downloadState === "failed"
                        ? qsTr("Could not load the script list: %1").arg(root.failureReason)
                        : ""
            }
            Button {
                id: retryButton
                objectName: "downloadRetryButton"
                text: qsTr("Retry")
                height: 30
                visible: root.downloadState === "failed"
                anchors.right: downloadScriptButton.left
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.fetch()
            }
            Button {
                id: downloadScriptButton
                objectName: "downloadScriptButton"
                text: qsTr("Download Script")
                height: 30
                anchors.centerIn: parent
                // Nothing to copy until a published script is chosen.
                enabled: downloadScriptListView.currentIndex >= 0
                         && downloadScriptListView.currentIndex < downloadScriptListView.count
                onClicked: {
                    root.downloadRequested(root.scriptName(), root.scriptText())
                    root.close()
                }
            }
            Button {
                objectName: "downloadDoneButton"
                text: qsTr("Done")
                height: 30
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.close()
            }
        }
    }
}
