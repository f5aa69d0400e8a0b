import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Scripts 1.0

// The selected script's text with line numbers, and the two unit actions.
Item {
    id: root

    required property bool unitConnected
    required property string fontFamily
    required property bool fontBold
    required property int pointSize
    required property int maxLength

    property string readToolTip: ""
    property string sendToolTip: ""

    property alias textArea: scriptTextArea
    property bool readOnly: false

    signal readClicked()
    signal sendClicked()
    signal edited(string text)
    signal lengthExceeded()

    // What the unit receives for the text, in bytes: one per character (those
    // outside Latin-1 go as "?"). The area's length is the document's own
    // count, so no key copies the whole text to count it.
    readonly property int sentLength: scriptTextArea.length
    // Set while the text is over the limit, so that the warning comes once
    // when it crosses the limit and not again until it came back under.
    property bool overLimit: false

    // Shows another script's text from its first line and column.
    function showText(newText) {
        overLimit = false
        scriptTextArea.text = newText
        scriptTextArea.cursorPosition = 0
        editorFlickable.contentX = 0
        editorFlickable.contentY = 0
        checkLength()
    }

    function checkLength() {
        // Not the bound sentLength: it may not have caught up with the text yet.
        const over = scriptTextArea.length > maxLength
        const crossed = over && !overLimit
        overLimit = over
        if (crossed)
            lengthExceeded()
    }

    // The first character of `text` the unit cannot receive (it gets "?"):
    // {character, line, count}, or an empty object.
    function firstUnsendable(text) {
        return textTools.firstUnsendable(text)
    }

    // Puts the cursor at the start of `line` (from 1) and brings it into view.
    function goToLine(line) {
        scriptTextArea.cursorPosition = textTools.lineStart(line)
        // After the click that asked for it has given its own item the focus.
        Qt.callLater(scriptTextArea.forceActiveFocus)
    }

    function openFind() {
        const selected = scriptTextArea.selectedText
        findBar.openFind(selected.indexOf("\u2029") < 0 ? selected : "")
    }

    function openGoToLine() {
        findBar.openLine()
    }

    // The next (or previous) match of the find bar's text, or of `what`.
    function findAgain(backward) {
        if (findBar.searchText === "") {
            openFind()
            return
        }
        const found = textTools.find(findBar.searchText, scriptTextArea.selectionStart,
                                     scriptTextArea.selectionEnd, backward)
        findBar.notFound = found[0] < 0
        if (found[0] >= 0)
            scriptTextArea.select(found[0], found[1])
    }

    function selectRange(range) {
        if (range[0] === range[1])
            scriptTextArea.cursorPosition = range[0]
        else
            scriptTextArea.select(range[0], range[1])
    }

    // Return, Tab, Shift+Tab and Ctrl+/ work on lines; every other key is
    // the text area's own.
    function handleKey(event) {
        const area = scriptTextArea
        const mods = event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
        const backtab = event.key === Qt.Key_Backtab
                || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
        if ((event.key === Qt.Key_Tab || backtab) && mods === 0) {
            // Never a tab character, and never the focus moving on.
            event.accepted = true
            if (area.readOnly)
                return
            if (backtab)
                selectRange(textTools.dedentLines(area.selectionStart, area.selectionEnd))
            else if (area.selectionStart !== area.selectionEnd)
                selectRange(textTools.indentLines(area.selectionStart, area.selectionEnd))
            else
                area.insert(area.cursorPosition, "    ")
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && mods === 0) {
            if (area.readOnly)
                return
            event.accepted = true
            area.cursorPosition = textTools.newLine(area.selectionStart, area.selectionEnd)
        } else if (event.key === Qt.Key_Slash && mods === Qt.ControlModifier) {
            event.accepted = true
            if (!area.readOnly)
                selectRange(textTools.toggleComment(area.selectionStart, area.selectionEnd))
        }
    }

    function clamped(value, contentSize, viewSize) {
        return Math.max(0, Math.min(value, contentSize - viewSize))
    }

    // Keeps the cursor in view as it moves through the text. The line numbers
    // stay put sideways, so the text is visible only right of the gutter.
    function followCursor() {
        const viewWidth = editorFlickable.width
        const viewHeight = editorFlickable.height
        // Before the first layout there is no view to keep the cursor in.
        if (viewWidth <= 0 || viewHeight <= 0)
            return
        const cursor = scriptTextArea.cursorRectangle
        const margin = scriptTextArea.textMargin
        let contentY = editorFlickable.contentY
        if (cursor.y >= contentY + viewHeight - cursor.height - margin)
            contentY = cursor.y - viewHeight + cursor.height + margin
        else if (cursor.y < contentY)
            contentY = cursor.y - scriptTextArea.topPadding - margin
        const x = scriptTextArea.x + cursor.x + cursor.width
        let contentX = editorFlickable.contentX
        if (x >= contentX + viewWidth - margin)
            contentX = x - viewWidth + margin
        else if (cursor.x - scriptTextArea.leftPadding < contentX)
            contentX = cursor.x - scriptTextArea.leftPadding - margin
        editorFlickable.contentY = clamped(contentY, editorFlickable.contentHeight, viewHeight)
        editorFlickable.contentX = clamped(contentX, editorFlickable.contentWidth, viewWidth)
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
        Text {
            id: lengthCounter
            objectName: "lengthCounter"
            text: root.sentLength + " / " + root.maxLength
            color: root.sentLength > root.maxLength ? "#FF5050" : root.palette.windowText
            font.pointSize: 11
            anchors.right: readButton.left
            anchors.rightMargin: 20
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
            toolTip: root.readToolTip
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
            toolTip: root.sendToolTip
            onClicked: root.sendClicked()
        }
    }

    ScriptTextTools {
        id: textTools
        document: scriptTextArea.textDocument // qmllint disable
    }


    FindBar {
        id: findBar
        objectName: "findBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        z: 2
        onFindRequested: function(text, backward) { root.findAgain(backward) }
        onLineRequested: function(line) { root.goToLine(line) }
        onClosed: scriptTextArea.forceActiveFocus()
    }

    ScrollView {
        id: textScrollView
        anchors.fill: parent
        anchors.topMargin: 40 + (findBar.visible ? findBar.height : 0)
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
                width: Math.max(textScrollView.width, gutterSpace.implicitWidth + scriptTextArea.implicitWidth)
                height: Math.max(textScrollView.height, scriptTextArea.implicitHeight)
                spacing: 0

                // Room for the line numbers, which are drawn over it.
                Item {
                    id: gutterSpace
                    implicitWidth: 50
                    Layout.fillHeight: true
                    Layout.fillWidth: false
                }

                // Lays out and draws only the rows in view, so a long script
                // takes keys as fast as a short one.
                ScriptTextEdit {
                    id: scriptTextArea
                    objectName: "scriptTextArea"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    viewport: Qt.rect(editorFlickable.contentX - scriptTextArea.x,
                                      editorFlickable.contentY - scriptTextArea.y,
                                      editorFlickable.width, editorFlickable.height)
                    color: root.palette.windowText
                    selectionColor: root.palette.highlight
                    selectedTextColor: root.palette.highlightedText
                    tabStopDistance: 20
                    leftPadding: 5
                    topPadding: 1
                    font: Qt.font({ family: root.fontFamily, bold: root.fontBold,
                                    pointSize: root.pointSize })
                    readOnly: root.readOnly
                    // Matches stay marked while the find bar has the keys.
                    persistentSelection: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Current Script")
                    Accessible.multiLine: true
                    Accessible.readOnly: root.readOnly

                    // insert() and the line tools ignore readOnly, so an
                    // empty editor with no script behind it is guarded here.
                    Keys.onPressed: function(event) { root.handleKey(event) }
                }
                // Handlers here, not on the item: the QML linter does not
                // know the signals of a type registered from C++ at start-up.
                Connections {
                    target: scriptTextArea
                    function onTextChanged() {
                        root.edited(scriptTextArea.text)
                        root.checkLength()
                    }
                    function onCursorRectangleChanged() { root.followCursor() }
                }
            }
        }
    }
    // The line numbers, over the text's left edge and outside its flickable:
    // they stay put when the text scrolls sideways and follow it up and down.
    Rectangle {
        id: gutter
        x: 0
        // Below the find bar too, when it is open, as the text is.
        anchors.top: textScrollView.top
        anchors.bottom: parent.bottom
        width: 50
        color: root.palette.button

        // One label per row of the view, whatever the length of the text:
        // scrolling renumbers them, nothing is made or destroyed.
        Item {
            id: lineNumberListView
            objectName: "lineNumberListView"

            readonly property real lineHeight: scriptTextArea.rowHeight
            readonly property int lineCount: scriptTextArea.lineCount
            readonly property font numberFont: scriptTextArea.font
            readonly property color numberColor: root.palette.windowText
            // The first line at least partly in view, from 0.
            readonly property int firstLine: Math.max(0, Math.floor(
                (editorFlickable.contentY - scriptTextArea.y - scriptTextArea.topPadding)
                / lineHeight))
            // Where that line's top stands in the gutter.
            readonly property real firstLineY: scriptTextArea.y + scriptTextArea.topPadding
                                               + firstLine * lineHeight - editorFlickable.contentY

            // The label showing line `index` (from 0), or null when it is out of view.
            function rowForLine(index) {
                const slot = index - firstLine
                if (index >= lineCount || slot < 0 || slot >= rowRepeater.count)
                    return null
                return rowRepeater.itemAt(slot)
            }

            anchors.top: parent.top
            width: parent.width
            height: editorFlickable.height
            clip: true

            Repeater {
                id: rowRepeater
                model: Math.ceil(lineNumberListView.height / lineNumberListView.lineHeight) + 1

                Text {
                    required property int index
                    // A plain var: a row's own scope does not see this file's
                    // ids, and the gutter's type does not know its additions.
                    readonly property var rows: parent
                    readonly property int line: rows ? rows.firstLine + index : index

                    objectName: "lineNumberLabel"
                    visible: rows ? line < rows.lineCount : false
                    y: rows ? rows.firstLineY + index * rows.lineHeight : 0
                    width: 50
                    height: rows ? rows.lineHeight : 0
                    color: rows ? rows.numberColor : "black"
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    font: rows ? rows.numberFont : Qt.font({})
                    text: (line + 1) + ":"
                }
            }
        }
    }
}
