// Fetching a published script list over HTTP from a server the test runs.
#include "scripts/ScriptListModel.h"
#include "support/LibraryFixture.h"
#include "support/LocalHttpServer.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Each test loads a model from m_server, which runs on the same thread, so requests and replies
// move only while a test waits in the event loop. Where a model keeps m_savePath as its library
// file, the absence of that file at the end shows that the download saved nothing.
class TestDownload : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, init() before each test function and each data row, and
    // cleanupTestCase() at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void validDocumentReplacesListInOneReset();
    void failedDownloadKeepsList_data();
    void failedDownloadKeepsList();
    void lastReplyToFinishDecides_data();
    void lastReplyToFinishDecides();

private:
    std::unique_ptr<ScriptListModel> backedModel(const ScriptPairs& scripts);

    QTemporaryDir m_dir;
    QString m_savePath;
    LocalHttpServer m_server;
};

void TestDownload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen());
    LibraryFixture::enterTestMode();
}

void TestDownload::init()
{
    // Set for each test, as Qt Test forgets it when a test function ends. A warning not announced
    // with ignoreMessage() then fails the test.
    QTest::failOnWarning(QRegularExpression(".*"));
    m_savePath = m_dir.filePath("library.json");
    // A file left by an earlier test would look like a stray save.
    QFile::remove(m_savePath);
}

void TestDownload::cleanupTestCase()
{
    LibraryFixture::cleanDataDir();
}

// A model with a library file of its own, so that a stray save would show.
std::unique_ptr<ScriptListModel> TestDownload::backedModel(const ScriptPairs& scripts)
{
    auto model = LibraryFixture::modelWith(scripts, m_savePath);
    // Checks the model's signals and indexes as it changes. The model is its parent, so the tester
    // is deleted with it.
    new QAbstractItemModelTester(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
    return model;
}

void TestDownload::validDocumentReplacesListInOneReset()
{
    const ScriptPairs published{{"Remote one", "print(1)\n"}, {"Remote two", "# two\n"}};
    m_server.setResponse("/download-content/Tessaro/TSRScripts.json",
                         {200, "OK", LibraryFixture::libraryJson(published), false});
    auto model = backedModel(LibraryFixture::named({"local a", "local b", "local c"}));
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy outcome(model.get(), &ScriptListModel::downloadFinished);

    model->loadFromUrl(m_server.url("/download-content/Tessaro/TSRScripts.json"));
    // Still the three local scripts: the reply can't be handled before wait() runs the event loop.
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(reset.wait());

    QCOMPARE(LibraryFixture::contents(*model), published);
    QCOMPARE(reset.count(), 1);
    // With one reset and no row signals, a view goes from the three old rows to the two new ones
    // without a state in between.
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(outcome.count(), 1);
    QCOMPARE(outcome.at(0), (QList<QVariant>{true, QString()}));
    QVERIFY(!QFile::exists(m_savePath));
    model->setScriptFileName(QString());
}

void TestDownload::failedDownloadKeepsList_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Both text columns hold regular expressions: `warnings` lists the messages the download must
    // log, and `reason` is matched against the text sent with downloadFinished.
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not found") << "/missing" << 404 << QByteArray()
                               << QStringList{"^Network error: .*server replied: Not Found$"}
                               << "server replied: Not Found$";
    // The body is a valid, empty list, so a model that ignored the status would replace its
    // scripts and fail here.
    QTest::newRow("server error") << "/broken" << 500 << QByteArray("{\"scripts\": []}")
                                  << QStringList{"^Network error: .*Internal Server Error$"}
                                  << "Internal Server Error$";
    QTest::newRow("empty body") << "/empty" << 200 << QByteArray() << QStringList{}
                                << "^The server sent an empty reply\\.$";
    // Parsing stops at the first character, hence position 1; 5 is the IllegalValue code of
    // QJsonParseError.
    QTest::newRow("not json") << "/html" << 200 << QByteArray("<html>Oops</html>")
                              << QStringList{"^Invalid JSON data received from URL\\.\\n$",
                                             "^illegal value\\n$", "^5 pos 1\\n$"}
                              << "^The reply is not a script list \\(illegal value at byte 1\\)\\.$";
    // The body is 13 bytes long and ends inside the array, so the error position is its full
    // length.
    QTest::newRow("cut short") << "/cut" << 200 << QByteArray("{\"scripts\": [")
                               << QStringList{"^Invalid JSON data received from URL\\.\\n$",
                                              "^unterminated array\\n$", "^3 pos 13\\n$"}
                               << "^The reply is not a script list \\(unterminated array";
    // This parses without an error, hence code 0 at position 0, and is refused because the top
    // level isn't an object.
    QTest::newRow("top-level array") << "/array" << 200 << QByteArray("[1, 2]")
                                     << QStringList{"^Invalid JSON data received from URL\\.\\n$",
                                                    "^no error occurred\\n$", "^0 pos 0\\n$"}
                                     << "^The reply is not a script list";
    // Here "scripts" exists but is an object. No warning is logged, and the reason carries no
    // parser detail.
    QTest::newRow("object without a script array")
        << "/other" << 200 << QByteArray("{\"scripts\": {\"name\": \"x\"}}") << QStringList{}
        << "^The reply is not a script list\\.$";
}

