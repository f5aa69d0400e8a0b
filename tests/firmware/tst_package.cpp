/*
 * Tests the firmware package format from both ends: the loader that checks a package and the
 * command-line tool that writes one. A package is a 16-byte header followed by the image,
 * enciphered in chunks of up to 512 bytes. The helpers read header fields, chunks and check value
 * on their own, so loader and tool are measured against a second reading of the format; only the
 * block cipher, the CRC routine and the key come from the program. Loader tests watch the error
 * signal as well as the result, and tool tests run it as a separate process.
 */
#include "firmware/BTEAKey.h"
#include "firmware/Btea.h"
#include "firmware/FirmwarePackager.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "support/PackageFiles.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

// Reading and checking firmware packages, and the tool that makes them.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void builtInPackage();
    void builtInPackageForAnotherProduct();
    void loads_data();
    void loads();
    void failures_data();
    void failures();
    void checkValue_data();
    void checkValue();
    void emptyImageCheckValue();
    void fixFilename_data();
    void fixFilename();
    void deviceNames_data();
    void deviceNames();
    void toolPackageDeciphersToImage_data();
    void toolPackageDeciphersToImage();
    void toolRefuses_data();
    void toolRefuses();
    void toolHelpSaysOddSizesAreRefused();
    void toolUsesTheKeyGiven();

private:
    // One folder serves the whole run, so a file name used by two tests or two rows is the same
    // file, and each write replaces its contents.
    PackageFiles m_files;
};

