import QtQuick
import QtQuick.Controls
import QtTest

// The global settings window against a simulated unit: read on opening,
// written on Done, found again under its new SysEx ID.
EditorTestCase {
    name: "Settings"

    property int unit: -1

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
        unit = unitControl.plugIn(5, "Bench")
        openMain()
        compare(window.connectedDevice, 0)
    }

    function openSettings() {
        click(find("settingsButton"))
        const settings = find("globalSettingsWindow")
        tryCompare(settings, "opened", true)
        return settings
    }

    function replaceName(text) {
        const input = find("displayNameInput")
        click(input)
        keySequence(StandardKey.SelectAll)
        for (const c of text)
            keyClick(c)
    }

    function test_showsWhatTheUnitHolds() {
        openSettings()
        compare(find("displayNameInput").text, "Bench")
        compare(find("sysexSpinBox").value, 5)
        compare(find("modeComboBox").currentIndex, unitControl.operatingMode(unit))
        compare(find("modeComboBox").currentText,
                ["Merge/Thru", "USB MIDI", "Python Script"][unitControl.operatingMode(unit)])
    }

    function test_doneWritesAndUnitIsFoundUnderNewID() {
        const settings = openSettings()
        replaceName("Stage")
        const spin = find("sysexSpinBox")
        spin.forceActiveFocus()
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(spin.value, 7)
        const mode = find("modeComboBox")
        const newMode = unitControl.operatingMode(unit) === 2 ? 1 : 2
        click(mode)
        tryCompare(mode.popup, "opened", true)
        const list = mode.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(newMode) !== null })
        click(list.itemAtIndex(newMode))
        compare(mode.currentIndex, newMode)

        click(find("settingsDoneButton"))
        tryCompare(settings, "visible", false)
        unitControl.waitIdle()
        compare(unitControl.displayName(unit), "Stage")
        compare(unitControl.sysexID(unit), 7)
        compare(unitControl.operatingMode(unit), newMode)

        // The rescan waits two seconds for the unit's restart.
        const reload = find("reloadTimer")
        compare(reload.running, true)
        const combo = find("connectedDeviceComboBox")
        tryCompare(reload, "running", false, 4000)
        tryVerify(function() { return combo.displayText.startsWith("Stage") }, 3000, combo.displayText)
        compare(window.connectedDevice, 0)
        compare(combo.deviceConnected, true)
    }

    // A typed ID above 127 is refused keystroke by keystroke, never clamped to 127.
    function test_typedSysexIdStaysInRange_data() {
        return [
            { tag: "200", typed: "200", shown: 20 },
            { tag: "128", typed: "128", shown: 12 },
            { tag: "1270", typed: "1270", shown: 127 },
            { tag: "127", typed: "127", shown: 127 }
        ]
    }

    function test_typedSysexIdStaysInRange(data) {
        const settings = openSettings()
        const spin = find("sysexSpinBox")
        spin.contentItem.forceActiveFocus()
        keySequence(StandardKey.SelectAll)
        for (const c of data.typed)
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(spin.value, data.shown)
        click(find("settingsDoneButton"))
        tryCompare(settings, "visible", false)
        unitControl.waitIdle()
        compare(unitControl.sysexID(unit), data.shown)
    }

    // With several units, the next start connects to the unit that was given
    // a new ID, under that ID.
    function test_newSysexIdIsRememberedForTheNextStart() {
        closeMain()
        const second = unitControl.plugIn(7, "Second")
        openMain()
        const combo = find("connectedDeviceComboBox")
        click(combo)
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(2) !== null }, 10000)
        click(list.itemAtIndex(2))
        tryCompare(combo, "displayText", "Second:7", 10000)

        const settings = openSettings()
        find("sysexSpinBox").contentItem.forceActiveFocus()
        keySequence(StandardKey.SelectAll)
        keyClick("9")
        keyClick(Qt.Key_Return)
        click(find("settingsDoneButton"))
        tryCompare(settings, "visible", false)
        tryCompare(find("reloadTimer"), "running", false, 10000)
        tryCompare(combo, "displayText", "Second:9", 10000)
        compare(unitControl.sysexID(second), 9)
        compare(unitControl.rememberedUnit(), 26 * 256 + 9)

        closeMain()
        openMain()
        tryCompare(find("connectedDeviceComboBox"), "displayText", "Second:9", 10000)
        compare(window.connectedDevice, 1)
    }

    function test_escapeWritesNothing() {
        const settings = openSettings()
        replaceName("Changed")
        unitControl.clearSent()
        keyClick(Qt.Key_Escape)
        tryCompare(settings, "visible", false)
        unitControl.waitIdle()
        compare(unitControl.sentCount(), 0)
        compare(unitControl.displayName(unit), "Bench")
        compare(find("reloadTimer").running, false)
        // Opening again shows the unit's values, not the abandoned edit.
        openSettings()
        compare(find("displayNameInput").text, "Bench")
        keyClick(Qt.Key_Escape)
    }

    function test_nameStopsAt31Characters() {
        openSettings()
        replaceName("abcdefghijklmnopqrstuvwxyz0123456789")
        compare(find("displayNameInput").text, "abcdefghijklmnopqrstuvwxyz01234")
        keyClick(Qt.Key_Escape)
    }

    function test_failedWriteIsReported() {
        const settings = openSettings()
        replaceName("Lost")
        unitControl.failNextSend()
        click(find("settingsDoneButton"))
        const error = find("settingsErrorDialog")
        tryCompare(error, "opened", true)
        compare(error.text, "Error writing settings to device.")
        compare(settings.visible, true)
        compare(find("reloadTimer").running, false)
        click(dialogButton(error, DialogButtonBox.AcceptRole))
        tryCompare(error, "visible", false)
        tryCompare(settings, "visible", false)
        compare(find("reloadTimer").running, false)
        unitControl.waitIdle()
        compare(unitControl.displayName(unit), "Bench")
    }

    function test_failedReadIsReported() {
        unitControl.setFault(unit, "silent", true)
        const settings = find("globalSettingsWindow")
        click(find("settingsButton"))
        const error = find("settingsErrorDialog")
        tryCompare(error, "opened", true)
        compare(error.text, "Error reading settings from device.")
        click(dialogButton(error, DialogButtonBox.AcceptRole))
        tryCompare(error, "visible", false)
        tryCompare(settings, "visible", false)
    }
}
