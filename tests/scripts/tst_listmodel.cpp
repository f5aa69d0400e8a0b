// The script list: roles, editing operations, their model notifications and
// which of them write the library file.
#include "scripts/ScriptListModel.h"
#include "support/LibraryFixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Qt::UserRole is 256, so the two roles are 257 and 258. rolesAndData() and
// modifySignalsOnlyRealChanges() spell those numbers out, so renumbering the model's roles has to
// be followed here and there.
constexpr int NameRole = Qt::UserRole + 1;
constexpr int TextRole = Qt::UserRole + 2;

} // namespace

// Each test builds its own model, spies on its signals, runs one or a few operations and then
// looks at three things: the contents, the signals and whether the save file exists. Adding and
// removing a script must write the file, while modifying, sorting and clearing must leave the disk
// alone. QtTest calls init() and cleanup() around every data row, so no file or model outlives its
// row.
class TestScriptListModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rolesAndData();
    void outOfRangeIndexesChangeNothing_data();
    void outOfRangeIndexesChangeNothing();
    void findScriptByNameIsExactAndFirst_data();
    void findScriptByNameIsExactAndFirst();
    void modifySignalsOnlyRealChanges();
    void sortScripts_data();
    void sortScripts();
    void addScriptAppendsAndSaves();
    void addScriptWithoutFileWritesNothing();
    void removeScriptRemovesRowAndSaves();
    void clearResetsWithoutSaving();
    void setDataRefusesEveryRole();
    void scriptFileNameSignalsOnlyChanges();

private:
    std::unique_ptr<ScriptListModel> attachedModel(const ScriptPairs& scripts);

    QTemporaryDir* m_dir = nullptr;
    // Only a path: init() does not create the file. A file found here after an operation was
    // therefore written by the model during that row.
    QString m_savePath;
};

void TestScriptListModel::initTestCase()
{
    LibraryFixture::enterTestMode();
}

void TestScriptListModel::init()
{
    // The pattern matches any text, so every warning printed during a test fails it. QtTest
    // forgets such patterns when a test function ends, which is why this is set here and not once
    // in initTestCase().
    QTest::failOnWarning(QRegularExpression(".*"));
    // A new folder for each row: a library saved by an earlier row would make the checks that no
    // file exists fail.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_savePath = m_dir->filePath("library.json");
}

void TestScriptListModel::cleanup()
{
    // Destroying the QTemporaryDir also removes the folder and whatever the model saved in it.
    delete m_dir;
    m_dir = nullptr;
    LibraryFixture::cleanDataDir();
}

void TestScriptListModel::cleanupTestCase()
{
    LibraryFixture::cleanDataDir();
}

// A model holding scripts, saving to m_savePath, checked by Qt's model tester.
std::unique_ptr<ScriptListModel> TestScriptListModel::attachedModel(const ScriptPairs& scripts)
{
    auto model = LibraryFixture::modelWith(scripts, m_savePath);
    // The tester is a child of the model, so it is deleted with it and nobody has to keep the
    // pointer. It listens to the model's signals, and in QtTest mode a broken model rule, such as
    // a row count that does not fit the announced rows, fails the running test.
    new QAbstractItemModelTester(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
    return model;
}

void TestScriptListModel::rolesAndData()
{
    auto model = attachedModel({{"One", "print(1)"}, {"Two", "print(2)"}});

    const QHash<int, QByteArray> expectedRoles{{257, "scriptName"}, {258, "scriptText"}};
    // The comparison is of the whole hash, so Qt's default role names, such as "display", must not
    // be in it.
    QCOMPARE(model->roleNames(), expectedRoles);
    QCOMPARE(model->rowCount(), 2);

    const QModelIndex second = model->index(1);
    QCOMPARE(model->data(second, NameRole), QVariant(QString("Two")));
    QCOMPARE(model->data(second, TextRole), QVariant(QString("print(2)")));
    // A role the model does not serve gives an invalid QVariant, not an empty string. Qt::UserRole
    // + 3 is 259, the first number past TextRole.
    QVERIFY(!model->data(second, Qt::DisplayRole).isValid());
    QVERIFY(!model->data(second, Qt::UserRole + 3).isValid());
    QVERIFY(!model->data(QModelIndex(), NameRole).isValid());
    QVERIFY(model->flags(second).testFlag(Qt::ItemIsEditable));
    QVERIFY(model->flags(second).testFlag(Qt::ItemIsSelectable));
}

void TestScriptListModel::outOfRangeIndexesChangeNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("minus one") << -1;
    // The test's list has five scripts in rows 0 to 4, so 5 is the first index past the end.
    // Change this number together with that list.
    QTest::newRow("count") << 5;
    QTest::newRow("far beyond") << 1000;
}

