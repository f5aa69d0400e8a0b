#pragma once

#include <cstdint>

// The bytes of the SysEx frame and its message kinds, shared by the link and
// the simulated unit that plays the other end.
namespace SysexProtocol {

constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t MANUFACTURER[3] = {0x00, 0x01, 0x5B};

// Byte 4 of the identity exchange.
constexpr uint8_t ID_REQUEST = 0x03;
constexpr uint8_t ID_RESPONSE = 0x04;

// Byte 5.
constexpr uint8_t CMD_DATA_HEADER = 0x0B;
constexpr uint8_t CMD_TEXT = 0x1F;
constexpr uint8_t CMD_UPDATE = 0x20;
constexpr uint8_t CMD_NAME_REQ = 0x21;
constexpr uint8_t CMD_NAME = 0x22;
constexpr uint8_t CMD_SETTINGS_BLOCK = 0x31;
constexpr uint8_t CMD_ACK = 0x32;
constexpr uint8_t CMD_DATA_REQ = 0x33;
constexpr uint8_t CMD_DATA = 0x34;

// Byte 6 of settings blocks and data messages.
constexpr uint8_t BLOCK_GLOBALS = 0;
constexpr uint8_t BLOCK_SCRIPT = 4;
// Frame, length and CRC in front of a block's encoded payload.
constexpr unsigned int BLOCK_HEADER_SIZE = 16;

// Byte 6 of the firmware update messages.
constexpr uint8_t UPDATE_REQUEST = 0x00;
constexpr uint8_t UPDATE_DATA = 0x01;
constexpr uint8_t UPDATE_RESPONSE = 0x02;
constexpr uint8_t UPDATE_DONE = 0x03;
constexpr uint8_t UPDATE_CANCEL = 0x04;

} // namespace SysexProtocol
