import QtQuick
import QtQuick.Controls.Basic

// A drop-down in the editor's colours; rows may be greyed out through the
// model's "valid" role.
ComboBox {
    id: root

    property bool useValidFlag: false

    wheelEnabled: Qt.platform.os !== "ios"

    delegate: ItemDelegate {
        id: rowDelegate

        required property var model
        required property int index

        readonly property bool invalid: root.useValidFlag && rowDelegate.model.valid === false

        width: root.width
        highlighted: root.highlightedIndex === index

        contentItem: Text {
            text: rowDelegate.model[root.textRole]
            color: rowDelegate.highlighted ? root.palette.highlightedText
                                           : rowDelegate.invalid ? root.palette.placeholderText
                                                                 : root.palette.windowText
            font.italic: rowDelegate.invalid
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 200
            implicitHeight: 40
            color: rowDelegate.highlighted ? root.palette.highlight : root.palette.mid
        }
    }

    popup: Popup {
        y: root.height + 4
        z: 50
        width: root.width
        padding: 1
        height: Math.min(contentItem.implicitHeight + 4,
                         (root.Window.window ? root.Window.window.height : 600) - 50)

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex

            ScrollIndicator.vertical: ScrollIndicator {
                id: indicator
                contentItem: Rectangle {
                    id: indicatorBar
                    implicitWidth: 2
                    color: root.palette.base
                    visible: indicator.size < 1.0
                    opacity: 0.0

                    states: State {
                        name: "active"
                        when: indicator.active
                        PropertyChanges {
                            target: indicatorBar
                            opacity: 0.75
                        }
                    }
                    transitions: Transition {
                        from: "active"
                        SequentialAnimation {
                            PauseAnimation { duration: 450 }
                            NumberAnimation {
                                target: indicatorBar
                                property: "opacity"
                                to: 0.0
                                duration: 200
                            }
                        }
                    }
                }
            }
        }

        background: Rectangle {
            color: root.palette.mid
            border.color: root.palette.light
        }
    }
}
