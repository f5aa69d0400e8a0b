import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MIDI 1.0

ApplicationWindow {
    id: rootWindow

    property int connectedDevice: -1
    readonly property string versionString: "1.1.1"
    readonly property string defaultScript: "from tessaro import *\n\n"
    readonly property string defaultScriptName: "NEW SCRIPT"
    property bool deleteInProgress: false
    property bool isIOS: Qt.platform.os === "ios"
    property bool isApple: isIOS || Qt.platform.os === "osx"
    property bool isWindows: Qt.platform.os === "windows"
    property int defaultPointSize: isApple ? 13 : 10
    property int scriptPointSize: isApple ? 14 : 11
    property string scriptFont: "Courier New"
    property bool scriptFontBold: true
    property int savedIndex: -1
    property string savedName: ""
    readonly property int maxScriptLen: 6900
    readonly property real pressedIconOpacity: 1.0
    readonly property real hoveredIconOpacity: 0.8
    readonly property real normalIconOpacity: 0.6
    readonly property real disabledIconOpacity: 0.2
    readonly property string scriptUrl: "https://zekanor.com/download-content/Tessaro/TSRScripts.json"

    // The header's left cell and the script list share one width: a 2:7 share
    // of the window, never narrower than 250 nor wider than half the window.
    readonly property real leftColumnWidth: Math.max(250, Math.min(width / 2, width * 2 / 9))

    function logMessage(msg) {
        messageLog.append(msg)
    }

    width: 1024
    height: 768
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: qsTr("Tessaro Script Editor v") + versionString

    palette.window: "#000000"
    palette.windowText: "#FFFFFF"
    palette.base: "#222222"
    palette.dark: "#303030"
    palette.mid: "#888888"
    palette.midlight: "#999999"
    palette.button: "#666666"
    palette.buttonText: "#FFFFFF"
    palette.highlight: "royalblue"
    palette.highlightedText: "#FFFFFF"
    palette.placeholderText: "#666666"
    palette.disabled.button: "#333333"
    palette.disabled.buttonText: "#666666"

    MIDI {
        id: midi
        onTextMessageReceived: function(msg) { rootWindow.logMessage(msg) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            color: palette.mid

            RowLayout {
                anchors.fill: parent
                spacing: 0

                Item {
                    id: headerLeftCell
                    Layout.fillHeight: true
                    Layout.preferredWidth: rootWindow.leftColumnWidth
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Image {
                        source: "qrc:/assets/AppTitle.svg"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.rightMargin: 15
                        anchors.bottomMargin: 8
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: false
                Layout.fillHeight: true
                Layout.minimumWidth: rootWindow.width / 6
                Layout.maximumWidth: rootWindow.width / 2
                Layout.preferredWidth: rootWindow.leftColumnWidth
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: palette.window
                }
                ButtonBar {
                    id: buttonBar
                    objectName: "buttonBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 60
                    unitConnected: rootWindow.connectedDevice > -1
                }
            }

            Rectangle {
                Layout.preferredWidth: 15
                Layout.fillHeight: true
                color: palette.windowText
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 0
                spacing: 0

                MessageLog {
                    id: messageLog
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
        }
    }
}
