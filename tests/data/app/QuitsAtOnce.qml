import QtQuick

Window {
    visible: true
    width: 200
    height: 100
    Component.onCompleted: Qt.callLater(Qt.quit)
}
