import QtQuick
import QtTest

// What the window remembers from one run to the next: size, position, the
// split between editor and log, and the selected script.
EditorTestCase {
    name: "Session"

    function test_geometrySplitAndSelectionComeBack() {
        openMain()
        window.width = 930
        window.height = 650
        window.x = 40
        window.y = 30
        // The split handle dragged up, as a user makes room for the log.
        const log = find("messageLog")
        const split = find("editorSplit")
        const before = log.height
        const top = log.mapToItem(split, 0, 0).y
        mousePress(split, split.width / 2, top - 7)
        for (let step = 1; step <= 12; ++step)
            mouseMove(split, split.width / 2, top - 7 - 10 * step)
        mouseRelease(split, split.width / 2, top - 127)
        tryVerify(function() { return log.height > before + 60 }, 10000, "the split did not move")
        const logHeight = log.height
        click(scriptRow(3))
        compare(window.getScriptName(), "MIDI Cable Tester")
        closeMain()

        openMain()
        compare(window.width, 930)
        compare(window.height, 650)
        compare(window.x, 40)
        compare(window.y, 30)
        tryCompare(find("messageLog"), "height", logHeight)
        compare(scriptListView().currentIndex, 3)
        compare(window.getScriptName(), "MIDI Cable Tester")
        compare(find("scriptTextArea").text, window.getScriptText())
    }

    function test_nothingRememberedGivesTheDefaultSize() {
        openMain()
        compare(window.width, 1024)
        compare(window.height, 768)
    }
}
