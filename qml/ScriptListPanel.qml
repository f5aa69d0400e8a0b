import QtQuick
import QtQuick.Controls.Basic
import QtQml.Models

// The script library as a list of names: select, rename in place, add,
// delete after confirmation, sort.
Item {
    id: root

    required property var scriptListModel
    required property string newScriptName
    required property string newScriptText
    required property int namePointSize
    // The list cannot be changed (the library is held by another editor):
    // no add, delete, sort, rename, import or duplicate.
    property bool readOnly: false
    property string addToolTip: ""
    // The keys of the menu's actions, shown beside them.
    property string importKey: ""
    property string exportKey: ""
    property string duplicateKey: ""
    property string renameKey: ""
    // A plain var: the view's item type does not know the row's functions.
    readonly property var currentRow: scriptListView.currentItem

    property alias currentIndex: scriptListView.currentIndex
    property alias count: scriptListView.count
    property bool deleteInProgress: false
    property int savedIndex: -1
    property string savedName: ""

    // The editor must show the current row's text again.
    signal refreshEditor()
    signal importRequested()
    signal exportRequested()
    signal duplicateRequested()
    // Script files were dropped onto the list.
    signal filesDropped(var urls)
    // A row was picked by the user; its text goes into the editor.
    signal scriptPicked(string text)

    function pick(index, text) {
        scriptListView.currentIndex = index
        scriptPicked(text)
    }

    // Starts editing the selected script's name, as a double-click does.
    function renameCurrent() {
        if (currentRow)
            currentRow.startEditing()
    }

    function addScript() {
        if (readOnly)
            return
        scriptListModel.addScript(newScriptName, newScriptText)
        scriptListView.currentIndex = scriptListModel.rowCount() - 1
    }

    function askDelete() {
        if (readOnly)
            return
        deleteInProgress = true
        okCancelDialog.text = "Delete script '" + scriptListModel.scriptNameAt(currentIndex) + "'?"
        okCancelDialog.open()
    }

    function sortScripts() {
        if (readOnly)
            return
        savedName = scriptListModel.scriptNameAt(scriptListView.currentIndex)
        scriptListModel.sortScripts()
        savedIndex = scriptListModel.findScriptByName(savedName)
        scriptListView.currentIndex = savedIndex > -1 ? savedIndex : 0
        refreshEditor()
    }

    Rectangle {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 40
        color: root.palette.dark

        Image {
            id: scriptIcon
            source: "qrc:/assets/ScriptIcon.svg"
            anchors.left: parent.left
            anchors.leftMargin: 5
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: qsTr("Available Scripts")
            color: root.palette.windowText
            font.pointSize: 13
            font.bold: false
            anchors.left: scriptIcon.right
            anchors.leftMargin: 5
            anchors.right: sortButton.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
        }
        IconButton {
            id: sortButton
            objectName: "sortButton"
            actionEnabled: !root.readOnly
            source: "qrc:/assets/Sort.svg"
            anchors.right: minusButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            toolTip: qsTr("Sort by name")
            onClicked: root.sortScripts()
        }
        IconButton {
            id: minusButton
            objectName: "minusButton"
            actionEnabled: !root.readOnly
            source: "qrc:/assets/Minus.svg"
            anchors.right: plusButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            toolTip: qsTr("Delete the selected script")
            onClicked: root.askDelete()
        }
        IconButton {
            id: plusButton
            objectName: "plusButton"
            actionEnabled: !root.readOnly
            source: "qrc:/assets/Plus.svg"
            anchors.right: menuButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            toolTip: root.addToolTip
            onClicked: root.addScript()
        }
        Text {
            id: menuButton
            objectName: "scriptMenuButton"
            text: "\u22EE"
            color: root.palette.windowText
            font.pointSize: 16
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            opacity: menuMouse.containsMouse || scriptMenu.visible ? 1.0 : 0.6

            ToolTip.text: qsTr("Import, export, duplicate, rename")
            ToolTip.visible: menuMouse.containsMouse && !menuMouse.used
            ToolTip.delay: 700

            MouseArea {
                id: menuMouse
                // Clicked since the mouse came: the menu, not the hint, is
                // what the user wants now (the menu takes the mouse's leave).
                property bool used: false
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                onContainsMouseChanged: if (containsMouse) used = false
                onClicked: {
                    used = true
                    scriptMenu.popup(menuButton, menuButton.width - scriptMenu.width, menuButton.height)
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        color: root.palette.window

        ListView {
            id: scriptListView
            objectName: "scriptListView"

            // What the rows need from the panel; a row may be made in another
            // context, where this file's ids mean nothing.
            readonly property int namePointSize: root.namePointSize
            readonly property bool namesReadOnly: root.readOnly
            function pick(index, text) { root.pick(index, text) }
            function rename(index, name) { root.scriptListModel.modifyScriptName(index, name) }

            anchors.fill: parent
            clip: true
            focus: true
            highlightFollowsCurrentItem: true
            highlightMoveDuration: 0
            highlightMoveVelocity: -1
            highlightResizeVelocity: -1
            highlight: Rectangle {
                color: palette.highlight
                radius: 1
            }
            ScrollBar.vertical: ScrollBar {}

            model: DelegateModel {
                id: scriptDelegateModel
                model: root.scriptListModel

                // One click selects; a double-click (or F2) edits the name.
                // A focus scope: the view gives its current row the focus
                // (Qt 6.8 does so as soon as a click changes the row), and
                // the scope hands it on to the name being edited.
                delegate: FocusScope {
                    id: row

                    required property int index
                    required property string scriptName
                    required property string scriptText

                    // A plain var: the list's own type does not know the
                    // panel's additions.
                    readonly property var list: ListView.view
                    property bool editing: false
                    property string nameBefore: ""

                    function startEditing() {
                        if (!list || list.namesReadOnly)
                            return
                        nameBefore = scriptName
                        editing = true
                        textLabel.forceActiveFocus()
                        textLabel.selectAll()
                    }

                    function finishEditing(keep) {
                        if (!editing)
                            return
                        editing = false
                        if (!keep && textLabel.text !== nameBefore)
                            list.rename(index, nameBefore)
                        list.forceActiveFocus()
                    }

                    width: ListView.view ? ListView.view.width : 0
                    height: 25

                    // Elided from the right: a long name shows from its start.
                    Text {
                        objectName: "scriptNameLabel"
                        visible: !row.editing
                        x: 10
                        width: row.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        color: palette.windowText
                        font.pointSize: row.list ? row.list.namePointSize : 10
                        text: row.scriptName
                        elide: Text.ElideRight
                    }
                    TextInput {
                        id: textLabel
                        objectName: "scriptNameInput"
                        visible: row.editing
                        x: 10
                        width: row.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        color: palette.windowText
                        font.pointSize: row.list ? row.list.namePointSize : 10
                        text: row.scriptName
                        clip: true
                        onTextEdited: row.list.rename(row.index, text)
                        onActiveFocusChanged: {
                            if (!activeFocus)
                                row.finishEditing(true)
                        }
                        Keys.onReturnPressed: row.finishEditing(true)
                        Keys.onEnterPressed: row.finishEditing(true)
                        Keys.onEscapePressed: row.finishEditing(false)
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !row.editing
                        onClicked: {
                            row.list.forceActiveFocus()
                            row.list.pick(row.index, row.scriptText)
                        }
                        onDoubleClicked: {
                            row.list.pick(row.index, row.scriptText)
                            row.startEditing()
                        }
                    }
                }
            }

            onCurrentIndexChanged: {
                root.refreshEditor()
                root.scriptListModel.saveToFile()
            }
        }
    }

    Menu {
        id: scriptMenu
        objectName: "scriptMenu"

        background: Rectangle {
            implicitWidth: 230
            color: root.palette.base
            border.color: root.palette.mid
        }

        KeyMenuItem {
            objectName: "importMenuItem"
            text: qsTr("Import .py\u2026")
            keyText: root.importKey
            enabled: !root.readOnly
            onTriggered: root.importRequested()
        }
        KeyMenuItem {
            objectName: "exportMenuItem"
            text: qsTr("Export .py\u2026")
            keyText: root.exportKey
            enabled: root.currentIndex >= 0 && root.currentIndex < root.count
            onTriggered: root.exportRequested()
        }
        KeyMenuItem {
            objectName: "duplicateMenuItem"
            text: qsTr("Duplicate")
            keyText: root.duplicateKey
            enabled: !root.readOnly && root.currentIndex >= 0 && root.currentIndex < root.count
            onTriggered: root.duplicateRequested()
        }
        KeyMenuItem {
            text: qsTr("Rename")
            keyText: root.renameKey
            enabled: !root.readOnly && root.currentIndex >= 0 && root.currentIndex < root.count
            onTriggered: root.renameCurrent()
        }
    }

    // .py files dropped from the file manager are imported.
    DropArea {
        id: dropArea
        objectName: "scriptDropArea"
        anchors.fill: parent
        onEntered: function(drag) { drag.accepted = drag.hasUrls && !root.readOnly }
        onDropped: function(drop) {
            if (!drop.hasUrls)
                return
            drop.acceptProposedAction()
            root.filesDropped(drop.urls)
        }
    }

    MessageBox {
        id: okCancelDialog
        objectName: "okCancelDialog"
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            if (root.deleteInProgress) {
                const index = scriptListView.currentIndex
                root.scriptListModel.removeScript(index)
                // The view drops its current row with the removed one; the
                // script that moved up into the row (or the new last one) is
                // the one to show.
                if (index >= 0)
                    scriptListView.currentIndex = Math.min(index, scriptListView.count - 1)
                root.refreshEditor()
                root.deleteInProgress = false
            }
            close()
        }
        onRejected: {
            root.deleteInProgress = false
            close()
        }
    }
}
