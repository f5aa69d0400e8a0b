import QtQuick
import QtQuick.Controls
import QtTest

// The script editor: line numbers, Tab, the length warning, edits reaching
// the library, keeping the cursor and the line numbers in view.
EditorTestCase {
    name: "Editor"

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        openMain()
    }

    function newScript() {
        click(find("plusButton"))
    }

    function editor() {
        return find("scriptTextArea")
    }

    function typeInEditor(text) {
        mouseClick(editor(), editor().width / 2, 10)
        for (const c of text) {
            if (c === "\n")
                keyClick(Qt.Key_Return)
            else
                keyClick(c)
        }
    }

    function clearEditor() {
        newScript()
        mouseClick(editor(), editor().width / 2, 10)
        keySequence(StandardKey.SelectAll)
        keyClick(Qt.Key_Delete)
        compare(editor().text, "")
    }

    function gutterLabels() {
        const gutter = find("lineNumberListView")
        const labels = []
        for (let i = 0; i < gutter.lineCount; ++i) {
            const row = gutter.rowForLine(i)
            labels.push(row ? row.text : "?")
        }
        return labels
    }

    function test_gutterNumbersEachLine() {
        clearEditor()
        typeInEditor("a\nb\nc")
        compare(editor().lineCount, 3)
        tryCompare(find("lineNumberListView"), "lineCount", 3)
        compare(gutterLabels(), ["1:", "2:", "3:"])
        // Labels stand level with their lines.
        const gutter = find("lineNumberListView")
        const lineHeight = editor().contentHeight / 3
        compare(gutter.rowForLine(2).y - gutter.rowForLine(0).y, 2 * lineHeight)
    }

    // Double click takes a word, a third click the whole line with its break.
    function test_clicksSelectWordAndLine() {
        clearEditor()
        editor().text = "first line\nsecond word here\nthird"
        const row = editor().positionToRectangle(editor().text.indexOf("word"))
        const x = row.x + 5
        const y = row.y + row.height / 2
        mouseDoubleClickSequence(editor(), x, y)
        compare(editor().selectedText, "word")
        mouseClick(editor(), x, y)
        compare(editor().getText(editor().selectionStart, editor().selectionEnd),
                "second word here\n")
        // Later, a click is a click again.
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(editor(), x, y)
        compare(editor().selectionStart, editor().selectionEnd)
    }

    function test_tabInsertsFourSpaces() {
        clearEditor()
        typeInEditor("ab")
        editor().cursorPosition = 1
        keyClick(Qt.Key_Tab)
        compare(editor().text, "a    b")
        compare(editor().cursorPosition, 5)
        verify(editor().activeFocus, "Tab moved the focus away")
    }

    function test_tabLeavesReadOnlyEditorAlone() {
        scriptListView().currentIndex = -1
        compare(editor().readOnly, true)
        mouseClick(editor(), editor().width / 2, 10)
        verify(editor().activeFocus, "the editor took no focus")
        keyClick(Qt.Key_Tab)
        compare(editor().text, "")
    }

    function test_editsReachTheLibraryEntry() {
        clearEditor()
        typeInEditor("x = 1")
        compare(window.getScriptText(), "x = 1")
    }

    function test_returnKeepsIndentation_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "Enter", key: Qt.Key_Enter },
        ]
    }

    function test_returnKeepsIndentation(data) {
        clearEditor()
        typeInEditor("def f():")
        keyClick(data.key)
        for (const c of "if x:")
            keyClick(c)
        keyClick(data.key)
        for (const c of "y = 1")
            keyClick(c)
        keyClick(data.key)
        compare(editor().text, "def f():\n    if x:\n        y = 1\n        ")
        compare(editor().cursorPosition, editor().length)
        compare(window.getScriptText(), editor().text)
    }

    function test_tabAndShiftTabOnSelectedLines() {
        clearEditor()
        typeInEditor("a\nb\nc")
        // From inside line 1 to inside line 2: both lines move.
        editor().select(0, 3)
        keyClick(Qt.Key_Tab)
        compare(editor().text, "    a\n    b\nc")
        compare([editor().selectionStart, editor().selectionEnd], [0, 11])
        verify(editor().activeFocus, "Tab moved the focus away")
        keyClick(Qt.Key_Tab)
        compare(editor().text, "        a\n        b\nc")
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(editor().text, "    a\n    b\nc")
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        compare(editor().text, "a\nb\nc")
        compare(window.getScriptText(), "a\nb\nc")
        verify(editor().activeFocus, "Shift+Tab moved the focus away")
        // Each indent is one step to undo.
        keyClick(Qt.Key_Tab)
        compare(editor().text, "    a\n    b\nc")
        keySequence(StandardKey.Undo)
        compare(editor().text, "a\nb\nc")
        compare(window.getScriptText(), "a\nb\nc")
    }

    function test_ctrlSlashTogglesComments() {
        clearEditor()
        editor().text = "x = 1\n    y = 2\nz"
        editor().select(2, 10)
        keyClick(Qt.Key_Slash, Qt.ControlModifier)
        compare(editor().text, "# x = 1\n#     y = 2\nz")
        keyClick(Qt.Key_Slash, Qt.ControlModifier)
        compare(editor().text, "x = 1\n    y = 2\nz")
        // No selection: the cursor's line.
        editor().cursorPosition = editor().length
        keyClick(Qt.Key_Slash, Qt.ControlModifier)
        compare(editor().text, "x = 1\n    y = 2\n# z")
        compare(window.getScriptText(), "x = 1\n    y = 2\n# z")
    }

    function test_lineKeysLeaveReadOnlyEditorAlone() {
        scriptListView().currentIndex = -1
        mouseClick(editor(), editor().width / 2, 10)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        keyClick(Qt.Key_Slash, Qt.ControlModifier)
        compare(editor().text, "")
    }

    function test_lengthCounterCountsSentBytes() {
        const counter = find("lengthCounter")
        clearEditor()
        compare(counter.text, "0 / 6900")
        typeInEditor("ab")
        compare(counter.text, "2 / 6900")
        // Latin-1 letters are one byte; each half of an emoji goes out as "?".
        editor().text = "\u00e9\ud83c\udfb9"
        compare(counter.text, "3 / 6900")
        const normal = counter.color.toString()
        editor().text = "#".repeat(6901)
        compare(counter.text, "6901 / 6900")
        verify(counter.color.toString() !== normal, "the counter is not marked past the limit")
        find("messageDialog").close()
    }

    function test_lengthWarningOncePerCrossing() {
        const dialog = find("messageDialog")
        clearEditor()
        editor().text = "#".repeat(6900)
        mouseClick(editor(), 5, 5)
        editor().cursorPosition = editor().length
        keyClick(Qt.Key_A)
        tryCompare(dialog, "visible", true)
        click(dialogButton(dialog, DialogButtonBox.AcceptRole))
        tryCompare(dialog, "visible", false)
        // Still over the limit: trimming and typing raise no second warning.
        editor().forceActiveFocus()
        keyClick(Qt.Key_B)
        compare(editor().length, 6902)
        keyClick(Qt.Key_Backspace)
        compare(editor().length, 6901)
        compare(dialog.visible, false, "warned again while still over the limit")
        // Back under, then over again: a new warning.
        keyClick(Qt.Key_Backspace)
        compare(editor().length, 6900)
        keyClick(Qt.Key_C)
        tryCompare(dialog, "visible", true)
        click(dialogButton(dialog, DialogButtonBox.AcceptRole))
        tryCompare(dialog, "visible", false)
    }

    function test_lengthWarning() {
        const dialog = find("messageDialog")
        clearEditor()
        editor().text = "#".repeat(6899)
        compare(dialog.visible, false)
        mouseClick(editor(), 5, 5)
        editor().cursorPosition = editor().length
        keyClick(Qt.Key_A)
        compare(editor().length, 6900)
        compare(dialog.visible, false, "6900 characters are allowed")
        keyClick(Qt.Key_B)
        compare(editor().length, 6901)
        tryCompare(dialog, "visible", true)
        compare(dialog.text, "Script exceeds maximum allowable length (6900 bytes)")
        // Nothing is refused: the text stays as typed.
        compare(window.getScriptText().length, 6901)
        click(dialogButton(dialog, DialogButtonBox.AcceptRole))
        tryCompare(dialog, "visible", false)
        compare(editor().length, 6901)
    }

    function test_selectingLongScriptWarnsAtOnce() {
        const dialog = find("messageDialog")
        clearEditor()
        editor().text = "y".repeat(7000)
        tryCompare(dialog, "visible", true)
        dialog.close()
        tryCompare(dialog, "visible", false)
        click(scriptRow(0))
        compare(dialog.visible, false)
        click(scriptRow(5))
        tryCompare(dialog, "visible", true)
        dialog.close()
    }

    function test_cursorStaysInView() {
        clearEditor()
        const lines = []
        for (let i = 0; i < 200; ++i)
            lines.push("line " + i)
        editor().text = lines.join("\n")
        mouseClick(editor(), 5, 5)
        editor().cursorPosition = editor().length
        const flick = find("editorFlickable")
        verify(flick.contentY > 0, "did not scroll down to the cursor")
        const cursor = editor().cursorRectangle
        verify(cursor.y >= flick.contentY && cursor.y + cursor.height <= flick.contentY + flick.height,
               "cursor at " + cursor.y + " outside " + flick.contentY + ".." + (flick.contentY + flick.height))
        keySequence(StandardKey.MoveToStartOfDocument)
        verify(flick.contentY <= editor().cursorRectangle.y, "did not scroll back up to the cursor")
    }

    function flick() {
        return find("editorFlickable")
    }

    // Where line 1's number and the text's first column are drawn in the view.
    function gutterOrigin() {
        return find("lineNumberListView").rowForLine(0).mapToItem(flick(), 0, 0)
    }

    function test_showsLineOneAtStart() {
        // The first built-in script is selected as the window opens.
        compare(scriptListView().currentIndex, 0)
        compare(flick().contentX, 0)
        compare(flick().contentY, 0)
        compare(gutterOrigin().x, 0)
        // Level with the first line, which sits below the text's top padding.
        compare(gutterOrigin().y, editor().topPadding)
        compare(gutterLabels()[0], "1:")
    }

    function test_selectingScriptShowsItsStart() {
        const lines = []
        // Long and wide, yet short enough not to raise the length warning.
        for (let i = 0; i < 40; ++i)
            lines.push("line " + i + " " + "x".repeat(120))
        clearEditor()
        editor().text = lines.join("\n")
        editor().cursorPosition = editor().length
        verify(flick().contentY > 0 && flick().contentX > 0, "did not follow the cursor")
        click(scriptRow(1))
        compare(editor().text, window.getScriptText())
        compare(flick().contentX, 0)
        compare(flick().contentY, 0)
    }

    function test_longLineScrollsTextButNotNumbers() {
        clearEditor()
        typeInEditor("x = 1\n# " + "long ".repeat(60))
        const cursor = editor().cursorRectangle
        verify(flick().contentX > 0, "did not scroll to the end of the line")
        // The cursor is right of the gutter and inside the view.
        const cursorX = editor().x + cursor.x - flick().contentX
        verify(cursorX >= 50 && cursorX + cursor.width <= flick().width,
               "cursor drawn at " + cursorX + " of " + flick().width)
        compare(gutterOrigin().x, 0, "line numbers moved sideways")
        keyClick(Qt.Key_Home)
        compare(flick().contentX, 0)
        compare(flick().contentY, 0)
    }

    function labelCount(gutter) {
        let n = 0
        for (let i = 0; i < gutter.children.length; ++i) {
            if (gutter.children[i].objectName === "lineNumberLabel")
                ++n
        }
        return n
    }

    // The row of line `index` in the gutter stands level with that line of
    // the text, both seen from the view.
    function verifyLevel(index, textY) {
        const gutter = find("lineNumberListView")
        const row = gutter.rowForLine(index)
        verify(row !== null, "no row shown for line " + (index + 1))
        compare(row.text, (index + 1) + ":")
        const rowY = row.mapToItem(flick(), 0, 0).y
        const lineY = editor().mapToItem(flick(), 0, textY).y
        verify(Math.abs(rowY - lineY) < gutter.lineHeight / 2,
               "number " + (index + 1) + " at " + rowY + ", its line at " + lineY)
    }

    // A long script: only the rows in view are made, and they follow the
    // text as it scrolls and as lines are added at its end.
    function test_gutterMakesOnlyRowsInViewAndFollowsTheText() {
        clearEditor()
        const lines = []
        for (let i = 0; i < 700; ++i)
            lines.push("l" + i)
        editor().text = lines.join("\n")
        const gutter = find("lineNumberListView")
        compare(gutter.lineCount, 700)
        const labels = labelCount(gutter)
        mouseClick(editor(), editor().width / 2, 5)
        verifyLevel(0, editor().cursorRectangle.y)

        editor().cursorPosition = editor().length
        tryVerify(function() { return flick().contentY > 0 }, 10000, "did not scroll to the end")
        let shown = 0
        for (let i = 0; i < gutter.lineCount; ++i) {
            if (gutter.rowForLine(i) !== null)
                ++shown
        }
        verify(shown < 200, shown + " of 700 rows shown")
        verifyLevel(699, editor().cursorRectangle.y)
        // The labels are the view's: a long text and a scroll make none.
        compare(labelCount(gutter), labels)

        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_X)
        tryCompare(gutter, "lineCount", 701)
        verifyLevel(700, editor().cursorRectangle.y)

        // Back at the top, the first line's number is level again.
        keySequence(StandardKey.MoveToStartOfDocument)
        tryCompare(flick(), "contentY", 0)
        verifyLevel(0, editor().cursorRectangle.y)
    }
}
