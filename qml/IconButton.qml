import QtQuick

// A clickable icon: brighter under the mouse and while pressed, faint and
// deaf to clicks while its action is not available.
Image {
    id: root

    property bool actionEnabled: true
    property real pressedOpacity: 1.0
    property real hoveredOpacity: 0.8
    property real normalOpacity: 0.6
    property real disabledOpacity: 0.2

    signal clicked()

    opacity: !actionEnabled ? disabledOpacity
                            : mouseArea.pressed ? pressedOpacity
                                                : mouseArea.containsMouse ? hoveredOpacity : normalOpacity

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.actionEnabled
        onClicked: root.clicked()
    }
}