namespace
{

// Must differ from BTEAKey, or the tests that expect a CRC error would see a good package.
const uint32_t OTHER_KEY[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

QByteArray storedImage(const QByteArray& package)
{
    // Takes everything behind the header, so the package passed in must not have a trailer.
    return package.mid(FirmwareFileHeader::SIZE);
}

// Overwrites `size` bytes, at most 4, with the low bytes of `value`, lowest first: 0xFFFFFFF0 is
// written as F0 FF FF FF. The package is a copy, so the caller's stays intact, and the stored
// check value is not recomputed.
QByteArray withHeaderField(QByteArray package, int offset, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        package[offset + i] = static_cast<char>(value >> (8 * i));
    return package;
}

// Runs the packaging tool; `output` gets what it printed on either stream.
int runTool(const QStringList& arguments, QString* output = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(TESSARO_FWPACK), arguments);
    // Also false when the tool cannot be started. That, a run of more than 30 seconds and a crash
    // all give -1, which cannot be mistaken for the exit codes 0 and 1 the tests expect.
    if (!tool.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

uint32_t littleEndian(const QByteArray& bytes, int at)
{
    uint32_t value = 0;
    // The cast to uint8_t has to come first: where char is signed, a byte of 0x80 or more would
    // widen to a negative number and set all the higher bits.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Deciphers a stored image chunk by chunk, each chunk one cipher block of
// whole words, written out plainly from the format.
QByteArray deciphered(const QByteArray& stored)
{
    QByteArray plain;
    for (qsizetype at = 0; at < stored.size(); at += 512) {
        const QByteArray chunk = stored.mid(at, 512);
        // Rounds up to whole words: a chunk of 488 bytes makes 122 words, and a chunk of 1 byte
        // makes one word with three 0xFF bytes added.
        const unsigned int words = unsigned(chunk.size() + 3) / 4;
        const QByteArray filled = chunk.leftJustified(qsizetype(words * 4), char(0xFF));
        uint32_t v[128] = {};
        for (unsigned int i = 0; i < words; ++i)
            v[i] = littleEndian(filled, int(4 * i));
        btea_decrypt(v, words, BTEAKey);
        for (unsigned int i = 0; i < words; ++i)
            for (int b = 0; b < 4; ++b)
                plain.append(static_cast<char>(v[i] >> (8 * b)));
        // Drops the bytes that stem from the filling, so the result is as long as the stored
        // image.
        plain.truncate(at + chunk.size());
    }
    return plain;
}

// Spells a key as the 32 hex digits the tool takes, each word low byte first: 0x01234567 becomes
// 67452301.
QString keyHex(const uint32_t* key)
{
    QByteArray bytes;
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes.append(static_cast<char>(key[w] >> (8 * b)));
    return QString::fromLatin1(bytes.toHex());
}

// The check value as the format defines it, written out plainly.
uint32_t expectedCheckValue(const QByteArray& stored)
{
    // The running value is carried from chunk to chunk, so an empty image, which never enters the
    // loop, gives 0xFFFFFFFF.
    uint32_t running = 0xFFFFFFFF;
    for (qsizetype at = 0; at < stored.size(); at += 512) {
        const QByteArray chunk = stored.mid(at, 512);
        uint8_t scratch[512];
        // The filling matters to the result even though it is not counted: it is deciphered
        // together with the chunk's own bytes and influences them.
        std::memset(scratch, 0xFF, sizeof(scratch));
        std::memcpy(scratch, chunk.constData(), size_t(chunk.size()));
        const unsigned int words = unsigned(chunk.size() + 3) / 4;
        uint32_t v[128];
        for (unsigned int i = 0; i < words; ++i)
            v[i] = uint32_t(scratch[4 * i]) | (uint32_t(scratch[4 * i + 1]) << 8) |
                   (uint32_t(scratch[4 * i + 2]) << 16) | (uint32_t(scratch[4 * i + 3]) << 24);
        btea_decrypt(v, words, BTEAKey);
        for (unsigned int i = 0; i < words; ++i)
            for (int b = 0; b < 4; ++b)
                scratch[4 * i + b] = static_cast<uint8_t>(v[i] >> (8 * b));
        // The CRC covers the deciphered bytes, and only as many as the chunk really has: for 513
        // stored bytes the second call counts 1 byte, although a whole word was deciphered.
        running = QtRtMIDI::calcCRC(scratch, unsigned(chunk.size()), running);
    }
    return running;
}

} // namespace

void TestPackage::builtInPackage()
{
    FirmwareUpdate updater;
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QVERIFY(updater.loadFile(QStringLiteral("qrc:/firmware/TessaroFW.zkf"), 26));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(updater.header().productID, uint8_t(26));
    QCOMPARE(updater.header().majorVersion, uint8_t(1));
    QCOMPARE(updater.header().minorVersion, uint8_t(1));
    QCOMPARE(updater.header().dataSize, 213708u);
    QVERIFY(updater.hasImage());

    // The loader was given the qrc: URL; QFile reaches the same resource through its :/ path.
    QFile file(QStringLiteral(":/firmware/TessaroFW.zkf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 16 header bytes and 213708 image bytes, so nothing follows the image.
    QCOMPARE(bytes.size(), 213724);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(updater.image()), 213708),
             storedImage(bytes));
}

void TestPackage::builtInPackageForAnotherProduct()
{
    FirmwareUpdate updater;
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QVERIFY(!updater.loadFile(QStringLiteral("qrc:/firmware/TessaroFW.zkf"), 27));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Incorrect file type for this product"));
    QVERIFY(!updater.hasImage());
}

void TestPackage::loads_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("trailer");

    QTest::newRow("1000 bytes") << PackageFiles::image(1000) << QByteArray();
    QTest::newRow("513 bytes: a chunk of 512 and one of 1")
        << PackageFiles::image(513, 2) << QByteArray();
    // The size in the header ends the image, so the 14 bytes behind it must change neither
    // dataSize nor the check.
    QTest::newRow("bytes after the image are ignored")
        << PackageFiles::image(1024, 3) << QByteArray("trailing bytes");
}

void TestPackage::loads()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, trailer);
    // Minor version 2 differs from the default of 1, so the comparison below shows that the value
    // came from this package.
    const QByteArray package = PackageFiles::package(image, 26, 1, 2);
    const QString url = m_files.write(QStringLiteral("good.zkf"), package + trailer);

    FirmwareUpdate updater;
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QVERIFY(updater.loadFile(url, 26));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(updater.header().dataSize, uint32_t(image.size()));
    QCOMPARE(updater.header().minorVersion, uint8_t(2));
    // Kept as stored: the updater never deciphers the image it sends.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(updater.image()), image.size()),
             storedImage(package));
}

