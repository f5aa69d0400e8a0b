import QtQuick
import QtQuick.Controls
import QtTest

// The script list as the user works it: select, rename in place, add,
// delete after confirmation, sort.
EditorTestCase {
    name: "ScriptList"

    readonly property var builtIn: ["Expression x1", "Flasher", "Merge and Thru",
                                    "MIDI Cable Tester", "Thru x2"]

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        openMain()
    }

    function names() {
        const view = scriptListView()
        const result = []
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            result.push(view.itemAtIndex(i).scriptName)
        }
        return result
    }

    function editor() {
        return find("scriptTextArea")
    }

    function nameInput(index) {
        return unitControl.find(scriptRow(index), "scriptNameInput")
    }

    function nameLabel(index) {
        return unitControl.find(scriptRow(index), "scriptNameLabel")
    }

    function typeText(text) {
        for (const c of text)
            keyClick(c)
    }

    function test_startsWithFirstScriptShown() {
        compare(names(), builtIn)
        compare(scriptListView().currentIndex, 0)
        compare(editor().text, window.getScriptText())
        verify(editor().text.length > 0)
        compare(editor().readOnly, false)
    }

    function test_selectShowsScript() {
        click(scriptRow(3))
        compare(scriptListView().currentIndex, 3)
        compare(window.getScriptName(), "MIDI Cable Tester")
        compare(editor().text, window.getScriptText())
        // Clicking the name itself selects too.
        click(nameLabel(2))
        compare(scriptListView().currentIndex, 2)
        compare(window.getScriptName(), "Merge and Thru")
        compare(editor().text, window.getScriptText())
    }

    function test_oneClickSelectsDoubleClickRenames() {
        click(scriptRow(1))
        compare(scriptListView().currentIndex, 1)
        compare(nameInput(1).visible, false)
        keyClick(Qt.Key_Z)
        compare(window.getScriptName(), "Flasher")

        mouseDoubleClickSequence(scriptRow(1))
        tryCompare(nameInput(1), "activeFocus", true)
        // The whole name is selected: typing replaces it.
        typeText("blink")
        keyClick(Qt.Key_Return)
        compare(nameInput(1).visible, false)
        compare(window.getScriptName(), "blink")
        compare(nameLabel(1).text, "blink")
        tryVerify(function() { return unitControl.libraryText().indexOf("\"blink\"") >= 0 }, 10000,
                  "the new name never reached the library file")
    }

    function test_f2RenamesAndEscapeKeepsTheName() {
        click(scriptRow(2))
        keyClick(Qt.Key_F2)
        tryCompare(nameInput(2), "activeFocus", true)
        typeText("other")
        compare(window.getScriptName(), "other")
        keyClick(Qt.Key_Escape)
        compare(nameInput(2).visible, false)
        compare(window.getScriptName(), "Merge and Thru")
        keyClick(Qt.Key_F2)
        tryCompare(nameInput(2), "activeFocus", true)
        typeText("Merger")
        // Leaving the field keeps the name.
        click(scriptRow(0))
        compare(scriptListModel().scriptNameAt(2), "Merger")
    }

    function test_longNameShowsFromItsStart() {
        click(find("plusButton"))
        const longName = "A long name that never fits into the narrow list column at all"
        scriptListModel().modifyScriptName(5, longName)
        const label = nameLabel(5)
        compare(label.text, longName)
        verify(label.truncated, "the name is not elided")
        compare(label.elide, Text.ElideRight)
        compare(label.x, 10)
    }

    function scriptListModel() {
        return find("scriptListModel")
    }

    function test_plusTwiceAddsTwoNewScripts() {
        click(find("plusButton"))
        compare(scriptListView().count, 6)
        compare(scriptListView().currentIndex, 5)
        compare(window.getScriptName(), "NEW SCRIPT")
        compare(editor().text, "from tessaro import *\n\n")
        click(find("plusButton"))
        compare(scriptListView().count, 7)
        compare(scriptListView().currentIndex, 6)
        compare(names().slice(5), ["NEW SCRIPT", "NEW SCRIPT"])
        verify(unitControl.libraryText().indexOf("NEW SCRIPT") >= 0)
    }

    function test_deleteAsksAndRemoves() {
        click(scriptRow(1))
        click(find("minusButton"))
        const dialog = find("okCancelDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.text, "Delete script 'Flasher'?")
        compare(window.deleteInProgress, true)
        click(dialogButton(dialog, DialogButtonBox.AcceptRole))
        tryCompare(dialog, "visible", false)
        compare(window.deleteInProgress, false)
        compare(names(), ["Expression x1", "Merge and Thru", "MIDI Cable Tester", "Thru x2"])
        // The script that moved up into the row is shown.
        compare(scriptListView().currentIndex, 1)
        compare(editor().text, window.getScriptText())
        compare(window.getScriptName(), "Merge and Thru")
        verify(unitControl.libraryText().indexOf("Flasher") < 0)
    }

    function test_deleteCancelled() {
        click(scriptRow(2))
        click(find("minusButton"))
        const dialog = find("okCancelDialog")
        tryCompare(dialog, "opened", true)
        click(dialogButton(dialog, DialogButtonBox.RejectRole))
        tryCompare(dialog, "visible", false)
        compare(window.deleteInProgress, false)
        compare(names(), builtIn)
    }

    function test_deleteWithNothingSelected() {
        scriptListView().currentIndex = -1
        compare(editor().text, "")
        compare(editor().readOnly, true)
        click(find("minusButton"))
        const dialog = find("okCancelDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.text, "Delete script ''?")
        click(dialogButton(dialog, DialogButtonBox.AcceptRole))
        tryCompare(dialog, "visible", false)
        compare(names(), builtIn)
        compare(editor().text, "")
        compare(editor().readOnly, true)
    }

    function test_deleteLastScriptLeavesEditorEmpty() {
        for (let i = 0; i < builtIn.length; ++i) {
            click(find("minusButton"))
            const dialog = find("okCancelDialog")
            tryCompare(dialog, "opened", true)
            click(dialogButton(dialog, DialogButtonBox.AcceptRole))
            tryCompare(dialog, "visible", false)
        }
        compare(scriptListView().count, 0)
        compare(editor().text, "")
        compare(editor().readOnly, true)
    }

    function test_sortKeepsSelection() {
        click(find("plusButton"))
        compare(scriptListView().currentIndex, 5)
        click(find("sortButton"))
        compare(names(), ["Expression x1", "Flasher", "Merge and Thru", "MIDI Cable Tester",
                          "NEW SCRIPT", "Thru x2"])
        compare(scriptListView().currentIndex, 4)
        compare(window.getScriptName(), "NEW SCRIPT")
        compare(editor().text, "from tessaro import *\n\n")
    }

    function test_sortWithNothingSelectedSelectsFirst() {
        scriptListView().currentIndex = -1
        click(find("sortButton"))
        compare(scriptListView().currentIndex, 0)
        compare(editor().text, window.getScriptText())
    }
}
