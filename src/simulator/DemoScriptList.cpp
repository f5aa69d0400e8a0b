/*
 * Holds four example scripts as raw string literals and hands them out together as library JSON.
 * The table pairs each text with its display name, and json() copies it into a list for
 * ScriptListModel to serialise, so table order is list order.
 */
#include "simulator/DemoScriptList.h"

#include "scripts/ScriptListModel.h"

#include <iterator>

namespace
{

const char* const HELLO_LOG = R"PY(# HELLO LOG
# Prints a greeting to the editor's message log and lights the LED green:
# a quick check that a script reaches the unit and runs.

from tessaro import *

print("Hello from the Tessaro")
print("The LED is green now")
led(GREEN)
)PY";

// Masking with 0xF0 removes the channel, so note offs (0x80) and note ons (0x90) move alike and a
// shifted note still gets its release. With SEMITONES at 12, note 115 goes out as 127, while 116
// would be 128 and is dropped.
const char* const TRANSPOSE = R"PY(# TRANSPOSE
# Moves every note arriving on input 1 up by SEMITONES and sends it to
# output 1; other messages pass unchanged.
#
# Notes pushed past the top of the range are dropped.

from tessaro import *

SEMITONES = 12

def on_message(port, msg):
    if port != 1:
        return
    kind = msg[0] & 0xF0
    if kind in (0x80, 0x90) and len(msg) == 3:
        note = msg[1] + SEMITONES
        if note > 127:
            return
        msg = bytes([msg[0], note, msg[2]])
    midi_out(1, msg)

on_midi(on_message)
print("Transpose ready")
)PY";

// A note on with velocity 0 means a release in MIDI, hence the msg[2] > 0 test before counting.
const char* const NOTE_COUNTER = R"PY(# NOTE COUNTER
# Passes input 1 to output 1 unchanged and prints how many notes have been
# played after every sixteenth one.

from tessaro import *

count = 0

def on_message(port, msg):
    global count
    midi_out(1, msg)
    if port == 1 and len(msg) == 3 and msg[0] & 0xF0 == 0x90 and msg[2] > 0:
        count += 1
        if count % 16 == 0:
            print(count)

on_midi(on_message)
print("Counting notes on input 1")
)PY";

// Starting last at -STEP makes the first reading print even at the heel: abs(0 - -8) is 8.
const char* const PEDAL_MONITOR = R"PY(# PEDAL MONITOR
# Prints the expression pedal's position (0 at the heel, 1023 at the toe)
# whenever it moves by STEP or more; handy for checking a pedal and its cable.

from tessaro import *

STEP = 8

last = -STEP

def on_ms():
    global last
    position = pedal()
    if abs(position - last) >= STEP:
        last = position
        print(position)

on_tick(on_ms)
print("Move the pedal")
)PY";

const ScriptListModel::Script EXAMPLES[] = {
    {"Hello Log", HELLO_LOG},
    {"Transpose", TRANSPOSE},
    {"Note Counter", NOTE_COUNTER},
    {"Pedal Monitor", PEDAL_MONITOR},
};

} // namespace

QByteArray DemoScriptList::json()
{
    return ScriptListModel::toJson(QList<ScriptListModel::Script>(std::begin(EXAMPLES),
                                                                  std::end(EXAMPLES)));
}
