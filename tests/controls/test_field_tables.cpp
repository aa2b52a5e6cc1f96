// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped string tables, their parsing and the lookups, plus damaged tables.

#include "controls/controls_constants.h"
#include "controls/field_table.h"
#include "controls/resources.h"

#include <QHash>
#include <QTest>

#include <bit>

using namespace controls;

namespace {

// Checks how numbered strings become field and ratio tables, and how entries are then found by
// status word, ratio or position. Two sources feed the same parsers: shippedField and
// shippedRatios read the program's own strings, while fake serves a small map in which a test can
// spell out a damaged table. A parser fills the table passed to it and returns an error text that
// is empty on success. The header string sits at the base number and the entries follow it, so a
// table of two at 10 uses strings 10, 11 and 12.
FieldTable shippedField(int i) {
    FieldTable t;
    const QString error =
        parseFieldTable(kFieldTableBase + kFieldTableStep * i, resourceStrings(), t);
    // A parse error is logged rather than raised, so the table goes back to the caller as the
    // parser left it and the log explains a comparison that fails later.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return t;
}

RatioTable shippedRatios(int base) {
    RatioTable t;
    const QString error = parseRatioTable(base, resourceStrings(), t);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return t;
}

// The lambda holds its own copy of the map, so it stays valid after the temporary passed by the
// caller is gone. An unknown number yields nullopt, which the parsers report as missing, unlike a
// string that is present but damaged.
StringLookup fake(const QHash<int, QString>& strings) {
    return [strings](int id) -> std::optional<QString> {
        const auto it = strings.constFind(id);
        return it == strings.cend() ? std::nullopt : std::optional<QString>(*it);
    };
}

using Codes = QList<uint32_t>;
using Strings = QHash<int, QString>;

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the rows for
// the slot of the same name without that ending.
class TestFieldTables : public QObject {
    Q_OBJECT
private slots:
    void shippedTablesAreValid() { QCOMPARE(checkResourceTables(), QString()); }

    void rawStringsKeepTheirBlanks_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        // Blanks are part of the stored text: trimming would lose the one at the end here, and
        // collapsing them would change the double blank in 753.
        QTest::newRow("ratio header ends in a blank") << 900 << "3 ";
        QTest::newRow("ratio header without blank") << 910 << "2";
        QTest::newRow("double blank") << 753 << "0x0010 Dual  LH Edge";
        QTest::newRow("no blank before unit") << 778 << "0x0007 2mA";
        QTest::newRow("field header") << 700 << "2 0x2000";
    }
    void rawStringsKeepTheirBlanks() {
        QFETCH(int, id);
        QFETCH(QString, text);
        // Starts as the opposite of the expected result, so the test fails if the call leaves the
        // flag untouched.
        bool ok = false;
        QCOMPARE(loadResourceString(id, &ok), text);
        QVERIFY(ok);
        QVERIFY(hasResourceString(id));
    }

    void missingStringIsEmptyAndNotOk() {
        bool ok = true;
        QCOMPARE(loadResourceString(779, &ok), QString());
        QVERIFY(!ok);
        // 779 is one past the last entry of the table at 770, whose eight entries fill 771 to 778.
        // Likewise 913 follows the two entries of the table at 910.
        QVERIFY(!hasResourceString(779));
        QVERIFY(!hasResourceString(913));
    }