void TestDownload::failedDownloadKeepsList()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, warnings);
    QFETCH(QString, reason);
    const QByteArray statusText = status == 404   ? "Not Found"
                              : status == 500 ? "Internal Server Error"
                                              : "OK";
    // "/missing" is left unregistered, so that row gets the server's own 404.
    if (path != "/missing")
        m_server.setResponse(path, {status, statusText, body, false});
    const ScriptPairs before = LibraryFixture::named({"kept"});
    auto model = backedModel(before);
    auto* network = model->findChild<QNetworkAccessManager*>();
    QVERIFY(network);
    // The test waits for the request itself to finish, as a failed download must cause no reset to
    // wait for.
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy outcome(model.get(), &ScriptListModel::downloadFinished);

    // An announced warning that never comes fails the test as well, so each row's list must be
    // exact.
    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    model->loadFromUrl(m_server.url(path));
    QVERIFY(finished.wait());

    QCOMPARE(reset.count(), 0);
    QCOMPARE(LibraryFixture::contents(*model), before);
    QCOMPARE(outcome.count(), 1);
    QCOMPARE(outcome.at(0).at(0).toBool(), false);
    const QString told = outcome.at(0).at(1).toString();
    QVERIFY2(QRegularExpression(reason).match(told).hasMatch(), qPrintable(told));
    QVERIFY(!QFile::exists(m_savePath));
    model->setScriptFileName(QString());
}

void TestDownload::lastReplyToFinishDecides_data()
{
    QTest::addColumn<bool>("firstIsSlow");
    QTest::newRow("first request finishes last") << true;
    QTest::newRow("second request finishes last") << false;
}

void TestDownload::lastReplyToFinishDecides()
{
    QFETCH(bool, firstIsSlow);
    const ScriptPairs first = LibraryFixture::named({"from first"});
    const ScriptPairs second = LibraryFixture::named({"from second", "also second"});
    // Exactly one response is held, so the order of finishing is fixed and doesn't depend on
    // timing.
    m_server.setResponse("/first", {200, "OK", LibraryFixture::libraryJson(first), firstIsSlow});
    m_server.setResponse("/second", {200, "OK", LibraryFixture::libraryJson(second), !firstIsSlow});
    auto model = backedModel({});
    model->setScriptFileName(QString());
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    // The server and its count are shared by the tests, so only the difference counts.
    const int requestsBefore = m_server.requestCount();

    model->loadFromUrl(m_server.url("/first"));
    model->loadFromUrl(m_server.url("/second"));
    QVERIFY(reset.wait());
    QCOMPARE(LibraryFixture::contents(*model), firstIsSlow ? second : first);

    // The held request may still be on its way when the other reply resets the model. Released too
    // early, it would find nothing to answer, and the request would then be held with no one to
    // release it.
    QTRY_COMPARE(m_server.requestCount(), requestsBefore + 2);
    m_server.release(firstIsSlow ? "/first" : "/second");
    // wait() needs a new signal, so this is the second reset.
    QVERIFY(reset.wait());
    QCOMPARE(reset.count(), 2);
    // The late reply wins even when its request was made first.
    QCOMPARE(LibraryFixture::contents(*model), firstIsSlow ? first : second);
}

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
