// SPDX-License-Identifier: GPL-3.0-or-later
// The panel core without a window: every poke and request, Send with each check-box
// combination, Send All in both pre-amp modes and both status lengths, applying settings
// files and a plan. The words are read back from the port samples as the chip would see them.

#include "../common/recording_port.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "panel/panel.h"
#include "plan/frequency_text.h"
#include "plan/planner.h"
#include "settings/profile.h"

#include <QDir>
#include <QTest>

using namespace serial_frame;

namespace {

// A core loaded from settings text, writing to a recording port.
struct CoreUnderTest {
    // The log is shared with the port because the panel takes ownership of the port itself;
    // through this second reference the test can still read the transfers.
    std::shared_ptr<RecordingPort::Log> log = std::make_shared<RecordingPort::Log>();
    std::unique_ptr<Panel> panel;
    unsigned changes = 0; // every change the listeners were told of

    // The order matters: the settings are applied and the log cleared before the listener is
    // added, so `log` and `changes` hold only what the test itself causes. The listener captures
    // `this`, so a CoreUnderTest must stay where it was built.
    explicit CoreUnderTest(const QByteArray& settings) {
        panel = std::make_unique<Panel>(std::make_unique<RecordingPort>(log));
        panel->apply(Profile::parse(settings));
        log->clear();
        panel->addListener([this](unsigned what) { changes |= what; });
    }
    // Gives one string per transfer, in the order sent. A prescaler transfer carries no register
    // bits and decodes to an empty string, so a list holding one empty string means one transfer,
    // while an empty list means none.
    QStringList bits() const {
        QStringList out;
        for (const RecordingPort::Transfer& t : *log)
            out << decodeBits(t.bytes);
        return out;
    }
};

// Only the status and the roles of D3 to D7 are set here. The other values stay at SettingsFile's
// defaults, and the tests below count on them: N 1000, A 45, R 2500 and ratio 64.
SettingsFile usual(unsigned status = kDualStatus) {
    SettingsFile s;
    s.status = status;
    // D3 as Ratio and D4 as ZRatio are what the 0x18 mask in pokeShowsItsValue looks at; moving
    // these roles means changing that mask too.
    s.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("Low"),
               QStringLiteral("Low"), QStringLiteral("Low")};
    return s;
}

