import QtQuick
import QtQuick.Controls
import QtTest

// A unit with old firmware: the question, the update in its dialog, the
// reconnect afterwards, a refusal, and an error that waits for Cancel.
EditorTestCase {
    name: "Firmware"

    property int unit: -1

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        unit = unitControl.plugIn(5, "Old Timer", "1.0.4")
    }

    function question() {
        const dialog = find("updateRequestDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Update Needed")
        return dialog
    }

    function acceptUpdate() {
        click(dialogButton(question(), DialogButtonBox.AcceptRole))
        const progress = find("updateDialog")
        tryCompare(progress, "opened", true)
        return progress
    }

    function waitForLog(text, timeout) {
        tryVerify(function() { return logText().indexOf(text) >= 0 }, timeout || 20000,
                  "log lacks \"" + text + "\": " + logText())
    }

    function chooseRow(combo, prefix) {
        click(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        let row = -1
        for (let i = 1; i < combo.count; ++i) {
            if (combo.textAt(i).startsWith(prefix))
                row = i
        }
        verify(row > 0, "no row " + prefix)
        tryVerify(function() { return list.itemAtIndex(row) !== null })
        click(list.itemAtIndex(row))
    }

    function test_startupAsksAndOkUpdatesAndReconnects() {
        openMain()
        const ask = question()
        click(dialogButton(ask, DialogButtonBox.AcceptRole))
        const progress = find("updateDialog")
        tryCompare(progress, "opened", true)
        // Runs to completion and closes by itself, nothing cancelled.
        tryCompare(progress, "visible", false, 20000)
        compare(progress.done, true)
        compare(unitControl.cancelsReceived(unit), 0)
        verify(unitControl.updateInstalled(unit))
        // Connected again half a second after completion, with the new version.
        tryCompare(window, "connectedDevice", 0, 5000)
        const combo = find("connectedDeviceComboBox")
        compare(combo.deviceConnected, true)
        tryVerify(function() { return unitControl.version(unit) === "1.1.1" }, 5000,
                  "unit runs " + unitControl.version(unit))
        compare(find("settingsButton").opacity, 0.6)
        waitForLog("Firmware updated to 1.1.1.\n")
        compare(combo.displayText, "Old Timer:5")
    }

    // Found in its bootloader, the unit has no name to show; once it runs
    // the new firmware the selector shows it under its name, unasked.
    function test_unitInBootloaderShownByNameAfterUpdate() {
        unitControl.enterBootloader(unit)
        openMain()
        const progress = acceptUpdate()
        tryCompare(progress, "visible", false, 30000)
        compare(progress.done, true)
        const combo = find("connectedDeviceComboBox")
        tryCompare(combo, "displayText", "Old Timer:5", 10000)
        compare(window.connectedDevice, 0)
        waitForLog("Firmware updated to 1.1.1.\n")
    }

    readonly property string inBootloaderLine: "Old Timer is in its bootloader and cannot be "
            + "used until its firmware is updated. Choose it again to retry the update.\n"
    readonly property string oldFirmwareLine: "Old Timer still runs firmware 1.0.4. "
            + "Choose it again to retry the update.\n"

    // The selector's row and the unit's actions as the unit now is.
    function checkSelectorShows(row, usable) {
        const combo = find("connectedDeviceComboBox")
        tryCompare(combo, "displayText", row, 10000)
        for (const name of ["settingsButton", "readScriptButton", "sendScriptButton"])
            compare(find(name).opacity, usable ? 0.6 : 0.2, name)
    }

    // However the chain breaks, its error stays in the dialog until Cancel,
    // nothing claims completion, and the log and the selector say where the
    // unit stands.
    function test_brokenChainShowsErrorUntilCancel_data() {
        const inBootloader = "Old Timer:5 - update needed"
        return [
            { tag: "image rejected", fault: "rejectImage",
              error: "The unit did not start the new firmware.", line: inBootloaderLine,
              row: inBootloader },
            { tag: "update done lost", fault: "dropUpdateDone",
              error: "The unit did not start the new firmware.", line: inBootloaderLine,
              row: inBootloader },
            { tag: "second block not sent", block: 512, error: "Error sending data",
              line: inBootloaderLine, row: inBootloader },
            { tag: "last block not sent", block: 213504, error: "Error sending data",
              line: inBootloaderLine, row: inBootloader },
            { tag: "answers lost", fault: "neverAnswerBlocks", error: "Update timed out",
              line: inBootloaderLine, row: inBootloader },
            { tag: "bootloader never entered", fault: "neverEnter",
              error: "The unit did not enter its bootloader.", line: oldFirmwareLine,
              row: "Old Timer:5", usable: true }
        ]
    }

    function test_brokenChainShowsErrorUntilCancel(data) {
        if (data.fault)
            unitControl.setFault(unit, data.fault, true)
        if (data.block !== undefined)
            unitControl.failBlockSend(data.block)
        openMain()
        const progress = acceptUpdate()
        const status = find("updateStatusText")
        tryCompare(status, "text", data.error, 30000)
        waitForLog("Firmware update failed: " + data.line)
        compare(status.text, data.error)
        compare(progress.visible, true)
        compare(progress.done, false)
        verify(!unitControl.updateInstalled(unit))
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        verify(logText().indexOf("Firmware updated") < 0, logText())
        compare(find("updateEndTimer").running, false)
        checkSelectorShows(data.row, data.usable === true)
    }

    // Cancel in each state the dialog can be cancelled in: one line on the
    // unit's state once it has been read again, and the selector agrees.
    function test_cancelDuringUpdateLogsUnitState_data() {
        return [
            { tag: "while blocks go out", fault: "neverAnswerBlocks", holdAnswers: true,
              status: "Waiting for device to be ready", cancels: 1, line: inBootloaderLine,
              row: "Old Timer:5 - update needed" },
            // The unit restarted into its bootloader at once; the check that
            // would have found it there had not come yet.
            { tag: "while the unit enters its bootloader", hold: true,
              status: "Entering bootloader", line: inBootloaderLine,
              row: "Old Timer:5 - update needed" },
            { tag: "while waiting for a unit that does not enter it", hold: true,
              fault: "neverEnter", status: "Entering bootloader", line: oldFirmwareLine,
              row: "Old Timer:5", usable: true }
        ]
    }

    function test_cancelDuringUpdateLogsUnitState(data) {
        if (data.fault)
            unitControl.setFault(unit, data.fault, true)
        if (data.hold)
            unitControl.holdBootloaderChecks()
        if (data.holdAnswers)
            unitControl.holdBlockAnswerWait()
        openMain()
        const progress = acceptUpdate()
        tryCompare(find("updateStatusText"), "text", data.status, 10000)
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        waitForLog("Firmware update cancelled: " + data.line)
        unitControl.waitIdle()
        if (data.cancels !== undefined)
            compare(unitControl.cancelsReceived(unit), data.cancels)
        checkSelectorShows(data.row, data.usable === true)
        compare(occurrences("Firmware update"), 1, logText())
    }

    // Cancel pressed while the unit restarts, another unit chosen: the update
    // still completes and is logged, but the chosen unit stays connected.
    function test_unitChosenWhileUpdatedOneRestartsStaysConnected() {
        unitControl.setFault(unit, "slowStart", true)
        unitControl.plugIn(9, "Current")
        openMain()
        const progress = acceptUpdate()
        tryCompare(find("updateStatusText"), "text",
                   "Waiting for the unit to start the new firmware", 30000)
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        const combo = find("connectedDeviceComboBox")
        chooseRow(combo, "Current")
        tryVerify(function() { return combo.displayText === "Current:9" }, 5000, combo.displayText)
        waitForLog("Firmware updated to 1.1.1.\n")
        compare(find("updateEndTimer").running, false)
        compare(combo.displayText, "Current:9")
        verify(window.connectedDevice >= 0)
    }

    function test_cancelLeavesNoUnitConnected() {
        openMain()
        const ask = question()
        click(dialogButton(ask, DialogButtonBox.RejectRole))
        tryCompare(ask, "visible", false)
        compare(window.connectedDevice, -1)
        const combo = find("connectedDeviceComboBox")
        compare(combo.displayText, "- not connected -")
        compare(find("updateDialog").visible, false)
        compare(find("settingsButton").opacity, 0.2)
        waitForLog("Firmware update declined: Old Timer still runs firmware 1.0.4. "
                   + "Choose it again to update it.\n", 5000)
    }

    function test_choosingOldUnitAsks() {
        const current = unitControl.plugIn(9, "Current")
        unitControl.unplug(unit)
        openMain()
        compare(window.connectedDevice, 0)
        compare(find("updateRequestDialog").visible, false)
        // The old unit turns up later; choosing it asks first.
        unit = unitControl.plugIn(5, "Old Timer", "1.0.4")
        const combo = find("connectedDeviceComboBox")
        combo.rescanDevices()
        compare(combo.count, 3)
        click(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        let oldRow = -1
        for (let i = 1; i < combo.count; ++i) {
            if (combo.textAt(i).startsWith("Old Timer"))
                oldRow = i
        }
        verify(oldRow > 0)
        tryVerify(function() { return list.itemAtIndex(oldRow) !== null })
        click(list.itemAtIndex(oldRow))
        const ask = question()
        // While the question is open the selector already shows the unit.
        verify(combo.displayText.startsWith("Old Timer"), combo.displayText)
        click(dialogButton(ask, DialogButtonBox.RejectRole))
        tryCompare(window, "connectedDevice", -1)
        compare(unitControl.version(current), "1.1.1")
    }

    function occurrences(text) {
        return logText().split(text).length - 1
    }

    // An update aborted after the unit entered its bootloader: the selector
    // says so, the unit's actions are off and the update's own line says
    // why, once; a rescan, which gets no name from a bootloader, still shows
    // what the unit is, and choosing it offers the update again.
    function test_unitLeftInItsBootloaderIsShownAsSuch() {
        unitControl.setFault(unit, "positionPastEnd", true)
        openMain()
        const progress = acceptUpdate()
        tryCompare(find("updateStatusText"), "text", "Bad update position request.", 10000)
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        const stateLine = "Firmware update failed: Old Timer is in its bootloader and cannot be "
                + "used until its firmware is updated. Choose it again to retry the update.\n"
        waitForLog(stateLine)

        const combo = find("connectedDeviceComboBox")
        compare(combo.displayText, "Old Timer:5 - update needed")
        for (const name of ["settingsButton", "readScriptButton", "sendScriptButton"])
            compare(find(name).opacity, 0.2, name)
        unitControl.clearSent()
        click(find("readScriptButton"))
        click(find("sendScriptButton"))
        keyClick(Qt.Key_R, Qt.ControlModifier)
        unitControl.waitIdle()
        compare(unitControl.sentCount(), 0)
        verify(logText().indexOf("Send complete!") < 0, logText())

        combo.rescanDevices()
        compare(combo.textAt(1), "Tessaro (bootloader):5 - update needed")
        compare(combo.valueAt(1), 26 * 256 + 5)
        compare(combo.displayText, "Tessaro (bootloader):5 - update needed")
        compare(find("settingsButton").opacity, 0.2)
        // The update's line said it; the rescan adds no second one.
        compare(occurrences("is in its bootloader"), 1, logText())

        click(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(1) !== null })
        compare(list.itemAtIndex(1).contentItem.font.italic, true)
        click(list.itemAtIndex(1))
        click(dialogButton(question(), DialogButtonBox.RejectRole))
        tryCompare(window, "connectedDevice", -1)
    }

    // A connected unit that restarted into its bootloader on its own is
    // found there by a rescan: its row says so, its actions go off, and the
    // log says why and how to go on.
    function test_unitFoundInItsBootloaderByARescan() {
        unitControl.unplug(unit)
        unit = unitControl.plugIn(5, "Fresh", "1.1.1")
        openMain()
        const combo = find("connectedDeviceComboBox")
        tryCompare(combo, "displayText", "Fresh:5", 10000)
        compare(find("settingsButton").opacity, 0.6)

        unitControl.enterBootloader(unit)
        combo.rescanDevices()
        compare(combo.displayText, "Tessaro (bootloader):5 - update needed")
        compare(find("readScriptButton").opacity, 0.2)
        waitForLog("The Tessaro with SysEx ID 5 is in its bootloader and needs a "
                   + "firmware update: Settings, Read Script and Send Script are off until then. "
                   + "Choose it again in the unit menu to update it.\n")

        chooseRow(combo, "Tessaro (bootloader)")
        const progress = acceptUpdate()
        tryCompare(progress, "visible", false, 30000)
        compare(progress.done, true)
        waitForLog("Firmware updated to 1.1.1.\n")
        tryCompare(combo, "displayText", "Fresh:5", 10000)
        compare(find("settingsButton").opacity, 0.6)
        compare(occurrences("is in its bootloader"), 1, logText())
    }

    function test_errorStaysUntilCancel() {
        unitControl.setFault(unit, "positionPastEnd", true)
        openMain()
        click(dialogButton(question(), DialogButtonBox.AcceptRole))
        const progress = find("updateDialog")
        tryCompare(progress, "opened", true)
        const status = find("updateStatusText")
        tryCompare(status, "text", "Bad update position request.", 10000)
        wait(500)
        compare(progress.visible, true)
        compare(status.text, "Bad update position request.")
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        unitControl.waitIdle()
        verify(unitControl.cancelsReceived(unit) >= 1, "the unit was never told to abandon the update")
        compare(unitControl.updateInstalled(unit), false)
        waitForLog("Firmware update failed: Old Timer is in its bootloader")

        // Opened again, it starts afresh and this time runs to the end.
        unitControl.setFault(unit, "positionPastEnd", false)
        progress.open()
        tryCompare(progress, "opened", true)
        verify(status.text !== "Bad update position request.", "the old error is still shown")
        tryCompare(progress, "visible", false, 20000)
        compare(progress.done, true)
        verify(unitControl.updateInstalled(unit))
    }
}
