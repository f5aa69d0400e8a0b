import QtQuick
import QtQuick.Controls
import QtTest

// The guide: its version line, no iPad section here, Ok closing it, and
// opening again at the top.
EditorTestCase {
    name: "Help"

    function init() {
        unitControl.unplugAll()
        unitControl.forgetRememberedUnit()
        openMain()
    }

    function openGuide() {
        click(find("guideButton"))
        const help = find("helpWindow")
        tryCompare(help, "opened", true)
        return help
    }

    function test_guideContent() {
        const help = openGuide()
        const text = help.helpText
        verify(text.indexOf("<h1>Tessaro Editor</h1>") === 0, text.slice(0, 60))
        verify(text.indexOf("<p>Version 1.1.1</p>") > 0)
        const headings = ["Available Scripts", "Current Script", "Other Options", "Message Log",
                          "Writing Scripts", "Connecting to a Device"]
        let at = 0
        for (const heading of headings) {
            const next = text.indexOf(heading + "</h", at)
            verify(next > at, heading + " missing or out of order")
            at = next
        }
        verify(text.indexOf("href=\"https://micropython.org\"") > 0)
        verify(text.indexOf("href=\"https://zekanor.com/") > 0)
        // Not on iOS: the guide ends with the connection section.
        compare(text.indexOf("Cables Required"), -1)
        verify(text.lastIndexOf("<h1>") === text.indexOf("<h1>Connecting to a Device"))
        // What the reader sees is the guide.
        verify(find("helpTextArea").getText(0, 200).indexOf("Version 1.1.1") >= 0)
    }

    function test_okClosesAndGuideReopensAtTop() {
        const help = openGuide()
        const flick = find("helpFlickable")
        flick.contentY = 300
        click(find("helpOkButton"))
        tryCompare(help, "visible", false)
        openGuide()
        compare(flick.contentY, 0)
        click(find("helpOkButton"))
        tryCompare(help, "visible", false)
    }

    function test_escapeCloses() {
        const help = openGuide()
        keyClick(Qt.Key_Escape)
        tryCompare(help, "visible", false)
    }

    function test_textWrapsInsteadOfScrollingSideways() {
        openGuide()
        const area = find("helpTextArea")
        verify(area.contentWidth <= area.width, area.contentWidth + " > " + area.width)
        keyClick(Qt.Key_Escape)
    }
}
