// The unit record: its menu text, ID rules, version and finding its unit again.
#include "devices/MidiDevice.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QtTest>

#include <memory>

// Checks a MidiDevice record first on its own, then against simulated units on a virtual bus. The
// table-driven tests take their rows from the slot of the same name ending in _data, which Qt Test
// runs first. The updateVersion tests build a SimulatedSetup, give the record a link and a
// starting pair index, then check which pair it ends on and whose version it holds. Each test
// makes its own setup, link and record, so no state passes between them.
class TestMidiDevice : public QObject
{
    Q_OBJECT

private slots:
    void menuName_data();
    void menuName();
    void idSettersRefuseOutOfRange();
    void versionText_data();
    void versionText();
    void idResponseIsRecognisedByLengthAndByte4_data();
    void idResponseIsRecognisedByLengthAndByte4();
    void updateVersionFindsItsUnitOnTheThirdPair();
    void updateVersionHearsItsOwnPairFirst();
    void updateVersionWithoutAnswerKeepsTheRecord();
};

void TestMidiDevice::menuName_data()
{
    // QFETCH looks columns up by name and needs the same type, so a change here must be made in
    // menuName() too.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("sysexID");
    QTest::addColumn<QByteArray>("displayName");
    QTest::addColumn<QByteArray>("menuName");

    const QByteArray forty(40, 'n');
    const QByteArray twentySeven(27, 'a');
    const QByteArray twentyEight = twentySeven + "b";
    QTest::newRow("seven chars") << QByteArray("Tessaro") << 5 << QByteArray("Tessaro")
                                 << QByteArray("Tessaro:5");
    QTest::newRow("no address") << QByteArray("Tessaro") << 0xFF << QByteArray("Tessaro")
                                << QByteArray("Tessaro: - ");
    QTest::newRow("empty name") << QByteArray() << 12 << QByteArray() << QByteArray(":12");
    // The display name is cut to 31 bytes. The menu name keeps 27 of them, so that the longest
    // suffix, ":127", still fits: 27 + 4 = 31.
    QTest::newRow("40 bytes") << forty << 127 << forty.left(31) << forty.left(27) + ":127";
    QTest::newRow("27 bytes") << twentySeven << 3 << twentySeven << twentySeven + ":3";
    // The name part is cut at 27 bytes even when the suffix is short: ":3" would leave room for
    // the 28th byte, yet the "b" is dropped.
    QTest::newRow("28 bytes") << twentyEight << 3 << twentyEight << twentySeven + ":3";
}

void TestMidiDevice::menuName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, sysexID);
    QFETCH(QByteArray, displayName);
    QFETCH(QByteArray, menuName);
    MidiDevice device(0x1A, static_cast<unsigned char>(sysexID));
    // For the empty row constData() still points at a zero byte, so the setter gets an empty
    // string, not a null pointer.
    device.setDisplayName(name.constData());
    QCOMPARE(QByteArray(device.displayName()), displayName);
    QCOMPARE(QByteArray(device.menuName()), menuName);
    QVERIFY(qstrlen(device.menuName()) <= 31);
}

void TestMidiDevice::idSettersRefuseOutOfRange()
{
    MidiDevice device(0x1A, 5);
    // The menu name stays empty until a display name is set; the constructor's IDs alone do not
    // fill it.
    QCOMPARE(QByteArray(device.menuName()), QByteArray());
    // An ID above 0x7F is ignored and the old one kept, except 0xFF, which stands for no address.
    device.setSysexID(0x90);
    QCOMPARE(device.sysexID(), 5);
    device.setSysexID(0xFF);
    QCOMPARE(device.sysexID(), 0xFF);
    device.setProductID(0x80);
    QCOMPARE(device.productID(), 0x1A);
    device.setProductID(0x7F);
    QCOMPARE(device.productID(), 0x7F);

    // The suffix is written only with the name.
    device.setSysexID(4);
    device.setDisplayName("Box");
    device.setSysexID(7);
    QCOMPARE(QByteArray(device.menuName()), QByteArray("Box:4"));
}

void TestMidiDevice::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bootloader");
    QTest::newRow("new record") << 0 << 0 << 0 << "0.0.0" << false;
    QTest::newRow("1.1.0") << 1 << 1 << 0 << "1.1.0" << false;
    // Only 7.15.127 counts as the bootloader. The two rows below each lower one part by one, so a
    // looser comparison would fail.
    QTest::newRow("bootloader") << 7 << 15 << 127 << "7.15.127" << true;
    QTest::newRow("point one less") << 7 << 15 << 126 << "7.15.126" << false;
    QTest::newRow("minor one less") << 7 << 14 << 127 << "7.14.127" << false;
}

void TestMidiDevice::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, point);
    QFETCH(QString, text);
    QFETCH(bool, bootloader);
    MidiDevice device(0x1A, 1);
    device.setMajorVersion(static_cast<unsigned char>(major));
    device.setMinorVersion(static_cast<unsigned char>(minor));
    device.setPointVersion(static_cast<unsigned char>(point));
    QCOMPARE(device.versionString(), text);
    QCOMPARE(device.versionIsBootloader(), bootloader);
}