void TestScriptListModel::outOfRangeIndexesChangeNothing()
{
    QFETCH(int, index);
    const ScriptPairs scripts = LibraryFixture::named({"a", "b", "c", "d", "e"});
    auto model = attachedModel(scripts);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // Reading a bad index gives an empty string, which a script with an empty name gives as well.
    // A caller can't tell the two apart by the result alone.
    QCOMPARE(model->scriptNameAt(index), QString());
    QCOMPARE(model->scriptTextAt(index), QString());
    model->modifyScriptName(index, "renamed");
    model->modifyScriptText(index, "edited");
    // For a row that exists this call saves the list. For a bad index it must return before that,
    // which the missing file shows at the end.
    model->removeScript(index);

    QCOMPARE(changed.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(LibraryFixture::contents(*model), scripts);
    QVERIFY(!QFile::exists(m_savePath));
}

// The rows searched are "Thru" 0, "Flasher" 1, "Thru" 2 and "" 3. An empty name is looked up like
// any other and found at 3; -1 is kept for names that are not there.
void TestScriptListModel::findScriptByNameIsExactAndFirst_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << "Flasher" << 1;
    QTest::newRow("other case") << "flasher" << -1;
    QTest::newRow("duplicate gives lowest") << "Thru" << 0;
    QTest::newRow("empty name") << "" << 3;
    QTest::newRow("missing") << "Nope" << -1;
}

void TestScriptListModel::findScriptByNameIsExactAndFirst()
{
    QFETCH(QString, wanted);
    QFETCH(int, expected);
    auto model = attachedModel(LibraryFixture::named({"Thru", "Flasher", "Thru", ""}));
    QCOMPARE(model->findScriptByName(wanted), expected);
}

void TestScriptListModel::modifySignalsOnlyRealChanges()
{
    auto model = attachedModel({{"a", "x"}, {"b", "y"}, {"c", "z"}});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    // Writing the value a row already has must stay silent.
    model->modifyScriptName(1, "b");
    model->modifyScriptText(1, "y");
    QCOMPARE(changed.count(), 0);

    model->modifyScriptName(1, "B");
    QCOMPARE(changed.count(), 1);
    // Arguments 0 and 1 of dataChanged are the first and last index of the changed range, here the
    // same single row. Argument 2 lists the roles, and only the edited one may be in it.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model->index(1));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model->index(1));
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{257});

    model->modifyScriptText(2, "zz");
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), model->index(2));
    QCOMPARE(changed.at(1).at(2).value<QList<int>>(), QList<int>{258});

    const ScriptPairs expected{{"a", "x"}, {"B", "y"}, {"c", "zz"}};
    QCOMPARE(LibraryFixture::contents(*model), expected);
    // Both modify calls change the list in memory only, so an edit reaches the disk with a later
    // save.
    QVERIFY(!QFile::exists(m_savePath));
}

void TestScriptListModel::sortScripts_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("empty") << QStringList{} << QStringList{};
    QTest::newRow("single") << QStringList{"only"} << QStringList{"only"};
    QTest::newRow("case ignored") << QStringList{"Thru x2", "flasher", "Expression x1"}
                                  << QStringList{"Expression x1", "flasher", "Thru x2"};
    // Names that compare equal keep their order, also when others move past them.
    QTest::newRow("equal names keep order")
        << QStringList{"beta", "BETA", "alpha"} << QStringList{"alpha", "beta", "BETA"};
    // Three groups are mixed here. "X", "x", "x" from rows 0, 2 and 5 stay in that order, as do
    // "b" and "B" from rows 1 and 6. "X " has a trailing space, so it is a different, longer name
    // and comes after them. A sort that is not stable could swap names within a group.
    QTest::newRow("equal names spread out")
        << QStringList{"X", "b", "x", "a", "X ", "x", "B"}
        << QStringList{"a", "b", "B", "X", "x", "x", "X "};
    QTest::newRow("equal names kept") << QStringList{"b", "B", "c"} << QStringList{"b", "B", "c"};
    QTest::newRow("empty name first") << QStringList{"z", "", "a"} << QStringList{"", "a", "z"};
}