void TestPackage::failures_data()
{
    // An empty file name stands for a file that does not exist, and a name without bytes is used
    // as the URL itself. In the other rows the bytes are written under that name first.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray good = PackageFiles::package(PackageFiles::image(1000));
    QByteArray flipped = good;
    // Offset 600 is image byte 584, which lies in the second chunk, so the fault must show up
    // after a first chunk that is still intact.
    flipped[600] = static_cast<char>(flipped[600] ^ 0x01);

    QTest::newRow("missing file") << QString() << QByteArray()
                                  << QStringLiteral("Update file not found");
    QTest::newRow("not a file or resource URL")
        << QStringLiteral("https://zekanor.com/TessaroFW.zkf") << QByteArray()
        << QStringLiteral("Update file not found");
    QTest::newRow("15 bytes") << QStringLiteral("short.zkf") << good.left(15)
                              << QStringLiteral("Error reading header");
    // Offset 3 is the last byte of the magic, which is 0x01 in a good package.
    QTest::newRow("wrong magic") << QStringLiteral("magic.zkf") << withHeaderField(good, 3, 0x02, 1)
                                 << QStringLiteral("Incorrect file type for this product");
    QTest::newRow("another product")
        << QStringLiteral("product.zkf") << PackageFiles::package(PackageFiles::image(1000), 25)
        << QStringLiteral("Incorrect file type for this product");
    QTest::newRow("image shorter than its size")
        << QStringLiteral("cut.zkf") << good.left(good.size() - 1)
        << QStringLiteral("Error reading data");
    // In 32 bits, 0xFFFFFFF0 plus the 16 header bytes wraps to 0, so a length check built on that
    // sum would accept this file.
    QTest::newRow("size of nearly 4 GB")
        << QStringLiteral("huge.zkf") << withHeaderField(good, 8, 0xFFFFFFF0u, 4)
        << QStringLiteral("Error reading data");
    QTest::newRow("one image bit changed")
        << QStringLiteral("flipped.zkf") << flipped << QStringLiteral("CRC error");
    // The check value belongs to the plain image, and deciphering with BTEAKey instead of this key
    // yields other bytes.
    QTest::newRow("made under another key")
        << QStringLiteral("otherkey.zkf")
        << PackageFiles::package(PackageFiles::image(1000), 26, 1, 1, OTHER_KEY)
        << QStringLiteral("CRC error");
    // The check value of no bytes is 0xFFFFFFFF, so 0 has to fail even though there is no data to
    // read.
    QTest::newRow("empty image, check value 0")
        << QStringLiteral("empty.zkf")
        << withHeaderField(PackageFiles::package(QByteArray()), 12, 0, 4)
        << QStringLiteral("CRC error");
}

// Whatever went wrong, no image stays behind: not even one from an earlier load.
void TestPackage::failures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    FirmwareUpdate updater;
    // Puts an image into the updater first; without it the final hasImage() check would pass even
    // if a failed load cleared nothing.
    const QString goodUrl = m_files.write(QStringLiteral("earlier.zkf"),
                                          PackageFiles::package(PackageFiles::image(700)));
    QVERIFY(updater.loadFile(goodUrl, 26));
    QVERIFY(updater.hasImage());

    QString url = fileName;
    if (fileName.isEmpty())
        url = QUrl::fromLocalFile(m_files.path(QStringLiteral("absent.zkf"))).toString();
    else if (!bytes.isEmpty())
        url = m_files.write(fileName, bytes);

    // Created after the good load, so that it counts the errors of the failing load alone.
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QVERIFY(!updater.loadFile(url, 26));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QVERIFY(!updater.hasImage());
}

void TestPackage::checkValue_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("1 byte: one word, three 0xFF fill bytes") << 1;
    QTest::newRow("512 bytes: one chunk") << 512;
    QTest::newRow("513 bytes: 512 and 1") << 513;
    QTest::newRow("1024 bytes: the CRC is chained") << 1024;
}

