import QtQuick
import QtQuick.Controls
import QtTest

// A test case that opens the real main window on simulated units and drives
// it with mouse and keys. Each test starts from no units, nothing remembered
// and the built-in library.
TestCase {
    id: root

    property var window: null
    readonly property string mainUrl: "qrc:/qt/qml/TessaroEditor/qml/Main.qml"

    when: windowShown

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        unitControl.removeLibrary()
    }

    function cleanup() {
        closeMain()
        unitControl.unplugAll()
    }

    // Creates the main window, which scans for units while it completes.
    // `created`, if given, gets the window before any event is handled.
    function openMain(created) {
        const component = Qt.createComponent(mainUrl)
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null, "main window not created")
        if (created)
            created(window)
        window.requestActivate()
        tryVerify(function() { return window.active }, 5000, "main window never active")
        waitForRendering(window.contentItem)
        // The start-up scan runs once the window has drawn its first frame.
        tryVerify(function() { return window.startupScanDone }, 10000, "start-up scan never ran")
        return window
    }

    function closeMain() {
        if (window) {
            window.close()
            window.destroy()
            window = null
            wait(0)
        }
    }

    function find(name) {
        const item = unitControl.find(window, name)
        verify(item !== null, "no object named " + name)
        return item
    }

    function click(item) {
        verify(item.visible, "clicking an item that is not visible")
        mouseClick(item, item.width / 2, item.height / 2)
    }

    function logText() {
        return find("messageTextArea").text
    }

    function scriptListView() {
        return find("scriptListView")
    }

    function scriptRow(index) {
        const view = scriptListView()
        view.positionViewAtIndex(index, ListView.Contain)
        const row = view.itemAtIndex(index)
        verify(row !== null, "no row " + index)
        return row
    }

    // The ok/cancel buttons of a dialog's standard button box.
    function dialogButton(dialog, role) {
        const box = dialog.footer
        for (let i = 0; i < box.count; ++i) {
            const button = box.itemAt(i)
            if (button.DialogButtonBox.buttonRole === role)
                return button
        }
        fail("dialog has no button of role " + role)
        return null
    }
}
