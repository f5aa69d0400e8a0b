/*
 * Holds example scripts as raw strings of Python source and turns them into library JSON on
 * request. A table pairs each text with the name the list shows; json() copies the table into a
 * list and passes it to the script list's writer. ScriptListModel's constructor loads the result
 * when no library file could be loaded. The C++ compiler checks nothing inside the strings, so
 * their calls must be kept in step with the module described in the header by hand.
 */
#include "scripts/DefaultScripts.h"

#include "scripts/ScriptListModel.h"

#include <iterator>

namespace {

// The scaling floors: with the default range, position 512 gives 127 * 512 // 1023 = 63, and only
// 1023 reaches 127. last_value starts at -1, outside the controller range, so the first reading is
// sent even when it is 0; after that only changes go out.
const char* const EXPRESSION_X1 = R"PY(# EXPRESSION X1
# by Zekanor
# Sends the expression pedal's position as a control change on output 1.
# Set the channel, the controller and the range below; a maximum below the
# minimum turns the pedal around.

from tessaro import *

CHANNEL = 1        # 1 to 16
CONTROLLER = 7     # 0 to 127 (7 is channel volume)
MINIMUM = 0        # value sent with the pedal at the heel
MAXIMUM = 127      # value sent with the pedal at the toe
INTERVAL_MS = 5    # how often the pedal is read

last_value = -1
elapsed = 0

def scaled(position):
    return MINIMUM + (MAXIMUM - MINIMUM) * position // 1023

def on_ms():
    global last_value, elapsed
    elapsed += 1
    if elapsed < INTERVAL_MS:
        return
    elapsed = 0
    value = scaled(pedal())
    if value != last_value:
        last_value = value
        midi_out(1, bytes([0xB0 | (CHANNEL - 1), CONTROLLER, value]))

on_tick(on_ms)
)PY";

// showing_first starts True to match the led(FIRST) call at load, so the 500th tick switches to
// SECOND.
const char* const FLASHER = R"PY(# FLASHER
# by Zekanor
# Alternates the LED between two colours every 500 ms.

from tessaro import *

FIRST = RED
SECOND = GREEN
PERIOD_MS = 500

count = 0
showing_first = True

def on_ms():
    global count, showing_first
    count += 1
    if count < PERIOD_MS:
        return
    count = 0
    showing_first = not showing_first
    led(FIRST if showing_first else SECOND)

led(FIRST)
on_tick(on_ms)
)PY";

// The BIDI branch must return before the loop, or those messages would reach outputs 1 to 4 as
// well.
const char* const MERGE_AND_THRU = R"PY(# MERGE AND THRU
# by Zekanor
# Merges MIDI inputs 1 and 2 and sends every message to outputs 1 to 4.
# Messages arriving on the bidirectional port go to output 5.

from tessaro import *

MERGED_OUTPUTS = (1, 2, 3, 4)

def on_message(port, msg):
    if port == BIDI:
        midi_out(5, msg)
        return
    for out in MERGED_OUTPUTS:
        midi_out(out, msg)

on_midi(on_message)
)PY";

// Each 100 ms round ends by clearing waiting, so an echo counts at most once and only for its own
// round. Eight rounds run per pin order, so a verdict comes every 1600 ms and the LED stays dark
// until the first. Eight normal passes give green; 5 normal, or 0 normal and 8 exchanged, give
// orange. The counter wraps at 127 because SysEx data bytes have seven bits.
const char* const MIDI_CABLE_TESTER = R"PY(# MIDI CABLE TESTER
# by Zekanor
# Plug the cable under test into output 1 and input 1. The tester sends short
# test messages, first with the output's pins in their normal order and then
# exchanged, and flashes the LED with the result:
#   green   every message passed with the pins in their normal order
#   orange  messages passed only with the pins exchanged, or only some passed
#   red     no message passed (an open or shorted cable)

from tessaro import *

ROUND_MS = 100     # time a test message has to come back
TRIES = 8          # test messages for each pin order
FLASH_MS = 250

counter = 0
waiting = False
swapped = False
tries = 0
passed = {False: 0, True: 0}
clock = 0
result = OFF
lit = False

def test_message(n):
    # Non-commercial SysEx with a counter, so a late echo is not taken for
    # the current message.
    return bytes([0xF0, 0x7D, n & 0x7F, 0xF7])

def send_next():
    global counter, waiting
    counter = (counter + 1) & 0x7F
    waiting = True
    midi_out(1, test_message(counter))

def judge():
    global result
    if passed[False] == TRIES:
        result = GREEN
    elif passed[False] or passed[True]:
        result = ORANGE
    else:
        result = RED
    passed[False] = 0
    passed[True] = 0

def on_message(port, msg):
    global waiting
    if port == 1 and waiting and msg == test_message(counter):
        waiting = False
        passed[swapped] += 1

def on_ms():
    global clock, tries, swapped, waiting, lit
    clock += 1
    if clock % FLASH_MS == 0:
        lit = not lit
        led(result if lit else OFF)
    if clock % ROUND_MS:
        return
    waiting = False
    tries += 1
    if tries == TRIES:
        tries = 0
        swapped = not swapped
        pin_swap(1, swapped)
        if not swapped:
            judge()
    send_next()

pin_swap(1, False)
on_midi(on_message)
on_tick(on_ms)
send_next()
)PY";

// A port without an entry, such as BIDI, gets the empty tuple and its messages are dropped.
const char* const THRU_X2 = R"PY(# THRU X2
# by Zekanor
# A dual MIDI thru: input 1 goes to outputs 1 and 2, input 2 to outputs 3 and 4.

from tessaro import *

ROUTES = {1: (1, 2), 2: (3, 4)}

def on_message(port, msg):
    for out in ROUTES.get(port, ()):
        midi_out(out, msg)

on_midi(on_message)
)PY";

// The order here is the order in the library, as json() does not sort. The QStrings are built
// during static initialization, so json() must not be called from another file's static
// initializer.
const ScriptListModel::Script EXAMPLES[] = {
    {"Expression x1", EXPRESSION_X1},
    {"Flasher", FLASHER},
    {"Merge and Thru", MERGE_AND_THRU},
    {"MIDI Cable Tester", MIDI_CABLE_TESTER},
    {"Thru x2", THRU_X2},
};

} // namespace

QByteArray DefaultScripts::json()
{
    // Written by the library file's own writer, so the form is identical.
    return ScriptListModel::toJson(QList<ScriptListModel::Script>(std::begin(EXAMPLES),
                                                                  std::end(EXAMPLES)));
}
