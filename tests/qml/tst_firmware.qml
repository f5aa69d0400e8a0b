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
        const cancelsBefore = unitControl.cancelsReceived(unit)
        click(dialogButton(progress, DialogButtonBox.RejectRole))
        tryCompare(progress, "visible", false)
        unitControl.waitIdle()
        verify(unitControl.cancelsReceived(unit) > cancelsBefore, "closing early sent no update cancel")
        compare(unitControl.updateInstalled(unit), false)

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
