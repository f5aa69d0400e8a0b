// The device list: scan, selection rules, rows and the remembered unit, against
// simulated units through the device link and the virtual bus.
#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// The reference that stands for no unit: product and SysEx ID both 0xFF, as 255 * 256 + 255 =
// 65535.
constexpr int NONE = 0xFFFF;

// Packs a unit into one number, product in the high byte and SysEx ID in the low one: ref(0x1A, 5)
// is 26 * 256 + 5 = 6661.
int ref(int productID, int sysexID)
{
    return productID * 256 + sysexID;
}

// Stores the reference a new model will find. A negative value removes the key instead of storing
// it, which gives the state of a first start.
void remember(int deviceRef)
{
    QSettings settings;
    if (deviceRef < 0)
        settings.remove(ConnectedDeviceListModel::LAST_PRODUCT_SETTING);
    else
        settings.setValue(ConnectedDeviceListModel::LAST_PRODUCT_SETTING, deviceRef);
    settings.sync();
}

// A missing key reads as -1, the same value that makes remember() remove it, so a test can compare
// the two directly.
int remembered()
{
    return QSettings().value(ConnectedDeviceListModel::LAST_PRODUCT_SETTING, -1).toInt();
}

// A link and a device list on simulated units; the model is made on demand so
// that a test can store the remembered unit first.
struct Rig {
    // First member, so it is destroyed last and the virtual bus outlives the link and the model.
    SimulatedSetup setup;
    std::unique_ptr<QtRtMIDI> link = std::make_unique<QtRtMIDI>();
    std::unique_ptr<ConnectedDeviceListModel> model;
    // Signals of the model in the order they were emitted, as "connected <record index>" and
    // "reset".
    QStringList events;

    // Left to the reverse member order, events would be destroyed before the model whose lambdas
    // append to it. The explicit order also removes the model before the link, which it was given
    // as a raw pointer.
    ~Rig()
    {
        model.reset();
        link.reset();
    }
    // The first call creates the model, so anything it should find in the settings has to be
    // stored before that. Later calls return the same object, with its records and connection.
    ConnectedDeviceListModel& list()
    {
        if (!model) {
            model = std::make_unique<ConnectedDeviceListModel>();
            model->setMidiObj(link.get());
            QObject::connect(model.get(), &ConnectedDeviceListModel::deviceIsConnected,
                             [this](int i) { events << QString("connected %1").arg(i); });
            QObject::connect(model.get(), &QAbstractItemModel::modelReset,
                             [this] { events << "reset"; });
        }
        return *model;
    }
    // Row 0 is the scan entry, so the record with index n is shown in row n + 1.
    QString row(int r) { return list().data(list().index(r), Qt::DisplayRole).toString(); }
    // Name of the pair the link has open, seen from what it sends.
    std::string openPair()
    {
        // Old messages are dropped so that the first one found afterwards is the request sent
        // here. The result is empty when the link cannot send or nothing reached the bus.
        setup.bus().clearSentMessages();
        if (!link->sendIDReq())
            return {};
        const auto sent = setup.bus().sentMessages();
        return sent.empty() ? std::string() : sent.front().port;
    }
};

// Answers the ID request with a fixed response, whatever it holds.
struct RawResponder : VirtualMidiBus::Device {
    RawResponder(VirtualMidiBus& bus, unsigned int input, std::vector<uint8_t> response)
        : bus(bus), input(input), response(std::move(response))
    {
    }
    void receive(const std::vector<uint8_t>& message) override
    {
        // Only this exact ID request gets an answer; a name request to this device stays
        // unanswered.
        if (message == std::vector<uint8_t>{0xF0, 0x00, 0x01, 0x5B, 0x03, 0xF7})
            bus.sendToEditor(input, response);
    }
    VirtualMidiBus& bus;
    unsigned int input;
    std::vector<uint8_t> response;
};

// Hands out indexes the model's own index() would refuse.
struct OpenModel : ConnectedDeviceListModel {
    // createIndex() is protected and does no range check, so a derived class can build row -1 or a
    // row past the end.
    QModelIndex at(int row) const { return createIndex(row, 0); }
};

} // namespace