    void fieldTables_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<uint32_t>("mask");
        QTest::addColumn<Codes>("codes");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("700") << 0 << 0x2000u << Codes{0, 0x2000}
                             << QStringList{" asynchron", " synchron"};
        // Codes 0 and 0x100 share one label, so a label does not identify an entry; code and
        // position do.
        QTest::newRow("730, two Standby")
            << 3 << 0x0300u << Codes{0, 0x100, 0x200, 0x300}
            << QStringList{" Standby", " Standby", " Pre-amps on", " active"};
        QTest::newRow("750, double blanks") << 5 << 0x0030u << Codes{0, 0x20, 0x10, 0x30}
                                            << QStringList{" Single HF-mode", " Single LF-mode",
                                                           " Dual  LH Edge", " Dual  HL Edge"};
        // Entries run by rising current, not by rising code. The code is the position with its
        // three bits reversed: position 3 is 011, reversed 110, which gives code 6 for 0.5 mA.
        QTest::newRow("770, eight currents")
            << 7 << 0x0007u << Codes{0, 4, 2, 6, 1, 5, 3, 7}
            << QStringList{" 0.175 mA", " 0.25 mA", " 0.35 mA", " 0.5 mA",
                           " 0.7 mA",   " 1 mA",    " 1.4 mA",  " 2mA"};
    }
    void fieldTables() {
        QFETCH(int, field);
        QFETCH(uint32_t, mask);
        QFETCH(Codes, codes);
        QFETCH(QStringList, labels);
        const FieldTable t = shippedField(field);
        QCOMPARE(t.count, codes.size());
        QCOMPARE(t.mask, mask);
        // The comparison covers order as well as content, because lookups return positions in
        // these lists.
        QCOMPARE(t.values, codes);
        QCOMPARE(t.labels, labels);
    }

    void ratioTables_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("base");
        QTest::addColumn<Codes>("codes");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("ratios");
        // Type 1 has a table of its own with the extra 32 / 33 entry; types 0, 2 and 3 share the
        // one at 910. The same ratio therefore has a different position by type: 64 is entry 1
        // here and entry 0 there.
        const Codes codes1{3, 0, 2};
        const QStringList labels1{" 32 / 33", " 64 / 65", " 128 / 129"};
        const Codes codes2{2, 3};
        const QStringList labels2{" 64 / 65", " 128 / 129"};
        QTest::newRow("type 1") << 1 << 900 << codes1 << labels1 << QList<int>{32, 64, 128};
        QTest::newRow("type 0") << 0 << 910 << codes2 << labels2 << QList<int>{64, 128};
        QTest::newRow("type 2") << 2 << 910 << codes2 << labels2 << QList<int>{64, 128};
        QTest::newRow("type 3") << 3 << 910 << codes2 << labels2 << QList<int>{64, 128};
    }
    void ratioTables() {
        QFETCH(int, type);
        QFETCH(int, base);
        QFETCH(Codes, codes);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, ratios);
        QCOMPARE(ratioTableBase(type), base);
        const RatioTable t = shippedRatios(ratioTableBase(type));
        QCOMPARE(t.count, codes.size());
        QCOMPARE(t.values, codes);
        QCOMPARE(t.labels, labels);
        // The count was compared above and a failed QCOMPARE leaves the test, so k stays inside
        // the expected list. The ratio is the number before the slash, 64 for " 64 / 65".
        for (int k = 0; k < t.count; ++k)
            QCOMPARE(t.ratio(k), ratios[k]);
    }

    // What the register words rely on.
    void masksAreDisjointAndCoverFourteenBits() {
        uint32_t all = 0;
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldTable t = shippedField(i);
            // Tested before the mask is merged in, since afterwards the field would overlap with
            // itself. The message names the field that collides.
            QVERIFY2((all & t.mask) == 0, qPrintable(QString::number(i)));
            all |= t.mask;
        }
        QCOMPARE(all, 0x3FFFu);
    }

    void everyTableListsEachCombinationOnceFirstZero() {
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldTable t = shippedField(i);
            // A mask of n bits allows 2^n codes: 0x0007 has three bits and needs eight entries,
            // 0x0300 has two and needs four.
            QCOMPARE(t.count, 1 << std::popcount(t.mask));
            // The fallback of 1 makes an empty list fail the comparison instead of being read out
            // of range.
            QCOMPARE(t.values.value(0, 1), 0u);
            QSet<uint32_t> seen;
            for (uint32_t v : t.values) {
                QCOMPARE(v & ~t.mask, 0u);
                seen.insert(v);
            }
            // Duplicates would make the set smaller than the count. With the right count and no
            // code outside the mask, this proves that each combination is listed exactly once.
            QCOMPARE(seen.size(), t.count);
        }
    }

    void dualBitMarksTheDualEntries() {
        const FieldTable t = shippedField(5);
        // Comparing the two conditions checks both directions: codes 0x10 and 0x30 must carry a "
        // Dual" label, and 0 and 0x20 must not.
        for (int k = 0; k < t.count; ++k)
            QCOMPARE((t.values[k] & 0x0010) != 0, t.labels[k].startsWith(QLatin1String(" Dual")));
    }

    void everyStatusWordFindsItsEntryInEveryField() {
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldTable t = shippedField(i);
            for (uint32_t status = 0; status <= 0xFFFF; ++status) {
                bool found = false;
                // The status word goes in unmasked, so the lookup must ignore the bits of other
                // fields, and bits 14 and 15, which belong to no field.
                const int k = t.indexOfStatus(status, &found);
                if (!found || t.values[k] != (status & t.mask))
                    QFAIL(qPrintable(
                        QStringLiteral("field %1, status 0x%2").arg(i).arg(status, 0, 16)));
            }
        }
    }

    void secondStandbyIsFoundByCode() {
        // A search by label would stop at entry 0, which has the same text.
        QCOMPARE(shippedField(3).indexOfStatus(0x0100), 1);
        QCOMPARE(shippedField(3).indexOfStatus(0xFEFF), 2); // 0x0200 only
    }

    void ratioLookup_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("index");
        QTest::newRow("32 on type 1") << 1 << 32 << true << 0;
        QTest::newRow("128 on type 1") << 1 << 128 << true << 2;
        QTest::newRow("64 on type 2") << 2 << 64 << true << 0;
        QTest::newRow("128 on type 2") << 2 << 128 << true << 1;
        QTest::newRow("32 not on type 2: first entry") << 2 << 32 << false << kNoMatchIndex;
        // 0x10000 + 128 is 65664; its low 16 bits are 128, so it matches entry 1.
        QTest::newRow("compared as 16 bits") << 2 << 0x10000 + 128 << true << 1;
        QTest::newRow("256 nowhere") << 1 << 256 << false << kNoMatchIndex;
    }
    void ratioLookup() {
        QFETCH(int, type);
        QFETCH(int, ratio);
        QFETCH(bool, found);
        QFETCH(int, index);
        // Preset to the wrong answer, so the lookup has to write the flag for a hit as well as for
        // a miss.
        bool wasFound = !found;
        QCOMPARE(shippedRatios(ratioTableBase(type)).indexOfRatio(ratio, &wasFound), index);
        QCOMPARE(wasFound, found);
    }

    void lookupWithoutMatchStaysInsideTable() {
        // A damaged table that does not cover its mask.
        FieldTable t;
        // The parser accepts this table: both codes lie within the mask, and it does not demand
        // that all four combinations are listed.
        QCOMPARE(parseFieldTable(1, fake({{1, "2 0x0003"}, {2, "0x0001 a"}, {3, "0x0002 b"}}), t),
                 QString());
        bool found = true;
        QCOMPARE(t.indexOfStatus(0x0003, &found), kNoMatchIndex);
        QVERIFY(!found);
        QCOMPARE(t.indexOfStatus(0x0002, &found), 1);
        QVERIFY(found);
    }

    void nextEntryWraps_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("next");
        QTest::newRow("0 -> 1") << 0 << 0 << 1;
        QTest::newRow("last of 2 -> 0") << 0 << 1 << 0;
        QTest::newRow("6 of 8 -> 7") << 7 << 6 << 7;
        QTest::newRow("last of 8 -> 0") << 7 << 7 << 0;
        // Plain modulo arithmetic would give (12 + 1) % 8 = 5; an index already outside the table
        // must restart at 0 instead.
        QTest::newRow("past the end -> 0") << 7 << 12 << 0;
    }
    void nextEntryWraps() {
        QFETCH(int, field);
        QFETCH(int, index);
        QFETCH(int, next);
        QCOMPARE(shippedField(field).nextIndex(index), next);
    }

    void longStringsAreCutAt127() {
        const QString longLabel(200, QLatin1Char('x'));
        FieldTable t;
        QCOMPARE(parseFieldTable(1, fake({{1, "1 0x1"}, {2, "0x0000 " + longLabel}}), t),
                 QString());
        // The whole string is cut, not the label alone. Of the 127 characters kept, "0x0000" takes
        // six, which leaves 121 for the label: its blank and 120 times x.
        QCOMPARE(t.labels[0].size(), kMaxStringLength - kEntryLabelOffset);
        QCOMPARE(t.labels[0], " " + longLabel.left(120));
    }

    void damagedFieldTablesAreReported_data() {
        QTest::addColumn<Strings>("strings");
        QTest::addColumn<QString>("where");
        using S = Strings;
        QTest::newRow("missing header") << S{} << "string 10 is missing";
        QTest::newRow("header without mask") << S{{10, "2"}} << "string 10 is not";
        QTest::newRow("header not a number") << S{{10, "two 0x3"}} << "string 10 is not";
        QTest::newRow("count 0") << S{{10, "0 0x3"}} << "string 10 gives 0 entries";
        QTest::newRow("count 10") << S{{10, "10 0x3"}} << "string 10 gives 10 entries";
        QTest::newRow("count -1") << S{{10, "-1 0x3"}} << "string 10 gives -1 entries";
        // The number does not fit an int, so it counts as unreadable and not as a count out of
        // range; hence the different message from the rows above.
        QTest::newRow("count beyond int") << S{{10, "99999999999 0x3"}} << "string 10 is not";
        QTest::newRow("missing entry")
            << S{{10, "2 0x1"}, {11, "0x0000 a"}} << "string 12 is missing";
        QTest::newRow("entry without code")
            << S{{10, "1 0x1"}, {11, "zz a"}} << "string 11 is not \"0xNNNN label\"";
        QTest::newRow("entry too short")
            << S{{10, "1 0x1"}, {11, "0x1"}} << "string 11 is not \"0xNNNN label\"";
        QTest::newRow("code outside mask")
            << S{{10, "1 0x1"}, {11, "0x0002 a"}} << "string 11 has code 0x0002";
        // Cutting the code after six characters would read 0x0000, which fits the mask, and turn
        // the last digit into label text. The entry must be refused instead.
        QTest::newRow("code of five digits")
            << S{{10, "1 0x1"}, {11, "0x00001 a"}} << "string 11 is not";
        // Six characters are enough for an entry, so the format check passes and the mask check is
        // the one that reports it.
        QTest::newRow("empty label is fine but wrong code")
            << S{{10, "1 0x1"}, {11, "0x0003"}} << "string 11 has code 0x0003";
    }
    void damagedFieldTablesAreReported() {
        QFETCH(Strings, strings);
        QFETCH(QString, where);
        FieldTable t;
        t.count = 5; // stale contents must not survive a failed parse
        const QString error = parseFieldTable(10, fake(strings), t);
        QVERIFY2(error.contains(where), qPrintable(error));
        QCOMPARE(t.count, 0);
        // A table left empty by a failed parse must still answer every lookup with a neutral
        // value, so callers can use it without checking the count first.
        QCOMPARE(t.code(0), 0u);
        QCOMPARE(t.label(0), QString());
        QCOMPARE(t.nextIndex(0), 0);
        QCOMPARE(t.indexOfStatus(0), kNoMatchIndex);
    }

    void damagedRatioTablesAreReported_data() {
        QTest::addColumn<Strings>("strings");
        QTest::addColumn<QString>("where");
        using S = Strings;
        QTest::newRow("missing header") << S{} << "string 20 is missing";
        QTest::newRow("blank header") << S{{20, " "}} << "string 20 does not start with a count";
        QTest::newRow("count 4: room for three") << S{{20, "4"}} << "string 20 gives 4 entries";
        QTest::newRow("count 0") << S{{20, "0 "}} << "string 20 gives 0 entries";
        QTest::newRow("missing entry")
            << S{{20, "2"}, {21, "0x0002 64 / 65"}} << "string 22 is missing";
        QTest::newRow("no ratio") << S{{20, "1"}, {21, "0x0002 many"}}
                                  << "string 21 has no 16-bit ratio";
        // 70000 is above 65535, the largest 16-bit value, and must be refused rather than wrapped
        // to 4464.
        QTest::newRow("ratio beyond 16 bits")
            << S{{20, "1"}, {21, "0x0002 70000 / 70001"}} << "string 21 has no 16-bit ratio";
        // The ratio is readable here, yet the error concerns the entry's form: without a leading
        // code the string is no entry at all.
        QTest::newRow("no code") << S{{20, "1"}, {21, "64 / 65"}}
                                 << "string 21 is not \"0xNNNN label\"";
    }
    void damagedRatioTablesAreReported() {
        QFETCH(Strings, strings);
        QFETCH(QString, where);
        RatioTable t;
        const QString error = parseRatioTable(20, fake(strings), t);
        QVERIFY2(error.contains(where), qPrintable(error));
        QCOMPARE(t.count, 0);
        QCOMPARE(t.ratio(0), 0);
        QCOMPARE(t.code(0), 0u);
        QCOMPARE(t.indexOfRatio(64), kNoMatchIndex);
    }
};

// Strings and tables need no window system, so a core application object is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestFieldTables)
#include "test_field_tables.moc"
