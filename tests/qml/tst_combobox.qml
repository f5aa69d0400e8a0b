import QtQuick
import QtQuick.Controls
import QtTest
import TessaroEditor

// The styled drop-down on its own: rows the model marks as not valid are
// drawn faint and italic, but only when the box is asked to look.
TestCase {
    id: root

    name: "ComboBox"
    when: windowShown
    width: 400
    height: 400

    ListModel {
        id: rows
        ListElement { name: "usable"; valid: true }
        ListElement { name: "gone"; valid: false }
    }

    Component {
        id: comboComponent
        ZEKComboBox {
            model: rows
            textRole: "name"
        }
    }

    function openRows(useValidFlag) {
        const combo = createTemporaryObject(comboComponent, root, { useValidFlag: useValidFlag })
        combo.currentIndex = -1
        combo.popup.open()
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(1) !== null })
        return [combo, list.itemAtIndex(0), list.itemAtIndex(1)]
    }

    function test_rowLook_data() {
        return [
            { tag: "flag on", useValidFlag: true, goneFaint: true },
            { tag: "flag off", useValidFlag: false, goneFaint: false }
        ]
    }

    function test_rowLook(data) {
        const [combo, usable, gone] = openRows(data.useValidFlag)
        verify(combo.palette.placeholderText !== combo.palette.windowText)
        compare(usable.contentItem.text, "usable")
        compare(gone.contentItem.text, "gone")
        compare(usable.contentItem.color, combo.palette.windowText)
        compare(usable.contentItem.font.italic, false)
        compare(gone.contentItem.color, data.goneFaint ? combo.palette.placeholderText
                                                       : combo.palette.windowText)
        compare(gone.contentItem.font.italic, data.goneFaint)
    }
}