class TestDeviceList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstScanChoosesTheRememberedOrOnlyUnit_data();
    void firstScanChoosesTheRememberedOrOnlyUnit();
    void rescanFindsAUnitUnderItsNewSysexId_data();
    void rescanFindsAUnitUnderItsNewSysexId();
    void rescanAfterUnplug_data();
    void rescanAfterUnplug();
    void namedPairingProbesOnlyThatPair_data();
    void namedPairingProbesOnlyThatPair();
    void productFilter();
    void rejectedProductEndsThePairsPolling();
    void lateAnswerInsideTheWindowIsFound();
    void sameSysexIdOnTwoPairsSharesTheName();
    void answersComeInPairOrder_data();
    void answersComeInPairOrder();
    void nameResponses_data();
    void nameResponses();
    void idResponseWithoutAValidSysexIdIsIgnored_data();
    void idResponseWithoutAValidSysexIdIsIgnored();
    void pairThatCannotBeOpenedIsSkipped();
    void rowsAndRoles();
    void connectToDeviceStoresTheOutcome();
    void connectForFirmwareUpdateKeepsTheProduct();
    void connectForFirmwareUpdateChangesLittle();
    void connectFailsWhenThePairWillNotOpen_data();
    void connectFailsWhenThePairWillNotOpen();
    void startupDevice();
    void deviceConnectedProperty();
    void callsWithoutALink();
    void linkIsInCallbackModeAfterAScan();

private:
    QTemporaryDir m_settingsDir;
};

void TestDeviceList::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    // Organization and application name have to be set before the first default-constructed
    // QSettings, which derives its file from them.
    QCoreApplication::setOrganizationName(QStringLiteral("ZekanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_devicelist"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // Stops the run before a test writes anything if the settings would land outside the temporary
    // directory. A failure in initTestCase() keeps all test functions from running.
    QVERIFY(QSettings().fileName().startsWith(m_settingsDir.path()));
}

// Runs before every data row too, so a unit remembered by one case cannot steer the choice in the
// next.
void TestDeviceList::init()
{
    remember(-1);
}

// units: SysEx IDs in the order they answer; pairs: one pair each, or all on one.
void TestDeviceList::firstScanChoosesTheRememberedOrOnlyUnit_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("units");
    QTest::addColumn<bool>("sharedPair");
    // Index into units of the one that should be connected, or -1 when the scan should leave the
    // choice open.
    QTest::addColumn<int>("position");

    QTest::newRow("nothing stored, one unit") << -1 << QList<int>{5} << false << 0;
    QTest::newRow("nothing stored, two units") << -1 << QList<int>{3, 5} << false << -1;
    QTest::newRow("remembered among two") << ref(0x1A, 5) << QList<int>{3, 5} << false << 1;
    QTest::newRow("remembered among two on one pair")
        << ref(0x1A, 5) << QList<int>{3, 5} << true << 1;
    // A single unit is taken even though a different one is remembered; with two others, in the
    // next row, none is.
    QTest::newRow("remembered gone, one other") << ref(0x1A, 5) << QList<int>{3} << false << 0;
    QTest::newRow("remembered gone, two others") << ref(0x1A, 5) << QList<int>{3, 4} << false << -1;
    // The SysEx ID 5 is present, but under product 0x1A rather than 0x1B. Both halves of the
    // reference have to match, and with two units there is no sole one to fall back on.
    QTest::newRow("remembered of another product")
        << ref(0x1B, 5) << QList<int>{3, 5} << false << -1;
}

void TestDeviceList::firstScanChoosesTheRememberedOrOnlyUnit()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, units);
    QFETCH(bool, sharedPair);
    QFETCH(int, position);
    remember(stored);
    Rig rig;
    // Added in every row. Where the units have pairs of their own, this one stays empty and comes
    // first, so the scan also has to get past a pair on which nobody answers.
    const auto shared = rig.setup.addPair("Shared");
    for (int id : units)
        rig.setup.addUnit(sharedPair ? shared : rig.setup.addPair("Unit " + std::to_string(id)),
                          uint8_t(id), "Unit" + std::to_string(id));

    auto& list = rig.list();
    const int expectedRef = position < 0 ? NONE : ref(0x1A, units[position]);
    QCOMPARE(list.scanForDevice(), expectedRef);
    QCOMPARE(list.rowCount(), int(units.size()) + 1);
    // Exactly one signal of each kind, the connection before the reset. The number is the record
    // index, not the row: the second of two units gives 1 and is shown in row 2.
    QCOMPARE(rig.events, QStringList({QString("connected %1").arg(position), "reset"}));
    QCOMPARE(list.deviceConnected(), position >= 0);
    QCOMPARE(list.connectedSysexID(), position < 0 ? 0xFF : units[position]);
    QCOMPARE(list.connectedProductID(), position < 0 ? 0xFF : 0x1A);
    if (position < 0) {
        QVERIFY(list.currentDevice() == nullptr);
        // With no unit chosen, the scan leaves none of the probed pairs open.
        QVERIFY(!rig.link->portsReady());
    } else {
        QVERIFY(list.currentDevice() != nullptr);
        QCOMPARE(int(list.currentDevice()->sysexID()), units[position]);
        QCOMPARE(int(rig.link->sysexID()), units[position]);
        QVERIFY(rig.link->portsReady());
    }
    // The scan never writes the stored setting.
    QCOMPARE(remembered(), stored);
}