void TestPackage::checkValue()
{
    QFETCH(int, size);
    // The pattern is used directly as stored bytes. It need not come from a real package, since
    // both sides simply decipher it and count the result.
    QByteArray stored = PackageFiles::image(unsigned(size), 9);
    auto* data = reinterpret_cast<uint8_t*>(stored.data());
    QCOMPARE(FirmwareUpdate::calcFileCRC(data, unsigned(size)), expectedCheckValue(stored));

    // The fill bytes never enter the check: the last chunk counts only its own bytes.
    if (size % 4 != 0) {
        // Both buffers decipher to the same bytes, because the shorter one is filled the same way.
        // Only the number counted differs: 4 against 1, or 516 against 513. Multiples of 4 are
        // skipped, as 4 - 0 would append a whole extra word.
        QByteArray filled = stored + QByteArray(4 - size % 4, char(0xFF));
        QVERIFY(FirmwareUpdate::calcFileCRC(reinterpret_cast<uint8_t*>(filled.data()),
                                            unsigned(filled.size())) !=
                FirmwareUpdate::calcFileCRC(data, unsigned(size)));
    }
}

void TestPackage::emptyImageCheckValue()
{
    // With a size of 0 the pointer may be null, and the start value comes back unchanged.
    QCOMPARE(FirmwareUpdate::calcFileCRC(nullptr, 0), 0xFFFFFFFFu);

    QByteArray package = PackageFiles::package(QByteArray());
    QCOMPARE(package.size(), 16);
    FirmwareUpdate updater;
    QVERIFY(updater.loadFile(m_files.write(QStringLiteral("empty.zkf"), package), 26));
    QCOMPARE(updater.header().dataCRC, 0xFFFFFFFFu);
}

void TestPackage::fixFilename_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fixed");
    QTest::newRow("drive letter") << QStringLiteral("//C/firmware/x.zkf")
                                  << QStringLiteral("C:/firmware/x.zkf");
    // Each //X/ turns into X:/, so the slashes before D disappear and it ends up right behind the
    // a.
    QTest::newRow("each occurrence") << QStringLiteral("//C/a//D/b") << QStringLiteral("C:/aD:/b");
    QTest::newRow("ordinary path unchanged")
        << QStringLiteral("/home/u/x.zkf") << QStringLiteral("/home/u/x.zkf");
    QTest::newRow("two characters are no drive")
        << QStringLiteral("//CD/x") << QStringLiteral("//CD/x");
}

void TestPackage::fixFilename()
{
    QFETCH(QString, path);
    QFETCH(QString, fixed);
    QCOMPARE(FirmwareUpdate::fixDumbQtFilenameError(path), fixed);
    // The function changes its argument in place as well as returning the result, so callers must
    // expect their own string to be altered.
    QCOMPARE(path, fixed);
}

void TestPackage::deviceNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("known");
    QTest::newRow("Tessaro") << QByteArray("Tessaro") << true;
    QTest::newRow("the filler") << QByteArray("???") << true;
    // Names match only as a whole and with the same case, so this row and the two after it are
    // unknown.
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("case differs") << QByteArray("tessaro") << false;
    QTest::newRow("prefix only") << QByteArray("Tess") << false;
}

void TestPackage::deviceNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, known);
    QCOMPARE(FirmwareUpdate::isZEKDevice(name.constData()), known);
    // The table is indexed by product number, and 26 is the one the packages here carry.
    QCOMPARE(QByteArray(FirmwareUpdate::DEVICE_ID_NAME[26]), QByteArray("Tessaro"));
}

void TestPackage::toolPackageDeciphersToImage_data()
{
    QTest::addColumn<int>("size");
    // The smallest size the tool accepts: it refuses 0, a single word, and sizes that are not a
    // multiple of 4.
    QTest::newRow("two words") << 8;
    QTest::newRow("1000 bytes: a last chunk of 488") << 1000;
    QTest::newRow("1536 bytes: three whole chunks") << 1536;
}

