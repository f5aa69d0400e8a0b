import QtQuick
import QtQuick.Controls
import QtTest

// Scripts from and to .py files on a real temporary folder: import, export,
// dropping files onto the list, and duplicating a script.
EditorTestCase {
    name: "Files"

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        openMain()
    }

    function editor() {
        return find("scriptTextArea")
    }

    function test_importAddsScriptsNamedAfterTheFiles() {
        const one = unitControl.tempFile("pedal sweep.py")
        const two = unitControl.tempFile("blink.py")
        verify(unitControl.writeFile(one, "# sweep\r\nx = 1\r\n"))
        verify(unitControl.writeFile(two, "print('blink')\n"))
        const before = scriptListView().count
        window.importFiles([one, unitControl.tempFile("missing.py"), two])
        compare(scriptListView().count, before + 2)
        compare(scriptListView().currentIndex, before + 1)
        compare(window.getScriptName(), "blink")
        compare(editor().text, "print('blink')\n")
        compare(find("scriptListModel").scriptNameAt(before), "pedal sweep")
        compare(find("scriptListModel").scriptTextAt(before), "# sweep\nx = 1\n")
        verify(logText().indexOf("Could not import ") >= 0 && logText().indexOf("missing.py") > 0, logText())
        verify(unitControl.libraryText().indexOf("pedal sweep") >= 0)
    }

    function openFromMenu(itemName, dialogName) {
        click(find("scriptMenuButton"))
        tryCompare(find("scriptMenu"), "opened", true)
        click(find(itemName))
        const dialog = find(dialogName)
        tryCompare(dialog, "visible", true)
        return dialog
    }

    function closeDialog(dialog) {
        dialog.reject()
        tryCompare(dialog, "visible", false)
    }

    function path(url) {
        return decodeURIComponent(url.toString())
    }

    // The dialogs open in the folder a file was last imported from or
    // exported to; export suggests the script's name as the file's.
    function test_fileDialogsFromTheMenu() {
        closeDialog(openFromMenu("importMenuItem", "importDialog"))

        click(scriptRow(2))
        let name = window.getScriptName()
        let exporter = openFromMenu("exportMenuItem", "exportDialog")
        compare(path(exporter.selectedFile), path(exporter.currentFolder) + "/" + name + ".py")
        closeDialog(exporter)

        const file = unitControl.tempFile("elsewhere.py")
        const folder = path(file).slice(0, path(file).lastIndexOf("/"))
        window.exportTo(file)
        click(scriptRow(3))
        name = window.getScriptName()
        exporter = openFromMenu("exportMenuItem", "exportDialog")
        compare(path(exporter.selectedFile), folder + "/" + name + ".py")
        compare(path(exporter.currentFolder), folder)
        closeDialog(exporter)
        const importer = openFromMenu("importMenuItem", "importDialog")
        compare(path(importer.currentFolder), folder)
        closeDialog(importer)

        // The same dialogs from the keys.
        keyClick(Qt.Key_O, Qt.ControlModifier)
        tryCompare(find("importDialog"), "visible", true)
        closeDialog(find("importDialog"))
        keyClick(Qt.Key_S, Qt.ControlModifier | Qt.ShiftModifier)
        tryCompare(find("exportDialog"), "visible", true)
        closeDialog(find("exportDialog"))
    }

    function test_exportWritesTheSelectedScript() {
        click(scriptRow(1))
        const file = unitControl.tempFile("Flasher.py")
        window.exportTo(file)
        compare(unitControl.readFile(file), window.getScriptText())
        verify(logText().indexOf("Exported \"Flasher\" to ") >= 0, logText())
        window.exportTo(unitControl.tempFile("no/such/folder/x.py"))
        verify(logText().indexOf("Could not export to ") >= 0, logText())
    }

    function test_droppedPyFilesAreImported() {
        const file = unitControl.tempFile("dropped.py")
        verify(unitControl.writeFile(file, "print('dropped')\n"))
        const notes = unitControl.tempFile("notes.txt")
        verify(unitControl.writeFile(notes, "not a script"))
        const before = scriptListView().count
        const list = scriptListView()
        const at = list.mapToItem(window.contentItem, list.width / 2, list.height - 20)
        verify(unitControl.dropFiles(window, at.x, at.y, [file, notes]), "the drop was refused")
        compare(scriptListView().count, before + 1)
        compare(window.getScriptName(), "dropped")
        compare(editor().text, "print('dropped')\n")
        verify(logText().indexOf("notes.txt") >= 0, logText())
    }

    function test_duplicateMakesANamedCopy() {
        click(scriptRow(3))
        const text = window.getScriptText()
        const before = scriptListView().count
        keyClick(Qt.Key_D, Qt.ControlModifier)
        compare(scriptListView().count, before + 1)
        compare(scriptListView().currentIndex, before)
        compare(window.getScriptName(), "MIDI Cable Tester copy")
        compare(editor().text, text)
        verify(unitControl.libraryText().indexOf("MIDI Cable Tester copy") >= 0)
    }
}