void TestDeviceList::rescanFindsAUnitUnderItsNewSysexId_data()
{
    QTest::addColumn<bool>("secondUnit");
    QTest::newRow("alone") << false;
    QTest::newRow("with an unrelated unit") << true;
}

void TestDeviceList::rescanFindsAUnitUnderItsNewSysexId()
{
    QFETCH(bool, secondUnit);
    remember(ref(0x1A, 5));
    Rig rig;
    auto unit = rig.setup.addUnitOnOwnPair("Tessaro", 5, "Mine");
    if (secondUnit)
        rig.setup.addUnitOnOwnPair("Other", 3, "Other");
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 5));

    // Give the connected unit SysEx ID 9 through its globals, as the editor does.
    std::vector<uint8_t> record = unit->record();
    // Byte 17 of the settings record holds the SysEx ID, as the unit's own ID shows after the
    // block has been sent.
    record[17] = 9;
    QVERIFY(rig.link->sendSettingsBlock(0, record.data(), 256, false));
    // Delivery on the bus is asynchronous; the unit must have taken the record before its ID is
    // read and the list scans again.
    rig.setup.bus().waitIdle();
    QCOMPARE(unit->sysexID(), uint8_t(9));

    QSignalSpy sysexChanged(&list, &ConnectedDeviceListModel::connectedSysexIDChanged);
    // Tells the next scan which ID the connected unit now has. With the unrelated unit present,
    // the scan finds IDs 9 and 3 but no 5, and two units without a match would give NONE. Alone,
    // the unit would be chosen anyway, so the row with two units is the one that proves the match.
    list.setNewSysexID(9);
    QCOMPARE(list.scanForDevice(), ref(0x1A, 9));
    QCOMPARE(list.connectedSysexID(), 9);
    // The announced ID is used up by the scan and returns to 0xFF, the value for none.
    QCOMPARE(list.newSysexID(), 0xFF);
    QCOMPARE(sysexChanged.count(), 1);
    QCOMPARE(int(rig.link->sysexID()), 9);
    QCOMPARE(int(list.currentDevice()->sysexID()), 9);
    QCOMPARE(rig.openPair(), std::string("Tessaro"));
    // The next start looks for the unit under its new ID.
    QCOMPARE(remembered(), ref(0x1A, 9));
}

void TestDeviceList::rescanAfterUnplug_data()
{
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("expected");
    QTest::newRow("one other left") << 1 << ref(0x1A, 3);
    QTest::newRow("two others left") << 2 << NONE;
}

void TestDeviceList::rescanAfterUnplug()
{
    QFETCH(int, others);
    QFETCH(int, expected);
    remember(ref(0x1A, 5));
    Rig rig;
    auto mine = rig.setup.addUnitOnOwnPair("Mine", 5, "Mine");
    rig.setup.addUnitOnOwnPair("Other 3", 3, "Three");
    if (others == 2)
        rig.setup.addUnitOnOwnPair("Other 4", 4, "Four");
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 5));
    // Taken before the rescan on purpose: the pointer is read again at the end, when the unit is
    // no longer listed.
    MidiDevice* before = list.currentDevice();

    rig.setup.unplug(mine->portPair());
    // The connected unit is gone, so the rule of the first scan applies again: one remaining unit
    // is taken, two leave the list unconnected.
    QCOMPARE(list.scanForDevice(), expected);
    QCOMPARE(list.rowCount(), others + 1);
    QCOMPARE(list.deviceConnected(), expected != NONE);
    QCOMPARE(rig.link->portsReady(), expected != NONE);
    // Records handed out earlier stay valid across rescans.
    QCOMPARE(int(before->sysexID()), 5);
}

void TestDeviceList::namedPairingProbesOnlyThatPair_data()
{
    QTest::addColumn<QString>("inName");
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("both named") << "Tessaro TSR Internal"
                                << "Tessaro TSR Internal" << QStringList({"Named:2"});
    // The input name alone does not restrict the scan: without an output name every pair is probed
    // and both units are listed.
    QTest::newRow("output name empty") << "Tessaro TSR Internal"
                                       << "" << QStringList({"Before:1", "Named:2"});
    // "Tessaro" is only the beginning of an existing port name. No row is expected, so a partial
    // match does not count.
    QTest::newRow("name nobody has") << "Tessaro"
                                     << "Tessaro" << QStringList();
}

void TestDeviceList::namedPairingProbesOnlyThatPair()
{
    QFETCH(QString, inName);
    QFETCH(QString, outName);
    QFETCH(QStringList, rows);
    Rig rig;
    rig.setup.addUnitOnOwnPair("Some Synth", 1, "Before");
    rig.setup.addUnitOnOwnPair("Tessaro TSR Internal", 2, "Named");
    auto& list = rig.list();
    list.setInputPortName(inName);
    list.setOutputPortName(outName);
    list.scanForDevice();
    QStringList got;
    for (int r = 1; r < list.rowCount(); ++r)
        got << rig.row(r);
    QCOMPARE(got, rows);
}

