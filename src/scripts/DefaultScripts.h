#pragma once

#include <QByteArray>

// The example scripts a new library starts with, as library JSON text.
//
// They are written against the unit's script module `tessaro`, which every
// script imports with `from tessaro import *`. Anything else that talks about
// scripts (the simulated unit, the help text) keeps to this same module:
//
//   Ports are numbered as on the unit's case: MIDI inputs 1 and 2, MIDI
//   outputs 1 to 5, and BIDI, the bidirectional port, usable as both.
//
//   on_midi(callback)       callback(port, msg) for each message that arrives;
//                           port is 1, 2 or BIDI, msg a bytes object holding
//                           one whole message (SysEx with its F0 and F7)
//   on_tick(callback)       callback() once every millisecond
//   midi_out(port, msg)     sends one message (bytes, bytearray or list of
//                           ints) on output 1 to 5 or on BIDI
//   pedal()                 the expression pedal's position, 0 (heel) to 1023 (toe)
//   led(colour)             sets the LED to OFF, RED, GREEN or ORANGE
//   pin_swap(port, swapped) drives an output with its current pins (4 and 5)
//                           exchanged while swapped is True
//
// A script's callbacks run one at a time; print() output reaches the editor's
// message log.
class DefaultScripts {
public:
    // Five scripts, in list order, in the indented form the library file uses.
    static QByteArray json();
};
