// SPDX-License-Identifier: GPL-3.0-or-later
// The [Adapter] section's line offsets as text: one entry per data line, blank for none; the
// record itself is tested with the panel core (tests/panel/test_adapter_config.cpp).
#include "settings/adapter_settings.h"

#include <QTest>

class TestAdapterSettings : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(offsetsText(offsets), read);
    }
};

QTEST_GUILESS_MAIN(TestAdapterSettings)
#include "test_adapter_settings.moc"
