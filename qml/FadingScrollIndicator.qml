import QtQuick
import QtQuick.Controls.Basic

// A thin bar that shows while its list moves and fades out once it stops;
// it is not drawn when the whole list fits.
ScrollIndicator {
    id: root

    contentItem: Rectangle {
        implicitWidth: 2
        color: root.palette.base
        visible: root.size < 1.0
        opacity: 0.0

        states: State {
            name: "active"
            when: root.active
            PropertyChanges {
                root.contentItem.opacity: 0.75
            }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation {
                    target: root.contentItem
                    property: "opacity"
                    to: 0.0
                    duration: 200
                }
            }
        }
    }
}
