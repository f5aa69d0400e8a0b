import QtQuick

// Shown while another editor holds the script library: this one only reads it.
Rectangle {
    id: root

    implicitHeight: noticeText.implicitHeight + 16
    color: "#8A5A00"

    Text {
        id: noticeText
        objectName: "readOnlyNoticeText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        wrapMode: Text.Wrap
        color: root.palette.windowText
        font.bold: true
        text: qsTr("The script library is open in another Tessaro Editor window. This window is "
                   + "read-only: close the other one and start the editor again to make changes.")
    }
}