// What the tool writes deciphers back to exactly the image it was given, and
// the loader takes it.
void TestPackage::toolPackageDeciphersToImage()
{
    QFETCH(int, size);
    const QByteArray image = PackageFiles::image(unsigned(size), 4);
    m_files.write(QStringLiteral("image.bin"), image);
    const QString out = m_files.path(QStringLiteral("tool.zkf"));
    // Removes the previous row's package, which could otherwise be taken for this run's output.
    QFile::remove(out);

    QCOMPARE(runTool({"--image", m_files.path(QStringLiteral("image.bin")), "--product", "26",
                      "--version", "2.3", "--key", keyHex(BTEAKey), "--output", out}),
             0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray package = file.readAll();
    // The header holds the magic in bytes 0 to 3, the product in 4, the major and minor version in
    // 5 and 6, the image size in 8 to 11 and the check value in 12 to 15, the last two low byte
    // first.
    QCOMPARE(package.left(4), QByteArray("ZKF\x01", 4));
    QCOMPARE(int(uint8_t(package[4])), 26);
    QCOMPARE(int(uint8_t(package[5])), 2);
    QCOMPARE(int(uint8_t(package[6])), 3);
    QCOMPARE(littleEndian(package, 8), uint32_t(size));
    QCOMPARE(package.size(), 16 + size);
    QCOMPARE(littleEndian(package, 12), expectedCheckValue(storedImage(package)));
    QVERIFY(storedImage(package) != image);
    // Works because the tool was given BTEAKey, the key that deciphered() uses.
    QCOMPARE(deciphered(storedImage(package)), image);

    FirmwareUpdate updater;
    QVERIFY(updater.loadFile(QUrl::fromLocalFile(out).toString(), 26));
}

void TestPackage::toolRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("image of 1001 bytes")
        << QStringList{"--image", "odd.bin", "--version", "1.1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("image size 1001 is not a multiple of 4");
    QTest::newRow("synthetic image of 513 bytes")
        << QStringList{"--synthetic", "513", "--version", "1.1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("image size 513 is not a multiple of 4");
    QTest::newRow("image of one word")
        << QStringList{"--synthetic", "4", "--version", "1.1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("image size 4 leaves a last chunk of one word");
    // 516 is 512 + 4, so one word is left for the last chunk, and a one-word block does not
    // decipher back to itself.
    QTest::newRow("image whose last chunk is one word")
        << QStringList{"--synthetic", "516", "--version", "1.1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("image size 516 leaves a last chunk of one word");
    QTest::newRow("empty image")
        << QStringList{"--synthetic", "0", "--version", "1.1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("the image is empty");
    // A key is four words, so 16 bytes or 32 digits; 0123 gives only two bytes.
    QTest::newRow("key of 4 digits")
        << QStringList{"--synthetic", "64", "--version", "1.1", "--key", "0123"}
        << QStringLiteral("--key needs 32 hex digits");
    QTest::newRow("version without minor")
        << QStringList{"--synthetic", "64", "--version", "1", "--key", keyHex(BTEAKey)}
        << QStringLiteral("--version needs major.minor");
}

// A refused package is never written, and the tool says why.
void TestPackage::toolRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    m_files.write(QStringLiteral("odd.bin"), PackageFiles::image(1001, 4));
    // Rows name the image without its folder, so the argument after --image is replaced by the
    // full path. Rows with --synthetic give -1 and stay as they are.
    const int image = int(arguments.indexOf(QStringLiteral("--image")));
    if (image >= 0)
        arguments[image + 1] = m_files.path(arguments[image + 1]);
    // No other test uses this name, so a file found under it can only come from a run that should
    // have been refused.
    const QString out = m_files.path(QStringLiteral("refused.zkf"));
    QString output;
    QCOMPARE(runTool(arguments + QStringList{"--output", out}, &output), 1);
    QVERIFY2(output.contains(message), qPrintable(output));
    QVERIFY(!QFile::exists(out));
}

void TestPackage::toolHelpSaysOddSizesAreRefused()
{
    QString output;
    // Asking for help counts as success, and only these phrases are fixed, so the text around them
    // may change.
    QCOMPARE(runTool({"--help"}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("must be a multiple of 4 bytes")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("one word")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("refused")), qPrintable(output));
}

void TestPackage::toolUsesTheKeyGiven()
{
    const QString out = m_files.path(QStringLiteral("otherkey.zkf"));
    // The tool itself must succeed with this key; the mismatch shows only when the loader
    // deciphers with BTEAKey.
    QCOMPARE(runTool({"--synthetic", "2048", "--version", "1.1", "--key", keyHex(OTHER_KEY),
                      "--output", out}),
             0);
    FirmwareUpdate updater;
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QVERIFY(!updater.loadFile(QUrl::fromLocalFile(out).toString(), 26));
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("CRC error"));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
