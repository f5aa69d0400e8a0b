import QtQuick
import QtQuick.Controls.Basic

// A clickable icon: brighter under the mouse and while pressed, faint and
// deaf to clicks while its action is not available.
Image {
    id: root

    property bool actionEnabled: true
    property real pressedOpacity: 1.0
    property real hoveredOpacity: 0.8
    property real normalOpacity: 0.6
    property real disabledOpacity: 0.2
    // What the icon does, and its key, shown while the mouse rests on it.
    property string toolTip: ""

    signal clicked()

    opacity: !actionEnabled ? disabledOpacity
                            : mouseArea.pressed ? pressedOpacity
                                                : mouseArea.containsMouse ? hoveredOpacity : normalOpacity

    ToolTip.text: toolTip
    ToolTip.visible: toolTip !== "" && mouseArea.containsMouse
    ToolTip.delay: 700

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.actionEnabled
        onClicked: root.clicked()
    }
}