void TestDeviceList::productFilter()
{
    Rig rig;
    // The last argument is the product number. Units added without it report 26, which is 0x1A.
    rig.setup.addUnit(rig.setup.addPair("A"), 1, "Other", {1, 0, 0}, 27);
    rig.setup.addUnitOnOwnPair("B", 2, "Tessaro");
    auto& list = rig.list();
    // Neither 200 nor -1 may enter the filter. If one did, the filter would be active and refuse
    // products 26 and 27 alike, yet the scan still lists both units: 3 rows with the scan entry.
    list.addProductIDToList(200);
    list.addProductIDToList(-1);
    list.scanForDevice();
    QCOMPARE(list.rowCount(), 3);

    list.addProductIDToList(26);
    QVERIFY(list.isAcceptableProductID(26));
    QVERIFY(!list.isAcceptableProductID(27));
    // With product 27 refused, one unit is left and is connected as the sole one, although nothing
    // is remembered.
    QCOMPARE(list.scanForDevice(), ref(0x1A, 2));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(rig.row(1), QString("Tessaro:2"));

    // An empty filter accepts every product again, so the count returns to 3.
    list.clearProductIDList();
    list.scanForDevice();
    QCOMPARE(list.rowCount(), 3);
}

// An ID response the product filter refuses ends that pair's polling at once:
// a unit of ours answering later on the same pair is not taken.
void TestDeviceList::rejectedProductEndsThePairsPolling()
{
    Rig rig;
    const auto pair = rig.setup.addPair("Shared");
    rig.setup.addUnit(pair, 1, "Other", {1, 0, 0}, 27);
    auto late = rig.setup.addUnit(pair, 2, "Tessaro");
    SimulatedUnit::Faults f;
    // 60 ms lies well inside the polling window, so the unit is missed because of the refused
    // answer before it and not because it was too slow.
    f.replyDelay = std::chrono::milliseconds(60);
    late->setFaults(f);
    // Shows that only the shared pair is given up; a unit on another pair is still found.
    rig.setup.addUnitOnOwnPair("Own", 3, "Own");
    auto& list = rig.list();
    list.addProductIDToList(26);
    QCOMPARE(list.scanForDevice(), ref(0x1A, 3));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(rig.row(1), QString("Own:3"));
}

// A unit may answer late inside the ~200 ms window (20 polls, 10 ms apart).
void TestDeviceList::lateAnswerInsideTheWindowIsFound()
{
    Rig rig;
    auto unit = rig.setup.addUnitOnOwnPair("Slow", 4, "Slow");
    SimulatedUnit::Faults f;
    // 120 ms is about the twelfth of the 20 polls: late enough to need repeated polling, with room
    // before the window ends.
    f.replyDelay = std::chrono::milliseconds(120);
    unit->setFaults(f);
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 4));
    QCOMPARE(list.rowCount(), 2);
}

void TestDeviceList::sameSysexIdOnTwoPairsSharesTheName()
{
    Rig rig;
    rig.setup.addUnitOnOwnPair("Left", 5, "Left");
    rig.setup.addUnitOnOwnPair("Right", 5, "Right");
    auto& list = rig.list();
    // Two records with the same reference still count as two units, so the scan chooses neither.
    QCOMPARE(list.scanForDevice(), NONE);
    QCOMPARE(list.rowCount(), 3);
    // The second unit's name response names every record with its ID.
    QCOMPARE(rig.row(1), QString("Right:5"));
    QCOMPARE(rig.row(2), QString("Right:5"));

    // Connecting by reference picks the first of them, on its own pair.
    QVERIFY(list.connectToDevice(ref(0x1A, 5)));
    QCOMPARE(rig.openPair(), std::string("Left"));
}

// All pairs are asked at once, so answers arrive in any order across pairs;
// the list still reads pair by pair, each pair's units in the order they
// answered, and a name names the records of its own and earlier pairs only.
void TestDeviceList::answersComeInPairOrder_data()
{
    // Per unit: pair, SysEx ID, name, reply delay in ms, whether it answers
    // the name request. Four pairs, P0 to P3.
    QTest::addColumn<QStringList>("units");
    // Expected display texts from row 1 on; the pairs column gives the port pair behind each of
    // them.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<unsigned int>>("pairs");
    // Late takes 40 ms but is on pair 0, so it leads. On pair 3, ThirdB answers at once and ThirdA
    // after 30 ms, which puts ThirdB first although it was added second.
    QTest::newRow("later pairs answer first")
        << QStringList{"0 1 Late 40 y", "2 2 Quick 0 y", "3 3 ThirdA 30 y", "3 4 ThirdB 0 y"}
        << QStringList{"Late:1", "Quick:2", "ThirdB:4", "ThirdA:3"}
        << QList<unsigned int>{0, 2, 3, 3};
    // Both units have ID 5. The name from pair 2 also applies to the record of pair 0, so Later
    // replaces Early even though Early's unit is the slower one.
    QTest::newRow("shared ID named by the later pair")
        << QStringList{"0 5 Early 40 y", "2 5 Later 0 y"} << QStringList{"Later:5", "Later:5"}
        << QList<unsigned int>{0, 2};
    // Slow answers the ID request after 120 ms and never the name request. It keeps its place in
    // the list with an empty text.
    QTest::newRow("late answer inside the window")
        << QStringList{"1 7 Slow 120 n", "3 8 Fast 0 y"} << QStringList{"", "Fast:8"}
        << QList<unsigned int>{1, 3};
}

