import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Reads the unit's name, SysEx ID and mode when shown and writes them on Done.
Popup {
    id: root

    required property var cppInterfaceObj

    signal globalSettingsUpdated()

    function showError(message) {
        okDialog.text = message
        okDialog.open()
    }

    function readSettings() {
        if (!cppInterfaceObj.readGlobals()) {
            showError(qsTr("Error reading settings from device."))
            return
        }
        nameInput.text = cppInterfaceObj.displayName()
        modeComboBox.currentIndex = cppInterfaceObj.operatingMode()
        sysexSpinBox.value = cppInterfaceObj.sysexId()
    }

    function writeSettings() {
        if (cppInterfaceObj.writeGlobals()) {
            globalSettingsUpdated()
            close()
        } else {
            showError(qsTr("Error writing settings to device."))
        }
    }

    x: 0
    y: 0
    visible: false
    modal: false
    focus: true
    padding: 0

    onAboutToShow: readSettings()

    background: Rectangle {
        color: root.palette.window
        border.width: 2
        border.color: "#FFFFFF"
    }

    ListModel {
        id: operatingModeListModel
        ListElement { name: "Merge/Thru"; value: 0 }
        ListElement { name: "USB MIDI"; value: 1 }
        ListElement { name: "Python Script"; value: 2 }
    }

    Rectangle {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 2
        height: 50
        color: root.palette.mid

        Text {
            anchors.centerIn: parent
            text: qsTr("Global Settings")
            font.pointSize: 18
            font.bold: true
            color: root.palette.windowText
        }
    }

    // The settings and their buttons stay together in the middle, however
    // large the window: a form of label and field rows, Cancel and Done under it.
    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 2

        Rectangle {
            id: settingsBlock
            objectName: "settingsBlock"
            anchors.centerIn: parent
            width: Math.min(blockLayout.implicitWidth + 2 * blockLayout.anchors.margins, content.width - 40)
            height: blockLayout.implicitHeight + 2 * blockLayout.anchors.margins
            color: root.palette.base
            border.width: 1
            border.color: root.palette.mid
            radius: 4

            ColumnLayout {
                id: blockLayout
                anchors.fill: parent
                anchors.margins: 30
                spacing: 30

                GridLayout {
                    columns: 2
                    rowSpacing: 20
                    columnSpacing: 10

                    Text {
                        text: qsTr("Display Name:")
                        color: root.palette.windowText
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        horizontalAlignment: Text.AlignRight
                    }
                    Rectangle {
                        Layout.preferredWidth: 240
                        Layout.preferredHeight: 25
                        color: root.palette.mid

                        MouseArea {
                            anchors.fill: parent
                            onClicked: nameInput.forceActiveFocus()
                        }
                        TextInput {
                            id: nameInput
                            objectName: "displayNameInput"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 5
                            anchors.rightMargin: 5
                            anchors.verticalCenter: parent.verticalCenter
                            maximumLength: 31
                            clip: true
                            color: root.palette.windowText
                            onTextEdited: root.cppInterfaceObj.setDisplayName(text)
                        }
                    }
                    Text {
                        text: qsTr("Sysex ID:")
                        color: root.palette.windowText
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    }
                    SpinBox {
                        id: sysexSpinBox
                        objectName: "sysexSpinBox"
                        from: 0
                        to: 127
                        editable: true
                        // The default validator lets "200" stand until editing ends and
                        // then clamps it to 127, so a typo would address the unit as 127;
                        // this one refuses a keystroke that leaves 0..127.
                        validator: RegularExpressionValidator {
                            regularExpression: /^(12[0-7]|1[01][0-9]|[1-9]?[0-9])$/
                        }
                        onValueModified: root.cppInterfaceObj.setSysexId(value)

                        contentItem: TextInput {
                            z: 2
                            text: sysexSpinBox.displayText
                            font: sysexSpinBox.font
                            color: root.palette.windowText
                            selectionColor: root.palette.highlight
                            selectedTextColor: root.palette.highlightedText
                            horizontalAlignment: Qt.AlignHCenter
                            verticalAlignment: Qt.AlignVCenter
                            readOnly: !sysexSpinBox.editable
                            validator: sysexSpinBox.validator
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                        }
                    }
                    Text {
                        text: qsTr("Mode:")
                        color: root.palette.windowText
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    }
                    ZEKComboBox {
                        id: modeComboBox
                        objectName: "modeComboBox"
                        Layout.preferredWidth: 240
                        model: operatingModeListModel
                        textRole: "name"
                        valueRole: "value"
                        onActivated: function(index) { root.cppInterfaceObj.setOperatingMode(valueAt(index)) }
                    }
                }

                RowLayout {
                    spacing: 10
                    Layout.alignment: Qt.AlignRight

                    Button {
                        objectName: "settingsCancelButton"
                        text: qsTr("Cancel")
                        Layout.preferredHeight: 30
                        Layout.preferredWidth: 100
                        // The edits live only in the editor's copy, which the next
                        // opening reads afresh from the unit.
                        onClicked: root.close()
                    }
                    Button {
                        objectName: "settingsDoneButton"
                        text: qsTr("Done")
                        Layout.preferredHeight: 30
                        Layout.preferredWidth: 100
                        onClicked: root.writeSettings()
                    }
                }
            }
        }
    }

    MessageBox {
        id: okDialog
        objectName: "settingsErrorDialog"
        standardButtons: Dialog.Ok
        onAccepted: {
            close()
            root.close()
        }
    }
}
