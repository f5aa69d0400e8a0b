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

        // A row reaches its combo box through the list it sits in (held as a
        // plain var, as the list's own type does not know the property): a
        // delegate may be made in another context, where this file's ids mean
        // nothing.
        readonly property var list: ListView.view
        readonly property var combo: list ? list.combo : null
        readonly property bool invalid: !!combo && combo.useValidFlag
                                        && rowDelegate.model.valid === false

        width: combo ? combo.width : implicitWidth
        highlighted: !!combo && combo.highlightedIndex === index

        contentItem: Text {
            // Row texts come from outside (a unit's name): never markup.
            textFormat: Text.PlainText
            text: rowDelegate.combo ? rowDelegate.model[rowDelegate.combo.textRole] : ""
            color: rowDelegate.highlighted ? rowDelegate.palette.highlightedText
                                           : rowDelegate.invalid ? rowDelegate.palette.placeholderText
                                                                 : rowDelegate.palette.windowText
            font.italic: rowDelegate.invalid
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 200
            implicitHeight: 40
            color: rowDelegate.highlighted ? rowDelegate.palette.highlight : rowDelegate.palette.mid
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
            readonly property var combo: root

            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex

            ScrollIndicator.vertical: FadingScrollIndicator {}
        }

        background: Rectangle {
            color: root.palette.mid
            border.color: "#FFFFFF"
        }
    }
}