void TestDeviceList::answersComeInPairOrder()
{
    QFETCH(QStringList, units);
    QFETCH(QStringList, rows);
    QFETCH(QList<unsigned int>, pairs);
    Rig rig;
    std::vector<VirtualMidiBus::PortPair> ports;
    // All four pairs exist before any unit is added, so the position in ports is also the pair
    // number the list reports.
    for (int p = 0; p < 4; ++p)
        ports.push_back(rig.setup.addPair("P" + std::to_string(p)));
    for (const QString& unitLine : units) {
        const QStringList f = unitLine.split(' ');
        auto unit = rig.setup.addUnit(ports[f[0].toInt()], uint8_t(f[1].toInt()),
                                      f[2].toStdString());
        SimulatedUnit::Faults faults;
        faults.replyDelay = std::chrono::milliseconds(f[3].toInt());
        faults.noNameAnswer = f[4] == "n";
        unit->setFaults(faults);
    }
    auto& list = rig.list();
    list.scanForDevice();
    QCOMPARE(list.rowCount(), int(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        QCOMPARE(rig.row(r + 1), rows[r]);
        const int deviceRef = list.data(list.index(r + 1), ConnectedDeviceListModel::VALUE_ROLE).toInt();
        // Connecting is what makes currentDevice() point at this record. The firmware variant is
        // used because it leaves the remembered unit alone.
        QVERIFY(list.connectToDeviceForFirmwareUpdate(deviceRef));
        // Two records with one reference cannot be told apart when connecting: the first is picked
        // each time. The pair is therefore compared only where the row text is unique.
        if (rows.count(rows[r]) == 1)
            QCOMPARE(list.currentDevice()->deviceIndex(), pairs[r]);
    }
}

void TestDeviceList::nameResponses_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("row");
    using Form = SimulatedUnit::Faults::NameForm;
    QTest::newRow("normal") << int(Form::Normal) << true << "Studio:4";
    // The last character must survive when the closing F7 is missing: the name is still Studio,
    // not Studi.
    QTest::newRow("without F7") << int(Form::Unterminated) << true << "Studio:4";
    // An answer too short for a name still counts as one, so the row shows an empty name with the
    // ID. Without any answer, in the next row, the whole text stays empty.
    QTest::newRow("too short for a name") << int(Form::Short) << true << ":4";
    QTest::newRow("never answered") << int(Form::Normal) << false << "";
}

void TestDeviceList::nameResponses()
{
    QFETCH(int, form);
    QFETCH(bool, answers);
    QFETCH(QString, row);
    Rig rig;
    auto unit = rig.setup.addUnitOnOwnPair("P", 4, "Studio");
    SimulatedUnit::Faults faults;
    faults.nameForm = SimulatedUnit::Faults::NameForm(form);
    faults.noNameAnswer = !answers;
    unit->setFaults(faults);
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 4));
    QCOMPARE(rig.row(1), row);
    // A missing or damaged name does not keep a unit from being chosen or connected.
    QVERIFY(list.deviceConnected());
    QVERIFY(list.connectToDevice(ref(0x1A, 4)));
}

void TestDeviceList::idResponseWithoutAValidSysexIdIsIgnored_data()
{
    QTest::addColumn<int>("idByte");
    QTest::addColumn<bool>("goodUnit");
    // 0x80 is the first value that does not fit into a MIDI data byte, which ends at 0x7F. 0xFF is
    // also the value the list uses for no unit, so taking it as an ID would mix up the two.
    QTest::newRow("0x80, alone") << 0x80 << false;
    QTest::newRow("0xFF, alone") << 0xFF << false;
    QTest::newRow("0xFF, beside a good unit") << 0xFF << true;
}

