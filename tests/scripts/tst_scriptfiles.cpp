// Scripts to and from .py files on a real temporary folder.
#include "scripts/ScriptFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test writes real bytes and goes through file URLs, the form ScriptFiles takes. Failures
// come back as text, under "error" from an import and as the return value of an export, and an
// empty text means success.
class TestScriptFiles : public QObject {
    Q_OBJECT

private slots:
    void importReadsNameAndText_data();
    void importReadsNameAndText();
    void importErrorsSayWhy();
    void exportWritesUtf8AndReportsFailure();
    void fileNames_data();
    void fileNames();

private:
    // One folder serves the whole run. The tests use different file names in it, so a new test has
    // to pick names that are not taken.
    QTemporaryDir m_dir;
};

void TestScriptFiles::importReadsNameAndText_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << "blink.py" << QByteArray("x = 1\nprint(x)\n") << "blink"
                           << "x = 1\nprint(x)\n";
    QTest::newRow("windows line ends") << "win.py" << QByteArray("a\r\nb\r\n") << "win" << "a\nb\n";
    QTest::newRow("old mac line ends") << "mac.py" << QByteArray("a\rb") << "mac" << "a\nb";
    // Only the last suffix is cut off, so the dot inside "my.pedal v2" stays. The two bytes c3 a9
    // are one character in UTF-8.
    QTest::newRow("utf-8 and dots in name") << "my.pedal v2.py" << QByteArray("# caf\xc3\xa9\n")
                                            << "my.pedal v2" << QString::fromUtf8("# caf\xc3\xa9\n");
    // An empty file is a valid script with empty text, not an error.
    QTest::newRow("empty") << "empty.py" << QByteArray() << "empty" << "";
}

void TestScriptFiles::importReadsNameAndText()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, text);

    QFile file(m_dir.filePath(fileName));
    // Opened without QIODevice::Text, so the carriage returns reach the disk unchanged on every
    // platform.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    const QVariantMap script = ScriptFiles::importScript(QUrl::fromLocalFile(file.fileName()));
    QCOMPARE(script.value("error").toString(), QString());
    QCOMPARE(script.value("name").toString(), name);
    QCOMPARE(script.value("text").toString(), text);
}

void TestScriptFiles::importErrorsSayWhy()
{
    const QVariantMap missing = ScriptFiles::importScript(QUrl::fromLocalFile(m_dir.filePath("none.py")));
    // A failed import carries no name at all, so a caller can't add a half-read script by mistake.
    QVERIFY(!missing.contains("name"));
    QVERIFY(missing.value("error").toString().contains("No such file"));

    QFile big(m_dir.filePath("big.py"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // This is 2 MiB, 2,097,152 bytes. The test shows that this size is refused, not where the
    // limit lies.
    big.write(QByteArray(2 * 1024 * 1024, '#'));
    big.close();
    QCOMPARE(ScriptFiles::importScript(QUrl::fromLocalFile(big.fileName())).value("error").toString(),
             QString("the file is too large for a script"));

    // Only local files are read; a web address is turned down.
    QCOMPARE(ScriptFiles::importScript(QUrl("https://example.com/x.py")).value("error").toString(),
             QString("not a local file"));
}

void TestScriptFiles::exportWritesUtf8AndReportsFailure()
{
    const QString path = m_dir.filePath("out.py");
    // The three bytes e2 86 92 are one arrow character, so an export in an 8-bit encoding would
    // not match.
    const QString text = QString::fromUtf8("print(\"\xe2\x86\x92\")\n");
    QCOMPARE(ScriptFiles::exportScript(QUrl::fromLocalFile(path), text), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text.toUtf8());
    file.close();

    // Over an existing file, and into a folder that does not exist.
    QCOMPARE(ScriptFiles::exportScript(QUrl::fromLocalFile(path), "x"), QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One byte is left: the longer first export was cut off, not just overwritten at its start.
    QCOMPARE(file.readAll(), QByteArray("x"));
    // Missing folders are not created on the way; the export gives an error text instead.
    QVERIFY(!ScriptFiles::exportScript(QUrl::fromLocalFile(m_dir.filePath("no/such/dir/a.py")), "x").isEmpty());
}

void TestScriptFiles::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "Thru x2" << "Thru x2.py";
    // Slash, backslash, colon and question mark become one underscore each, while the space stays.
    QTest::newRow("slashes and colons") << "a/b\\c: d?" << "a_b_c_ d_.py";
    // All leading dots go, since a name starting with a dot is hidden on Unix.
    QTest::newRow("hidden-file dot") << "..secret" << "secret.py";
    QTest::newRow("empty") << "" << "script.py";
}

void TestScriptFiles::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QCOMPARE(ScriptFiles::fileNameFor(name), fileName);
    QCOMPARE(ScriptFiles::exportTarget(QUrl::fromLocalFile(m_dir.path()), name),
             QUrl::fromLocalFile(m_dir.filePath(fileName)));
    // The reverse of exportTarget(): the folder of an exported file is the one to offer next time.
    QCOMPARE(ScriptFiles::folderOf(QUrl::fromLocalFile(m_dir.filePath(fileName))), QUrl::fromLocalFile(m_dir.path()));
    // No folder chosen yet (or one that is gone): the home folder's tree.
    for (const QUrl& folder : {QUrl(), QUrl::fromLocalFile(m_dir.filePath("gone"))}) {
        const QString suggested = ScriptFiles::exportTarget(folder, name).toLocalFile();
        // Checked loosely, since the suggestion may be in the home folder or any folder below it.
        QVERIFY2(suggested.startsWith(QDir::homePath() + '/') && suggested.endsWith('/' + fileName),
                 qPrintable(suggested));
    }
    QCOMPARE(ScriptFiles::copyName(name), name + " copy");
    // Nothing is created under /tmp by this test; the answer has to come from the name.
    QVERIFY(ScriptFiles::isScriptFile(QUrl::fromLocalFile("/tmp/" + fileName)));
    QVERIFY(!ScriptFiles::isScriptFile(QUrl::fromLocalFile("/tmp/notes.txt")));
}

QTEST_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
