import QtQuick
import QtTest

// No edit is lost: edits reach the library file soon after typing stops and
// when the editor is killed; a second editor on the same library never
// writes over the first's changes. The other editors are real processes.
EditorTestCase {
    name: "Library"

    readonly property int processTimeout: 60000

    function cleanup() {
        closeMain()
        childEditor.kill()
        unitControl.unplugAll()
    }

    function editor() {
        return find("scriptTextArea")
    }

    function marker(what) {
        return what + " " + Math.floor(Math.random() * 1e9)
    }

    function startChild(args) {
        const line = childEditor.start([Qt.application.name].concat(args), processTimeout)
        verify(line.startsWith("ready"), "the other editor did not start: " + childEditor.errors())
        return line
    }

    function test_editReachesTheFileAfterTypingStops() {
        openMain()
        const edit = marker("typed")
        mouseClick(editor(), editor().width / 2, 10)
        editor().insert(0, edit + "\n")
        tryVerify(function() { return unitControl.libraryText().indexOf(edit) >= 0 }, 10000,
                  "the edit never reached the library file")
    }

    function test_killedEditorKeepsItsEdit() {
        const edit = marker("unsaved")
        // An hour's delay: only the way out can save it.
        startChild(["--save-delay", "3600000", "--edit", edit])
        verify(unitControl.libraryText().indexOf(edit) < 0, "saved before the signal")
        compare(childEditor.terminate(processTimeout), 0, childEditor.errors())
        verify(unitControl.libraryText().indexOf(edit) >= 0, "the edit was lost")
        verify(!unitControl.libraryLockExists(), "the lock was left behind")
    }

    function test_secondEditorOpensReadOnly() {
        compare(startChild([]), "ready readOnly=0")
        const held = unitControl.libraryText()
        verify(held.length > 0)

        openMain()
        const notice = find("readOnlyNotice")
        verify(notice.visible, "no notice of the read-only library")
        compare(window.libraryReadOnly, true)
        // Nothing here can be typed and then lost.
        compare(editor().readOnly, true)
        const shown = editor().text
        mouseClick(editor(), editor().width / 2, 10)
        keyClick(Qt.Key_X)
        compare(editor().text, shown)
        // Nor can the list change: no add, copy, import or delete.
        const count = scriptListView().count
        keyClick(Qt.Key_N, Qt.ControlModifier)
        keyClick(Qt.Key_D, Qt.ControlModifier)
        const file = unitControl.tempFile("offered.py")
        verify(unitControl.writeFile(file, "x = 1\n"))
        window.importFiles([file])
        for (const name of ["plusButton", "minusButton", "sortButton"])
            compare(find(name).actionEnabled, false, name)
        click(find("scriptMenuButton"))
        tryCompare(find("scriptMenu"), "opened", true)
        for (const name of ["importMenuItem", "duplicateMenuItem"])
            compare(find(name).enabled, false, name)
        compare(find("exportMenuItem").enabled, true)
        find("scriptMenu").close()
        compare(scriptListView().count, count)
        closeMain()
        compare(unitControl.libraryText(), held)

        compare(childEditor.terminate(processTimeout), 0, childEditor.errors())
    }

    function test_firstEditorKeepsTheLibrary() {
        openMain()
        compare(find("readOnlyNotice").visible, false)
        const edit = marker("child")
        compare(startChild(["--save-delay", "0", "--edit", edit]), "ready readOnly=1")
        compare(childEditor.terminate(processTimeout), 0, childEditor.errors())
        verify(unitControl.libraryText().indexOf(edit) < 0, "the second editor wrote the library")
        // This one still saves.
        const mine = marker("mine")
        editor().insert(0, mine + "\n")
        tryVerify(function() { return unitControl.libraryText().indexOf(mine) >= 0 }, 10000)
    }

    function test_lockOfCrashedEditorIsTakenOver() {
        startChild([])
        childEditor.kill()
        verify(unitControl.libraryLockExists(), "the crashed editor left no lock to take over")
        openMain()
        compare(window.libraryReadOnly, false)
        compare(find("readOnlyNotice").visible, false)
        const edit = marker("after crash")
        editor().insert(0, edit + "\n")
        tryVerify(function() { return unitControl.libraryText().indexOf(edit) >= 0 }, 10000)
    }

    // A long script selected as the window opens is highlighted along with
    // its text, not afterwards line by line: that relaid the whole text out
    // once per comment line and held the window for minutes at 1 MB.
    function test_longScriptSelectedAtStartIsLaidOutOnce() {
        const lines = []
        for (let i = 0; i < 1500; ++i)
            lines.push("# step " + i, "send(cc(1, " + (i % 128) + "))")
        const text = lines.join("\n")
        const library = {scripts: [{name: "Long", text: text}, {name: "Short", text: "x = 1\n"}]}
        verify(unitControl.writeFile("file://" + unitControl.scratchPath("TSRScripts.json"),
                                     JSON.stringify(library)))
        openMain(function(created) {
            layoutWatch.watch(unitControl.find(created, "scriptTextArea").textDocument)
        })
        compare(editor().text, text)
        compare(layoutWatch.colouredLines(), 1500)
        // A few layouts as the window takes its size, none per line.
        verify(layoutWatch.layouts() < 150, layoutWatch.layouts() + " layouts of the text")
    }
}
