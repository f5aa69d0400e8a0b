import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import QtQuick.Dialogs
import MIDI 1.0
import ConnectedDevices 1.0
import Scripts 1.0
import Session 1.0
import TSRSyntaxHighlighter 1.0

ApplicationWindow {
    id: rootWindow

    property int connectedDevice: -1
    // The connected unit is in its bootloader: only the update can use it.
    property bool unitInBootloader: false
    property bool bootloaderLogged: false
    readonly property bool unitUsable: connectedDevice > -1 && !unitInBootloader
    readonly property string versionString: "1.1.1"
    readonly property string defaultScript: "from tessaro import *\n\n"
    readonly property string defaultScriptName: "NEW SCRIPT"
    property alias deleteInProgress: scriptListPanel.deleteInProgress
    property bool isIOS: Qt.platform.os === "ios"
    property bool isApple: isIOS || Qt.platform.os === "osx"
    property bool isWindows: Qt.platform.os === "windows"
    property int defaultPointSize: isApple ? 13 : 10
    property int scriptPointSize: isApple ? 14 : 11
    property string scriptFont: "Courier New"
    property bool scriptFontBold: true
    property alias savedIndex: scriptListPanel.savedIndex
    property alias savedName: scriptListPanel.savedName
    readonly property int maxScriptLen: settingsTransferObj.maxScriptLength
    readonly property real pressedIconOpacity: 1.0
    readonly property real hoveredIconOpacity: 0.8
    readonly property real normalIconOpacity: 0.6
    readonly property real disabledIconOpacity: 0.2
    readonly property string scriptUrl: "https://zekanor.com/download-content/Tessaro/TSRScripts.json"

    // The start-up code publishes these three objects by name before it loads
    // this window; they are read here once, so the rest of the file names them
    // through the window.
    // qmllint disable unqualified
    readonly property var settingsTransferObj: SettingsTransfer
    readonly property var firmwareUpdateObj: firmwareUpdate
    readonly property var cppInterfaceObj: cppInterface
    // qmllint enable unqualified

    // The header's left cell and the script list share one width: a 2:7 share
    // of the window, never wider than half of it, and never so narrow that the
    // list's title and its three buttons would overlap.
    readonly property real leftColumnWidth: Math.max(300, Math.min(width / 2, width * 2 / 9))

    function validScriptRow() {
        return scriptListPanel.currentIndex >= 0
                && scriptListPanel.currentIndex < scriptListPanel.count
    }

    function getScriptName() {
        return validScriptRow() ? scriptListModel.scriptNameAt(scriptListPanel.currentIndex) : ""
    }

    function getScriptText() {
        return validScriptRow() ? scriptListModel.scriptTextAt(scriptListPanel.currentIndex) : ""
    }

    // Set while no script is selected: the editor has nothing to edit.
    property bool noScriptShown: true
    // Another editor holds the library: nothing here may be changed and lost.
    readonly property bool libraryReadOnly: scriptListModel.readOnly
    // Where the last script file was imported from or exported to: the file
    // dialogs open there.
    property url fileFolder

    function updateScriptText() {
        if (validScriptRow()) {
            noScriptShown = false
            scriptEditor.showText(scriptListModel.scriptTextAt(scriptListPanel.currentIndex))
        } else {
            scriptEditor.showText("")
            noScriptShown = true
        }
    }

    function logMessage(msg) {
        messageLog.append(msg)
    }

    function getDownloadScriptName() {
        return downloadScriptWindow.scriptName()
    }

    function getDownloadScriptNotes() {
        return downloadScriptWindow.scriptNotes()
    }

    function getDownloadScriptText() {
        return downloadScriptWindow.scriptText()
    }

    // Adds a script for each file (named after it) and selects the last one.
    function importFiles(urls) {
        if (libraryReadOnly)
            return
        let added = false
        for (const url of urls) {
            const script = scriptFiles.importScript(url)
            if (script.error !== undefined) {
                logMessage(qsTr("Could not import %1: %2.\n").arg(scriptFiles.localPath(url)).arg(script.error))
                continue
            }
            scriptListModel.addScript(script.name, script.text)
            fileFolder = scriptFiles.folderOf(url)
            added = true
        }
        if (added)
            selectLastScript()
    }

    function dropFiles(urls) {
        const scripts = []
        for (const url of urls) {
            if (scriptFiles.isScriptFile(url))
                scripts.push(url)
            else
                logMessage(qsTr("Not a script (.py) file, not imported: %1\n").arg(scriptFiles.localPath(url)))
        }
        importFiles(scripts)
    }

    function exportTo(url) {
        const error = scriptFiles.exportScript(url, getScriptText())
        if (error === "") {
            fileFolder = scriptFiles.folderOf(url)
            logMessage(qsTr("Exported \"%1\" to %2.\n").arg(getScriptName()).arg(scriptFiles.localPath(url)))
        } else {
            logMessage(qsTr("Could not export to %1: %2.\n").arg(scriptFiles.localPath(url)).arg(error))
        }
    }

    function openImport() {
        if (libraryReadOnly)
            return
        importDialog.currentFolder = scriptFiles.startFolder(fileFolder)
        importDialog.open()
    }

    function openExport() {
        if (!validScriptRow())
            return
        exportDialog.currentFolder = scriptFiles.startFolder(fileFolder)
        exportDialog.selectedFile = scriptFiles.exportTarget(fileFolder, getScriptName())
        exportDialog.open()
    }

    function duplicateScript() {
        if (libraryReadOnly || !validScriptRow())
            return
        scriptListModel.addScript(scriptFiles.copyName(getScriptName()), getScriptText())
        selectLastScript()
    }

    // A script read from the unit or downloaded joins the list even while the
    // library is held elsewhere, so that it can be looked at and exported.
    function addFetchedScript(name, text) {
        scriptListModel.addScript(name, text)
        selectLastScript()
        if (libraryReadOnly)
            logMessage(qsTr("\"%1\" stays in this window only: the script library is open in another "
                            + "editor. Export it to keep it.\n").arg(name))
    }

    function selectLastScript() {
        scriptListPanel.currentIndex = scriptListModel.rowCount() - 1
    }

    // A failure line, with the MIDI service's own words when it refused. A
    // unit that has gone is named as such and shows as disconnected at once,
    // rather than at the watcher's next look.
    function logFailure(text) {
        if (settingsTransferObj.failureReason().length > 0) {
            logMessage(qsTr("%1 The unit's MIDI ports are gone.\n").arg(text))
            unitWatcher.check()
            return
        }
        const reason = midi.getErrorMessage()
        logMessage(reason.length > 0 ? qsTr("%1 The MIDI service said: %2\n").arg(text).arg(reason)
                                     : text + "\n")
    }

    function readScript() {
        logMessage("Reading...\n")
        const result = settingsTransferObj.receiveScript()
        if (typeof result === "string" && result.length > 0) {
            logMessage("Receive complete!\n")
            addFetchedScript("Downloaded Script", result)
        } else {
            logFailure(qsTr("Error receiving script."))
        }
        scriptListModel.saveToFile()
    }

    // Characters the unit cannot receive go out as "?"; the first is named.
    function noteUnsendable(text) {
        const first = scriptEditor.firstUnsendable(text)
        if (first.count === undefined)
            return
        let note = qsTr("Line %1: \"%2\" cannot be sent to the Tessaro and goes as \"?\"")
                .arg(first.line).arg(first.character)
        if (first.count > 1)
            note += qsTr(" (%1 such characters in the script)").arg(first.count)
        logMessage(note + ".\n")
    }

    // The script last sent, so that a line named in the unit's error report
    // can be found in it.
    property int lastSentRow: -1
    property string lastSentName: ""

    function goToErrorLine(line) {
        // Nothing sent yet: the line of the script shown.
        let row = lastSentRow
        if (row >= 0 && scriptListModel.scriptNameAt(row) !== lastSentName)
            row = scriptListModel.findScriptByName(lastSentName)
        if (row >= 0 && row !== scriptListPanel.currentIndex)
            scriptListPanel.currentIndex = row
        scriptEditor.goToLine(line)
    }

    function sendScript() {
        lastSentRow = scriptListPanel.currentIndex
        lastSentName = getScriptName()
        noteUnsendable(getScriptText())
        logMessage("Sending...\n")
        scriptListModel.saveToFile()
        if (settingsTransferObj.sendScript(getScriptText()))
            logMessage("Send complete!\n")
        else
            logFailure(qsTr("Error sending script."))
    }

    // The actions are off at once; the line that says why waits for the
    // update question or the update to be off the screen, and is left out
    // where the update's own line has said it.
    function checkBootloader() {
        const inBootloader = connectedDevice > -1
                && connectedDeviceListModel.connectedUnitInBootloader()
        if (!inBootloader)
            bootloaderLogged = false
        unitInBootloader = inBootloader
        if (inBootloader && !bootloaderLogged)
            Qt.callLater(logBootloader)
    }

    function logBootloader() {
        if (!unitInBootloader || bootloaderLogged || connectedDeviceComboBox.dialogOpen
                || firmwareUpdateObj.isBusy())
            return
        logMessage(qsTr("%1 is in its bootloader and needs a firmware update: Settings, Read Script and Send Script are off until then. Choose it again in the unit menu to update it.\n")
                   .arg(connectedDeviceListModel.connectedUnitName()))
        bootloaderLogged = true
    }

    function startUp() {
        settingsTransferObj.midiObj = midi
        firmwareUpdateObj.midiObj = midi
    }

    // Set once the start-up scan has run.
    property bool startupScanDone: false

    // The scan holds the main thread while it asks the ports, so it waits
    // for the window's first frame: the user sees the window at once.
    function startupScan() {
        if (startupScanDone)
            return
        startupScanDone = true
        startupScanFallback.stop()
        connectedDeviceListModel.scanForDevice()
        connectedDeviceComboBox.startupCheck()
        unitWatcher.start()
    }

    onFrameSwapped: if (!startupScanDone) Qt.callLater(startupScan)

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
    // The toolkit's own file dialogs and menus draw surfaces in light and
    // their text in text: left at the style's defaults (white, black) they
    // showed white text on white.
    palette.light: "#3A3A3A"
    palette.text: "#FFFFFF"

    Component.onCompleted: {
        restoreSession()
        startUp()
    }

    // The size, position, maximised state and split of the last run, and
    // the script that was selected.
    function restoreSession() {
        const w = editorSettings.intValue("width", 0)
        const h = editorSettings.intValue("height", 0)
        if (w > 0 && h > 0) {
            width = Math.max(minimumWidth, w)
            height = Math.max(minimumHeight, h)
            const left = editorSettings.intValue("x", x)
            const top = editorSettings.intValue("y", y)
            // Kept on the screen, which may be smaller than last time.
            x = Math.max(0, Math.min(left, Screen.desktopAvailableWidth - 100))
            y = Math.max(0, Math.min(top, Screen.desktopAvailableHeight - 100))
        }
        const split = editorSettings.value("split")
        if (split !== undefined)
            editorSplit.restoreState(split)
        const name = editorSettings.value("script")
        if (name !== undefined) {
            let row = editorSettings.intValue("scriptRow", -1)
            if (scriptListModel.scriptNameAt(row) !== name)
                row = scriptListModel.findScriptByName(name)
            if (row >= 0)
                scriptListPanel.currentIndex = row
        }
        if (editorSettings.intValue("maximized", 0) === 1)
            showMaximized()
        sessionRestored = true
    }

    property bool sessionRestored: false

    function saveSession() {
        if (!sessionRestored)
            return
        const maximized = visibility === Window.Maximized
        editorSettings.setValue("maximized", maximized ? 1 : 0)
        // A maximised window's size is the screen's; the size to go back to is kept.
        if (!maximized && visibility !== Window.Minimized && visibility !== Window.FullScreen) {
            editorSettings.setValue("x", x)
            editorSettings.setValue("y", y)
            editorSettings.setValue("width", width)
            editorSettings.setValue("height", height)
        }
        editorSettings.setValue("split", editorSplit.saveState())
        saveSelection()
    }

    function saveSelection() {
        if (!sessionRestored)
            return
        editorSettings.setValue("scriptRow", scriptListPanel.currentIndex)
        editorSettings.setValue("script", getScriptName())
    }

    onClosing: saveSession()
    Component.onDestruction: saveSession()

    // Saved a moment after each change too, so that a kill keeps it.
    Timer {
        id: sessionTimer
        interval: 1000
        onTriggered: rootWindow.saveSession()
    }
    onXChanged: sessionTimer.restart()
    onYChanged: sessionTimer.restart()
    onWidthChanged: sessionTimer.restart()
    onHeightChanged: sessionTimer.restart()
    onVisibilityChanged: sessionTimer.restart()

    Connections {
        target: scriptListPanel
        function onCurrentIndexChanged() { rootWindow.saveSelection() }
    }

    EditorSettings {
        id: editorSettings
    }

    // The window's keys act only while no window or dialog lies over it, so
    // that no key sends, quits or edits behind a dialog (a firmware update).
    function keysAllowed() {
        const popups = [globalSettingsWindow, downloadScriptWindow, helpWindow, messageDialog]
        for (const popup of popups) {
            if (popup.visible)
                return false
        }
        return !deleteInProgress && !connectedDeviceComboBox.dialogOpen
                && !importDialog.visible && !exportDialog.visible
    }

    function saveNow() {
        if (libraryReadOnly)
            logMessage(qsTr("The script library is open in another editor; nothing was saved.\n"))
        else if (!scriptListModel.saveToFile())
            logMessage(qsTr("Error saving the script library.\n"))
    }

    Shortcut {
        id: saveShortcut
        sequence: "Ctrl+S"
        onActivated: if (rootWindow.keysAllowed()) rootWindow.saveNow()
    }
    Shortcut {
        id: sendShortcut
        sequence: "Ctrl+Return"
        onActivated: if (rootWindow.keysAllowed() && rootWindow.unitUsable) rootWindow.sendScript()
    }
    Shortcut {
        sequence: "Ctrl+Enter"
        onActivated: sendShortcut.activated()
    }
    Shortcut {
        id: readShortcut
        sequence: "Ctrl+R"
        onActivated: if (rootWindow.keysAllowed() && rootWindow.unitUsable) rootWindow.readScript()
    }
    Shortcut {
        id: findShortcut
        sequence: "Ctrl+F"
        onActivated: if (rootWindow.keysAllowed()) scriptEditor.openFind()
    }
    Shortcut {
        sequence: "F3"
        onActivated: if (rootWindow.keysAllowed()) scriptEditor.findAgain(false)
    }
    Shortcut {
        sequence: "Shift+F3"
        onActivated: if (rootWindow.keysAllowed()) scriptEditor.findAgain(true)
    }
    Shortcut {
        id: goToLineShortcut
        sequence: "Ctrl+G"
        onActivated: if (rootWindow.keysAllowed()) scriptEditor.openGoToLine()
    }
    Shortcut {
        id: importShortcut
        sequence: "Ctrl+O"
        onActivated: if (rootWindow.keysAllowed()) rootWindow.openImport()
    }
    Shortcut {
        id: exportShortcut
        sequence: "Ctrl+Shift+S"
        onActivated: if (rootWindow.keysAllowed()) rootWindow.openExport()
    }
    Shortcut {
        id: duplicateShortcut
        sequence: "Ctrl+D"
        onActivated: if (rootWindow.keysAllowed()) rootWindow.duplicateScript()
    }
    Shortcut {
        id: newShortcut
        sequence: "Ctrl+N"
        onActivated: if (rootWindow.keysAllowed()) scriptListPanel.addScript()
    }
    Shortcut {
        id: renameShortcut
        sequence: "F2"
        onActivated: if (rootWindow.keysAllowed()) scriptListPanel.renameCurrent()
    }
    Shortcut {
        id: guideShortcut
        sequence: "F1"
        onActivated: if (rootWindow.keysAllowed()) helpWindow.open()
    }
    Shortcut {
        id: quitShortcut
        sequence: "Ctrl+Q"
        onActivated: if (rootWindow.keysAllowed()) rootWindow.close()
    }

    MIDI {
        id: midi
    }

    // How each update (or a declined one) left the unit, in one line.
    Connections {
        target: rootWindow.firmwareUpdateObj
        function onUpdateFinished(completed, logLine) {
            rootWindow.logMessage(logLine + "\n")
            // That line says where the unit stands, a bootloader included.
            rootWindow.checkBootloader()
            if (rootWindow.unitInBootloader)
                rootWindow.bootloaderLogged = true
        }
    }

    // Nor can their properties be checked: such lines are left out of the
    // check one by one, since Qt 6.4 and 6.8 name that category differently.
    ConnectedDeviceListModel {
        id: connectedDeviceListModel
        midiObj: midi // qmllint disable
    }

    Connections {
        target: connectedDeviceListModel
        // The update finds the connected unit again, in or out of its bootloader.
        function onDataChanged() { rootWindow.checkBootloader() }
        function onScanFinished(unitsFound, pairsProbed) {
            // No ports at all and a service that failed to start: that is why.
            const serviceError = midi.startupError()
            if (pairsProbed === 0 && serviceError.length > 0)
                rootWindow.logMessage(qsTr("No MIDI service could be opened: %1\n").arg(serviceError))
            if (unitsFound === 0)
                rootWindow.logMessage(pairsProbed === 1 ? qsTr("No unit found on 1 port pair.\n")
                                                        : qsTr("No unit found on %1 port pairs.\n")
                                                          .arg(pairsProbed))
        }
    }

    UnitWatcher {
        id: unitWatcher
        objectName: "unitWatcher"
        deviceList: connectedDeviceListModel
        firmwareUpdate: rootWindow.firmwareUpdateObj
    }

    // UnitWatcher is registered from C++ with no type description; as for
    // the link, its handlers are bound here.
    Connections {
        target: unitWatcher
        function onUnitDisconnected(name) { rootWindow.logMessage(name + " disconnected.\n") }
        function onUnitConnected(name) { rootWindow.logMessage(name + " connected.\n") }
    }

    ScriptListModel {
        id: scriptListModel
        objectName: "scriptListModel"
    }

    Connections {
        target: scriptListModel
        function onSaveFailed(fileName, reason) {
            rootWindow.logMessage(qsTr("Could not save the script library %1: %2\n")
                                  .arg(fileName).arg(reason))
        }
    }

    ScriptListModel {
        id: downloadScriptListModel
        scriptFileName: "" // qmllint disable
    }

    ScriptFiles {
        id: scriptFiles
    }

    FileDialog {
        id: importDialog
        objectName: "importDialog"
        title: qsTr("Import scripts")
        fileMode: FileDialog.OpenFiles
        acceptLabel: qsTr("Import")
        nameFilters: [qsTr("Python scripts (*.py)"), qsTr("All files (*)")]
        onAccepted: rootWindow.importFiles(selectedFiles)
    }

    FileDialog {
        id: exportDialog
        objectName: "exportDialog"
        title: qsTr("Export script")
        fileMode: FileDialog.SaveFile
        acceptLabel: qsTr("Export")
        defaultSuffix: "py"
        nameFilters: [qsTr("Python scripts (*.py)"), qsTr("All files (*)")]
        onAccepted: rootWindow.exportTo(selectedFile)
    }

    TSRSyntaxHighlighter {
        id: scriptSyntaxHighlighter
        // Bound, not set on completion: the first script's text arrives while
        // the window is being made, and is highlighted as it goes in.
        textDocument: scriptEditor.textArea.textDocument
    }

    // A window that is never drawn (hidden, or on a platform without frames)
    // still scans.
    Timer {
        id: startupScanFallback
        interval: 1000
        running: true
        onTriggered: rootWindow.startupScan()
    }

    Timer {
        id: reloadTimer
        objectName: "reloadTimer"
        interval: 2000
        repeat: false
        running: false
        onTriggered: connectedDeviceListModel.rescanForNewSysexID(rootWindow.cppInterfaceObj.sysexId())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            color: rootWindow.palette.mid

            RowLayout {
                anchors.fill: parent
                spacing: 0

                Item {
                    id: headerLeftCell
                    Layout.fillHeight: true
                    Layout.preferredWidth: rootWindow.leftColumnWidth

                    ConnectedDeviceComboBox {
                        id: connectedDeviceComboBox
                        objectName: "connectedDeviceComboBox"
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 20)
                        listModel: connectedDeviceListModel
                        firmwareUpdateObj: rootWindow.firmwareUpdateObj
                        onDeviceIsConnected: function(index) {
                            rootWindow.connectedDevice = index
                            rootWindow.checkBootloader()
                        }
                        onDialogOpenChanged: rootWindow.checkBootloader()
                    }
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

        LibraryNotice {
            objectName: "readOnlyNotice"
            Layout.fillWidth: true
            visible: rootWindow.libraryReadOnly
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

                ScriptListPanel {
                    id: scriptListPanel
                    objectName: "scriptListPanel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    scriptListModel: scriptListModel
                    newScriptName: rootWindow.defaultScriptName
                    newScriptText: rootWindow.defaultScript
                    namePointSize: rootWindow.defaultPointSize
                    readOnly: rootWindow.libraryReadOnly
                    addToolTip: qsTr("Add a script") + " (" + newShortcut.nativeText + ")"
                    importKey: importShortcut.nativeText
                    exportKey: exportShortcut.nativeText
                    duplicateKey: duplicateShortcut.nativeText
                    renameKey: renameShortcut.nativeText
                    onRefreshEditor: rootWindow.updateScriptText()
                    onScriptPicked: function(text) { scriptEditor.showText(text) }
                    onImportRequested: rootWindow.openImport()
                    onExportRequested: rootWindow.openExport()
                    onDuplicateRequested: rootWindow.duplicateScript()
                    onFilesDropped: function(urls) { rootWindow.dropFiles(urls) }
                }
                ButtonBar {
                    objectName: "buttonBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 60
                    unitConnected: rootWindow.unitUsable
                    guideToolTip: qsTr("Read Guide") + " (" + guideShortcut.nativeText + ")"
                    onSettingsClicked: globalSettingsWindow.visible = true
                    onDownloadClicked: downloadScriptWindow.open()
                    onGuideClicked: helpWindow.open()
                }
            }

            Rectangle {
                Layout.preferredWidth: 15
                Layout.fillHeight: true
                color: rootWindow.palette.windowText
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 0
                spacing: 0

                SplitView {
                    id: editorSplit
                    objectName: "editorSplit"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    orientation: Qt.Vertical
                    focusPolicy: Qt.NoFocus

                    handle: Rectangle {
                        implicitWidth: 4
                        implicitHeight: 14
                        color: T.SplitHandle.pressed ? Qt.lighter(palette.button, 1.2)
                                                   : T.SplitHandle.hovered ? Qt.lighter(palette.button, 1.1)
                                                                         : palette.button

                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/assets/DragHandle.svg"
                        }
                    }

                    ScriptEditor {
                        id: scriptEditor
                        objectName: "scriptEditor"
                        SplitView.fillHeight: true
                        unitConnected: rootWindow.unitUsable
                        fontFamily: rootWindow.scriptFont
                        fontBold: rootWindow.scriptFontBold
                        pointSize: rootWindow.scriptPointSize
                        maxLength: rootWindow.maxScriptLen
                        readToolTip: qsTr("Read Script from the Tessaro") + " (" + readShortcut.nativeText + ")"
                        sendToolTip: qsTr("Send Script to the Tessaro") + " (" + sendShortcut.nativeText + ")"
                        readOnly: rootWindow.noScriptShown || rootWindow.libraryReadOnly
                        onReadClicked: rootWindow.readScript()
                        onSendClicked: rootWindow.sendScript()
                        onEdited: function(text) {
                            scriptListModel.modifyScriptText(scriptListPanel.currentIndex, text)
                        }
                        onLengthExceeded: {
                            messageDialog.text = qsTr("Script exceeds maximum allowable length (%1 bytes)")
                                    .arg(rootWindow.maxScriptLen)
                            messageDialog.open()
                        }
                    }
                    MessageLog {
                        id: messageLog
                        objectName: "messageLog"
                        // The unit's output reaches the log straight from the link.
                        link: midi
                        SplitView.minimumHeight: 150
                        SplitView.preferredHeight: 150
                        SplitView.fillWidth: true
                        onLineLinkClicked: function(line) { rootWindow.goToErrorLine(line) }
                    }
                }
            }
        }
    }

    // The toolkit's own message box is drawn, where the platform has none,
    // with white text on a light title band; this one matches the others.
    MessageBox {
        id: messageDialog
        objectName: "messageDialog"
        standardButtons: Dialog.Ok
        onAccepted: close()
    }

    GlobalSettingsWindow {
        id: globalSettingsWindow
        objectName: "globalSettingsWindow"
        width: rootWindow.width
        height: rootWindow.height
        cppInterfaceObj: rootWindow.cppInterfaceObj
        onGlobalSettingsUpdated: reloadTimer.start()
    }

    DownloadScriptWindow {
        id: downloadScriptWindow
        objectName: "downloadScriptWindow"
        width: rootWindow.width
        height: rootWindow.height
        downloadModel: downloadScriptListModel
        sourceUrl: rootWindow.scriptUrl
        onDownloadRequested: function(name, text) { rootWindow.addFetchedScript(name, text) }
    }

    TSRHelpText {
        id: tsrHelpText
        versionString: rootWindow.versionString
    }

    HelpWindow {
        id: helpWindow
        objectName: "helpWindow"
        x: 0
        y: 0
        width: rootWindow.width
        height: rootWindow.height
        helpText: tsrHelpText.helpText
    }
}