void TestDeviceList::idResponseWithoutAValidSysexIdIsIgnored()
{
    QFETCH(int, idByte);
    QFETCH(bool, goodUnit);
    Rig rig;
    const auto pair = rig.setup.addPair("Bad");
    // A well-formed ID response for product 0x1A except for the byte before F7, the SysEx ID,
    // which comes from the data row.
    rig.setup.bus().attach(
        pair.output, std::make_shared<RawResponder>(
                         rig.setup.bus(), pair.input,
                         std::vector<uint8_t>{0xF0, 0x00, 0x01, 0x5B, 0x04, 0x1A, 0x11, 0x01,
                                              uint8_t(idByte), 0xF7}));
    if (goodUnit)
        rig.setup.addUnitOnOwnPair("Good", 4, "Good");
    auto& list = rig.list();

    // The bad answer must not count as a unit: the good one beside it is still the only one and is
    // connected.
    QCOMPARE(list.scanForDevice(), goodUnit ? ref(0x1A, 4) : NONE);
    QCOMPARE(list.rowCount(), goodUnit ? 2 : 1);
    if (goodUnit)
        QCOMPARE(rig.row(1), QString("Good:4"));
    // Nothing the editor sent carries a byte with its top bit set inside the frame.
    for (const auto& sent : rig.setup.bus().sentMessages()) {
        // The first and last byte are left out because F0 and F7 have the top bit set themselves.
        // A request addressed to the bad ID would show up here.
        const auto& bytes = sent.bytes;
        QVERIFY(std::none_of(bytes.begin() + 1, bytes.end() - 1,
                             [](uint8_t b) { return b >= 0x80; }));
    }
}

void TestDeviceList::pairThatCannotBeOpenedIsSkipped()
{
    Rig rig;
    rig.setup.addUnitOnOwnPair("First", 1, "First");
    rig.setup.addUnitOnOwnPair("Second", 2, "Second");
    // Armed for a single open, so the scan loses the first pair and goes on to the second.
    rig.setup.bus().failNextInputOpen("port busy");
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 2));
    // The index is that of the port pair, 1, although the unit is the first and only record in the
    // list.
    QCOMPARE(list.currentDevice()->deviceIndex(), 1u);
}

void TestDeviceList::rowsAndRoles()
{
    Rig rig;
    // Made directly instead of through rig.list(), since the test needs at(). Being declared after
    // rig, it is destroyed before the link it was given.
    OpenModel list;
    list.setMidiObj(rig.link.get());
    QCOMPARE(list.rowCount(), 1);
    // The list is flat: a row used as parent has no rows below it.
    QCOMPARE(list.rowCount(list.index(0)), 0);
    QCOMPARE(list.data(list.index(0), Qt::DisplayRole), QVariant("- Scan for Devices -"));
    // The scan entry carries -1 as its value, which connectToDevice() refuses like any unknown
    // reference.
    QCOMPARE(list.data(list.index(0), Qt::UserRole), QVariant(-1));
    QCOMPARE(list.roleNames(),
             (QHash<int, QByteArray>{
                 {Qt::DisplayRole, "display"}, {Qt::UserRole, "value"}, {Qt::UserRole + 1, "valid"}}));

    rig.setup.addUnitOnOwnPair("P", 6, "Box");
    list.scanForDevice();
    QCOMPARE(list.data(list.index(1), Qt::DisplayRole), QVariant("Box:6"));
    QCOMPARE(list.data(list.index(1), Qt::UserRole), QVariant(ref(0x1A, 6)));
    // A role the model does not serve gives false for a valid row, not an empty QVariant.
    QCOMPARE(list.data(list.index(1), 1), QVariant(false));
    // A row one past the last record, as a stale view may still ask for it.
    QCOMPARE(list.data(list.at(2), Qt::DisplayRole), QVariant(false));
    // A negative row and an invalid index give an empty QVariant, unlike the row past the end,
    // which gives false.
    QCOMPARE(list.data(list.at(-1), Qt::DisplayRole), QVariant());
    QCOMPARE(list.data(QModelIndex(), Qt::DisplayRole), QVariant());
}

void TestDeviceList::connectToDeviceStoresTheOutcome()
{
    Rig rig;
    rig.setup.addUnitOnOwnPair("A", 3, "A");
    rig.setup.addUnitOnOwnPair("B", 5, "B");
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), NONE);

    QVERIFY(list.connectToDevice(ref(0x1A, 5)));
    QCOMPARE(rig.events.last(), QString("connected 1"));
    QCOMPARE(remembered(), ref(0x1A, 5));
    QCOMPARE(rig.openPair(), std::string("B"));
    QCOMPARE(int(rig.link->sysexID()), 5);

    // The store is a real file in the temporary location, read by a new model.
    {
        // This model has no link and has not scanned, so both IDs can only come from the stored
        // reference, split into 0x1A and 5.
        ConnectedDeviceListModel fresh;
        QCOMPARE(fresh.connectedSysexID(), 5);
        QCOMPARE(fresh.connectedProductID(), 0x1A);
    }
    QVERIFY(QFile::exists(QSettings().fileName()));

    QSignalSpy productChanged(&list, &ConnectedDeviceListModel::connectedProductIDChanged);
    // No record has this reference. The call still closes the open pair, reports -1 and overwrites
    // the remembered unit with NONE.
    QVERIFY(!list.connectToDevice(NONE));
    QCOMPARE(rig.events.last(), QString("connected -1"));
    QCOMPARE(productChanged.count(), 1);
    // A failed connection keeps the index of the record chosen last.
    QVERIFY(list.currentDevice() != nullptr);
    QCOMPARE(int(list.currentDevice()->sysexID()), 5);
    QVERIFY(!rig.link->portsReady());
    QVERIFY(!list.deviceConnected());
    QCOMPARE(remembered(), NONE);
    QVERIFY(!list.connectToDevice(-1));
}

