import QtQuick

// The user guide, as rich text; the cable notes are added on iPad only.
Item {
    id: root

    required property string versionString

    readonly property string micropythonUrl: "https://micropython.org"
    readonly property string guideUrl: "https://zekanor.com/tessaro-programming-guide"
    // Light enough to read on the help window's dark background.
    readonly property string linkColor: "#8AB4F8"
    readonly property string mod: (Qt.platform.os === "osx" || Qt.platform.os === "ios") ? "Cmd" : "Ctrl"

    function key(keys, what) {
        return "<tr><td><b>" + keys + "</b>&nbsp;&nbsp;</td><td>" + what + "</td></tr>"
    }

    readonly property string guideText:
        "<h1>Tessaro Editor</h1>"
        + "<p>Version " + versionString + "</p>"
        + "<p><b>Tessaro and the Tessaro Editor are made by Zekanor.</b></p>"
        + "<p>With this editor you can download, create and send scripts to your Tessaro.</p>"

        + "<h2>Available Scripts</h2>"
        + "<p>The column on the left lists the scripts you have downloaded or written. "
        + "The options at the top of the list:</p>"
        + "<ul>"
        + "<li><b>Up/down arrows</b> sort the list alphabetically.</li>"
        + "<li><b>Minus sign</b> deletes the selected script.</li>"
        + "<li><b>Plus sign</b> adds a new, blank script.</li>"
        + "<li><b>\u22EE</b> opens a menu: import .py files as scripts, export the selected script "
        + "to a .py file, duplicate it, rename it.</li>"
        + "</ul>"
        + "<p>While the editor is open in another window, this one shows the scripts read-only, "
        + "so that neither overwrites the other's changes.</p>"

        + "<h2>Current Script</h2>"
        + "<p>Click a script's name to show its contents in the Current Script area, "
        + "where you can edit it. Changes are saved on your computer or tablet automatically.</p>"
        + "<p>The two options at the top are available only while a Tessaro is connected:</p>"
        + "<ul>"
        + "<li><b>Read Script</b> reads the script that is in the Tessaro now and adds it to the list.</li>"
        + "<li><b>Send Script</b> sends the current script to the Tessaro, which runs it at once.</li>"
        + "</ul>"

        + "<h2>Other Options</h2>"
        + "<p>The three options in the bottom-left corner:</p>"
        + "<ul>"
        + "<li><b>Settings</b> opens the global settings of the Tessaro: its operating mode, "
        + "its name and its SysEx ID. <b>Done</b> writes your changes to the Tessaro; <b>Cancel</b> "
        + "(or Escape) leaves it as it was. Available only while a Tessaro is connected.</li>"
        + "<li><b>Download Scripts</b> opens a window from which you can fetch more scripts "
        + "from the Zekanor web site.</li>"
        + "<li><b>Read Guide</b> opens this guide.</li>"
        + "</ul>"

        + "<h2>Message Log</h2>"
        + "<p>The lower-right area shows every message the Tessaro sends, which helps when "
        + "debugging a script: the errors it reports and the output of print statements. "
        + "<b>Clear</b> empties it.</p>"

        + "<h2>Keys</h2>"
        + "<table>"
        + key(mod + "+S", "save the scripts now (they are also saved a moment after each change)")
        + key(mod + "+Return", "send the current script to the Tessaro")
        + key(mod + "+R", "read the Tessaro's script into the list")
        + key(mod + "+N", "add a new script")
        + key(mod + "+F", "find in the script; F3 / Shift+F3 the next / previous match, Esc closes")
        + key(mod + "+G", "go to a line")
        + key(mod + "+O / " + mod + "+Shift+S", "import .py files / export the selected script "
              + "(also in the \u22EE menu above the list; .py files can be dropped onto the list)")
        + key(mod + "+D", "duplicate the selected script")
        + key("F2", "rename the selected script (or double-click its name)")
        + key(mod + "+Z / " + mod + "+Shift+Z", "undo / redo")
        + key("Return", "new line, indented like the one before; four spaces more after a \":\"")
        + key("Tab / Shift+Tab", "indent / dedent the selected lines by four spaces")
        + key(mod + "+/", "comment the selected lines out with \"#\", or back in")
        + key("F1", "open this guide")
        + key(mod + "+Q", "quit")
        + "</table>"

        + "<h1>Writing Scripts</h1>"
        + "<p>Scripts are written in MicroPython (<a style=\"color: " + linkColor + "\" href=\"" + micropythonUrl + "\">"
        + micropythonUrl + "</a>). The Tessaro's MIDI and hardware extensions are described in "
        + "the <a style=\"color: " + linkColor + "\" href=\"" + guideUrl + "\">Tessaro programming guide</a> on the Zekanor web site.</p>"

        + "<h1>Connecting to a Device</h1>"
        + "<p>The menu in the upper-left corner selects the Tessaro the editor talks to. "
        + "With one Tessaro connected the editor connects to it by itself; with several, "
        + "choose one in the menu. If a Tessaro is missing from the menu, choose "
        + "<i>- Scan for Devices -</i> to search again.</p>"
        + "<p>If you own several Tessaros, give each its own name and SysEx ID: connect one "
        + "at a time, set its name and ID in Settings, then connect the next one, choose "
        + "<i>- Scan for Devices -</i> and set its name and ID.</p>"

    readonly property string cablesText:
        "<h1>Cables Required</h1>"
        + "<p>Connecting a Tessaro to an iPad needs one of two cable set-ups.</p>"
        + "<p>Newer iPad models with a USB-C port use a USB-C cable directly. It must be a "
        + "&quot;charge and sync&quot; cable rather than a charging-only cable; the cables "
        + "that come with chargers are often charging-only.</p>"
        + "<p>Older iPad models with Apple's Lightning connector need Apple's &quot;Lightning "
        + "to USB Camera Adapter&quot; followed by a USB-A to USB-C cable.</p>"

    property string helpText: guideText + (Qt.platform.os === "ios" ? cablesText : "")
}
