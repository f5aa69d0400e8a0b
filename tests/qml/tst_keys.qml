import QtQuick
import QtTest

// The window's keys, as a user presses them, and no key acting behind a
// dialog.
EditorTestCase {
    name: "Keys"

    property int unit: -1

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        unit = unitControl.plugIn(5, "Bench")
        openMain()
        compare(window.connectedDevice, 0)
    }

    function editor() {
        return find("scriptTextArea")
    }

    function test_newSaveSendRead() {
        const view = scriptListView()
        const before = view.count
        keyClick(Qt.Key_N, Qt.ControlModifier)
        compare(view.count, before + 1)
        compare(window.getScriptName(), "NEW SCRIPT")

        mouseClick(editor(), editor().width / 2, 10)
        editor().cursorPosition = editor().length
        for (const c of "print(1)")
            keyClick(c)
        keyClick(Qt.Key_S, Qt.ControlModifier)
        verify(unitControl.libraryText().indexOf("print(1)") >= 0, "Ctrl+S did not save")

        click(find("clearButton"))
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        compare(logText(), "Sending...\nSend complete!\n")
        tryVerify(function() { return unitControl.scriptsStored(unit) === 1 }, 10000)
        compare(unitControl.script(unit), "from tessaro import *\n\nprint(1)")

        keyClick(Qt.Key_R, Qt.ControlModifier)
        compare(view.count, before + 2)
        compare(window.getScriptName(), "Downloaded Script")
        compare(window.getScriptText(), "from tessaro import *\n\nprint(1)")
    }

    function test_guideAndQuit() {
        keyClick(Qt.Key_F1)
        const help = find("helpWindow")
        tryCompare(help, "opened", true)
        // Behind the guide the window's keys do nothing.
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        compare(window.visible, true)
        keyClick(Qt.Key_Escape)
        tryCompare(help, "visible", false)
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        tryCompare(window, "visible", false)
    }

    function test_undoRedo() {
        keyClick(Qt.Key_N, Qt.ControlModifier)
        mouseClick(editor(), editor().width / 2, 10)
        editor().cursorPosition = editor().length
        keyClick(Qt.Key_A)
        compare(editor().text, "from tessaro import *\n\na")
        keySequence(StandardKey.Undo)
        compare(editor().text, "from tessaro import *\n\n")
        keySequence(StandardKey.Redo)
        compare(editor().text, "from tessaro import *\n\na")
        compare(window.getScriptText(), "from tessaro import *\n\na")
        // Another script's text is never undone into this one.
        click(scriptRow(0))
        keySequence(StandardKey.Undo)
        compare(editor().text, window.getScriptText())
        verify(editor().text.indexOf("from tessaro import *\n\na") < 0)
    }

    function test_toolTipsNameTheKeys() {
        verify(find("sendScriptButton").toolTip.indexOf("Ctrl+Return") > 0, find("sendScriptButton").toolTip)
        verify(find("readScriptButton").toolTip.indexOf("Ctrl+R") > 0)
        verify(find("plusButton").toolTip.indexOf("Ctrl+N") > 0)
        verify(find("guideButton").toolTip.indexOf("F1") > 0)
    }

    function typeText(text) {
        for (const c of text)
            keyClick(c)
    }

    function test_findNextPreviousAndClose() {
        keyClick(Qt.Key_N, Qt.ControlModifier)
        editor().text = "note = 1\nx = note\nprint(NOTE)\n"
        mouseClick(editor(), editor().width / 2, 10)
        editor().cursorPosition = 0
        keyClick(Qt.Key_F, Qt.ControlModifier)
        const bar = find("findBar")
        tryCompare(find("findField"), "activeFocus", true)
        typeText("note")
        keyClick(Qt.Key_Return)
        compare([editor().selectionStart, editor().selectionEnd], [0, 4])
        keyClick(Qt.Key_Return)
        compare([editor().selectionStart, editor().selectionEnd], [13, 17])
        keyClick(Qt.Key_F3)
        // Case is ignored.
        compare(editor().selectedText, "NOTE")
        keyClick(Qt.Key_F3)
        compare([editor().selectionStart, editor().selectionEnd], [0, 4], "no wrap round the end")
        keyClick(Qt.Key_F3, Qt.ShiftModifier)
        compare(editor().selectedText, "NOTE")
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare([editor().selectionStart, editor().selectionEnd], [13, 17])

        find("findField").text = ""
        typeText("missing")
        keyClick(Qt.Key_Return)
        compare(find("findStatus").visible, true)

        keyClick(Qt.Key_Escape)
        compare(bar.visible, false)
        tryCompare(editor(), "activeFocus", true)
    }

    // The bar pushes the text down; the line numbers go down with it.
    function test_numbersStayLevelWithTheTextUnderTheBar() {
        keyClick(Qt.Key_N, Qt.ControlModifier)
        editor().text = "first\nsecond\nthird\n"
        mouseClick(editor(), editor().width / 2, 10)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        tryCompare(find("findBar"), "visible", true)
        const gutter = find("lineNumberListView")
        for (let line = 0; line < 3; ++line) {
            const row = gutter.rowForLine(line)
            verify(row !== null, "no row shown for line " + (line + 1))
            const rowY = row.mapToItem(window.contentItem, 0, 0).y
            const textY = editor().mapToItem(window.contentItem, 0,
                                             editor().positionToRectangle(editor().text.indexOf(
                                                 ["first", "second", "third"][line])).y).y
            verify(Math.abs(rowY - textY) < gutter.lineHeight / 2,
                   "number " + (line + 1) + " at " + rowY + ", its line at " + textY)
        }
        keyClick(Qt.Key_Escape)
    }

    function test_goToLine() {
        keyClick(Qt.Key_N, Qt.ControlModifier)
        const lines = []
        for (let i = 1; i <= 120; ++i)
            lines.push("line_" + i)
        editor().text = lines.join("\n")
        mouseClick(editor(), editor().width / 2, 10)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryCompare(find("findField"), "activeFocus", true)
        typeText("97")
        keyClick(Qt.Key_Return)
        compare(find("findBar").visible, false)
        compare(editor().cursorPosition, editor().text.indexOf("line_97"))
        tryCompare(editor(), "activeFocus", true)
        const flick = find("editorFlickable")
        const cursor = editor().cursorRectangle
        verify(cursor.y >= flick.contentY && cursor.y + cursor.height <= flick.contentY + flick.height,
               "line 97 is not in view")
    }
}
