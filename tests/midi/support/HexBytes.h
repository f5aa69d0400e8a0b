#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Messages in tests are written and compared as hex text ("F0 00 01 5B"), so
// that a failing comparison prints the bytes.
std::vector<uint8_t> hexBytes(const QByteArray& hex);
QByteArray toHex(const std::vector<uint8_t>& bytes);
QByteArray toHex(const unsigned char* data, unsigned int length);
