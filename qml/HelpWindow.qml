import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shows a rich text over the whole window; links open in the system's browser.
Popup {
    id: root

    property string helpText: ""

    visible: false
    padding: 0
    focus: true

    onAboutToShow: helpFlickable.contentY = 0

    background: Rectangle {
        color: root.palette.window
        border.width: 2
        border.color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        ScrollView {
            id: helpScrollView
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            // Shown while there is more to read, not only while scrolling.
            ScrollBar.vertical.policy: helpFlickable.contentHeight > helpFlickable.height
                                       ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

            Flickable {
                id: helpFlickable
                objectName: "helpFlickable"
                clip: true
                contentWidth: width

                TextArea.flickable: TextArea {
                    id: helpTextArea
                    objectName: "helpTextArea"
                    color: root.palette.windowText
                    readOnly: true
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.WordWrap
                    text: root.helpText
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 10
                    bottomPadding: 10
                    onLinkActivated: function(link) { Qt.openUrlExternally(link) }

                    background: Rectangle {
                        color: root.palette.dark
                        border.color: "transparent"
                    }
                }
            }
        }
        Button {
            objectName: "helpOkButton"
            text: qsTr("Ok")
            Layout.preferredWidth: 50
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            onClicked: root.close()
        }
    }
}
