import QtQuick
import QtTest

// The unit actions follow the connection: faint and deaf without a unit,
// usable once one is found, faint again when it is lost.
EditorTestCase {
    name: "Connection"

    function unitButtons() {
        return [find("settingsButton"), find("readScriptButton"), find("sendScriptButton")]
    }

    function menuRow(combo, index) {
        const list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(index) !== null }, 2000, "no menu row " + index)
        return list.itemAtIndex(index)
    }

    function test_noUnitDisablesUnitActions() {
        openMain()
        compare(window.connectedDevice, -1)
        compare(find("connectedDeviceComboBox").displayText, "- not connected -")
        const log = logText()
        for (const button of unitButtons()) {
            compare(button.opacity, 0.2)
            click(button)
        }
        compare(find("globalSettingsWindow").visible, false)
        compare(logText(), log, "a disabled action wrote to the log")
        compare(unitControl.sentCount(), 0)
        // Actions that need no unit stay usable.
        compare(find("downloadButton").opacity, 0.6)
        compare(find("guideButton").opacity, 0.6)
    }

    function test_emptyScanIsLogged_data() {
        return [
            { tag: "no ports", silentUnit: false, line: "No unit found on 0 port pairs.\n" },
            { tag: "a port with a silent unit", silentUnit: true, line: "No unit found on 1 port pair.\n" }
        ]
    }

    function test_emptyScanIsLogged(data) {
        if (data.silentUnit)
            unitControl.setFault(unitControl.plugIn(5, "Mute"), "silent", true)
        openMain()
        compare(window.connectedDevice, -1)
        verify(logText().indexOf(data.line) >= 0, logText())
        verify(logText().indexOf("No MIDI service") < 0, logText())
    }

    function test_missingMidiServiceIsLogged() {
        if (!unitControl.useSystemMidiWithoutService())
            skip("this machine has a MIDI sequencer")
        try {
            openMain()
        } finally {
            unitControl.useBus()
        }
        const log = logText()
        verify(/^No MIDI service could be opened: .*ALSA.*\n/.test(log), log)
        verify(log.indexOf("No unit found on 0 port pairs.\n") >= 0, log)
    }

    function test_failedSaveIsLogged() {
        unitControl.blockLibrary()
        openMain()
        click(find("plusButton"))
        tryVerify(function() { return logText().indexOf("Could not save the script library ") >= 0 },
                  10000, logText())
        verify(/Could not save the script library .*TSRScripts\.json: .+\n/.test(logText()), logText())
        unitControl.removeLibrary()
    }

    function test_unitFoundAtStartEnablesActions() {
        unitControl.plugIn(5, "Stage Left")
        openMain()
        compare(window.connectedDevice, 0)
        verify(find("connectedDeviceComboBox").displayText.startsWith("Stage Left"),
               find("connectedDeviceComboBox").displayText)
        for (const button of unitButtons())
            compare(button.opacity, 0.6)
    }

    function test_hoverAndPressBrightenAnIcon() {
        openMain()
        const guide = find("guideButton")
        mouseMove(guide, guide.width / 2, guide.height / 2)
        tryCompare(guide, "opacity", 0.8)
        mousePress(guide, guide.width / 2, guide.height / 2)
        tryCompare(guide, "opacity", 1.0)
        mouseRelease(guide, guide.width / 2, guide.height / 2)
        find("helpWindow").close()
    }

    function test_unitLostOnRescanDisablesActions() {
        const unit = unitControl.plugIn(5, "Stage Left")
        openMain()
        compare(window.connectedDevice, 0)
        unitControl.unplug(unit)
        find("connectedDeviceComboBox").rescanDevices()
        compare(window.connectedDevice, -1)
        compare(find("connectedDeviceComboBox").displayText, "- not connected -")
        for (const button of unitButtons())
            compare(button.opacity, 0.2)
    }

    // Left to itself, the editor sees the unit go and come back.
    function test_unplugAndReplugWhileIdle() {
        const unit = unitControl.plugIn(5, "Stage Left")
        openMain()
        compare(window.connectedDevice, 0)
        unitControl.pullCable(unit)
        tryCompare(window, "connectedDevice", -1, 20000)
        verify(logText().endsWith("Stage Left disconnected.\n"), logText())
        compare(find("connectedDeviceComboBox").displayText, "- not connected -")
        for (const button of unitButtons())
            compare(button.opacity, 0.2)

        unitControl.plugBackIn(unit)
        tryCompare(window, "connectedDevice", 0, 20000)
        verify(logText().endsWith("Stage Left connected.\n"), logText())
        verify(find("connectedDeviceComboBox").displayText.startsWith("Stage Left"),
               find("connectedDeviceComboBox").displayText)
        for (const button of unitButtons())
            compare(button.opacity, 0.6)
    }

    function test_chooseUnitFromMenu() {
        unitControl.plugIn(3, "Left")
        unitControl.plugIn(7, "Right")
        openMain()
        // Two units and none remembered: the first one is taken at start.
        compare(window.connectedDevice, 0)
        const combo = find("connectedDeviceComboBox")
        compare(combo.count, 3)
        click(combo)
        tryCompare(combo.popup, "opened", true)
        click(menuRow(combo, 2))
        tryCompare(window, "connectedDevice", 1)
        compare(combo.displayText, combo.textAt(2))
        verify(combo.displayText.indexOf("Right") >= 0, combo.displayText)
    }

    function test_scanRowRescans() {
        openMain()
        compare(window.connectedDevice, -1)
        unitControl.plugIn(5, "Late Comer")
        const combo = find("connectedDeviceComboBox")
        click(combo)
        tryCompare(combo.popup, "opened", true)
        click(menuRow(combo, 0))
        tryCompare(window, "connectedDevice", 0)
        compare(combo.displayText, combo.textAt(1))
        compare(combo.currentIndex, 1)
    }

    // The product's own waits, as the main window has them: no test may
    // shorten these and hide a wrong value.
    function test_productIntervals() {
        openMain()
        compare(find("reloadTimer").interval, 2000)
        compare(find("updateEndTimer").interval, 500)
    }

    function test_minimumSize() {
        openMain()
        compare(window.minimumWidth, 800)
        compare(window.minimumHeight, 600)
        compare(window.title, "Tessaro Script Editor v1.1.1")
    }
}
