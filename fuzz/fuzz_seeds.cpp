// Writes the seed inputs of fuzz/corpus/: valid replies of a unit for each
// receive mode, built with the simulated unit's own message makers.
#include "FuzzInput.h"

#include "firmware/FirmwarePackager.h"
#include "midi/QtRtMIDI.h"
#include "scripts/ScriptListModel.h"
#include "simulator/DemoScriptList.h"
#include "simulator/SimulatedUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace
{

using Message = FuzzInput::Message;
using Group = FuzzInput::Group;

constexpr uint8_t PRODUCT = SimulatedUnit::TESSARO_PRODUCT_ID;

// Begins a message with the SysEx start byte 0xF0 and three fixed bytes. The end byte 0xF7 is left
// to the caller, since text() and nameResponse() add characters after the body first.
Message framed(std::initializer_list<uint8_t> body)
{
    Message m{0xF0, 0x00, 0x01, 0x5B};
    m.insert(m.end(), body);
    return m;
}

// The characters go in as they are, so `s` must be plain ASCII: a byte of 0x80 or more is not
// valid SysEx data.
Message text(uint8_t sysexID, const char* s)
{
    Message m = framed({sysexID, 0x1F, 0x00});
    for (const char* c = s; *c != '\0'; ++c)
        m.push_back(static_cast<uint8_t>(*c));
    m.push_back(0xF7);
    return m;
}

// With 0x11, 1, 0 the body is 0x04, PRODUCT, 0x11, 1, 0, 0xF7. This reply has a fixed length, so
// the end byte is part of the body.
Message idResponse(uint8_t versionByte, uint8_t point, uint8_t sysexID)
{
    return framed({0x04, PRODUCT, versionByte, point, sysexID, 0xF7});
}

Message nameResponse(uint8_t sysexID, const char* name)
{
    Message m = framed({sysexID, 0x22, 0x00});
    for (const char* c = name; *c != '\0'; ++c)
        m.push_back(static_cast<uint8_t>(*c));
    m.push_back(0xF7);
    return m;
}

// The zero fill leaves every field not set here at 0 and ends a name shorter than its space. The
// name must fit between NAME_OFFSET and the end of the record, as the loop stops only at the end
// of the string.
std::vector<uint8_t> record(uint8_t sysexID, const char* name)
{
    std::vector<uint8_t> r(SimulatedUnit::RECORD_SIZE, 0);
    r[SimulatedUnit::MODE_OFFSET] = 2;
    r[SimulatedUnit::SYSEX_ID_OFFSET] = sysexID;
    for (unsigned int i = 0; name[i] != '\0'; ++i)
        r[SimulatedUnit::NAME_OFFSET + i] = static_cast<uint8_t>(name[i]);
    return r;
}

// The terminating zero is left out.
std::vector<uint8_t> bytesOf(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

// Creates the folder if needed and replaces an existing file. A short write counts as failure, as
// does a file that cannot be opened.
bool write(const QString& dir, const QString& name, const std::vector<uint8_t>& bytes)
{
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size());
}

// Puts the choice byte in front that fuzz_package and fuzz_library read as data[0]. Both look at
// its lowest bit only.
std::vector<uint8_t> withFlag(uint8_t flag, const QByteArray& bytes)
{
    std::vector<uint8_t> v{flag};
    v.insert(v.end(), bytes.begin(), bytes.end());
    return v;
}

// The first argument of encode() is the mode fuzz_link switches on: 0 callback, 1 globals, 2
// script, 3 scan. Each inner brace list is one group of replies. Results are gathered with &=, so
// one failed file does not stop the others from being written.
bool linkSeeds(const QString& dir)
{
    const Message data = SimulatedUnit::dataMessage(0, 4, bytesOf("print(\"hi\")\n"));
    bool ok =
        write(dir, "callback", FuzzInput::encode(0, {{text(0, "hello"), {0xC0, 0x05}, data}}));
    // A text message comes ahead of the record in the same group, so the read of the globals meets
    // a message of another kind first.
    ok &= write(dir, "globals",
                FuzzInput::encode(1, {{text(0, "busy"),
                                       SimulatedUnit::dataMessage(0, 0, record(0, "Tessaro"))}}));
    ok &= write(
        dir, "script",
        FuzzInput::encode(
            2,
            {{SimulatedUnit::dataMessage(
                0, 4,
                bytesOf("import time\nwhile True:\n    print(\"tick\")\n    time.sleep(1)\n"))}}));
    // Each ID reply is followed by a name reply with the same SysEx ID, 0 for the first unit and 5
    // for the second.
    ok &= write(dir, "scan",
                FuzzInput::encode(3, {{idResponse(0x11, 1, 0)},
                                      {nameResponse(0, "Stage Left")},
                                      {idResponse(0x7F, 127, 5)},
                                      {nameResponse(5, "Desk")}}));
    return ok;
}

bool codecSeeds(const QString& dir)
{
    // 300 bytes cover every byte value and then wrap: index 256 holds 0 again and the last one,
    // 299, holds 43.
    std::vector<uint8_t> all(300);
    for (unsigned int i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    return write(dir, "bytes", all) && write(dir, "text", bytesOf("print(\"hello\")"));
}

bool packageSeeds(const QString& dir)
{
    const uint32_t key[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    bool ok = true;
    // 1000 is not a multiple of 512, so its last block is partly filled; 512 and 1536 come out as
    // one and three whole blocks.
    for (unsigned int size : {512u, 1000u, 1536u}) {
        const QByteArray image = FirmwarePackager::syntheticImage(size);
        // Flag 1 has fuzz_package recompute the check value, so these seeds still reach the image
        // after mutations that would break it.
        const QByteArray package = FirmwarePackager::makePackage(image, PRODUCT, 1, 2, key);
        ok &= write(dir, QStringLiteral("package-%1").arg(size), withFlag(1, package));
    }
    return ok;
}

// The position travels as four bytes with the top bit clear, lowest byte first, so that it is
// valid SysEx data.
Message updateResponse(uint8_t status, uint32_t position)
{
    const uint32_t p = QtRtMIDI::convert32To28Bit(position);
    return framed({0x00, 0x20, 0x02, status, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16),
                   uint8_t(p >> 24), 0xF7});
}

// Each group answers one step of an update, in order, and an empty group is a step that gets no
// reply. Adding or dropping a group shifts all later replies to other steps.
bool updateSeeds(const QString& dir)
{
    const Message accepted = updateResponse(0x7F, 0);
    const Message bootloader = idResponse(0x7F, 127, 0);
    const Message newFirmware = idResponse(0x12, 0, 0);
    // From the running firmware: the update request, one bootloader check,
    // three blocks, update done, the finishing re-read.
    bool ok =
        write(dir, "whole",
              FuzzInput::encode(
                  0xFE, {{}, {bootloader}, {accepted}, {accepted}, {accepted}, {}, {newFirmware}}));
    // Already in the bootloader; the unit asks for block 1 again once.
    ok &= write(
        dir, "from-bootloader",
        FuzzInput::encode(
            0xFF,
            {{accepted}, {updateResponse(0x01, 512)}, {accepted}, {accepted}, {}, {newFirmware}}));
    // The replies end after one accepted block, in the middle of the transfer.
    ok &= write(dir, "cancelled", FuzzInput::encode(0x08, {{}, {bootloader}, {accepted}}));
    return ok;
}

// Flag 0 sends the bytes to loadFromData() and flag 1 to the network reply handler. The accented
// name puts text outside ASCII into the round trip.
bool librarySeeds(const QString& dir)
{
    const QByteArray library =
        ScriptListModel::toJson({{"Blink", "print(\"on\")\n"}, {"Échelle", "# notes\n"}});
    return write(dir, "library", withFlag(0, library)) &&
           write(dir, "download", withFlag(1, DemoScriptList::json()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The folders carry the names of the fuzz targets that read them. && stops at the first group
    // that fails, so later folders may not be written; the exit code is then 1, while 2 means a
    // wrong command line.
    const bool ok = linkSeeds(root + "/fuzz_link") && codecSeeds(root + "/fuzz_codecs") &&
                    packageSeeds(root + "/fuzz_package") && librarySeeds(root + "/fuzz_library") &&
                    updateSeeds(root + "/fuzz_update");
    return ok ? 0 : 1;
}
