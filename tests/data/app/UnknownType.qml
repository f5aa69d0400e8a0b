import QtQuick

Window {
    visible: true
    NoSuchComponent {
        anchors.fill: parent
    }
}
