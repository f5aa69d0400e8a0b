import QtQuick
import QtTest

// Reading the unit's script into the library, sending one, and the unit's
// output in the message log.
EditorTestCase {
    name: "Transfer"

    property int unit: -1

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        unit = unitControl.plugIn(5, "Bench")
        openMain()
        compare(window.connectedDevice, 0)
    }

    function test_readScriptAddsAndSelects() {
        unitControl.setScript(unit, "# stored\nprint(\"hi\")\n")
        const view = scriptListView()
        const before = view.count
        click(find("readScriptButton"))
        compare(view.count, before + 1)
        compare(view.currentIndex, before)
        compare(window.getScriptName(), "Downloaded Script")
        compare(window.getScriptText(), "# stored\nprint(\"hi\")\n")
        compare(find("scriptTextArea").text, "# stored\nprint(\"hi\")\n")
        verify(logText().endsWith("Reading...\nReceive complete!\n"), logText())
        // A second read gives a second entry of the same name.
        click(find("readScriptButton"))
        compare(view.count, before + 2)
        compare(view.currentIndex, before + 1)
        compare(window.getScriptName(), "Downloaded Script")
        verify(unitControl.libraryText().indexOf("Downloaded Script") >= 0)
    }

    function test_emptyScriptFromUnitIsAnError() {
        unitControl.setFault(unit, "emptyPayload", true)
        const view = scriptListView()
        const before = view.count
        click(find("readScriptButton"))
        compare(view.count, before)
        verify(logText().endsWith("Reading...\nError receiving script.\n"), logText())
    }

    function test_silentUnitIsAnError() {
        unitControl.setFault(unit, "silent", true)
        const before = scriptListView().count
        click(find("readScriptButton"))
        compare(scriptListView().count, before)
        verify(logText().endsWith("Error receiving script.\n"), logText())
    }

    function test_refusedRequestIsLoggedWithTheServiceText() {
        const before = scriptListView().count
        unitControl.failNextSend()
        click(find("readScriptButton"))
        compare(scriptListView().count, before)
        verify(logText().endsWith("Reading...\nError receiving script. The MIDI service said: port went away\n"),
               logText())
        // The next failure has no refusal of its own to report.
        unitControl.setFault(unit, "silent", true)
        click(find("readScriptButton"))
        verify(logText().endsWith("Reading...\nError receiving script.\n"), logText())
    }

    function test_sendScriptStoresItOnTheUnit() {
        click(scriptRow(1))
        const text = window.getScriptText()
        verify(text.length > 0)
        click(find("sendScriptButton"))
        verify(logText().endsWith("Sending...\nSend complete!\n"), logText())
        tryVerify(function() { return unitControl.scriptsStored(unit) === 1 }, 2000)
        compare(unitControl.script(unit), text)
    }

    // The unit pulled just before an exchange: the log says why it failed and
    // that the unit is gone, and the unit actions go faint at once.
    function test_unitPulledBeforeAnExchange_data() {
        return [
            { tag: "send", button: "sendScriptButton",
              lines: "Sending...\nError sending script. The unit's MIDI ports are gone.\n" },
            { tag: "read", button: "readScriptButton",
              lines: "Reading...\nError receiving script. The unit's MIDI ports are gone.\n" }
        ]
    }

    function test_unitPulledBeforeAnExchange(data) {
        click(scriptRow(0))
        // Only the failed exchange may notice the loss, not the watcher's timer.
        find("unitWatcher").stop()
        unitControl.pullCable(unit)
        click(find(data.button))
        verify(logText().endsWith(data.lines + "Bench disconnected.\n"), logText())
        compare(window.connectedDevice, -1)
        compare(find("connectedDeviceComboBox").displayText, "- not connected -")
        compare(find(data.button).opacity, 0.2)
        compare(unitControl.scriptsStored(unit), 0)
    }

    function test_failedSendIsLogged() {
        click(scriptRow(0))
        unitControl.failNextSend()
        click(find("sendScriptButton"))
        verify(logText().endsWith("Sending...\nError sending script. The MIDI service said: port went away\n"),
               logText())
        unitControl.waitIdle()
        compare(unitControl.scriptsStored(unit), 0)
    }

    function test_sentScriptIsWhatTheEditorShows() {
        click(scriptRow(0))
        const editor = find("scriptTextArea")
        editor.selectAll()
        editor.remove(0, editor.length)
        mouseClick(editor, 20, 10)
        keyClick(Qt.Key_P)
        editor.insert(editor.length, "rint(\"from the editor\")\n")
        compare(window.getScriptText(), "print(\"from the editor\")\n")
        click(find("sendScriptButton"))
        unitControl.waitIdle()
        tryVerify(function() { return unitControl.script(unit) === "print(\"from the editor\")\n" }, 2000,
                  "unit holds: " + unitControl.script(unit))
        // The library was written before the send.
        verify(unitControl.libraryText().indexOf("from the editor") >= 0)
    }

    function test_unsendableCharacterIsNamedBeforeSending() {
        click(find("plusButton"))
        const editor = find("scriptTextArea")
        editor.text = "x = 1\nprint(\"a \u2192 b \u2014 c\")\n"
        click(find("clearButton"))
        click(find("sendScriptButton"))
        compare(logText(), "Line 2: \"\u2192\" cannot be sent to the Tessaro and goes as \"?\""
                + " (2 such characters in the script).\nSending...\nSend complete!\n")
        tryVerify(function() { return unitControl.scriptsStored(unit) === 1 }, 10000)
        compare(unitControl.script(unit), "x = 1\nprint(\"a ? b ? c\")\n")
    }

    function test_errorLineLinkGoesToTheLineOfTheScriptSent() {
        click(find("plusButton"))
        const sentRow = scriptListView().currentIndex
        const editor = find("scriptTextArea")
        const lines = []
        for (let i = 1; i <= 80; ++i)
            lines.push("x" + i + " = " + i)
        editor.text = lines.join("\n")
        click(find("sendScriptButton"))
        tryVerify(function() { return unitControl.scriptsStored(unit) === 1 }, 10000)
        // The user moved on to another script meanwhile.
        click(scriptRow(0))
        unitControl.sendText(unit, "Traceback (most recent call last):\n"
                             + "  File \"<stdin>\", line 62, in <module>\nNameError: name 'y' isn't defined\n")
        tryVerify(function() { return logText().indexOf("line 62") >= 0 }, 10000)

        const log = find("messageTextArea")
        const at = log.positionToRectangle(logText().indexOf("line 62") + 2)
        mouseClick(log, at.x + 1, at.y + at.height / 2)
        compare(scriptListView().currentIndex, sentRow)
        compare(editor.cursorPosition, editor.text.indexOf("x62 = 62"))
        tryVerify(function() { return editor.activeFocus }, 10000, "the editor has not the focus")
        const flick = find("editorFlickable")
        const cursor = editor.cursorRectangle
        verify(cursor.y >= flick.contentY && cursor.y + cursor.height <= flick.contentY + flick.height,
               "line 62 at " + cursor.y + " is outside " + flick.contentY + ".." + (flick.contentY + flick.height))

        // Text that names no line is no link.
        mouseClick(editor, 5, 5)
        const before = editor.cursorPosition
        const other = log.positionToRectangle(logText().indexOf("NameError") + 2)
        mouseClick(log, other.x + 1, other.y + other.height / 2)
        compare(editor.cursorPosition, before)
    }

    function test_logTextCanBeSelectedAndCopied() {
        click(find("clearButton"))
        unitControl.sendText(unit, "copy this line\n")
        tryVerify(function() { return logText() === "copy this line\n" }, 10000)
        const log = find("messageTextArea")
        find("logFlickable").contentY = 0
        const word = log.positionToRectangle(1)
        mouseDoubleClickSequence(log, word.x, word.y + word.height / 2)
        tryCompare(log, "selectedText", "copy", 10000)
        keySequence(StandardKey.Copy)
        // Pasted into a new script, as a user takes an error message along.
        click(find("plusButton"))
        const editor = find("scriptTextArea")
        mouseClick(editor, editor.width / 2, 10)
        editor.cursorPosition = editor.length
        keySequence(StandardKey.Paste)
        compare(editor.text, "from tessaro import *\n\ncopy")
    }

    function test_lastLogLineStaysAboveTheLogo() {
        for (let i = 0; i < 60; ++i)
            unitControl.sendText(unit, "line of output " + i + "\n")
        tryVerify(function() { return logText().endsWith("line of output 59\n") }, 10000)
        const log = find("messageTextArea")
        const flick = find("logFlickable")
        tryCompare(flick, "contentY", flick.contentHeight - flick.height)
        const last = log.positionToRectangle(logText().lastIndexOf("line of output 59"))
        const logo = find("logLogo")
        const lastBottom = log.mapToItem(logo.parent, 0, last.y + last.height).y
        verify(lastBottom <= logo.y, "the last line ends at " + lastBottom + ", the logo starts at " + logo.y)
    }

    function test_printOutputAppearsExactlyAsSent() {
        const log = find("messageTextArea")
        click(find("clearButton"))
        compare(log.text, "")
        unitControl.sendText(unit, "tick")
        unitControl.sendText(unit, " tock\n")
        unitControl.sendText(unit, "done")
        tryCompare(log, "text", "tick tock\ndone", 2000)
    }

    function test_logKeepsItsEndInView() {
        const flick = find("logFlickable")
        for (let i = 0; i < 100; ++i)
            unitControl.sendText(unit, "line " + i + "\n")
        tryVerify(function() { return logText().endsWith("line 99\n") }, 3000)
        verify(flick.contentHeight > flick.height, "log too short to scroll")
        tryCompare(flick, "contentY", flick.contentHeight - flick.height)
        // The reader went back to the top; the next line brings the end back.
        find("messageTextArea").cursorPosition = 0
        flick.contentY = 0
        unitControl.sendText(unit, "one more\n")
        tryVerify(function() { return logText().endsWith("one more\n") }, 3000)
        tryCompare(flick, "contentY", flick.contentHeight - flick.height)
    }

    function test_scriptOutputAfterSend() {
        click(find("clearButton"))
        click(find("plusButton"))
        const editor = find("scriptTextArea")
        editor.insert(editor.length, "print(\"hello from the unit\")\n")
        click(find("sendScriptButton"))
        tryVerify(function() { return logText().indexOf("hello from the unit") >= 0 }, 3000, logText())
        verify(logText().startsWith("Sending...\nSend complete!\n"), logText())
    }

    // A flood of output: the log keeps its newest lines under one line saying
    // how many went; saving writes every line, each once, in order.
    function test_longOutputIsBoundedAndSavedWhole() {
        const store = find("messageLogStore")
        store.maxLines = 100
        click(find("clearButton"))
        let all = ""
        for (let i = 0; i < 300; ++i) {
            unitControl.sendText(unit, "out " + i + "\n")
            all += "out " + i + "\n"
        }
        tryVerify(function() { return logText().endsWith("out 299\n") }, 10000, logText().slice(-40))
        const shown = logText().split("\n")
        verify(store.droppedLines > 0)
        verify(shown[0].indexOf(String(store.droppedLines)) >= 0, shown[0])
        compare(shown[1], "out " + store.droppedLines)
        compare(shown.length - 2, 300 - store.droppedLines)

        const path = unitControl.scratchPath("saved-log.txt")
        find("messageLog").save(path)
        verify(unitControl.fileText(path).endsWith(all), unitControl.fileText(path).slice(-40))
        compare(unitControl.fileText(path).split("out 0\n").length, 2)
        verify(logText().endsWith("Log saved to " + path + "\n"), logText().slice(-80))
    }
}
