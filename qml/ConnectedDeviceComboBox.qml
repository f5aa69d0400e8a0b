import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The unit selector: lists the units found, connects the chosen one and, when
// its firmware is too old, offers the update before connecting.
ZEKComboBox {
    id: root

    required property var listModel
    required property var firmwareUpdateObj
    readonly property int noDeviceIndex: -1
    readonly property int noDeviceRef: 0xFFFF
    property bool deviceConnected: false
    property int updatingDeviceRef: -1
    // True from the update's start until the user picks a unit or rescans:
    // only then may the update's end connect the updated unit again.
    property bool reconnectAfterUpdate: false
    property int startupDeviceRef: -1
    // Row of the connected unit (0, the scan row, when none), kept so the row
    // can be shown again after a rescan has rebuilt the list.
    property int connectedRow: 0
    // The update question or the update itself is on screen.
    readonly property bool dialogOpen: updateRequestDialog.visible || updateDialog.visible

    signal deviceIsConnected(int index)

    function beginConnect(deviceRef) {
        listModel.connectToDevice(deviceRef)
    }

    function checkForFirmwareUpdateNeeded(deviceRef) {
        if (!listModel.connectToDeviceForFirmwareUpdate(deviceRef))
            return false
        firmwareUpdateObj.setMIDIDevice(listModel.currentDevice())
        if (firmwareUpdateObj.deviceNeedsUpdate()) {
            updatingDeviceRef = deviceRef
            updateRequestDialog.open()
            return true
        }
        return false
    }

    function connectToDevice(deviceIndex) {
        deviceIsConnected(deviceIndex)
    }

    function rescanDevices() {
        listModel.scanForDevice()
    }

    function updateComplete() {
        if (reconnectAfterUpdate)
            updateEndTimer.restart()
    }

    // The unit restarted into its new firmware: connect it, then scan so its
    // row shows the name it answers with now.
    function updateEndTimerDone() {
        reconnectAfterUpdate = false
        beginConnect(updatingDeviceRef)
        rescanDevices()
    }

    function userChoseRow() {
        reconnectAfterUpdate = false
        updateEndTimer.stop()
    }

    // The unit to use at start-up, checked for old firmware. Run once the
    // first scan has filled the list, or there would be nothing to choose.
    function startupCheck() {
        startupDeviceRef = listModel.getStartupDevice()
        if (startupDeviceRef !== noDeviceRef && !checkForFirmwareUpdateNeeded(startupDeviceRef))
            beginConnect(startupDeviceRef)
    }

    function showConnection(index) {
        deviceConnected = index !== noDeviceIndex
        connectedRow = deviceConnected ? index + 1 : 0
        currentIndex = connectedRow
    }

    model: listModel
    // A unit in its bootloader is drawn faint: it only takes the update.
    useValidFlag: true
    textRole: "display"
    valueRole: "value"
    editable: false
    implicitWidth: 200
    displayText: deviceConnected ? currentText : qsTr("- not connected -")

    onActivated: function(index) {
        userChoseRow()
        const deviceRef = valueAt(index)
        if (deviceRef >= 0) {
            if (!checkForFirmwareUpdateNeeded(deviceRef))
                beginConnect(deviceRef)
        } else {
            rescanDevices()
        }
    }

    Component.onCompleted: {
        firmwareUpdateObj.progressChanged.connect(updateDialog.setProgress)
        firmwareUpdateObj.statusChanged.connect(updateDialog.statusMessage)
        firmwareUpdateObj.updateCompleted.connect(updateComplete)
    }
    // The updater outlives this window; leave it no calls into a dead one.
    Component.onDestruction: {
        firmwareUpdateObj.progressChanged.disconnect(updateDialog.setProgress)
        firmwareUpdateObj.statusChanged.disconnect(updateDialog.statusMessage)
        firmwareUpdateObj.updateCompleted.disconnect(updateComplete)
    }

    Connections {
        target: root.listModel
        function onDeviceIsConnected(index) {
            root.showConnection(index)
            root.deviceIsConnected(index)
        }
        // A rescan rebuilds the rows; show the connected unit's row again.
        function onModelReset() {
            root.currentIndex = root.connectedRow
        }
    }

    Dialog {
        id: updateRequestDialog
        objectName: "updateRequestDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 400
        modal: true
        closePolicy: Popup.NoAutoClose
        standardButtons: Dialog.Ok | Dialog.Cancel
        title: qsTr("Update Needed")
        visible: false

        onAccepted: {
            root.reconnectAfterUpdate = true
            updateDialog.open()
        }
        onRejected: {
            root.firmwareUpdateObj.declineUpdate()
            root.deviceConnected = false
            root.connectedRow = 0
            root.currentIndex = 0
            root.connectToDevice(root.noDeviceIndex)
        }

        Text {
            width: parent.width
            wrapMode: Text.Wrap
            color: root.palette.windowText
            text: qsTr("This device needs a firmware update to work with this version of the editor. Ok to proceed with the update?")
        }
    }

    SimpleUpdateDialog {
        id: updateDialog
        objectName: "updateDialog"
        firmwareUpdateObj: root.firmwareUpdateObj
        startOnOpen: true
    }

    Timer {
        id: updateEndTimer
        objectName: "updateEndTimer"
        interval: 500
        repeat: false
        running: false
        onTriggered: root.updateEndTimerDone()
    }
}
