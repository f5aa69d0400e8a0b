import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// A modal box in the middle of the window with one bold, centred message;
// only its buttons close it.
Dialog {
    id: root

    property alias text: messageText.text

    parent: T.Overlay.overlay
    width: 400
    height: 250
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: false

    Text {
        id: messageText
        objectName: "messageText"
        anchors.fill: parent
        // Messages quote names from outside (a script's, a unit's): never markup.
        textFormat: Text.PlainText
        color: root.palette.windowText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pointSize: 16
        font.bold: true
    }
}
