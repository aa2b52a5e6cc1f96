// SPDX-License-Identifier: GPL-3.0-or-later
// "&Send" and "Send &All" on the real panel with a recording port. Every transfer is read back
// by a small decoder of the serial frame, so the expectations are register layouts written out
// bit by bit, never the product's own word building.

#include "app_fixture.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "app/tiw.h"
#include "controls/panel_controls.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace serial_frame;

// The wiring every settings file of this test writes: D3 Ratio, D4 ZRatio, D5 High.
constexpr int kRatioLine = 3;
constexpr int kZRatioLine = 4;
constexpr int kHighLine = 5;

constexpr char kPortFault[] = "Cannot write to the parallel port at 0x0378: the cable fell out.";

// Line bits of the QD5501 ratios (bit 0: Ratio lines, bit 1: ZRatio lines).
constexpr unsigned kRatio32Code = 0x3;
constexpr unsigned kRatio64Code = 0x0;
constexpr unsigned kRatio128Code = 0x2;

// The settings file of this test: kDualStatus, QD5501 at 64, port 0x378.
SettingsFile setup() {
    SettingsFile s;
    s.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("High"),
               QStringLiteral("Low"), QStringLiteral("Low")};
    return s;
}

// Levels of lines D3..D7 expected from the ratio's line bits.
int staticLevels(unsigned ratioCode) {
    return (1 << kHighLine) | int(ratioCode & 1) << kRatioLine |
           int((ratioCode >> 1) & 1) << kZRatioLine;
}

// A recording port that starts failing at transfer `failAt` (0-based; -1: never) and counts
// every attempt, failed or not.
class FailingPort : public RecordingPort {
public:
    explicit FailingPort(int failAt) : failAt(failAt) {}
    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        if (attempts++ == failAt)
            failWith = kPortFault;
        return RecordingPort::write(address, samples, count);
    }
    int failAt = -1;
    int attempts = 0;
};

} // namespace

