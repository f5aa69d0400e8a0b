import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The selected script's text with line numbers, and the two unit actions.
Item {
    id: root

    required property bool unitConnected
    required property string fontFamily
    required property bool fontBold
    required property int pointSize
    required property int maxLength

    property alias textArea: scriptTextArea
    property alias text: scriptTextArea.text
    property alias readOnly: scriptTextArea.readOnly

    signal readClicked()
    signal sendClicked()
    signal edited(string text)
    signal lengthExceeded()

    // Keeps the cursor in view as it moves through the text.
    function followCursor() {
        const cursor = scriptTextArea.cursorRectangle
        const margin = scriptTextArea.textMargin
        const x = cursor.x + scriptTextArea.x
        const viewWidth = textScrollView.width
        const viewHeight = textScrollView.height
        if (cursor.y >= editorFlickable.contentY + viewHeight - cursor.height - margin)
            editorFlickable.contentY = cursor.y - viewHeight + cursor.height + margin
        else if (cursor.y < editorFlickable.contentY)
            editorFlickable.contentY = cursor.y - margin
        if (x >= editorFlickable.contentX + viewWidth - margin)
            editorFlickable.contentX = x - viewWidth + margin
        else if (x < editorFlickable.contentX)
            editorFlickable.contentX = x - margin
    }

    Rectangle {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 40
        color: root.palette.dark

        Text {
            text: qsTr("Current Script")
            color: root.palette.windowText
            font.pointSize: 16
            font.bold: false
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            id: readButton
            objectName: "readScriptButton"
            source: "qrc:/assets/ReadScript2.svg"
            anchors.right: sendButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            actionEnabled: root.unitConnected
            onClicked: root.readClicked()
        }
        IconButton {
            id: sendButton
            objectName: "sendScriptButton"
            source: "qrc:/assets/SendScript2.svg"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            actionEnabled: root.unitConnected
            onClicked: root.sendClicked()
        }
    }

    Rectangle {
        x: 0
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: 50
        color: root.palette.button
    }

    ScrollView {
        id: textScrollView
        anchors.fill: parent
        anchors.topMargin: 40
        focusPolicy: Qt.NoFocus

        Flickable {
            id: editorFlickable
            objectName: "editorFlickable"
            clip: true
            flickableDirection: Flickable.VerticalFlick
            contentWidth: editorRowLayout.width
            contentHeight: editorRowLayout.height

            RowLayout {
                id: editorRowLayout
                width: Math.max(textScrollView.width, lineNumberListView.implicitWidth + scriptTextArea.implicitWidth)
                height: Math.max(textScrollView.height, scriptTextArea.implicitHeight)
                spacing: 0

                ListView {
                    id: lineNumberListView
                    objectName: "lineNumberListView"
                    model: scriptTextArea.lineCount
                    clip: true
                    interactive: false
                    implicitWidth: 50
                    Layout.fillHeight: true
                    Layout.fillWidth: false

                    delegate: Item {
                        id: lineNumber

                        required property int index

                        width: ListView.view.width
                        height: scriptTextArea.contentHeight / Math.max(1, scriptTextArea.lineCount)

                        Text {
                            objectName: "lineNumberLabel"
                            width: 50
                            height: parent.height
                            clip: true
                            color: root.palette.windowText
                            horizontalAlignment: Text.AlignRight
                            verticalAlignment: Text.AlignVCenter
                            font.family: root.fontFamily
                            font.bold: root.fontBold
                            font.pointSize: root.pointSize
                            text: (lineNumber.index + 1) + ":"
                        }
                    }
                }

                TextArea {
                    id: scriptTextArea
                    objectName: "scriptTextArea"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: root.palette.windowText
                    tabStopDistance: 20
                    leftPadding: 5
                    topPadding: 1
                    font.family: root.fontFamily
                    font.bold: root.fontBold
                    font.pointSize: root.pointSize
                    text: ""
                    background: null

                    Keys.onTabPressed: function(event) {
                        event.accepted = true
                        scriptTextArea.insert(scriptTextArea.cursorPosition, "    ")
                    }
                    onTextChanged: {
                        root.edited(text)
                        if (length > root.maxLength)
                            root.lengthExceeded()
                    }
                    onCursorRectangleChanged: root.followCursor()
                }
            }
        }
    }
}
