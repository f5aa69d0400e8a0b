import QtQuick
import QtQuick.Controls
import QtTest

// Names from outside (a unit's, a published script's, a library script's)
// are drawn as the characters they are, never read as markup.
EditorTestCase {
    id: root

    name: "Names"

    readonly property string markup: "<font color='red'>Blink</font>"
    // Short enough for the menu, which keeps 27 characters of a name.
    readonly property string unitMarkup: "<b>Blink</b>"

    TextMetrics {
        id: metrics
    }

    // Drawn as plain text, the item is as wide as all of the name's
    // characters; read as markup, it would be as wide as "Blink" alone.
    function verifyDrawnPlain(item, text) {
        compare(item.text, text)
        metrics.font = item.font
        metrics.text = text
        verify(Math.abs(item.implicitWidth - metrics.advanceWidth) < 2,
               "drawn " + item.implicitWidth + " wide, the characters take " + metrics.advanceWidth)
    }

    function test_unitNameInTheMenu() {
        unitControl.plugIn(5, unitMarkup)
        openMain()
        const combo = find("connectedDeviceComboBox")
        tryCompare(combo, "displayText", unitMarkup + ":5", 10000)
        click(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(1) !== null }, 10000)
        verifyDrawnPlain(list.itemAtIndex(1).contentItem, unitMarkup + ":5")
        combo.popup.close()
    }

    function test_unitTextInTheLog() {
        const unit = unitControl.plugIn(5, "Bench")
        openMain()
        unitControl.sendText(unit, markup + "\n")
        const log = find("messageTextArea")
        tryVerify(function() { return log.getText(0, log.length).indexOf(markup) >= 0 }, 10000,
                  log.getText(0, log.length))
    }

    function test_publishedAndLibraryScriptName() {
        scriptServer.setDocument(JSON.stringify({ scripts: [{ name: markup, text: "# notes\n" }] }))
        openMain()
        const popup = find("downloadScriptWindow")
        popup.sourceUrl = scriptServer.url
        click(find("downloadButton"))
        tryCompare(popup, "opened", true)
        const view = find("downloadScriptListView")
        tryCompare(view, "count", 1, 10000)
        tryVerify(function() { return view.itemAtIndex(0) !== null }, 10000)
        verifyDrawnPlain(unitControl.find(view.itemAtIndex(0), "downloadScriptName"), markup)

        click(view.itemAtIndex(0))
        click(find("downloadScriptButton"))
        tryCompare(popup, "visible", false)
        compare(window.getScriptName(), markup)
        // The delete question quotes the name.
        click(find("minusButton"))
        const dialog = find("okCancelDialog")
        tryCompare(dialog, "opened", true)
        verifyDrawnPlain(unitControl.find(dialog, "messageText"), "Delete script '" + markup + "'?")
        click(dialogButton(dialog, DialogButtonBox.RejectRole))
        tryCompare(dialog, "visible", false)
    }
}
