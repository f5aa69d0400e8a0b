import QtQuick
import QtQuick.Controls
import QtTest

// The global settings window against a simulated unit: read on opening,
// written on Done, found again under its new SysEx ID.
EditorTestCase {
    name: "Settings"

    property int unit: -1

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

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

    // Every setting changed, then abandoned: the unit hears nothing more.
    function test_leavingWithoutDoneWritesNothing_data() {
        return [
            { tag: "Cancel", key: 0 },
            { tag: "Escape", key: Qt.Key_Escape }
        ]
    }

    function test_leavingWithoutDoneWritesNothing(data) {
        const settings = openSettings()
        const updated = createTemporaryObject(signalSpyComponent, this,
                                              { target: settings, signalName: "globalSettingsUpdated" })
        const oldMode = unitControl.operatingMode(unit)
        replaceName("Changed")
        const spin = find("sysexSpinBox")
        spin.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(spin.value, 6)
        const mode = find("modeComboBox")
        mode.forceActiveFocus()
        keyClick(oldMode === 2 ? Qt.Key_Up : Qt.Key_Down)
        verify(mode.currentIndex !== oldMode)
        unitControl.clearSent()

        if (data.key)
            keyClick(data.key)
        else
            click(find("settingsCancelButton"))
        tryCompare(settings, "visible", false)
        unitControl.waitIdle()
        compare(unitControl.sentCount(), 0)
        compare(unitControl.displayName(unit), "Bench")
        compare(unitControl.sysexID(unit), 5)
        compare(unitControl.operatingMode(unit), oldMode)
        compare(updated.count, 0)
        compare(find("reloadTimer").running, false)
        // Opening again shows the unit's values, not the abandoned edits.
        openSettings()
        compare(find("displayNameInput").text, "Bench")
        compare(find("sysexSpinBox").value, 5)
        compare(find("modeComboBox").currentIndex, oldMode)
        keyClick(Qt.Key_Escape)
    }

    // On a large window the fields and the buttons stay one block in the middle.
    function test_controlsStayTogetherOnALargeWindow() {
        window.width = 2400
        window.height = 1400
        const settings = openSettings()
        tryCompare(settings, "width", 2400)
        const names = ["displayNameInput", "sysexSpinBox", "modeComboBox",
                       "settingsCancelButton", "settingsDoneButton"]
        let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity
        for (const name of names) {
            const item = find(name)
            const box = item.mapToItem(settings.contentItem, 0, 0, item.width, item.height)
            left = Math.min(left, box.x)
            right = Math.max(right, box.x + box.width)
            top = Math.min(top, box.y)
            bottom = Math.max(bottom, box.y + box.height)
        }
        verify(right - left < 600, "controls spread over " + (right - left) + " pixels")
        verify(bottom - top < 400, "controls spread over " + (bottom - top) + " pixels")
        const block = find("settingsBlock")
        const blockBox = block.mapToItem(settings.contentItem, 0, 0, block.width, block.height)
        verify(blockBox.x <= left && blockBox.x + blockBox.width >= right, "a control outside its block")
        fuzzyCompare(blockBox.x + blockBox.width / 2, settings.width / 2, 2)
        fuzzyCompare(blockBox.y + blockBox.height / 2, (settings.height + 50) / 2, 4)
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