void TestDeviceList::connectForFirmwareUpdateChangesLittle()
{
    remember(ref(0x1A, 3));
    Rig rig;
    rig.setup.addUnitOnOwnPair("A", 3, "A");
    rig.setup.addUnitOnOwnPair("B", 5, "B");
    auto& list = rig.list();
    QCOMPARE(list.scanForDevice(), ref(0x1A, 3));
    QSignalSpy sysexChanged(&list, &ConnectedDeviceListModel::connectedSysexIDChanged);
    // Drops the signals of the scan, so the comparisons below see only what the two connection
    // attempts emit.
    rig.events.clear();

    // An unknown reference is refused without side effects here: no signal, and the pair of unit 3
    // stays open. connectToDevice() would disconnect.
    QVERIFY(!list.connectToDeviceForFirmwareUpdate(ref(0x1A, 9)));
    QVERIFY(rig.events.isEmpty());
    QCOMPARE(rig.openPair(), std::string("A"));

    QVERIFY(list.connectToDeviceForFirmwareUpdate(ref(0x1A, 5)));
    QCOMPARE(rig.events, QStringList({"connected 1"}));
    QCOMPARE(list.connectedSysexID(), 5);
    // The connected SysEx ID has become 5 without its change signal, so whoever listens only to
    // that signal still has 3.
    QCOMPARE(sysexChanged.count(), 0);
    QCOMPARE(int(list.currentDevice()->sysexID()), 5);
    QCOMPARE(rig.openPair(), std::string("B"));
    // The update connection is temporary as far as the settings go: the next start still looks for
    // unit 3.
    QCOMPARE(remembered(), ref(0x1A, 3));
}

// The firmware check's connection leaves the connected product as it was,
// also when the unit it connects to is of another product.
void TestDeviceList::connectForFirmwareUpdateKeepsTheProduct()
{
    Rig rig;
    rig.setup.addUnitOnOwnPair("A", 3, "A");
    rig.setup.addUnit(rig.setup.addPair("B"), 7, "Other", {1, 0, 0}, 27);
    auto& list = rig.list();
    list.scanForDevice();
    QVERIFY(list.connectToDevice(ref(0x1A, 3)));
    QSignalSpy productChanged(&list, &ConnectedDeviceListModel::connectedProductIDChanged);

    QVERIFY(list.connectToDeviceForFirmwareUpdate(ref(27, 7)));
    // Product and SysEx ID now come from different units, 0x1A from A and 7 from B. Only
    // currentDevice() describes the connected unit in full.
    QCOMPARE(list.connectedProductID(), 0x1A);
    QCOMPARE(list.connectedSysexID(), 7);
    QCOMPARE(productChanged.count(), 0);
    QCOMPARE(int(list.currentDevice()->productID()), 27);
    QCOMPARE(rig.openPair(), std::string("B"));
}

// A listed unit whose ports refuse to open is not connected: nothing is
// open, the selector hears -1, and the unit is still the one remembered.
void TestDeviceList::connectFailsWhenThePairWillNotOpen_data()
{
    QTest::addColumn<bool>("forUpdate");
    QTest::addColumn<bool>("inputFails");
    QTest::newRow("connect, input refused") << false << true;
    QTest::newRow("connect, output refused") << false << false;
    QTest::newRow("update check, input refused") << true << true;
    QTest::newRow("update check, output refused") << true << false;
}