class TestSend : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A shown panel loaded from `s`; port is its recording port.
    std::unique_ptr<PanelUnderTest> makePanel(const SettingsFile& s = setup()) {
        auto p = std::make_unique<PanelUnderTest>(writeSettings(dir, s));
        p->panel->show();
        return p;
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // The frames of all recorded transfers, each checked for framing errors and address.
    static QList<Frame> frames(const RecordingPort& port) {
        QList<Frame> out;
        for (const RecordingPort::Transfer& t : *port.transfers) {
            Frame f = decode(t.bytes);
            if (t.address != kPortAddress)
                f.error = QStringLiteral("written to 0x%1").arg(t.address, 0, 16);
            out << f;
        }
        return out;
    }

    static QStringList bitsOf(const QList<Frame>& fs) {
        QStringList out;
        for (const Frame& f : fs)
            out << bitsOrError(f);
        return out;
    }

    // Field 5's menu entry with this label, picked as the user picks it.
    static void pickPreamp(Tiw& w, const QString& label) {
        // Labels keep the blank that follows the code in the table.
        const QStringList labels = w.controls().chooser[5]->table().labels;
        int k = 0;
        while (k < labels.size() && labels[k].trimmed() != label)
            ++k;
        QVERIFY2(k < labels.size(), qPrintable(label));
        w.controls().chooser[5]->popupMenu()->actions().at(k)->trigger();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        createPanelFonts();
    }

    void sendWithNoBoxTickedWritesNothing() {
        auto p = makePanel();
        QStringList boxes = messageBoxTexts([&] { click(p->panel->controls().sendButton); });
        QVERIFY(boxes.isEmpty());
        QCOMPARE(p->port->transfers->size(), 0);
    }

    // Prescaler, status, N with A, R; the ratio picked on the panel just before reaches the
    // prescaler lines of every transfer of the same sequence.
    void sendAllInLongDualMode() {
        auto p = makePanel();
        Tiw& w = *p->panel;
        QCOMPARE(w.core().state().longStatus, 1);
        QCOMPARE(w.core().state().singleMode, 0);
        QVERIFY(w.controls().ratioSelect->SetRatio(128));

        QVERIFY(messageBoxTexts([&] { click(w.controls().sendAllButton); }).isEmpty());
        QCOMPARE(w.sendingAll(), 0);

        QList<int> sizes;
        for (const RecordingPort::Transfer& t : *p->port->transfers)
            sizes << int(t.bytes.size());
        QCOMPARE(sizes, (QList<int>{16, 80, 108, 88}));
        const QStringList expected = {
            QString(),
            bin(kDualStatus, 14) + QStringLiteral("01"),
            bin(45, 7) + bin(1000, 14) + QStringLiteral("10"),
            bin(2500, 16) + QStringLiteral("11"),
        };
        const QList<Frame> fs = frames(*p->port);
        QCOMPARE(bitsOf(fs), expected);
        for (const Frame& f : fs)
            QCOMPARE(f.statics, staticLevels(kRatio128Code));
    }

    // Short status: fields 0..5 are disabled, their bits in the status word are neither
    // refreshed nor sent; back in long status the panel's choice of field 0 goes out.
    void shortStatusSendsFieldsSixAndSeven() {
        auto p = makePanel();
        Tiw& w = *p->panel;
        w.controls().chooser[0]->MSelect(0); // "asynchron": clears bit 13 once it is sent
        w.controls().chooser[7]->MSelect(7); // "2mA": code 7
        click(w.controls().statusSelect);
        QCOMPARE(w.core().state().longStatus, 0);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(w.controls().chooser[i]->isEnabled(), i >= 6);

        click(w.controls().statusCheck);
        QVERIFY(messageBoxTexts([&] { click(w.controls().sendButton); }).isEmpty());
        QCOMPARE(bitsOf(frames(*p->port)), QStringList{bin(0xf, 4) + QStringLiteral("00")});
        QCOMPARE(w.core().state().statusWord, kDualStatus | 0x7u);

        click(w.controls().statusSelect);
        QCOMPARE(w.core().state().longStatus, 1);
        for (int i = 0; i < 8; ++i)
            QVERIFY(w.controls().chooser[i]->isEnabled());
        p->port->transfers->clear();
        click(w.controls().sendButton);
        QCOMPARE(bitsOf(frames(*p->port)),
                 QStringList{bin((kDualStatus | 0x7u) & ~0x2000u, 14) + QStringLiteral("01")});
    }

    void nCounterText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("n");
        QTest::newRow("hexadecimal") << QStringLiteral("0x10") << 16u;
        QTest::newRow("octal") << QStringLiteral("010") << 8u;
        QTest::newRow("trailing letters") << QStringLiteral("12abc") << 12u;
        QTest::newRow("blanks and sign") << QStringLiteral("  +77") << 77u;
        QTest::newRow("upper-case X") << QStringLiteral("0X3fff") << 16383u;
        // Only the first 15 characters count: "000000000000001" is octal 1.
        QTest::newRow("16 characters") << QStringLiteral("0000000000000017") << 1u;
    }

    void nCounterText() {
        QFETCH(QString, text);
        QFETCH(unsigned, n);
        SettingsFile s = setup();
        s.status = kSingleStatus;
        auto p = makePanel(s);
        Tiw& w = *p->panel;
        QCOMPARE(w.core().state().singleMode, 1);
        w.controls().nEdit->setText(text);
        w.controls().aEdit->setText(QStringLiteral("not read in single mode"));
        click(w.controls().nCounterCheck);
        QVERIFY(messageBoxTexts([&] { click(w.controls().sendButton); }).isEmpty());
        QCOMPARE(bitsOf(frames(*p->port)), QStringList{bin(n, 14) + QStringLiteral("10")});
    }

    // A value outside its register is refused: its transfer is left out, the rest of the
    // sequence goes out, and one box names the field and its range.
    void outOfRangeRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("N 16384") << "N"
                                 << "16384"
                                 << "N counter: 16384 is outside the register's range 0 to 16383";
        QTest::newRow("N 0x4000") << "N"
                                  << "0x4000"
                                  << "N counter: 0x4000 is outside the register's range 0 to 16383";
        QTest::newRow("N -1") << "N"
                              << "-1"
                              << "N counter: -1 is outside the register's range 0 to 16383";
        QTest::newRow("A 128") << "A"
                               << "128"
                               << "A counter: 128 is outside the register's range 0 to 127";
        QTest::newRow("R 65536") << "R"
                                 << "65536"
                                 << "R counter: 65536 is outside the register's range 0 to 65535";
        QTest::newRow("R -5") << "R"
                              << "-5"
                              << "R counter: -5 is outside the register's range 0 to 65535";
        // The text is shown as typed: a "%1" in it is no placeholder.
        QTest::newRow("N with a placeholder")
            << "N"
            << "99999 %1"
            << "N counter: 99999 %1 is outside the register's range 0 to 16383.";
        QTest::newRow("R huge") << "R"
                                << "999999999999999999999"
                                << "R counter: 999999999999999 is outside";
    }

    void outOfRangeRefused() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, named);
        auto p = makePanel();
        Tiw& w = *p->panel;
        TUedit* edit = field == QLatin1String("N")   ? w.controls().nEdit
                       : field == QLatin1String("A") ? w.controls().aEdit
                                                     : w.controls().rEdit;
        edit->setText(text);

        const QStringList boxes = messageBoxTexts([&] { click(w.controls().sendAllButton); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(named), qPrintable(boxes[0]));

        QStringList expected = {QString(), bin(kDualStatus, 14) + QStringLiteral("01")};
        if (field == QLatin1String("R"))
            expected << bin(45, 7) + bin(1000, 14) + QStringLiteral("10");
        else
            expected << bin(2500, 16) + QStringLiteral("11");
        QCOMPARE(bitsOf(frames(*p->port)), expected);
    }

    // Fields without a number are skipped, never sent as 0; one box names them all.
    void fieldsWithoutNumberSkipped() {
        auto p = makePanel();
        Tiw& w = *p->panel;
        w.controls().nEdit->setText(QString());
        w.controls().rEdit->setText(QStringLiteral("abc"));

        const QStringList boxes = messageBoxTexts([&] { click(w.controls().sendAllButton); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QStringLiteral("N counter: \"\" holds no number")),
                 qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(QStringLiteral("R counter: \"abc\" holds no number")),
                 qPrintable(boxes[0]));
        QVERIFY(!boxes[0].contains(QStringLiteral("A counter")));
        QCOMPARE(bitsOf(frames(*p->port)),
                 (QStringList{QString(), bin(kDualStatus, 14) + QStringLiteral("01")}));
    }

    void preampChoice_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("dual");
        QTest::newRow("Single HF") << QStringLiteral("Single HF-mode") << false;
        QTest::newRow("Single LF") << QStringLiteral("Single LF-mode") << false;
        QTest::newRow("Dual LH") << QStringLiteral("Dual  LH Edge") << true;
        QTest::newRow("Dual HL") << QStringLiteral("Dual  HL Edge") << true;
    }

    // Field 5 switches the A field and the length of N transfers; the A text stays.
    void preampChoice() {
        QFETCH(QString, label);
        QFETCH(bool, dual);
        // Start in the other mode, so the choice has to switch it.
        SettingsFile s = setup();
        s.status = dual ? kSingleStatus : kDualStatus;
        auto p = makePanel(s);
        Tiw& w = *p->panel;
        QCOMPARE(w.controls().aEdit->isEnabled(), !dual);

        pickPreamp(w, label);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w.controls().aEdit->isEnabled(), dual);
        QCOMPARE(w.core().state().singleMode, dual ? 0 : 1);
        QCOMPARE(w.controls().aEdit->text(), QStringLiteral("45"));

        click(w.controls().nCounterCheck);
        click(w.controls().sendButton);
        const QString nBits = bin(1000, 14) + QStringLiteral("10");
        QCOMPARE(bitsOf(frames(*p->port)), QStringList{dual ? bin(45, 7) + nBits : nBits});
    }

    // Pressed, then released outside: the control has stepped, and the panel's enabled states
    // and transfers follow what it shows.
    void releasedOutsideIsFollowed() {
        SettingsFile s = setup();
        s.status = kSingleStatus;
        auto p = makePanel(s);
        Tiw& w = *p->panel;
        const auto pressAndLeave = [](QWidget* c) {
            QTest::mousePress(c, Qt::LeftButton);
            const QPoint outside(c->width() + 40, c->height() / 2);
            QMouseEvent move(QEvent::MouseMove, outside, c->mapToGlobal(outside), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(c, &move);
            QTest::mouseRelease(c, Qt::LeftButton, {}, outside);
        };
        click(w.controls().nCounterCheck);
        const QString nBits = bin(1000, 14) + QStringLiteral("10");
        QStringList modes;
        for (int step = 0; step < w.controls().chooser[5]->table().count; ++step) {
            pressAndLeave(w.controls().chooser[5]);
            const bool dual = w.controls().chooser[5]->GetBits() & 0x10;
            modes << w.controls()
                         .chooser[5]
                         ->table()
                         .labels.at(w.controls().chooser[5]->currentIndex())
                         .trimmed();
            QCOMPARE(w.controls().aEdit->isEnabled(), dual);
            QCOMPARE(w.core().state().singleMode, dual ? 0 : 1);
            p->port->transfers->clear();
            click(w.controls().sendButton);
            QCOMPARE(bitsOf(frames(*p->port)), QStringList{dual ? bin(45, 7) + nBits : nBits});
        }
        QVERIFY2(modes.contains("Dual  LH Edge") && modes.contains("Single HF-mode"),
                 qPrintable(modes.join(", ")));

        click(w.controls().nCounterCheck);
        click(w.controls().statusCheck);
        QCOMPARE(w.controls().statusSelect->Getsol(), 1);
        pressAndLeave(w.controls().statusSelect);
        QCOMPARE(w.controls().statusSelect->Getsol(), 0);
        QCOMPARE(w.core().state().longStatus, 0);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(w.controls().chooser[i]->isEnabled(), i >= 6);
        p->port->transfers->clear();
        click(w.controls().sendButton);
        const QList<Frame> fs = frames(*p->port);
        QCOMPARE(fs.size(), 1);
        QCOMPARE(bitsOrError(fs[0]).size(), 6); // the short status: four bits and the address
    }

    // A settings file with port address 0 hands the port back as it loads, not at the next
    // transfer, so that a printer daemon can have it meanwhile.
    void loadingAddressZeroReleasesThePort() {
        struct ReleasingPort : RecordingPort {
            void release() override { ++releases; }
            int releases = 0;
        };
        auto p = makePanel();
        auto owned = std::make_unique<ReleasingPort>();
        ReleasingPort* port = owned.get();
        p->panel->core().device().setOutput(std::move(owned));
        click(p->panel->controls().statusCheck);
        click(p->panel->controls().sendButton);
        QCOMPARE(port->transfers->size(), 1);
        QCOMPARE(port->releases, 0);
        SettingsFile s = setup();
        s.port = QStringLiteral("0");
        p->panel->setSettingsFile(writeSettings(dir, s));
        p->panel->Load();
        QCOMPARE(p->panel->core().device().port.portAddress, 0);
        QCOMPARE(port->releases, 1);
    }

    void prescalerOnly_data() {
        QTest::addColumn<int>("ratio");
        QTest::addColumn<unsigned>("code");
        QTest::newRow("32") << 32 << kRatio32Code;
        QTest::newRow("64") << 64 << kRatio64Code;
        QTest::newRow("128") << 128 << kRatio128Code;
    }

    void prescalerOnly() {
        QFETCH(int, ratio);
        QFETCH(unsigned, code);
        auto p = makePanel();
        Tiw& w = *p->panel;
        QVERIFY(w.controls().ratioSelect->SetRatio(ratio));
        click(w.controls().prescalerCheck);
        click(w.controls().sendButton);
        QCOMPARE(p->port->transfers->size(), 1);
        QCOMPARE(p->port->transfers->at(0).bytes.size(), 16);
        const Frame f = decode(p->port->transfers->at(0).bytes);
        QCOMPARE(f.error, QString());
        QCOMPARE(f.bits, QString());
        QCOMPARE(f.statics, staticLevels(code));
        QCOMPARE(w.core().device().prescalerBits, code);
    }

    // A failing transfer ends the sequence there; one box after it, with the port's text, and
    // shown only once the send-all flag is down again.
    void portErrorStopsSequence_data() {
        QTest::addColumn<int>("failAt");
        for (int k = 0; k < 4; ++k)
            QTest::addRow("transfer %d", k) << k;
    }

    void portErrorStopsSequence() {
        QFETCH(int, failAt);
        auto p = makePanel();
        Tiw& w = *p->panel;
        auto port = std::make_unique<FailingPort>(failAt);
        FailingPort* failing = port.get();
        w.core().device().setOutput(std::move(port));

        QList<int> sendAllSeen;
        const QStringList boxes =
            messageBoxTexts([&] { click(w.controls().sendAllButton); },
                            [&](QMessageBox*) { sendAllSeen << w.sendingAll(); });
        QCOMPARE(failing->attempts, failAt + 1);
        QCOMPARE(failing->transfers->size(), failAt);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QLatin1String(kPortFault)), qPrintable(boxes[0]));
        QCOMPARE(sendAllSeen, QList<int>{0});
    }

    void portAddressZeroWritesAndReportsNothing() {
        SettingsFile s = setup();
        s.port = QStringLiteral("0");
        auto p = makePanel(s);
        Tiw& w = *p->panel;
        auto port = std::make_unique<FailingPort>(0);
        FailingPort* failing = port.get();
        w.core().device().setOutput(std::move(port));

        QVERIFY(messageBoxTexts([&] { click(w.controls().sendAllButton); }).isEmpty());
        QCOMPARE(failing->attempts, 0);
        // The transfers were still built: the last one, R, is in the Waveform.
        QByteArray last;
        for (int i = 0; i < 88; ++i)
            last.append(static_cast<char>(w.core().device().waveform.samples()[i] & 0xFF));
        QCOMPARE(decode(last).bits, bin(2500, 16) + QStringLiteral("11"));
    }
};

QTEST_MAIN(TestSend)
#include "test_send.moc"