void TestScriptListModel::sortScripts()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    auto model = attachedModel(LibraryFixture::named(before));
    QSignalSpy aboutToReset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

    model->sortScripts();

    // Exactly one reset for each sort, also for an empty list or one already in order. Views then
    // have to drop the row numbers they hold.
    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    // Texts travel with their names.
    QCOMPARE(LibraryFixture::contents(*model), LibraryFixture::named(after));
    QVERIFY(!QFile::exists(m_savePath));
}

void TestScriptListModel::addScriptAppendsAndSaves()
{
    auto model = attachedModel(LibraryFixture::named({"a", "b"}));
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

    model->addScript("NEW SCRIPT", "from tessaro import *\n\n");

    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. Two scripts were there in
    // rows 0 and 1, so the new one is row 2 in both.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    QCOMPARE(model->scriptNameAt(2), QString("NEW SCRIPT"));

    // The file must hold the whole list as it now stands, byte for byte, not just the script that
    // was added.
    QCOMPARE(LibraryFixture::readFile(m_savePath),
             LibraryFixture::libraryJson(LibraryFixture::contents(*model)));
}

void TestScriptListModel::addScriptWithoutFileWritesNothing()
{
    auto model = attachedModel(LibraryFixture::named({"a"}));
    // An empty file name turns saving off. Adding and removing are the two operations that would
    // otherwise write, so both are tried.
    model->setScriptFileName(QString());

    model->addScript("b", "text");
    model->removeScript(0);

    QCOMPARE(LibraryFixture::names(*model), QStringList{"b"});
    QVERIFY(!QFile::exists(m_savePath));
    // Without a file name the model must not fall back to the fixture's library path either.
    QVERIFY(!QFile::exists(LibraryFixture::libraryPath()));
}

void TestScriptListModel::removeScriptRemovesRowAndSaves()
{
    auto model = attachedModel(LibraryFixture::named({"a", "b", "c"}));
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    model->removeScript(1);

    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(LibraryFixture::names(*model), (QStringList{"a", "c"}));
    // The save has to come after the row is gone: a file written earlier would still hold "b".
    QCOMPARE(LibraryFixture::readFile(m_savePath),
             LibraryFixture::libraryJson(LibraryFixture::named({"a", "c"})));
}

void TestScriptListModel::clearResetsWithoutSaving()
{
    auto model = attachedModel(LibraryFixture::named({"a", "b"}));
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

    model->clear();

    QCOMPARE(reset.count(), 1);
    QCOMPARE(model->rowCount(), 0);
    // Clearing leaves the disk alone, so it can't replace a stored library with an empty one.
    QVERIFY(!QFile::exists(m_savePath));
}

// Edits go through modifyScriptName() and modifyScriptText(). The generic setData() returns false
// for a valid index as well, even with the model's own two roles, and emits nothing.
void TestScriptListModel::setDataRefusesEveryRole()
{
    auto model = attachedModel({{"a", "x"}});
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), NameRole, TextRole})
        QVERIFY(!model->setData(model->index(0), QString("changed"), role));
    QVERIFY(!model->setData(QModelIndex(), QString("changed"), NameRole));

    QCOMPARE(changed.count(), 0);
    QCOMPARE(LibraryFixture::contents(*model), (ScriptPairs{{"a", "x"}}));
}

void TestScriptListModel::scriptFileNameSignalsOnlyChanges()
{
    auto model = attachedModel(LibraryFixture::named({"a"}));
    QSignalSpy spy(model.get(), &ScriptListModel::scriptFileNameChanged);
    const QString other = m_dir->filePath("other.json");

    // attachedModel() has already given the model this path, so setting it again is no change and
    // must not signal.
    model->setScriptFileName(m_savePath);
    QCOMPARE(spy.count(), 0);

    model->setScriptFileName(other);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), other);
    // Read by name through the meta-object, the way QML reaches it.
    QCOMPARE(model->property("scriptFileName").toString(), other);
    // Changing the path neither loads nor saves.
    QVERIFY(!QFile::exists(other));
    QCOMPARE(LibraryFixture::names(*model), QStringList{"a"});
}

QTEST_GUILESS_MAIN(TestScriptListModel)
#include "tst_listmodel.moc"
