// SPDX-License-Identifier: GPL-3.0-or-later
// The [Adapter] section's line offsets as text: one entry per data line, blank for none; its
// GPIO write rate, read as it stands and kept in files that never had one; the record itself
// is tested with the panel core (tests/panel/test_adapter_config.cpp).
#include "settings/adapter_settings.h"

#include <QTest>

// Qt Test calls a slot ending in _data first to fill the rows, then runs the slot of the same name
// once per row. Both halves are checked against each other: offsets go through offsetsText and
// readOffsets, and rates go through writeGpioRate and readGpioRate.
class TestAdapterSettings : public QObject {
    Q_OBJECT
private slots:
    // An offset of 0 is a real value and is written as 0; only -1 becomes a blank entry. The back
    // array starts uninitialised, so the comparison also needs readOffsets to set all eight
    // entries, blank ones included.
    void offsetsRoundTrip() {
        const int offsets[settings::kAdapterLines] = {17, 27, 22, -1, -1, 0, -1, 65535};
        QCOMPARE(offsetsText(offsets), QStringLiteral("17,27,22,,,0,,65535"));
        int back[settings::kAdapterLines];
        readOffsets(offsetsText(offsets), back);
        QVERIFY(std::equal(std::begin(offsets), std::end(offsets), std::begin(back)));
    }
    void offsetsReadTolerantly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("empty") << QString() << ",,,,,,,";
        // Position decides the line: x, the empty entry, -3, 70000 and +5 each become blank
        // without shifting the 7 from the eighth place. The ninth entry, 9, has no line and is
        // dropped.
        QTest::newRow("odd entries") << " 1 , 2,x,,-3,70000,+5,7,9"
                                     << "1,2,,,,,,7";
        QTest::newRow("fewer entries") << "4"
                                       << "4,,,,,,,";
    }
    void offsetsReadTolerantly() {
        QFETCH(QString, text);
        QFETCH(QString, read);
        int offsets[settings::kAdapterLines];
        readOffsets(text, offsets);
        // Writing the offsets out again shows each blank as an empty place between commas, so even
        // the empty text must yield seven commas.
        QCOMPARE(offsetsText(offsets), read);
    }

    void gpioRateRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<uint>("rate");
        // The section's own Rate=10000 is a different key and must not be taken for the GPIO rate.
        QTest::newRow("no key") << QByteArray("[Adapter]\nKind=GPIO\nRate=10000\n")
                                << settings::kUnpacedRate;
        QTest::newRow("blank") << QByteArray("[Adapter]\nGpioRate=\n") << settings::kUnpacedRate;
        QTest::newRow("0") << QByteArray("[Adapter]\nGpioRate=0\n") << settings::kUnpacedRate;
        QTest::newRow("decimal, any case") << QByteArray("[adapter]\ngpiorate = 5000\n") << 5000u;
        // 0x3e8 is 3*256 + 14*16 + 8 = 1000.
        QTest::newRow("hexadecimal") << QByteArray("[Adapter]\nGpioRate=0x3e8\n") << 1000u;
        // Out of range, it is kept for the adapter's check to refuse by its number.
        QTest::newRow("too low") << QByteArray("[Adapter]\nGpioRate=50\n") << 50u;
        QTest::newRow("too high") << QByteArray("[Adapter]\nGpioRate=4000000\n") << 4000000u;
        QTest::newRow("no number")
            << QByteArray("[Adapter]\nGpioRate=fast\n") << settings::kUnreadableRate;
        QTest::newRow("sign") << QByteArray("[Adapter]\nGpioRate=-100\n")
                              << settings::kUnreadableRate;
        // 99999999999 exceeds 4294967295; it must be reported as unreadable, not wrapped into some
        // smaller rate.
        QTest::newRow("beyond 32 bits")
            << QByteArray("[Adapter]\nGpioRate=99999999999\n") << settings::kUnreadableRate;
    }
    void gpioRateRead() {
        QFETCH(QByteArray, file);
        QFETCH(uint, rate);
        QCOMPARE(readGpioRate(Profile::parse(file), "Adapter", "GpioRate"), rate);
    }

    void gpioRateWrite_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<QByteArray>("after");
        const QByteArray old = "[Adapter]\nKind=GPIO\nRate=10000\nMode=Async\n";
        // An absent key already means unpaced, so writing the unpaced rate adds no line.
        QTest::newRow("unpaced, file without the key: as it was")
            << old << settings::kUnpacedRate << old;
        QTest::newRow("a rate: the key after the others")
            << old << 2500u << old + "GpioRate=2500\n";
        // The value does not change, since 0x3e8 is 1000, yet the text is rewritten in decimal at
        // the key's old place.
        QTest::newRow("in place") << QByteArray("[Adapter]\nGpioRate=0x3e8\nKind=GPIO\n") << 1000u
                                  << QByteArray("[Adapter]\nGpioRate=1000\nKind=GPIO\n");
        QTest::newRow("back to unpaced, key kept")
            << QByteArray("[Adapter]\nGpioRate=2500\n") << settings::kUnpacedRate
            << QByteArray("[Adapter]\nGpioRate=0\n");
        // The unreadable marker is no rate to store: writing it leaves the user's text and the
        // note behind it alone.
        QTest::newRow("no number: its text stays")
            << QByteArray("[Adapter]\nGpioRate=fast ; see the bench log\n")
            << settings::kUnreadableRate
            << QByteArray("[Adapter]\nGpioRate=fast ; see the bench log\n");
    }
    void gpioRateWrite() {
        QFETCH(QByteArray, before);
        QFETCH(uint, rate);
        QFETCH(QByteArray, after);
        Profile p = Profile::parse(before);
        writeGpioRate(p, "Adapter", "GpioRate", rate);
        QCOMPARE(p.bytes(), after);
        // Reading the result back must give the rate that was written, also where nothing was
        // written: an absent key reads as unpaced and "fast" as unreadable.
        QCOMPARE(readGpioRate(Profile::parse(p.bytes()), "Adapter", "GpioRate"), rate);
    }
};

QTEST_GUILESS_MAIN(TestAdapterSettings)
#include "test_adapter_settings.moc"
