// tessaro-fwpack: makes a firmware package from an image (or a synthetic
// stand-in), a product ID, a version and a key.

#include "firmware/FirmwareFileHeader.h"
#include "firmware/FirmwarePackager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace
{

// Gives back the exit status, so main can print the reason and stop in one return statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "tessaro-fwpack: %s\n", qPrintable(message));
    return 1;
}

// On false, the error holds the text for fail(). The size of the image is not judged here: main
// does that for both sources alike.
bool readImage(const QCommandLineParser& args, QByteArray& image, QString& error)
{
    // Equal flags cover both wrong cases at once: neither option given, and both given.
    if (args.isSet("synthetic") == args.isSet("image")) {
        error = QStringLiteral("give exactly one of --image and --synthetic");
        return false;
    }
    if (args.isSet("synthetic")) {
        bool ok = false;
        // The conversion clears ok for text, a negative number or a count too large for 32 bits.
        const uint size = args.value("synthetic").toUInt(&ok);
        if (!ok) {
            error = QStringLiteral("--synthetic needs a byte count");
            return false;
        }
        image = FirmwarePackager::syntheticImage(size);
        return true;
    }
    QFile file(args.value("image"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(file.fileName());
        return false;
    }
    image = file.readAll();
    return true;
}

// Both numbers are written only once the whole text has passed, so a refused version leaves the
// caller's values as they were.
bool parseVersion(const QString& text, uint8_t& major, uint8_t& minor)
{
    // The parts are two whole numbers, not a decimal fraction: "1.10" gives 1 and 10. Three digits
    // at most keep the conversions below from overflowing.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return false;
    const uint a = match.captured(1).toUInt();
    const uint b = match.captured(2).toUInt();
    // Three digits still allow up to 999, so the range needs its own check: 1.127 passes, 1.128
    // matches the pattern and is refused here.
    if (a > 0x7F || b > 0x7F)
        return false;
    major = static_cast<uint8_t>(a);
    minor = static_cast<uint8_t>(b);
    return true;
}

// The stored image, deciphered again, must be the image we were given.
bool deciphersBack(const QByteArray& package, const QByteArray& image, const uint32_t* key)
{
    // The deciphering works in place, so it is done on a copy of the part after the header; the
    // package to be written stays as it is.
    QByteArray stored = package.mid(FirmwareFileHeader::SIZE);
    if (stored.size() != image.size())
        return false;
    FirmwarePackager::decipherImage(reinterpret_cast<uint8_t*>(stored.data()),
                                    static_cast<unsigned int>(stored.size()), key);
    return stored == image;
}

} // namespace

// Everything that can be refused from the arguments and the image size is refused before a package
// is made.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Makes a Tessaro firmware package.\n"
        "The image size must be a multiple of 4 bytes: the package cipher works on whole\n"
        "32-bit words, so the tail of any other image could not be deciphered back.\n"
        "The last 512-byte chunk must also hold more than one word (size modulo 512 is\n"
        "not 4): the cipher cannot undo a block of a single word. Such images are\n"
        "refused; pad the image yourself (0xFF is erased flash) and run again."));
    args.addHelpOption();
    args.addOptions({
        {"image", "Firmware image to package.", "file"},
        {"synthetic", "Package a synthetic image of this many bytes instead.", "bytes"},
        {"product", "Product ID the package is for.", "id", "26"},
        {"version", "Firmware version, major.minor.", "version"},
        {"key", "Key, 32 hex digits (the 16 key bytes in order).", "hex"},
        {"output", "Package file to write.", "file"},
    });
    // Ends the program itself on --help or an unknown option, so the code below runs only with
    // options that parsed.
    args.process(app);

    QByteArray image;
    QString error;
    if (!readImage(args, image, error))
        return fail(error);
    bool ok = false;
    const uint product = args.value("product").toUInt(&ok);
    // The range is checked before the cast to 8 bits further down, which would turn 300 into 44
    // without a word.
    if (!ok || product > 0x7F)
        return fail(QStringLiteral("--product needs a number from 0 to 127"));
    uint8_t major = 0;
    uint8_t minor = 0;
    if (!parseVersion(args.value("version"), major, minor))
        return fail(QStringLiteral("--version needs major.minor, each 0 to 127"));
    uint32_t key[4];
    if (!FirmwarePackager::parseKey(args.value("key"), key))
        return fail(QStringLiteral("--key needs 32 hex digits"));
    if (!args.isSet("output"))
        return fail(QStringLiteral("--output is required"));
    // An empty image needs its own check: a size of 0 leaves no remainder, so both size checks
    // below would let it through.
    if (image.isEmpty())
        return fail(QStringLiteral("the image is empty"));
    if (image.size() % 4 != 0)
        return fail(QStringLiteral("image size %1 is not a multiple of 4; pad it to whole "
                                   "32-bit words and run again")
                        .arg(image.size()));
    // With 512-byte chunks, 516 bytes leave a last chunk of 4 and are refused, though 516 is a
    // multiple of 4; 520 leave two words and pass.
    if (image.size() % FirmwarePackager::CHUNK_SIZE == 4)
        return fail(QStringLiteral("image size %1 leaves a last chunk of one word, which the "
                                   "cipher cannot undo; pad it by 4 bytes and run again")
                        .arg(image.size()));

    const QByteArray package =
        FirmwarePackager::makePackage(image, static_cast<uint8_t>(product), major, minor, key);
    // This comes before the output is opened, so a package that fails it does not touch a file
    // already there.
    if (!deciphersBack(package, image, key))
        return fail(QStringLiteral("the package does not decipher back to the image"));
    QSaveFile out(args.value("output"));
    // QSaveFile puts the file in place only at commit. A short write returns before that, and an
    // earlier package of the same name is kept.
    if (!out.open(QIODevice::WriteOnly) || out.write(package) != package.size() || !out.commit())
        return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    return 0;
}
