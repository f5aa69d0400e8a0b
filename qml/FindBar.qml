import QtQuick
import QtQuick.Controls.Basic

// A bar over the editor's text: find in the script, or go to a line.
// Return finds the next match (Shift+Return the previous) or goes to the
// line; Escape closes the bar.
Rectangle {
    id: root

    // "find" or "line"
    property string mode: "find"
    property bool notFound: false
    readonly property string searchText: field.text

    signal findRequested(string text, bool backward)
    signal lineRequested(int line)
    signal closed()

    function openFind(initialText) {
        mode = "find"
        notFound = false
        if (initialText !== "")
            field.text = initialText
        visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function openLine() {
        mode = "line"
        notFound = false
        field.text = ""
        visible = true
        field.forceActiveFocus()
    }

    function close() {
        visible = false
        closed()
    }

    function submit(backward) {
        if (mode === "find") {
            root.findRequested(field.text, backward)
        } else {
            const line = parseInt(field.text, 10)
            if (line > 0)
                root.lineRequested(line)
            close()
        }
    }

    visible: false
    height: 36
    color: palette.base

    Text {
        id: label
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: root.palette.windowText
        text: root.mode === "find" ? qsTr("Find:") : qsTr("Go to line:")
    }
    TextField {
        id: field
        objectName: "findField"
        anchors.left: label.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 240
        height: 26
        color: root.notFound ? "#FF5050" : root.palette.windowText
        validator: root.mode === "line" ? lineValidator : null
        onTextEdited: root.notFound = false
        Keys.onReturnPressed: function(event) { root.submit((event.modifiers & Qt.ShiftModifier) !== 0) }
        Keys.onEnterPressed: function(event) { root.submit((event.modifiers & Qt.ShiftModifier) !== 0) }
        Keys.onEscapePressed: root.close()
    }
    IntValidator {
        id: lineValidator
        bottom: 1
    }
    Text {
        objectName: "findStatus"
        anchors.left: field.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: "#FF5050"
        visible: root.notFound
        text: qsTr("Not found")
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        color: root.palette.windowText
        text: root.mode === "find" ? qsTr("F3 next, Shift+F3 previous, Esc closes")
                                   : qsTr("Return goes there, Esc closes")
    }
}
