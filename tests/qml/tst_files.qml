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

    function test_menuOpensTheFileDialogs() {
        click(find("scriptMenuButton"))
        const menu = find("scriptMenu")
        tryCompare(menu, "opened", true)
        click(find("importMenuItem"))
        const dialog = find("importDialog")
        tryCompare(dialog, "visible", true)
        dialog.reject()
        tryCompare(dialog, "visible", false)

        // Export suggests the script's name as the file's.
        click(scriptRow(2))
        const name = window.getScriptName()
        click(find("scriptMenuButton"))
        tryCompare(menu, "opened", true)
        click(find("exportMenuItem"))
        const exporter = find("exportDialog")
        tryCompare(exporter, "visible", true)
        tryCompare(find("fileNameTextField"), "text", name + ".py")
        verify(decodeURIComponent(exporter.selectedFile.toString()).endsWith("/" + name + ".py"),
               exporter.selectedFile)
        exporter.reject()
        tryCompare(exporter, "visible", false)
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
