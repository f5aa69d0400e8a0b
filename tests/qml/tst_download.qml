import QtQuick
import QtQuick.Controls
import QtTest

// The download window against a script list served on 127.0.0.1.
EditorTestCase {
    name: "Download"

    readonly property var published: [
        { name: "Blink", text: "#\n# BLINK\n\n# Flashes the LED.\nfrom tessaro import *\n# not a note\n" },
        { name: "Bare", text: "x = 1\n# too late\n" },
        { name: "Windows", text: "# one\r\n# two\r\n\r\ncode()\r\n" },
        { name: "Indented", text: "  # starts with spaces\n# after\n" }
    ]

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        scriptServer.setDocument(JSON.stringify({ scripts: published }))
        openMain()
        find("downloadScriptWindow").sourceUrl = scriptServer.url
    }

    function openDownloads() {
        click(find("downloadButton"))
        const popup = find("downloadScriptWindow")
        tryCompare(popup, "opened", true)
        return popup
    }

    function downloadList() {
        return find("downloadScriptListView")
    }

    function downloadRow(index) {
        const view = downloadList()
        tryVerify(function() { return view.itemAtIndex(index) !== null }, 3000, "no row " + index)
        return view.itemAtIndex(index)
    }

    function test_listArrives() {
        openDownloads()
        tryCompare(downloadList(), "count", 4, 5000)
        compare(downloadRow(0).scriptName, "Blink")
        compare(downloadRow(3).scriptName, "Indented")
    }

    function test_notesOfSelectedScript_data() {
        return [
            { tag: "comment block with a lone #", row: 0, notes: "#\n# BLINK\n# Flashes the LED.\n" },
            { tag: "code first", row: 1, notes: "" },
            { tag: "carriage returns", row: 2, notes: "# one\n# two\n" },
            { tag: "indented comment is code", row: 3, notes: "" }
        ]
    }

    function test_notesOfSelectedScript(data) {
        openDownloads()
        tryCompare(downloadList(), "count", 4, 5000)
        click(downloadRow(data.row))
        compare(downloadList().currentIndex, data.row)
        compare(find("downloadScriptTextArea").text, data.notes)
        compare(window.getDownloadScriptNotes(), data.notes)
    }

    function test_downloadAddsAndSelects() {
        const popup = openDownloads()
        tryCompare(downloadList(), "count", 4, 5000)
        click(downloadRow(0))
        const before = scriptListView().count
        click(find("downloadScriptButton"))
        tryCompare(popup, "visible", false)
        compare(scriptListView().count, before + 1)
        compare(scriptListView().currentIndex, before)
        compare(window.getScriptName(), "Blink")
        compare(window.getScriptText(), published[0].text)
        compare(find("scriptTextArea").text, published[0].text)
        verify(unitControl.libraryText().indexOf("\"Blink\"") >= 0)
    }

    function test_doneChangesNothing() {
        const popup = openDownloads()
        tryCompare(downloadList(), "count", 4, 5000)
        const before = scriptListView().count
        const selected = scriptListView().currentIndex
        click(find("downloadDoneButton"))
        tryCompare(popup, "visible", false)
        compare(scriptListView().count, before)
        compare(scriptListView().currentIndex, selected)
    }

    function test_eachOpeningFetchesAgain() {
        const popup = openDownloads()
        const requests = scriptServer.requestCount()
        tryCompare(downloadList(), "count", 4, 5000)
        click(find("downloadDoneButton"))
        tryCompare(popup, "visible", false)
        scriptServer.setDocument(JSON.stringify({ scripts: [published[1]] }))
        openDownloads()
        // Emptied at once, then filled with the new reply.
        tryCompare(downloadList(), "count", 1, 5000)
        compare(downloadRow(0).scriptName, "Bare")
        verify(scriptServer.requestCount() > requests)
    }

    // The window waits for the error reply, says why the list did not come,
    // copies nothing, and loads the list when asked to try again.
    function test_failedDownloadSaysWhyAndRetries() {
        const popup = find("downloadScriptWindow")
        popup.sourceUrl = scriptServer.missingUrl()
        openDownloads()
        const status = find("downloadStatusText")
        tryVerify(function() { return status.text.indexOf("Could not load the script list: ") === 0 },
                  10000, status.text)
        verify(status.text.indexOf("Not Found") > 0, status.text)
        verify(status.visible)
        compare(downloadList().count, 0)
        compare(find("downloadScriptTextArea").text, "")
        const download = find("downloadScriptButton")
        compare(download.enabled, false)
        const before = scriptListView().count
        click(download)
        compare(popup.visible, true)
        compare(scriptListView().count, before)

        popup.sourceUrl = scriptServer.url
        const retry = find("downloadRetryButton")
        verify(retry.visible)
        click(retry)
        tryCompare(downloadList(), "count", 4, 10000)
        tryCompare(status, "visible", false)
        compare(retry.visible, false)
        click(downloadRow(1))
        compare(download.enabled, true)
        click(download)
        tryCompare(popup, "visible", false)
        compare(scriptListView().count, before + 1)
        compare(window.getScriptName(), "Bare")
    }

    function test_replyThatIsNoScriptListIsReported() {
        scriptServer.setDocument(JSON.stringify({ scripts: { name: "x", text: "y" } }))
        openDownloads()
        const status = find("downloadStatusText")
        tryCompare(status, "text", "Could not load the script list: The reply is not a script list.",
                   10000)
        compare(downloadList().count, 0)
        compare(find("downloadScriptButton").enabled, false)
    }

    function test_productAddressIsTheMakersSite() {
        compare(window.scriptUrl, "https://zekanor.com/download-content/Tessaro/TSRScripts.json")
    }

    // What the demo program publishes on its local server.
    function test_demoListShowsNotesForEachScript() {
        scriptServer.setDocument(demoScriptList)
        openDownloads()
        tryVerify(function() { return downloadList().count >= 3 }, 5000, "demo list not served")
        for (let row = 0; row < downloadList().count; ++row) {
            click(downloadRow(row))
            const notes = find("downloadScriptTextArea").text
            verify(notes.startsWith("# ") && notes.endsWith("\n"),
                   downloadRow(row).scriptName + " has notes " + JSON.stringify(notes))
            verify(window.getDownloadScriptText().indexOf("print(\"") >= 0,
                   downloadRow(row).scriptName + " prints nothing to the log")
        }
    }
}