// The data bits of each register, written out from the chip's layout.
QString longBits(unsigned status) {
    // 14 status bits and the two closing bits 01 make 16 bits. Anything above bit 13 is masked
    // off.
    return bin(status & 0x3FFF, 14) + QStringLiteral("01");
}
QString shortBits(unsigned status) {
    // The short form carries only the low four status bits and closes with 00, which makes 6 bits.
    return bin(status & 0xF, 4) + QStringLiteral("00");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows for the
// slot of the same name without it. Each test builds its own panel, so no state passes from one
// row or test to the next.
class TestPanel : public QObject {
    Q_OBJECT

private slots:
    // No settings are applied here, so the tables must already be usable in a newly built Panel.
    void tablesParse() {
        Panel p(std::make_unique<RecordingPort>(std::make_shared<RecordingPort::Log>()));
        QCOMPARE(p.tableError(), QString());
        QCOMPARE(p.ratioTable().count, int16_t(3));
    }

    // Each of the 16 combinations of the four boxes: the steps that run, always in the order
    // prescaler, status, N, R.
    void sendEachCombination_data() {
        QTest::addColumn<int>("boxes"); // bit 0 prescaler, 1 status, 2 N, 3 R
        for (int b = 0; b < 16; ++b)
            QTest::addRow("boxes %d%d%d%d", b & 1, (b >> 1) & 1, (b >> 2) & 1, (b >> 3) & 1) << b;
    }
    void sendEachCombination() {
        QFETCH(int, boxes);
        CoreUnderTest c(usual().text());
        // The masks give 0, 1, 2, 4 or 8, and the conversion to bool turns any non-zero result
        // into true.
        SendChoice choice;
        choice.prescaler = boxes & 1;
        choice.status = boxes & 2;
        choice.n = boxes & 4;
        choice.r = boxes & 8;
        const SendOutcome out = c.panel->send(choice);
        // The expected list is built in the fixed sending order, so a swapped, extra or left out
        // transfer fails the comparison. For example, boxes 10 (binary 1010) expects the status
        // word and then R; boxes 0 expects no transfer at all.
        QStringList expected;
        if (boxes & 1)
            expected << QString();
        if (boxes & 2)
            expected << longBits(kDualStatus);
        if (boxes & 4)
            expected << nDualBits(1000, 45);
        if (boxes & 8)
            expected << rBits(2500);
        QCOMPARE(c.bits(), expected);
        // `sent` must hold one entry per transfer, and an empty message means that nothing was
        // refused and the port did not fail.
        QCOMPARE(int(out.sent.size()), int(expected.size()));
        QVERIFY(out.message().isEmpty());
        for (const RecordingPort::Transfer& t : *c.log)
            QCOMPARE(t.address, kPortAddress);
    }

    // Send All runs every step whatever the boxes say; the status length and the pre-amp mode
    // shape the words.
    void sendAll_data() {
        QTest::addColumn<unsigned>("status");
        QTest::addColumn<bool>("longStatus");
        QTest::addColumn<QStringList>("expected");
        // The byte counts follow the number of data bits: 16 bytes plus 4 per bit. The prescaler
        // has no bits and takes 16, the long status 16 + 4 x 16 = 80, the short one 16 + 4 x 6 =
        // 40, dual N with 23 bits 108, single N with 16 bits 80 and R with 18 bits 88.
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("dual, long")
            << kDualStatus << true
            << QStringList{QString(), longBits(kDualStatus), nDualBits(1000, 45), rBits(2500)}
            << QList<int>{16, 80, 108, 88};
        QTest::newRow("dual, short")
            << kDualStatus << false
            << QStringList{QString(), shortBits(kDualStatus), nDualBits(1000, 45), rBits(2500)}
            << QList<int>{16, 40, 108, 88};
        QTest::newRow("single, long")
            << kSingleStatus << true
            << QStringList{QString(), longBits(kSingleStatus), nSingleBits(1000), rBits(2500)}
            << QList<int>{16, 80, 80, 88};
        QTest::newRow("single, short")
            << kSingleStatus << false
            << QStringList{QString(), shortBits(kSingleStatus), nSingleBits(1000), rBits(2500)}
            << QList<int>{16, 40, 80, 88};
    }
    void sendAll() {
        QFETCH(unsigned, status);
        QFETCH(bool, longStatus);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, sizes);
        // The pre-amp mode is not set separately: the panel takes it from the status word when the
        // settings are applied, and it decides whether the N word carries A.
        CoreUnderTest c(usual(status).text());
        // Must come after the settings are applied, since applying them puts the panel in long
        // status.
        c.panel->setLongStatus(longStatus);
        // A default SendChoice has no box ticked, so the four transfers can only come from the
        // second argument, which asks for Send All.
        const SendOutcome out = c.panel->send(SendChoice{}, true);
        QCOMPARE(c.bits(), expected);
        QList<int> got;
        for (const RecordingPort::Transfer& t : *c.log)
            got << int(t.bytes.size());
        QCOMPARE(got, sizes);
        QCOMPARE(out.problems, QStringList());
        // `failed` holds the port's result, so ok here means that no transfer failed. Counters
        // that were refused before reaching the port are listed in `problems` instead.
        QVERIFY(out.failed.ok);
        // The record names the source of every transfer.
        QCOMPARE(c.panel->transfers().size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(c.panel->transfers().at(i).source, TransferSource::SendAll);
    }

    // In short status fields 0..5 are neither refreshed from the panel nor sent.
    void shortStatusKeepsTheOtherFields() {
        CoreUnderTest c(usual().text());
        c.panel->setLongStatus(false);
        // This change reaches only the shown field. The status word compared below must keep its
        // old bit 13, because a short send rebuilds just the low four bits.
        c.panel->setFieldIndex(0, 0); // "asynchron": bit 13 off, on the panel only
        c.panel->setFieldIndex(7, 7); // "2mA": 0x7
        SendChoice status;
        status.status = true;
        c.panel->send(status);
        // Field 7 fills the low three bits. They are cleared and set to 7, while every other bit
        // must still be that of kDualStatus.
        QCOMPARE(c.panel->state().statusWord, (kDualStatus & ~0x7u) | 0x7u);
        QCOMPARE(c.bits(), QStringList{shortBits(kDualStatus | 0x7u)});
    }

    // A counter that cannot be sent leaves its transfer out and says why; a port failure
    // stops the sequence.
    void sendRefusals() {
        CoreUnderTest c(usual().text());
        // Two kinds of refusal: text without a number, and a number above the 16-bit limit of
        // 65535. Neither holds back the prescaler and status transfers, which go out before them.
        c.panel->setCounterText(Register::N, QStringLiteral("abc"));
        c.panel->setCounterText(Register::R, QStringLiteral("70000"));
        const SendOutcome out = c.panel->send(SendChoice{}, true);
        QCOMPARE(c.bits(), (QStringList{QString(), longBits(kDualStatus)}));
        // The problems are listed in sending order, N before R, and quote the text or number that
        // was refused.
        QCOMPARE(out.problems,
                 (QStringList{QStringLiteral("N counter: \"abc\" holds no number."),
                              QStringLiteral("R counter: 70000 is outside the register's range "
                                             "0 to 65535.")}));
        QVERIFY(out.message().startsWith(QStringLiteral("Not sent:\n")));

        // The new port gets its own log, so the transfers of the first send are not counted again.
        // It records the transfer and then reports failure, which is why one entry is expected
        // rather than none.
        auto log = std::make_shared<RecordingPort::Log>();
        c.panel->device().setOutput(
            std::make_unique<RecordingPort>(log, PortResult{false, "the port is gone"}));
        const SendOutcome failed = c.panel->send(SendChoice{}, true);
        QCOMPARE(log->size(), 1); // the prescaler transfer, then nothing
        QVERIFY(!failed.failed.ok);
        // The sequence stops at the prescaler, before the unusable counters are reached, so the
        // message opens with the port error and not with "Not sent".
        QVERIFY(failed.message().startsWith(QStringLiteral("The transfer stopped: the port")));
    }

    // Every poke item: valid, refused and at its boundaries. One transfer for each poke that is
    // served, none for a refused one.
    void pokes_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("item");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("bits");
        const QByteArray dual = usual().text();
        const QByteArray single = usual(kSingleStatus).text();
        // The return type is written out because a lambda would otherwise deduce a plain QTestData
        // and try to return a copy, whereas the values have to be streamed into the row Qt Test
        // holds.
        const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // The items and result kinds are turned into int to match the column types; pokes() casts
        // the item back.
        const int R = int(PanelItem::RCounter), L = int(PanelItem::StatusLong),
                  S = int(PanelItem::StatusShort), N = int(PanelItem::NCounter),
                  P = int(PanelItem::Prescaler);
        const int ack = PokeResult::Ack, no = PokeResult::NotProcessed;
        row("R 0x40") << dual << R << QByteArray("0x40") << ack << QStringList{rBits(64)};
        row("R 0") << dual << R << QByteArray("0") << ack << QStringList{rBits(0)};
        row("R 65535") << dual << R << QByteArray("65535") << ack << QStringList{rBits(65535)};
        // One above the limit. Cut to 16 bits it would become 0, which is a valid R, so the check
        // has to be made on the full number.
        row("R 65536") << dual << R << QByteArray("65536") << no << QStringList{};
        row("R -1") << dual << R << QByteArray("-1") << no << QStringList{};
        row("R text") << dual << R << QByteArray("abc") << no << QStringList{};
        row("long 0x2010") << dual << L << QByteArray("0x2010") << ack
                           << QStringList{longBits(0x2010)};
        // Status text without a number is not refused: the panel sends the status it already
        // shows. The counters and the prescaler, in contrast, refuse such text.
        row("long no number") << dual << L << QByteArray("x") << ack
                              << QStringList{longBits(kDualStatus)};
        row("short 9") << dual << S << QByteArray("9") << ack << QStringList{shortBits(9)};
        row("short no number") << dual << S << QByteArray("") << ack
                               << QStringList{shortBits(kDualStatus)};
        // The poked number packs both counters, N in the low 14 bits and A in the 7 bits above.
        // 16385 is 1 x 16384 + 1, so A is 1 and N is 1.
        row("N dual 16385") << dual << N << QByteArray("16385") << ack
                            << QStringList{nDualBits(1, 1)};
        // In single mode the same number gives N 1 as well, but the A part is dropped and the word
        // carries N alone.
        row("N single 16385") << single << N << QByteArray("16385") << ack
                              << QStringList{nSingleBits(1)};
        // 2097151 is 2^21 - 1, so all 14 bits of N and all 7 bits of A are set: 127 x 16384 +
        // 16383. The next number needs a 22nd bit and is refused.
        row("N largest") << dual << N << QByteArray("2097151") << ack
                         << QStringList{nDualBits(16383, 127)};
        row("N too large") << dual << N << QByteArray("2097152") << no << QStringList{};
        row("N negative") << dual << N << QByteArray("-5") << no << QStringList{};
        row("N text") << dual << N << QByteArray(" ") << no << QStringList{};
        row("prescaler 128") << dual << P << QByteArray("128") << ack << QStringList{QString()};
        row("prescaler 32") << dual << P << QByteArray("32") << ack << QStringList{QString()};
        row("prescaler 100") << dual << P << QByteArray("100") << no << QStringList{};
        // 65600 is 65536 + 64. Narrowed to 16 bits it would pass as the valid ratio 64, so it must
        // be refused before it is narrowed.
        row("prescaler 65600") << dual << P << QByteArray("65600") << no << QStringList{};
        row("prescaler text") << dual << P << QByteArray("q") << no << QStringList{};
    }
    void pokes() {
        QFETCH(QByteArray, settings);
        QFETCH(int, item);
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QStringList, bits);
        CoreUnderTest c(settings);
        // This has to be a copy. A reference to the panel's state would change along with it, and
        // the comparisons after a refused poke would compare the state with itself.
        const PanelState before = c.panel->state();
        const PokeResult r = c.panel->poke(PanelItem(item), text);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(c.bits(), bits);
        if (kind == PokeResult::NotProcessed) {
            // A refusal names its item first, leaves the panel's values as they were and tells the
            // listeners nothing.
            QVERIFY(r.message.startsWith(QLatin1String(panelItemName(PanelItem(item)))));
            QCOMPARE(c.changes, 0u);
            QCOMPARE(c.panel->state().rText, before.rText);
            QCOMPARE(c.panel->state().ratioIndex, before.ratioIndex);
        } else {
            QCOMPARE(c.panel->transfers().at(0).source, TransferSource::Poke);
            QCOMPARE(QByteArray(c.panel->transfers().at(0).item),
                     QByteArray(panelItemName(PanelItem(item))));
        }
    }

    // What each served poke leaves on the panel.
    void pokeShowsItsValue() {
        // The pokes below build on each other on one panel, so their order matters; `changes` is
        // reset before each one to show the flags of that poke alone.
        CoreUnderTest c(usual().text());
        c.panel->poke(PanelItem::RCounter, "0x40");
        QCOMPARE(c.panel->state().rText, QStringLiteral("0x40")); // the text as received
        QCOMPARE(c.changes, changed::kRText);

        c.changes = 0;
        // 16385 is split into N 1 and A 1, and the fields show the two parts, unlike R, which
        // keeps the text as received.
        c.panel->poke(PanelItem::NCounter, "16385");
        QCOMPARE(c.panel->state().nText, QStringLiteral("1"));
        QCOMPARE(c.panel->state().aText, QStringLiteral("1"));
        QCOMPARE(c.changes, changed::kNText | changed::kAText);

        c.changes = 0;
        // 9 is binary 1001: bit 3 sets field 6, and the low three bits, 001, select the current in
        // field 7. That entry is at index 4, so a field index is a place in the list and not the
        // value of the bits.
        c.panel->poke(PanelItem::StatusShort, "9");
        QCOMPARE(c.panel->state().longStatus, 0);
        QCOMPARE(c.panel->state().statusWord, 9u);
        QCOMPARE(c.panel->state().fieldIndex[6], 1); // "high"
        QCOMPARE(c.panel->state().fieldIndex[7], 4); // "0.7 mA"
        QCOMPARE(c.panel->state().singleMode, 0);    // not re-read
        QCOMPARE(c.changes, changed::kFields | changed::kStatusLength);

        c.changes = 0;
        // The long status is read back in full, including the pre-amp mode, which is why kPreamps
        // is reported here and not for the short one.
        c.panel->poke(PanelItem::StatusLong, "0x0000"); // field 5 "Single HF-mode"
        QCOMPARE(c.panel->state().longStatus, 1);
        QCOMPARE(c.panel->state().singleMode, 1);
        QCOMPARE(c.changes, changed::kFields | changed::kStatusLength | changed::kPreamps);

        c.changes = 0;
        // 32770 is 2 x 16384 + 2, so its upper part would make A 2. The panel is in single mode
        // since the previous poke, so A must still show the 1 from the first N poke, and only
        // kNText is reported.
        c.panel->poke(PanelItem::NCounter, "32770"); // single mode: A is left alone
        QCOMPARE(c.panel->state().nText, QStringLiteral("2"));
        QCOMPARE(c.panel->state().aText, QStringLiteral("1"));
        QCOMPARE(c.changes, changed::kNText);

        c.changes = 0;
        c.panel->poke(PanelItem::Prescaler, "128");
        // The ratio is held both as a number and as an index into the ratio table; the two must
        // agree after a poke, so both are checked.
        QCOMPARE(c.panel->state().prescalerRatio, int16_t(128));
        QCOMPARE(c.panel->ratioTable().label(c.panel->state().ratioIndex).trimmed(),
                 QStringLiteral("128 / 129"));
        // QD5501 at 128: Ratio lines low, ZRatio lines high (D3 Ratio, D4 ZRatio).
        QCOMPARE(static_cast<unsigned char>(c.log->last().bytes[0]) & 0x18, 0x10);
        QCOMPARE(c.changes, changed::kRatio);
    }

    // Frequency: planned from the panel's reference and spacing (or its R field), its ratio
    // and its pre-amp mode; N then R sent.
    void pokeFrequency_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<long long>("spacing"); // micro-hertz; 0: R 2500 from the field
        QTest::addColumn<QString>("message");
        const QByteArray spaced = "[Plan]\nReference=10 MHz\nSpacing=25k\n";
        // 915.225 MHz is 36609 steps of 25 kHz, and 36609 = 64 x 572 + 1, so it can only be
        // reached with a non-zero A.
        QTest::newRow("915.225 MHz") << spaced << QByteArray("915.225MHz") << int(PokeResult::Ack)
                                     << 25'000'000'000LL << QString();
        // Without a spacing, the panel's R 2500 gives steps of 10 MHz / 2500 = 4 kHz. 915.204 MHz
        // is 228801 of them, or 64 x 3575 + 1.
        QTest::newRow("R from the field")
            << QByteArray("[Plan]\nReference=10 MHz\n") << QByteArray("915.204MHz")
            << int(PokeResult::Ack) << 0LL << QString();
        QTest::newRow("no reference")
            << QByteArray() << QByteArray("915.2MHz") << int(PokeResult::NotProcessed) << 0LL
            << QStringLiteral("Frequency: no reference frequency");
        QTest::newRow("no frequency")
            << spaced << QByteArray("fast") << int(PokeResult::NotProcessed) << 0LL
            << QStringLiteral("Frequency: ");
    }
    void pokeFrequency() {
        QFETCH(QByteArray, plan);
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(long long, spacing);
        QFETCH(QString, message);
        CoreUnderTest c(usual().text() + plan);
        const PokeResult r = c.panel->poke(PanelItem::Frequency, text);
        QCOMPARE(int(r.kind), kind);
        // An empty expected message is a prefix of any text, so this checks only the rows that
        // name one.
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        if (kind != PokeResult::Ack) {
            QCOMPARE(c.log->size(), 0);
            return;
        }
        // The expected words come from the planner itself, given the values the panel should have
        // passed on. What is tested is that the panel hands over its settings and sends the
        // result, not the planner's arithmetic.
        plan::PlanRequest q;
        // Frequencies are whole micro-hertz, so 10 MHz is 10^13.
        q.reference = 10'000'000'000'000LL;
        q.spacing = spacing;
        q.r = 2500;
        q.ratio = 64;
        q.mode = plan::Mode::Dual;
        q.target = *plan::parseFrequency(text.toStdString());
        const plan::Plan p = plan::makePlan(q);
        QVERIFY(p.reachable);
        // N goes out first and R second, in the same order as in Send, and no status or prescaler
        // transfer is added.
        QCOMPARE(c.bits(),
                 (QStringList{nDualBits(unsigned(*p.n), unsigned(*p.a)), rBits(unsigned(*p.r))}));
        QCOMPARE(c.panel->state().nText, QString::number(*p.n));
        // The request answers what was just programmed.
        QCOMPARE(c.panel->request(PanelItem::Frequency),
                 std::optional<QByteArray>(QByteArray::fromStdString(plan::formatHz(*p.reached))));
    }

    // Only Frequency is served, and only when the counters and the reference give one.
    void requests() {
        // 10 MHz / 2500 gives 4 kHz, times 64045 is 256.18 MHz. The request answers in plain
        // hertz, with no unit.
        CoreUnderTest c(usual().text() + "[Plan]\nReference=10 MHz\n");
        // 10 MHz / 2500 x (64 x 1000 + 45)
        QCOMPARE(c.panel->request(PanelItem::Frequency), std::optional<QByteArray>("256180000"));
        for (PanelItem other : kPanelItems)
            if (other != PanelItem::Frequency)
                QCOMPARE(c.panel->request(other), std::optional<QByteArray>());
        // R divides the reference, so with R 0 there is no frequency and the request must return
        // no data.
        c.panel->setCounterText(Register::R, QStringLiteral("0"));
        QCOMPARE(c.panel->request(PanelItem::Frequency), std::optional<QByteArray>());
        CoreUnderTest noReference(usual().text());
        QCOMPARE(noReference.panel->request(PanelItem::Frequency), std::optional<QByteArray>());
        QCOMPARE(noReference.log->size(), 0);
    }

    // Applying a settings file sets every value and sends nothing.
    void applySettings() {
        SettingsFile f = usual();
        // 0x2010 has two bits set: bit 13 puts field 0 on index 1, and bit 4 puts field 5 on a
        // dual mode, so singleMode is 0.
        f.status = 0x2010;
        f.type = QStringLiteral("QD5502");
        f.ratio = 128;
        CoreUnderTest c(f.text() + "[Plan]\nReference=10M\nSpacing=25k\n");
        const PanelState& s = c.panel->state();
        QCOMPARE(s.statusWord, 0x2010u);
        QCOMPARE(s.fieldIndex[0], 1);
        QCOMPARE(s.fieldIndex[5], 2); // "Dual  LH Edge"
        QCOMPARE(s.singleMode, 0);
        QCOMPARE(s.longStatus, 1);
        QCOMPARE(s.nText, QStringLiteral("1000"));
        QCOMPARE(s.aText, QStringLiteral("45"));
        QCOMPARE(s.rText, QStringLiteral("2500"));
        QCOMPARE(s.prescalerType, uint16_t(2));
        QCOMPARE(s.prescalerRatio, int16_t(128));
        // The index depends on the table in use, so it is checked through the table and not as a
        // fixed number.
        QCOMPARE(c.panel->ratioTable().ratio(s.ratioIndex), 128);
        QCOMPARE(c.panel->device().port.portAddress, kPortAddress);
        QCOMPARE(c.panel->device().port.lineRole[2], uint16_t(Enable));
        // The plan texts are kept as written in the file, not turned into numbers and formatted
        // again.
        QCOMPARE(s.planReference, QStringLiteral("10M"));
        QCOMPARE(s.planSpacing, QStringLiteral("25k"));
        QCOMPARE(c.log->size(), 0);
    }

    // The fixtures of the settings fuzzer (real files, odd ones among them) load as the
    // window loads them, and save back the same keys.
    void applyFixtures_data() {
        QTest::addColumn<QString>("path");
        // The source directory comes from the environment. If it is not set, the path starts at
        // /fuzz, and the check for an empty list fails the test instead of letting it pass with no
        // rows.
        const QDir corpus(qEnvironmentVariable("QUORAX_SOURCE_DIR") +
                          QStringLiteral("/fuzz/corpus/profile"));
        const QStringList files = corpus.entryList({QStringLiteral("*.ini")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& f : files)
            QTest::newRow(qPrintable(f)) << corpus.filePath(f);
    }
    void applyFixtures() {
        QFETCH(QString, path);
        const Profile profile = Profile::read(path);
        // readSettings gives the expected values from the same profile, so odd files need no
        // hand-written results.
        const SettingsValues v = readSettings(profile);
        Panel p(std::make_unique<RecordingPort>(std::make_shared<RecordingPort::Log>()));
        p.apply(profile);
        // The panel keeps 16 bits of the status word, so higher bits in a file are dropped both
        // here and in what is saved.
        QCOMPARE(p.state().statusWord, v.statusWord & 0xFFFF);
        QCOMPARE(p.state().nText, QString::number(v.nCounter));
        QCOMPARE(p.state().aText, QString::number(v.aCounter));
        QCOMPARE(p.state().rText, QString::number(v.rCounter));
        QCOMPARE(p.state().prescalerType, v.prescalerType);
        QCOMPARE(p.device().port.portAddress, v.portAddress);
        for (int i = 0; i < kLineCount; ++i)
            if (v.lineRole[i] >= 0)
                QCOMPARE(int(p.device().port.lineRole[i]), v.lineRole[i]);
        // Nothing is changed between loading and saving, so the values to save must equal the ones
        // read.
        const SettingsToSave s = p.toSave();
        QCOMPARE(s.statusWord, v.statusWord & 0xFFFF);
        QCOMPARE(s.nCounterText, QString::number(v.nCounter));
    }

    // The planner's Apply puts R, N, A and the ratio on the panel and sends nothing.
    void applyPlan() {
        CoreUnderTest c(usual().text());
        plan::PlanRequest q;
        q.reference = 10'000'000'000'000LL;
        q.spacing = 25'000'000'000LL;
        // 32 differs from the panel's 64, so applying the plan has to move the ratio and report
        // kRatio.
        q.ratio = 32;
        q.target = 915'200'000'000'000LL;
        const plan::Plan p = plan::makePlan(q);
        QVERIFY(p.reachable);
        c.panel->applyPlan(p, QStringLiteral("10 MHz"), QStringLiteral("25k"));
        const PanelState& s = c.panel->state();
        QCOMPARE(s.rText, QString::number(*p.r));
        QCOMPARE(s.nText, QString::number(*p.n));
        QCOMPARE(s.aText, QString::number(*p.a));
        QCOMPARE(c.panel->ratioTable().ratio(s.ratioIndex), 32);
        QCOMPARE(s.planReference, QStringLiteral("10 MHz"));
        // The request works from the fields and the ratio just set, so the right answer shows that
        // R, N, A, the ratio and the reference fit together.
        QCOMPARE(c.panel->request(PanelItem::Frequency), std::optional<QByteArray>("915200000"));
        QCOMPARE(c.log->size(), 0);
        QVERIFY(c.changes & changed::kRText);
        QVERIFY(c.changes & changed::kRatio);
        QVERIFY(c.changes & changed::kPlan);
    }

    // A single-mode plan on a panel in dual mode leaves no old A: Send and the request give
    // the plan.
    void applySinglePlanInDualMode() {
        CoreUnderTest c(usual().text() + "[Plan]\nReference=10 MHz\n");
        QCOMPARE(c.panel->state().singleMode, 0);
        plan::PlanRequest q;
        q.reference = 10'000'000'000'000LL;
        q.spacing = 25'000'000'000LL;
        q.ratio = 64;
        q.mode = plan::Mode::Single;
        // 916.8 MHz is 36672 steps of 25 kHz, exactly 64 x 573, so a single-mode plan can reach it
        // without A.
        q.target = 916'800'000'000'000LL;
        const plan::Plan p = plan::makePlan(q);
        QVERIFY(p.reachable && !p.a);
        c.panel->applyPlan(p, QStringLiteral("10 MHz"), QStringLiteral("25k"));
        // The panel stays in dual mode and still counts A. With the old 45 left in place, the
        // steps would be 36672 + 45 and the result 917.925 MHz instead of 916.8 MHz.
        QCOMPARE(c.panel->state().aText, QStringLiteral("0"));
        QCOMPARE(c.panel->request(PanelItem::Frequency), std::optional<QByteArray>("916800000"));
        SendChoice n;
        n.n = true;
        c.panel->send(n);
        // The N word still has the dual layout, because applying a plan does not change the
        // pre-amp mode; its A part must be 0.
        QCOMPARE(c.bits(), QStringList{nDualBits(unsigned(*p.n), 0)});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class because a Q_OBJECT class defined in a .cpp file gets its meta-object
// code that way.
QTEST_GUILESS_MAIN(TestPanel)
#include "test_panel.moc"