void TestMidiDevice::idResponseIsRecognisedByLengthAndByte4_data()
{
    using Bytes = std::vector<uint8_t>;
    QTest::addColumn<Bytes>("message");
    QTest::addColumn<bool>("isResponse");
    const Bytes response{0xF0, 0x00, 0x01, 0x5B, 0x04, 0x1A, 0x11, 0x01, 0x05, 0xF7};
    // Only the length and byte 4 decide: a wrong end byte is still accepted, while one byte fewer
    // or more is not.
    Bytes otherEnd = response;
    otherEnd.back() = 0x00;
    QTest::newRow("10 bytes") << response << true;
    QTest::newRow("any last byte") << otherEnd << true;
    QTest::newRow("9 bytes") << Bytes(response.begin(), response.end() - 1) << false;
    Bytes eleven = response;
    eleven.push_back(0xF7);
    QTest::newRow("11 bytes") << eleven << false;
    Bytes named = response;
    named[4] = 0x05;
    QTest::newRow("byte 4 not 04") << named << false;
}

void TestMidiDevice::idResponseIsRecognisedByLengthAndByte4()
{
    using Bytes = std::vector<uint8_t>;
    QFETCH(Bytes, message);
    QFETCH(bool, isResponse);
    QCOMPARE(MidiDevice::isIdResponse(message), isResponse);
}

void TestMidiDevice::updateVersionFindsItsUnitOnTheThirdPair()
{
    SimulatedSetup setup;
    // Pairs count from 0 in the order added: the empty one is 0, the other product 1, the wanted
    // unit 2. The fourth pair's unit has the same address but must not be reached, as the search
    // ends at the first match.
    setup.addPair("Empty Port");
    // Same IDs but another product: not this record's unit.
    setup.addUnit(setup.addPair("Other Product"), 5, "Other", {3, 0, 0}, 27);
    auto unit = setup.addUnitOnOwnPair("Tessaro Port", 5, "Tessaro");
    unit->setVersion(2, 4, 9);
    setup.addUnitOnOwnPair("Fourth Port", 5, "Fourth");

    QtRtMIDI link;
    MidiDevice device(0x1A, 5);
    device.setMidiObj(&link);
    device.setDeviceIndex(0);
    QVERIFY(device.updateVersion());
    QCOMPARE(device.deviceIndex(), 2u);
    QCOMPARE(device.versionString(), QString("2.4.9"));

    // The pair it answered on stays open, and the link is back in callback mode.
    QVERIFY(link.portsReady());
    // Cleared so that front() below is the request just sent, not one left from the search.
    setup.bus().clearSentMessages();
    QVERIFY(link.sendIDReq());
    QCOMPARE(setup.bus().sentMessages().front().port, std::string("Tessaro Port"));
    std::vector<uint8_t> message;
    setup.bus().waitIdle();
    // The unit's answer has arrived by now, but in callback mode it goes to the callback, so
    // polling finds nothing.
    QVERIFY(!link.receiveMessage(message));

    // In the bootloader it reports the bootloader's version.
    unit->setInBootloader(true);
    QVERIFY(device.updateVersion());
    QVERIFY(device.versionIsBootloader());
}

// Two units answer to the same IDs: the record's own pair is its unit.
void TestMidiDevice::updateVersionHearsItsOwnPairFirst()
{
    SimulatedSetup setup;
    setup.addUnitOnOwnPair("First Port", 5, "First");
    auto unit = setup.addUnitOnOwnPair("Second Port", 5, "Second");
    // Differs from the first unit's 1.1.1, so the version text shows which of the two answered.
    unit->setVersion(2, 4, 9);

    QtRtMIDI link;
    MidiDevice device(0x1A, 5);
    device.setMidiObj(&link);
    device.setDeviceIndex(1);
    QVERIFY(device.updateVersion());
    QCOMPARE(device.deviceIndex(), 1u);
    QCOMPARE(device.versionString(), QString("2.4.9"));
    unit->setInBootloader(true);
    QVERIFY(device.updateVersion());
    QVERIFY(device.versionIsBootloader());
    QCOMPARE(device.deviceIndex(), 1u);

    // Silent there (it may have come back on other ports), the lowest pair
    // where its IDs answer counts.
    SimulatedUnit::Faults silent;
    silent.silent = true;
    unit->setFaults(silent);
    QVERIFY(device.updateVersion());
    QCOMPARE(device.deviceIndex(), 0u);
    QCOMPARE(device.versionString(), QString("1.1.1"));
}

void TestMidiDevice::updateVersionWithoutAnswerKeepsTheRecord()
{
    SimulatedSetup setup;
    auto unit = setup.addUnitOnOwnPair("A", 5, "A");
    setup.addPair("B");
    SimulatedUnit::Faults silent;
    silent.silent = true;
    unit->setFaults(silent);

    QtRtMIDI link;
    MidiDevice device(0x1A, 5);
    device.setMidiObj(&link);
    device.setMajorVersion(1);
    // Index 7 lies beyond the two pairs present. With major version 1 it gives the record values
    // that a failed search would visibly change if it wrote to them.
    device.setDeviceIndex(7);
    QVERIFY(!device.updateVersion());
    QCOMPARE(device.deviceIndex(), 7u);
    QCOMPARE(device.versionString(), QString("1.0.0"));

    // Without a link there is nothing to ask through, so the update reports failure.
    MidiDevice unlinked(0x1A, 5);
    QVERIFY(!unlinked.updateVersion());
}

// Runs on a QCoreApplication, so no display is needed. The moc include below must stay, because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMidiDevice)
#include "tst_mididevice.moc"
