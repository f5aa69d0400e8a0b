/*
 * Builds patterned images, wraps them into packages and writes them to a temporary folder for
 * tests to load.
 */
#include "PackageFiles.h"

#include "firmware/BTEAKey.h"
#include "firmware/FirmwarePackager.h"

#include <QFile>
#include <QUrl>

PackageFiles::PackageFiles() = default;

QString PackageFiles::write(const QString& name, const QByteArray& bytes)
{
    QFile file(m_dir.filePath(name));
    // A short write fails too, and the caller gets an empty string.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return QUrl::fromLocalFile(file.fileName()).toString();
}

QByteArray PackageFiles::package(const QByteArray& image, uint8_t productID, uint8_t majorVersion,
                                 uint8_t minorVersion, const uint32_t* key)
{
    return FirmwarePackager::makePackage(image, productID, majorVersion, minorVersion,
                                         key ? key : BTEAKey);
}

QByteArray PackageFiles::image(unsigned int size, unsigned int seed)
{
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    // The i >> 5 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 17
    // and byte 256 is 17 ^ 8 = 25.
    for (unsigned int i = 0; i < size; ++i)
        bytes[static_cast<qsizetype>(i)] = static_cast<char>((i * 131u + seed * 17u) ^ (i >> 5));
    return bytes;
}
