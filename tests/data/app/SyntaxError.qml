import QtQuick

Window {
    visible: true
    width: 200
    height: 100
    title: "never shown"
    Rectangle {
        anchors.fill: parent
        color: "red"
    // the closing brace of the rectangle is missing
}
