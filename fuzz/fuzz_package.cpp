// The firmware package loader on any file. The first byte asks for the
// header's check value to be made right, so that inputs reach the image as
// often as they stop at the check.
#include "firmware/FirmwareFileHeader.h"
#include "firmware/FirmwareUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

QString g_path;

std::vector<uint8_t> packageFrom(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> package(data + 1, data + size);
    if ((data[0] & 1) == 0 || package.size() < FirmwareFileHeader::SIZE)
        return package;
    FirmwareFileHeader header = FirmwareFileHeader::fromBytes(package.data());
    const size_t available = package.size() - FirmwareFileHeader::SIZE;
    const auto length = static_cast<unsigned int>(std::min<size_t>(header.dataSize, available));
    header.dataCRC = FirmwareUpdate::calcFileCRC(package.data() + FirmwareFileHeader::SIZE, length);
    header.toBytes(package.data());
    return package;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    g_path = QStringLiteral("/dev/shm/tessaro-fuzz-package-%1.zkf")
                 .arg(QCoreApplication::applicationPid());
    // A run ends with exit(): the file would stay in memory-backed /dev/shm.
    std::atexit([] { QFile::remove(g_path); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    const std::vector<uint8_t> package = packageFrom(data, size);
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(package.data()), qint64(package.size()));
    file.close();

    FirmwareUpdate update;
    const uint8_t product = package.size() > 4 ? package[4] : 0;
    const bool loaded = update.loadFile(QUrl::fromLocalFile(g_path).toString(), product);
    // A kept image always belongs to its header and lies inside the file.
    if (loaded != update.hasImage())
        std::abort();
    if (loaded && update.header().dataSize > package.size() - FirmwareFileHeader::SIZE)
        std::abort();
    return 0;
}
