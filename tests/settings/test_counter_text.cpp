// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/counter_text.h"

#include <QTest>

// Runs readCounterText over texts with a given register maximum and checks both halves of its
// result: the optional value, and the message that is empty when the text is accepted.
class TestCounterText : public QObject {
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
};

void TestCounterText::readings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<qlonglong>("value"); // -1: refused
    QTest::addColumn<QString>("problem");
    QTest::newRow("decimal") << "1000" << 16383LL << 1000LL << "";
    // 0x3fff is 16383, equal to the maximum, so the upper limit itself is accepted.
    QTest::newRow("blanks, hex") << "  0x3fff" << 16383LL << 16383LL << "";
    // A leading zero means octal: 017 is 1*8 + 7 = 15.
    QTest::newRow("octal") << "017" << 127LL << 15LL << "";
    QTest::newRow("stops at a letter") << "12abc" << 127LL << 12LL << "";
    QTest::newRow("empty") << "" << 127LL << -1LL << "N counter: \"\" holds no number.";
    QTest::newRow("letters") << "abc" << 127LL << -1LL << "N counter: \"abc\" holds no number.";
    QTest::newRow("too large") << "128" << 127LL << -1LL
                               << "N counter: 128 is outside the register's range 0 to 127.";
    QTest::newRow("negative") << "-1" << 127LL << -1LL
                              << "N counter: -1 is outside the register's range 0 to 127.";
    // Only the first 15 characters are read and shown.
    QTest::newRow("long text") << "1234567890123456789" << 65535LL << -1LL
                               << "N counter: 123456789012345 is outside the register's range 0 "
                                  "to 65535.";
    // Fifteen zeros fill the cut, so the 7 in sixteenth place is never read and the result is 0,
    // not 7. The literal is split only to make that border visible.
    QTest::newRow("digit beyond the cut") << "000000000000000"
                                             "7"
                                          << 127LL << 0LL << "";
    // What the user typed is never taken for a placeholder.
    QTest::newRow("percent, no number")
        << "%1%2" << 127LL << -1LL << "N counter: \"%1%2\" holds no number.";
    QTest::newRow("percent, out of range")
        << "999%1%L2" << 127LL << -1LL
        << "N counter: 999%1%L2 is outside the register's range 0 to 127.";
}

// A refused reading must carry no value at all, which is why the sign of the expected number
// decides whether one should be present.
void TestCounterText::readings() {
    QFETCH(QString, text);
    QFETCH(qlonglong, max);
    QFETCH(qlonglong, value);
    const CounterReading r = readCounterText(text, QLatin1StringView("N"), max);
    QCOMPARE(r.value.has_value(), value >= 0);
    if (r.value)
        QCOMPARE(static_cast<qlonglong>(*r.value), value);
    // QTEST compares with the current row's column directly, so accepted rows also prove that no
    // message is left behind.
    QTEST(r.problem, "problem");
}

QTEST_GUILESS_MAIN(TestCounterText)
#include "test_counter_text.moc"