void TestDeviceList::connectFailsWhenThePairWillNotOpen()
{
    QFETCH(bool, forUpdate);
    QFETCH(bool, inputFails);
    Rig rig;
    rig.setup.addUnitOnOwnPair("A", 3, "A");
    rig.setup.addUnitOnOwnPair("B", 5, "B");
    auto& list = rig.list();
    // Two units and nothing remembered, so the scan leaves the link closed and no record chosen.
    QCOMPARE(list.scanForDevice(), NONE);
    rig.events.clear();

    // Armed only after the scan, which opens the pairs itself and would use up the failure.
    if (inputFails)
        rig.setup.bus().failNextInputOpen("port is busy");
    else
        rig.setup.bus().failNextOutputOpen("port is busy");
    const bool connected = forUpdate ? list.connectToDeviceForFirmwareUpdate(ref(0x1A, 5))
                                     : list.connectToDevice(ref(0x1A, 5));
    QVERIFY(!connected);
    QCOMPARE(rig.events, QStringList({"connected -1"}));
    QVERIFY(!list.deviceConnected());
    QVERIFY(!rig.link->portsReady());
    QCOMPARE(rig.link->getErrorMessage(), QString("port is busy"));
    // No record had been chosen before, and the failed attempt does not choose one.
    QCOMPARE(list.currentDevice(), nullptr);
    // The SysEx ID is taken over even though the ports did not open.
    QCOMPARE(list.connectedSysexID(), 5);
    if (!forUpdate)
        QCOMPARE(remembered(), ref(0x1A, 5));
}

void TestDeviceList::startupDevice()
{
    remember(ref(0x1A, 5));
    Rig rig;
    auto& list = rig.list();
    // Before the first scan there are no records to start with, and the remembered reference alone
    // is not enough.
    QCOMPARE(list.getStartupDevice(), NONE);
    rig.setup.addUnitOnOwnPair("A", 1, "Other product");
    rig.setup.addUnitOnOwnPair("B", 3, "B");
    list.scanForDevice();
    // Only the remembered product counts; the first record of any product otherwise.
    QCOMPARE(list.getStartupDevice(), ref(0x1A, 1));

    // The remembered unit found by the first scan is the one to start with,
    // also when another unit of its product answered first.
    remember(ref(0x1A, 3));
    // A new rig, because the choice under test belongs to the first scan of a model that was
    // created after the unit was stored.
    Rig second;
    second.setup.addUnitOnOwnPair("A", 1, "A");
    second.setup.addUnitOnOwnPair("B", 3, "B");
    QCOMPARE(second.list().scanForDevice(), ref(0x1A, 3));
    QCOMPARE(second.list().getStartupDevice(), ref(0x1A, 3));
}

void TestDeviceList::deviceConnectedProperty()
{
    Rig rig;
    rig.setup.addUnitOnOwnPair("A", 2, "A");
    auto& list = rig.list();
    list.scanForDevice();
    rig.events.clear();
    // The unit is connected already, so setting the same value again emits nothing.
    list.setDeviceConnected(true);
    QVERIFY(rig.events.isEmpty());
    // Clearing the flag reports -1. Setting it again reports the index of the record still chosen,
    // here 0.
    list.setDeviceConnected(false);
    list.setDeviceConnected(true);
    QCOMPARE(rig.events, QStringList({"connected -1", "connected 0"}));
    // Only the flag changes; the link keeps its pair.
    QVERIFY(rig.link->portsReady());
}

void TestDeviceList::callsWithoutALink()
{
    remember(ref(0x1A, 5));
    ConnectedDeviceListModel list;
    QSignalSpy connected(&list, &ConnectedDeviceListModel::deviceIsConnected);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    // Without a link there is nothing to scan: the stored reference comes back as it is, with
    // neither a connection signal nor a reset.
    QCOMPARE(list.scanForDevice(), ref(0x1A, 5));
    QCOMPARE(connected.count(), 0);
    QCOMPARE(reset.count(), 0);

    // The firmware variant fails silently here, while connectToDevice() below reports -1 as well.
    QVERIFY(!list.connectToDeviceForFirmwareUpdate(ref(0x1A, 5)));
    QCOMPARE(connected.count(), 0);
    QVERIFY(!list.connectToDevice(ref(0x1A, 5)));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.first().first().toInt(), -1);
    QVERIFY(!list.deviceConnected());
    // Nothing was tried, so the remembered unit is kept.
    QCOMPARE(list.connectedSysexID(), 5);
    QCOMPARE(remembered(), ref(0x1A, 5));
}

void TestDeviceList::linkIsInCallbackModeAfterAScan()
{
    Rig rig;
    auto unit = rig.setup.addUnitOnOwnPair("A", 2, "A");
    // A second pair on which nobody answers, so the scan has to wait out its polling window and
    // still end on the pair of the unit.
    rig.setup.addPair("Nobody");
    auto& list = rig.list();
    QStringList texts;
    // Declared after texts and so destroyed before it, which cuts the connection while the list
    // the lambda writes to still exists.
    QObject receiver;
    connect(rig.link.get(), &QtRtMIDI::textMessageReceived, &receiver,
            [&texts](const QString& text) { texts << text; });
    QCOMPARE(list.scanForDevice(), ref(0x1A, 2));
    unit->sendText("after the scan");
    // The text arrives asynchronously, so the comparison is repeated while events are processed.
    // It can only succeed if the link hands incoming messages on by itself again after the scan.
    QTRY_COMPARE(texts, QStringList({"after the scan"}));
}

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
