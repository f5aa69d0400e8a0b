import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts

// Runs a firmware update in front of the user; closing it early cancels the update.
Dialog {
    id: root

    required property var firmwareUpdateObj
    property bool startOnOpen: false
    property bool done: false

    function setProgress(progress) {
        if (progress <= 1.0) {
            progressBar.value = progress
        } else {
            done = true
            close()
        }
    }

    function startUpdate() {
        firmwareUpdateObj.startUpdate()
    }

    function statusMessage(msgText) {
        statusText.text = msgText
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    implicitWidth: 300
    modal: true
    closePolicy: Popup.NoAutoClose
    title: qsTr("Firmware Update")
    standardButtons: Dialog.Cancel
    visible: false

    onOpened: {
        statusText.text = ""
        progressBar.value = 0
        firmwareUpdateObj.init()
        done = false
        if (startOnOpen)
            startUpdate()
    }
    onRejected: close()
    onClosed: {
        if (!done)
            firmwareUpdateObj.cancelUpdate()
    }

    Connections {
        target: root.firmwareUpdateObj
        function onProgressChanged(progress) { root.setProgress(progress) }
        function onStatusChanged(statusMsg) { root.statusMessage(statusMsg) }
        function onUpdateCompleted() { root.close() }
        function onUpdateError(errorMsg) { root.statusMessage(errorMsg) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        Text {
            id: statusText
            objectName: "updateStatusText"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: root.palette.windowText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        ProgressBar {
            id: progressBar
            objectName: "updateProgressBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            from: 0.0
            to: 1.0

            // The done part in the highlight colour on a dark track; the
            // style's own colours here would draw it darker than the rest.
            background: Rectangle {
                implicitWidth: 200
                implicitHeight: 30
                color: root.palette.base
                border.color: root.palette.mid
            }
            contentItem: Item {
                implicitWidth: 200
                implicitHeight: 30

                Rectangle {
                    objectName: "updateProgressFill"
                    width: progressBar.visualPosition * parent.width
                    height: parent.height
                    color: root.palette.highlight
                }
            }
        }
    }
}
