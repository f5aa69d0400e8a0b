#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

// Hand-made firmware packages in a temporary folder, for the loader and the updater.
class PackageFiles
{
public:
    PackageFiles();

    bool isValid() const { return m_dir.isValid(); }
    // Writes `bytes` as a file and returns its file URL.
    QString write(const QString& name, const QByteArray& bytes);
    // A package of `image` under the compiled-in key (or `key`).
    static QByteArray package(const QByteArray& image, uint8_t productID = 26,
                              uint8_t majorVersion = 1, uint8_t minorVersion = 1,
                              const uint32_t* key = nullptr);
    static QByteArray image(unsigned int size, unsigned int seed = 1);
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
