// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files seen from the real panel: what Load puts into the window, what "&Load ..."
// and "Sa&ve as ..." offer in their file choosers, and what Save as writes. The file chooser is
// driven like a user would: the name typed into its name field, then confirmed.

#include "app_fixture.h"

#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "device/line_role.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace app;

namespace {

const QString kIniFilter = QStringLiteral("Ini Files (*.ini)");
const QString kAllFilter = QStringLiteral("All Files (*.*)");

// Field masks of the eight choosers, as the field tables define them.
constexpr unsigned long kFieldMask[kChooserCount] = {0x2000, 0x1800, 0x0400, 0x0300,
                                                     0x00c0, 0x0030, 0x0008, 0x0007};
// Bits no field owns.
constexpr unsigned long kForeignBit = 0x4000;

// Line bits of the ratios: QD5501 32/64/128 and QD5502 64/128.
constexpr unsigned long kQD5501Ratio32Bits = 0x3;
constexpr unsigned long kQD5502Ratio64Bits = 0x2;
constexpr unsigned long kQD5502Ratio128Bits = 0x3;

// The file Save as writes right after a start without any settings file.
const QStringList kDefaultFileLines = {
    QStringLiteral("[QUORAX]"),    QStringLiteral("Status=0"),   QStringLiteral("NCounter=3"),
    QStringLiteral("ACounter=3"),  QStringLiteral("RCounter=3"), QStringLiteral("[Prescaler]"),
    QStringLiteral("Type=QD5501"), QStringLiteral("Ratio=64"),   QStringLiteral("[Interface]"),
    QStringLiteral("Port=0"),      QStringLiteral("D0=Low"),     QStringLiteral("D1=Low"),
    QStringLiteral("D2=Low"),      QStringLiteral("D3=Low"),     QStringLiteral("D4=Low"),
    QStringLiteral("D5=Low"),      QStringLiteral("D6=Low"),     QStringLiteral("D7=Low")};

QStringList nonBlankLines(const QByteArray& bytes) {
    QStringList lines;
    for (const QString& l : QString::fromUtf8(bytes).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            lines << l;
    return lines;
}

// The value of key in section as the file holds it (first match, names without case), or a
// null string.
QString valueIn(const QByteArray& bytes, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.mid(1, line.indexOf(QLatin1Char(']')) - 1)
                            .compare(section, Qt::CaseInsensitive) == 0;
        } else if (inSection && line.section(QLatin1Char('='), 0, 0)
                                        .trimmed()
                                        .compare(key, Qt::CaseInsensitive) == 0) {
            return line.section(QLatin1Char('='), 1).trimmed();
        }
    }
    return {};
}

// What a file chooser showed when it came up.
struct ChooserSeen {
    bool shown = false;
    QStringList filters;
    QString selectedFilter;
    QString name = QStringLiteral("(not seen)");
    QString directory;
    bool nonNative = false;
    bool confirmsOverwrite = true;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
};

// What a message box showed.
struct BoxSeen {
    bool shown = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

using Step = std::function<void(QWidget*)>;

void note(QFileDialog* dlg, ChooserSeen* seen) {
    if (!seen)
        return;
    seen->shown = true;
    // The filters as the user sees them: the entries of the chooser's file-type box.
    if (const auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i)
            seen->filters << types->itemText(i);
        seen->selectedFilter = types->currentText();
    }
    const auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    seen->name = edit ? edit->text() : QStringLiteral("(no name field)");
    seen->directory = dlg->directory().absolutePath();
    seen->nonNative = dlg->testOption(QFileDialog::DontUseNativeDialog);
    seen->confirmsOverwrite = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
    seen->mode = dlg->fileMode();
    seen->acceptMode = dlg->acceptMode();
}

// Picks the filter the user sees as label, as a click in the file-type box would.
void pickFilter(QFileDialog* dlg, const QString& label) {
    auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const int index = types ? types->findText(label) : -1;
    if (index < 0)
        return;
    types->setCurrentIndex(index);
    emit types->activated(index);
    emit types->textActivated(label);
}

// The names the chooser's list shows, sorted, once `count` are there (the listing fills in
// from a worker thread) or after a second.
QStringList listedNames(QFileDialog* dlg, int count) {
    const auto* view = dlg->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int tries = 0; view && tries < 50; ++tries) {
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            if (!view->isRowHidden(r))
                names << view->model()->index(r, 0, root).data().toString();
        if (names.size() >= count)
            break;
        QTest::qWait(20);
    }
    names.sort();
    return names;
}

// Closes whatever modal widget it gets: a box with its default button, a dialog by rejecting.
void closeIt(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
        QTimer::singleShot(0, d, &QDialog::reject);
    else
        w->close();
}

// Puts name into the chooser's name field (optionally after picking a filter) and confirms.
// The confirmation runs from the event loop, so a box the chooser raises is seen as the next
// modal widget.
Step choose(const QString& name, ChooserSeen* seen = nullptr, const QString& filter = QString()) {
    return [=](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        auto* edit = dlg ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit) {
            closeIt(w);
            return;
        }
        note(dlg, seen);
        if (!filter.isEmpty())
            pickFilter(dlg, filter);
        // The whole name at once: typed key by key, the chooser's completion selects each
        // directory the partial path names on the way.
        edit->setFocus();
        edit->setText(name);
        // Through the base class: the chooser's own accept() checks the name as a click would.
        QTimer::singleShot(0, dlg, [dlg] { static_cast<QDialog*>(dlg)->accept(); });
    };
}

Step cancel(ChooserSeen* seen = nullptr) {
    return [=](QWidget* w) {
        if (auto* dlg = qobject_cast<QFileDialog*>(w))
            note(dlg, seen);
        closeIt(w);
    };
}

// A chooser that is confirmed without giving a file name, as a failing dialog would end.
Step confirmEmpty() {
    return [](QWidget* w) {
        if (auto* dlg = qobject_cast<QFileDialog*>(w))
            QTimer::singleShot(0, dlg, [dlg] { dlg->QDialog::accept(); });
        else
            closeIt(w);
    };
}

Step box(BoxSeen* seen) {
    return [=](QWidget* w) {
        if (auto* b = qobject_cast<QMessageBox*>(w)) {
            seen->shown = true;
            seen->text = b->text();
            seen->caption = b->windowTitle();
            seen->icon = b->icon();
            seen->buttons = b->standardButtons();
        }
        closeIt(w);
    };
}

// Runs action and gives each modal widget it opens to the next step, in order. Every step
// closes its widget; one still up a second later (a chooser that refused its name) goes to the
// next step, and widgets beyond the steps are closed, so a test never hangs. Returns how many
// modal widgets the steps (and the closing) were given.
int driveModals(const std::function<void()>& action, const std::vector<Step>& steps) {
    constexpr int kTick = 20;
    constexpr int kStillUpTicks = 50;
    size_t seen = 0;
    QPointer<QWidget> last;
    int ticksOnLast = 0;
    QTimer timer;
    timer.setInterval(kTick);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (w == last && ++ticksOnLast < kStillUpTicks)
            return;
        last = w;
        ticksOnLast = 0;
        if (seen < steps.size())
            steps[seen](w);
        else
            closeIt(w);
        ++seen;
    });
    timer.start();
    action();
    return static_cast<int>(seen);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

class TestPanelSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = dir->filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // A panel loaded at start-up from a file holding bytes.
    std::unique_ptr<PanelUnderTest> panelWith(const QByteArray& bytes) {
        return std::make_unique<PanelUnderTest>(put(QStringLiteral("start.ini"), bytes));
    }

    // A panel started without any settings file.
    std::unique_ptr<PanelUnderTest> panelWithoutFile() {
        return std::make_unique<PanelUnderTest>(dir->filePath(QStringLiteral("absent.ini")));
    }

    static void loadFile(Tiw& w, const QString& path) {
        w.setSettingsFile(path);
        w.Load();
    }

    static int saveAs(Tiw& w, const QString& path, BoxSeen* seenBox = nullptr) {
        BoxSeen ignored;
        return driveModals([&] { w.Command(CM_FILESAVEAS); },
                           {choose(path), box(seenBox ? seenBox : &ignored)});
    }

    static int loadVia(Tiw& w, const QString& path, const QString& filter = QString()) {
        return driveModals([&] { w.Command(CM_FILEOPEN); }, {choose(path, nullptr, filter)});
    }

private slots:
    void initTestCase() {
        createPanelFonts();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup() { dir.reset(); }

    // Every value of the file reaches the window and its controls; hexadecimal counters show
    // as decimal; nothing is sent.
    void loadPutsValuesIntoThePanel() {
        auto p = panelWith("[quorax]\nstatus=0x1234\nNCounter=0x10\nACounter=45\nRCounter=2500\n"
                           "[PRESCALER]\nType=QD5502\nRatio=128\n"
                           "[Interface]\nPort=0x378\nD0=Data\nD1=clock\nD2=Enable\nD3=Ratio\n"
                           "D4=ZRatio\nD5=High\nD6=Low\nD7=h\n");
        Tiw& w = *p->panel;
        QCOMPARE(w.core().state().statusWord, 0x1234u);
        for (int i = 0; i < kChooserCount; ++i) {
            QCOMPARE(w.controls().chooser[i]->GetMask(), kFieldMask[i]);
            QCOMPARE(w.controls().chooser[i]->GetBits(), 0x1234 & kFieldMask[i]);
        }
        QCOMPARE(w.core().state().nCounter, 16);
        QCOMPARE(w.core().state().aCounter, 45);
        QCOMPARE(w.core().state().rCounter, 2500);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("16"));
        QCOMPARE(w.controls().aEdit->text(), QStringLiteral("45"));
        QCOMPARE(w.controls().rEdit->text(), QStringLiteral("2500"));
        QCOMPARE(w.core().state().prescalerType, uint16_t(2));
        QCOMPARE(w.controls().ratioSelect->type(), 2);
        QCOMPARE(w.controls().ratioSelect->GetRatio(), 128);
        QCOMPARE(w.core().state().prescalerRatio, int16_t(128));
        QCOMPARE(w.core().device().prescalerBits, uint32_t(kQD5502Ratio128Bits));
        QCOMPARE(w.core().device().port.portAddress, uint16_t(0x378));
        const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, High, Low, High};
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(w.core().device().port.lineRole[i], roles[i]);
        QVERIFY(p->port->transfers->isEmpty());
    }

    // Whatever the selector showed before, Load selects long status and enables choosers
    // 0 to 5.
    void loadSelectsLongStatus_data() {
        QTest::addColumn<int>("before");
        QTest::newRow("short before") << 0;
        QTest::newRow("long before") << 1;
    }
    void loadSelectsLongStatus() {
        QFETCH(int, before);
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.controls().statusSelect->Setsol(before);
        w.Statussel();
        QCOMPARE(w.controls().chooser[0]->isEnabled(), before != 0);
        loadFile(w, put(QStringLiteral("s.ini"), "[QUORAX]\nStatus=0x2000\n"));
        QCOMPARE(w.controls().statusSelect->Getsol(), 1);
        QCOMPARE(w.core().state().longStatus, 1);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(w.controls().chooser[i]->isEnabled(), qPrintable(QString::number(i)));
        QVERIFY(w.controls().chooser[6]->isEnabled());
        QVERIFY(w.controls().chooser[7]->isEnabled());
    }

    // The A field is enabled exactly when the loaded status selects a dual pre-amp mode, in
    // whichever state the field was before.
    void aFieldFollowsLoadedMode_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("dual");
        QTest::newRow("single HF") << QByteArray("0x0") << false;
        QTest::newRow("single LF") << QByteArray("0x20") << false;
        QTest::newRow("dual LH") << QByteArray("0x10") << true;
        QTest::newRow("dual HL, other fields set") << QByteArray("0x3fff") << true;
    }
    void aFieldFollowsLoadedMode() {
        QFETCH(QByteArray, status);
        QFETCH(bool, dual);
        auto p = panelWith(QByteArray("[QUORAX]\nStatus=") + (dual ? "0x20" : "0x10") + "\n");
        Tiw& w = *p->panel;
        QCOMPARE(w.controls().aEdit->isEnabled(), !dual);
        loadFile(w, put(QStringLiteral("m.ini"), "[QUORAX]\nStatus=" + status + "\n"));
        QCOMPARE(w.controls().aEdit->isEnabled(), dual);
        QCOMPARE(w.core().state().singleMode, dual ? 0 : 1);
    }

    // The prescaler type is judged by the sixth character of at most six; the ratio
    // selector takes the type's table.
    void typeBySixthCharacter_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("QD5501") << QByteArray("QD5501") << 1;
        QTest::newRow("any five, then 1") << QByteArray("xyzzy1") << 1;
        QTest::newRow("seventh ignored") << QByteArray("QD55012") << 1;
        QTest::newRow("QD5502") << QByteArray("QD5502") << 2;
        QTest::newRow("five characters") << QByteArray("QD550") << 2;
        QTest::newRow("1 seventh") << QByteArray("QD55021") << 2;
    }
    void typeBySixthCharacter() {
        QFETCH(QByteArray, type);
        QFETCH(int, expected);
        // Start on the other type, so the selector must really change.
        auto p = panelWith(QByteArray("[Prescaler]\nType=") +
                           (expected == 1 ? "QD5502" : "QD5501") + "\n");
        Tiw& w = *p->panel;
        loadFile(w, put(QStringLiteral("t.ini"), "[Prescaler]\nType=" + type + "\nRatio=128\n"));
        QCOMPARE(int(w.core().state().prescalerType), expected);
        QCOMPARE(w.controls().ratioSelect->type(), expected);
        QCOMPARE(w.controls().ratioSelect->table().count, expected == 1 ? 3 : 2);
        QCOMPARE(w.controls().ratioSelect->GetRatio(), 128);
    }

    // Only the first letter of a line's value counts; one outside the table, or an empty
    // value, keeps the line's role; a missing key means Low.
    void roleLetters_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("role");
        QTest::newRow("c") << QByteArray("D4=c\n") << int(Clock);
        QTest::newRow("Clock") << QByteArray("D4=Clock\n") << int(Clock);
        QTest::newRow("z word") << QByteArray("D4=zebra\n") << int(ZRatio);
        QTest::newRow("Z") << QByteArray("d4=Z\n") << int(ZRatio);
        QTest::newRow("r") << QByteArray("D4=r\n") << int(Ratio);
        QTest::newRow("unknown letter") << QByteArray("D4=Xylophone\n") << int(Data);
        QTest::newRow("digit") << QByteArray("D4=1\n") << int(Data);
        QTest::newRow("empty") << QByteArray("D4=\n") << int(Data);
        QTest::newRow("missing key") << QByteArray("D3=High\n") << int(Low);
    }
    void roleLetters() {
        QFETCH(QByteArray, line);
        QFETCH(int, role);
        auto p = panelWith("[Interface]\nD4=Data\n");
        Tiw& w = *p->panel;
        QCOMPARE(w.core().device().port.lineRole[4], uint16_t(Data));
        loadFile(w, put(QStringLiteral("r.ini"), "[Interface]\n" + line));
        QCOMPARE(int(w.core().device().port.lineRole[4]), role);
    }

    // Decimal and hexadecimal port addresses load alike; Save writes "%#x".
    void portAddress_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("saved");
        QTest::newRow("0x378") << QByteArray("Port=0x378\n") << 888 << QStringLiteral("0x378");
        QTest::newRow("888") << QByteArray("Port=888\n") << 888 << QStringLiteral("0x378");
        QTest::newRow("0") << QByteArray("Port=0\n") << 0 << QStringLiteral("0");
        QTest::newRow("missing") << QByteArray() << 0 << QStringLiteral("0");
    }
    void portAddress() {
        QFETCH(QByteArray, value);
        QFETCH(int, address);
        QFETCH(QString, saved);
        auto p = panelWith("[Interface]\nPort=0x3bc\n");
        Tiw& w = *p->panel;
        loadFile(w, put(QStringLiteral("p.ini"), "[Interface]\n" + value));
        QCOMPARE(int(w.core().device().port.portAddress), address);
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        QCOMPARE(valueIn(readFile(out), QStringLiteral("Interface"), QStringLiteral("Port")),
                 saved);
    }

    // Status bits that no field owns survive Load (upper 16 bits aside) and are saved again.
    void foreignStatusBitsKept_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<unsigned>("word");
        QTest::addColumn<QString>("saved");
        QTest::newRow("0x4010") << QByteArray("0x4010") << 0x4010u << QStringLiteral("0x4010");
        QTest::newRow("decimal 49152")
            << QByteArray("49152") << 0xc000u << QStringLiteral("0xc000");
        QTest::newRow("upper half dropped")
            << QByteArray("0x1c0de") << 0xc0deu << QStringLiteral("0xc0de");
        QTest::newRow("zero") << QByteArray("0") << 0u << QStringLiteral("0");
    }
    void foreignStatusBitsKept() {
        QFETCH(QByteArray, status);
        QFETCH(unsigned, word);
        QFETCH(QString, saved);
        auto p = panelWith("[QUORAX]\nStatus=" + status + "\n");
        Tiw& w = *p->panel;
        QCOMPARE(w.core().state().statusWord, word);
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        QCOMPARE(valueIn(readFile(out), QStringLiteral("QUORAX"), QStringLiteral("Status")), saved);
        QCOMPARE(w.core().state().statusWord & kForeignBit, word & kForeignBit);
    }

    // A chooser changed on the panel is what Save writes.
    void statusSavedFromTheChoosers() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.controls().chooser[0]->MSelect(1); // "synchron"
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        QCOMPARE(valueIn(readFile(out), QStringLiteral("QUORAX"), QStringLiteral("Status")),
                 QStringLiteral("0x2000"));
        QCOMPARE(w.core().state().statusWord, 0x2000u);
    }

    // A ratio the loaded type does not offer leaves the selector on the type's first entry,
    // and the window's ratio and line bits agree with what it shows.
    void ratioNotOfferedLeavesAValidEntry_data() {
        QTest::addColumn<QByteArray>("prescaler");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<unsigned long>("bits");
        QTest::newRow("32 on QD5502")
            << QByteArray("Type=QD5502\nRatio=32\n") << 64 << kQD5502Ratio64Bits;
        QTest::newRow("100 on QD5502")
            << QByteArray("Type=QD5502\nRatio=100\n") << 64 << kQD5502Ratio64Bits;
        QTest::newRow("100 on QD5501")
            << QByteArray("Type=QD5501\nRatio=100\n") << 32 << kQD5501Ratio32Bits;
        QTest::newRow("32 on QD5501")
            << QByteArray("Type=QD5501\nRatio=32\n") << 32 << kQD5501Ratio32Bits;
    }
    void ratioNotOfferedLeavesAValidEntry() {
        QFETCH(QByteArray, prescaler);
        QFETCH(int, ratio);
        QFETCH(unsigned long, bits);
        auto p = panelWith("[Prescaler]\nType=QD5501\nRatio=128\n");
        Tiw& w = *p->panel;
        loadFile(w, put(QStringLiteral("q.ini"), "[Prescaler]\n" + prescaler));
        QVERIFY(w.controls().ratioSelect->currentIndex() >= 0);
        QVERIFY(w.controls().ratioSelect->currentIndex() < w.controls().ratioSelect->table().count);
        QCOMPARE(w.controls().ratioSelect->GetRatio(), ratio);
        QCOMPARE(w.core().state().prescalerRatio, int16_t(ratio));
        QCOMPARE(w.core().device().prescalerBits, uint32_t(bits));
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        QCOMPARE(valueIn(readFile(out), QStringLiteral("Prescaler"), QStringLiteral("Ratio")),
                 QString::number(ratio));
    }

    // Load leaves the four send check boxes and the send-all flag alone.
    void loadLeavesTheCheckBoxes() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.controls().statusCheck->click();
        w.controls().rCounterCheck->click();
        QCOMPARE(w.controls().statusCheck->GetCheck(), 1);
        loadFile(w, put(QStringLiteral("c.ini"), "[QUORAX]\nStatus=0x10\nNCounter=7\n"));
        QCOMPARE(w.controls().statusCheck->GetCheck(), 1);
        QCOMPARE(w.controls().prescalerCheck->GetCheck(), 0);
        QCOMPARE(w.controls().nCounterCheck->GetCheck(), 0);
        QCOMPARE(w.controls().rCounterCheck->GetCheck(), 1);
        QCOMPARE(w.sendingAll(), 0);
        QVERIFY(p->port->transfers->isEmpty());
    }

    // Both choosers: non-native, the two filters with the first selected, an empty name in the
    // current directory, no overwrite question; Load takes existing files only.
    void choosersOffer_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("acceptMode");
        QTest::newRow("load") << CM_FILEOPEN << int(QFileDialog::ExistingFile)
                              << int(QFileDialog::AcceptOpen);
        QTest::newRow("save as") << CM_FILESAVEAS << int(QFileDialog::AnyFile)
                                 << int(QFileDialog::AcceptSave);
    }
    void choosersOffer() {
        QFETCH(int, command);
        QFETCH(int, mode);
        QFETCH(int, acceptMode);
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        const QString before = w.settingsFile();
        ChooserSeen seen;
        QCOMPARE(driveModals([&] { w.Command(command); }, {cancel(&seen)}), 1);
        QVERIFY(seen.shown);
        QCOMPARE(seen.filters, (QStringList{kIniFilter, kAllFilter}));
        QCOMPARE(seen.selectedFilter, kIniFilter);
        QCOMPARE(seen.name, QString());
        QCOMPARE(seen.directory, QDir::current().absolutePath());
        QVERIFY(seen.nonNative);
        QCOMPARE(int(seen.mode), mode);
        QCOMPARE(int(seen.acceptMode), acceptMode);
        if (command == CM_FILESAVEAS)
            QVERIFY(!seen.confirmsOverwrite);
        // A cancel does nothing: no box, no file, the old path.
        QCOMPARE(w.settingsFile(), before);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // "All Files (*.*)" lists every file, also one without an extension, and loading a file
    // that holds no settings gives every default.
    void allFilesFilterLoadsAnyFile() {
        const QString notes =
            put(QStringLiteral("NOTES"), QByteArray("no settings here\n\x01\x02\xff=\n", 22));
        put(QStringLiteral("bench.ini"), "[QUORAX]\n");
        auto p =
            panelWith("[QUORAX]\nStatus=0x2010\nNCounter=9\nACounter=9\nRCounter=9\n"
                      "[Prescaler]\nType=QD5502\nRatio=128\n[Interface]\nPort=0x378\nD0=Data\n");
        Tiw& w = *p->panel;
        QStringList iniListed;
        QStringList allListed;
        const int modals = driveModals([&] { w.Command(CM_FILEOPEN); }, {[&](QWidget* m) {
                                           if (auto* dlg = qobject_cast<QFileDialog*>(m)) {
                                               dlg->setDirectory(dir->path());
                                               iniListed = listedNames(dlg, 2);
                                               pickFilter(dlg, kAllFilter);
                                               allListed = listedNames(dlg, 3);
                                           }
                                           choose(notes)(m);
                                       }});
        QCOMPARE(modals, 1);
        QCOMPARE(iniListed,
                 (QStringList{QStringLiteral("bench.ini"), QStringLiteral("start.ini")}));
        QCOMPARE(allListed, (QStringList{QStringLiteral("NOTES"), QStringLiteral("bench.ini"),
                                         QStringLiteral("start.ini")}));
        QCOMPARE(w.settingsFile(), notes);
        QCOMPARE(w.core().state().statusWord, 0u);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("3"));
        QCOMPARE(w.controls().aEdit->text(), QStringLiteral("3"));
        QCOMPARE(w.controls().rEdit->text(), QStringLiteral("3"));
        QCOMPARE(w.core().state().prescalerType, uint16_t(1));
        QCOMPARE(w.controls().ratioSelect->GetRatio(), 64);
        QCOMPARE(w.core().device().port.portAddress, uint16_t(0));
        QCOMPARE(w.core().device().port.lineRole[0], uint16_t(Low));
        QVERIFY(!w.controls().aEdit->isEnabled());
    }

    // The Load chooser refuses a name that does not exist; nothing is loaded.
    void loadTakesExistingFilesOnly() {
        auto p = panelWith("[QUORAX]\nNCounter=77\n");
        Tiw& w = *p->panel;
        const QString before = w.settingsFile();
        const QString missing = dir->filePath(QStringLiteral("missing.ini"));
        const int modals =
            driveModals([&] { w.Command(CM_FILEOPEN); }, {choose(missing), closeIt, closeIt});
        QVERIFY(modals >=
                2); // the chooser stayed up (with or without its own note) until cancelled
        QCOMPARE(w.settingsFile(), before);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("77"));
        QVERIFY(!QFile::exists(missing));
    }

    // An explicit Load of a file that exists but cannot be read says so and changes nothing:
    // not the panel, not the wiring, not the settings file.
    void loadOfAnUnreadableFileChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no read permission") << "mode-000" << errnoText(EACCES);
        QTest::newRow("read error") << "read-error" << errnoText(EIO);
    }
    void loadOfAnUnreadableFileChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        SettingsFile f;
        f.n = 77;
        f.d3to7 = QStringList{QStringLiteral("High"), QStringLiteral("Ratio")};
        auto p = panelWith(f.text());
        Tiw& w = *p->panel;
        w.controls().statusSelect->Setsol(0);
        w.Statussel();
        const QString before = w.settingsFile();
        const uint32_t status = w.core().state().statusWord;
        const Tport port = w.core().device().port;

        QString bad = QStringLiteral("/proc/self/mem"); // a regular file whose start reads EIO
        bool dropped = false;
        if (kind == u"mode-000") {
            bad = put(QStringLiteral("locked.ini"), "[QUORAX]\nNCounter=5\n");
            QVERIFY(QFile::setPermissions(bad, {}));
            // Root reads any file: look as another user, through a folder that user may enter.
            if (::geteuid() == 0) {
                QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ExeOther |
                                                               QFile::ReadOther));
                QCOMPARE(::setegid(65534), 0);
                QCOMPARE(::seteuid(65534), 0);
                dropped = true;
            }
        }
        BoxSeen seen;
        const int modals = driveModals([&] { w.Command(CM_FILEOPEN); }, {choose(bad), box(&seen)});
        if (dropped) {
            QCOMPARE(::seteuid(0), 0);
            QCOMPARE(::setegid(0), 0);
        }
        QCOMPARE(modals, 2);
        QVERIFY(seen.shown);
        QVERIFY2(seen.text.contains(bad) && seen.text.contains(reason), qPrintable(seen.text));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(w.settingsFile(), before);
        QCOMPARE(w.core().state().statusWord, status);
        QCOMPARE(w.controls().statusSelect->Getsol(), 0);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("77"));
        QCOMPARE(w.core().device().port.portAddress, port.portAddress);
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(w.core().device().port.lineRole[i], port.lineRole[i]);
    }

    // The program keeps no configuration of its own: neither chooser leaves its history or
    // view state behind (Qt's choosers keep them in QtProject.conf by default).
    void choosersWriteNoConfiguration() {
        const QString configDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(!configDir.isEmpty());
        const auto snapshot = [&] {
            QStringList files;
            QDirIterator it(configDir, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                files << f + QLatin1Char(' ') + QString::number(QFileInfo(f).size()) +
                             QLatin1Char(' ') +
                             QFileInfo(f).lastModified().toString(Qt::ISODateWithMs);
            }
            files.sort();
            return files;
        };
        const QStringList before = snapshot();
        auto p = panelWith("[QUORAX]\nNCounter=77\n");
        Tiw& w = *p->panel;
        const QString in = put(QStringLiteral("in.ini"), "[QUORAX]\nNCounter=55\n");
        QCOMPARE(loadVia(w, in), 1);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("55"));
        QCOMPARE(saveAs(w, dir->filePath(QStringLiteral("out.ini"))), 1);
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("out.ini"))));
        QCOMPARE(snapshot(), before); // nothing made, nothing changed
    }

    // The chooser and the boxes of a failed save and a failed load wear the panel's grey.
    void choosersAndBoxesUsePanelLook() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        QStringList problems;
        auto look = [&](const QString& what) {
            return [&, what](QWidget* m) {
                if (const QString why = panelLookProblem(m); !why.isEmpty())
                    problems << what + QStringLiteral(": ") + why;
            };
        };
        auto then = [](Step first, Step second) {
            return [=](QWidget* m) {
                first(m);
                second(m);
            };
        };
        BoxSeen seen;
        const QString nowhere = dir->filePath(QStringLiteral("no/such.ini"));
        QCOMPARE(driveModals([&] { w.Command(CM_FILESAVEAS); },
                             {then(look(QStringLiteral("save chooser")), choose(nowhere)),
                              then(look(QStringLiteral("save error box")), box(&seen))}),
                 2);
        QVERIFY(seen.shown);
        QCOMPARE(driveModals([&] { w.Command(CM_FILEOPEN); },
                             {then(look(QStringLiteral("load chooser")),
                                   choose(QStringLiteral("/proc/self/mem"))),
                              then(look(QStringLiteral("load error box")), closeIt)}),
                 2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // A chooser that ends confirmed but without a file: a stop box captioned "Warning" with
    // OK only, and nothing else happens.
    void chooserErrorIsReported_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("load") << CM_FILEOPEN << QStringLiteral("Open File Error");
        QTest::newRow("save as") << CM_FILESAVEAS << QStringLiteral("Sace File Error");
    }
    void chooserErrorIsReported() {
        QFETCH(int, command);
        QFETCH(QString, text);
        auto p = panelWith("[QUORAX]\nNCounter=77\n");
        Tiw& w = *p->panel;
        const QString before = w.settingsFile();
        const QByteArray bytes = readFile(before);
        BoxSeen seen;
        QCOMPARE(driveModals([&] { w.Command(command); }, {confirmEmpty(), box(&seen)}), 2);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.caption, QStringLiteral("Warning"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(w.settingsFile(), before);
        QCOMPARE(readFile(before), bytes);
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("77"));
    }

    // Right after a start without a settings file, Save as writes exactly the default set-up,
    // and the file becomes the settings path.
    void saveAfterStartWithoutFile() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        const QString out = dir->filePath(QStringLiteral("new.ini"));
        QCOMPARE(saveAs(w, out), 1);
        const QByteArray bytes = readFile(out);
        QCOMPARE(nonBlankLines(bytes), kDefaultFileLines);
        QVERIFY(bytes.endsWith('\n'));
        QCOMPARE(w.settingsFile(), out);
    }

    // Values the file holds but that cannot be read still load as their defaults, and one box
    // then names every key whose text was replaced, with what was loaded instead.
    void replacedValuesAreNamedOnce() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.show();
        const QString path = put(QStringLiteral("typos.ini"),
                                 "[QUORAX]\nStatus=0x2000\nNCounter=99999999999999999999\n"
                                 "ACounter=45\nRCounter=70000\n[Prescaler]\nRatio=sixty\n"
                                 "[Interface]\nPort=0x378\n");
        int boxes = 0;
        QString text;
        withModal(
            [&] {
                w.setSettingsFile(path);
                w.Load();
                QCoreApplication::processEvents(); // the box waits for the event loop
            },
            [&](QWidget* box) {
                ++boxes;
                if (auto* b = qobject_cast<QMessageBox*>(box))
                    text = b->text();
                box->close();
            });
        QCOMPARE(boxes, 1);
        QCOMPARE(text, QStringLiteral("These values of the settings file could not be read, so "
                                      "their defaults were loaded:\n"
                                      "[QUORAX] NCounter=99999999999999999999  (3 loaded instead)\n"
                                      "[QUORAX] RCounter=70000  (3 loaded instead)\n"
                                      "[Prescaler] Ratio=sixty  (64 loaded instead)"));
        // Loaded as before: the defaults stand in, the readable values are there.
        QCOMPARE(w.controls().nEdit->text(), QStringLiteral("3"));
        QCOMPARE(w.controls().rEdit->text(), QStringLiteral("3"));
        QCOMPARE(w.controls().aEdit->text(), QStringLiteral("45"));
        QCOMPARE(w.core().device().port.portAddress, uint16_t(0x378));

        // A file that reads as written shows nothing.
        w.setSettingsFile(put(QStringLiteral("fine.ini"), "[QUORAX]\nRCounter=70\n"));
        QCOMPARE(messageBoxText([&] {
                     w.Load();
                     QCoreApplication::processEvents();
                 }),
                 QString());
    }

    // An adapter its own check refuses with the panel's line roles is named at load, and every
    // transfer is refused with the same words instead of going out short of a line.
    void unusableAdapterNamedAtLoad() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.show();
        const QString path =
            put(QStringLiteral("gpio.ini"),
                "[Interface]\nPort=0\nD0=Data\nD1=Clock\nD2=Enable\n"
                "[Adapter]\nKind=GPIO\nDevice=gpiochip0\nOffsets=17,x27,22,,,,,\n");
        const QString text = messageBoxText([&] {
            w.setSettingsFile(path);
            w.Load();
            QCoreApplication::processEvents();
        });
        QVERIFY2(text.startsWith(QStringLiteral("The adapter cannot carry the transfers: D1 "
                                                "(Clock) has no line offset on the GPIO chip "
                                                "gpiochip0")),
                 qPrintable(text));
        const PortResult sent = w.core().device().Send(0x5, 3);
        QVERIFY(!sent.ok);
        QVERIFY2(sent.message.find("D1 (Clock) has no line offset") != std::string::npos,
                 sent.message.c_str());
    }

    // Counter texts are saved as typed, cut to 15 characters, and come back as decimal.
    void counterTextsSavedAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("reloaded");
        QTest::newRow("0x10") << QStringLiteral("0x10") << QStringLiteral("0x10")
                              << QStringLiteral("16");
        QTest::newRow("cut to 15") << QStringLiteral("00000000000001234")
                                   << QStringLiteral("000000000000012") << QStringLiteral("10");
        QTest::newRow("no number")
            << QStringLiteral("abc") << QStringLiteral("abc") << QStringLiteral("3");
    }
    void counterTextsSavedAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(QString, reloaded);
        auto p = panelWith("[QUORAX]\nStatus=0x10\n"); // dual: the A field takes typing
        Tiw& w = *p->panel;
        for (TUedit* e : {w.controls().nEdit, w.controls().aEdit, w.controls().rEdit}) {
            e->selectAll();
            QTest::keyClicks(e, typed);
            QCOMPARE(e->text(), typed);
        }
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        const QByteArray bytes = readFile(out);
        for (const char* key : {"NCounter", "ACounter", "RCounter"})
            QCOMPARE(valueIn(bytes, QStringLiteral("QUORAX"), QString::fromLatin1(key)), saved);
        loadFile(w, out);
        QCOMPARE(w.controls().nEdit->text(), reloaded);
        QCOMPARE(w.controls().aEdit->text(), reloaded);
        QCOMPARE(w.controls().rEdit->text(), reloaded);
    }

    // A set-up file reproduces what was sent: after Save as and Load the counter fields hold
    // the values the typed texts were sent as, and sending again sends the same words.
    void loadGivesTheValuesSendGave_data() {
        QTest::addColumn<QStringList>("typedNAR");
        QTest::addColumn<QStringList>("loadedNAR");
        QTest::newRow("octal, trailing text, sign")
            << QStringList{"12abc", "+5", "010"} << QStringList{"12", "5", "8"};
        QTest::newRow("hex with text, blanks, zero")
            << QStringList{"  077", "0", "0x1f zz"} << QStringList{"63", "0", "31"};
    }
    void loadGivesTheValuesSendGave() {
        QFETCH(QStringList, typedNAR);
        QFETCH(QStringList, loadedNAR);
        auto p = panelWith("[QUORAX]\nStatus=0x10\n[Interface]\nPort=0x378\n"); // dual mode
        Tiw& w = *p->panel;
        TUedit* fields[] = {w.controls().nEdit, w.controls().aEdit, w.controls().rEdit};
        for (int i = 0; i < 3; ++i)
            fields[i]->setText(typedNAR[i]);
        QCOMPARE(messageBoxText([&] { w.CmSendAll(); }), QString());
        const RecordingPort::Log sent = *p->port->transfers;
        QCOMPARE(sent.size(), 4);

        const QString out = dir->filePath(QStringLiteral("sent.ini"));
        QCOMPARE(saveAs(w, out), 1);
        loadFile(w, out);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fields[i]->text(), loadedNAR[i]);
        p->port->transfers->clear();
        QCOMPARE(messageBoxText([&] { w.CmSendAll(); }), QString());
        QCOMPARE(p->port->transfers->size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QCOMPARE(p->port->transfers->at(i).bytes, sent[i].bytes);
    }

    // Saving over a file replaces the program's keys in place and keeps everything else.
    void saveOverAFileKeepsItsOtherLines() {
        const QByteArray other = "; bench 3, left rack\n[Other]\nkey=value\nStatus=0x99\n\n";
        const QString path =
            put(QStringLiteral("shared.ini"),
                other + "[quorax]\nStatus=0x99\nNote=keep me\n[interface]\nport=0x3bc\n");
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.core().device().port.portAddress = 0x378;
        w.core().device().port.lineRole[2] = Enable;
        QCOMPARE(saveAs(w, path), 1);
        const QByteArray bytes = readFile(path);
        QVERIFY2(bytes.startsWith(other + "[quorax]\nStatus=0\n"), bytes.constData());
        QVERIFY(bytes.contains("\nNote=keep me\n"));
        QCOMPARE(bytes.count("[quorax]"), 1);
        QCOMPARE(bytes.count("[QUORAX]"), 0);
        QCOMPARE(bytes.count("[interface]"), 1);
        QCOMPARE(bytes.count("[Interface]"), 0);
        QCOMPARE(bytes.count("Status="), 2); // ours and the one of [Other]
        QCOMPARE(valueIn(bytes, QStringLiteral("Other"), QStringLiteral("Status")),
                 QStringLiteral("0x99"));
        QCOMPARE(valueIn(bytes, QStringLiteral("Interface"), QStringLiteral("Port")),
                 QStringLiteral("0x378"));
        QCOMPARE(valueIn(bytes, QStringLiteral("Interface"), QStringLiteral("D2")),
                 QStringLiteral("Enable"));
        QCOMPARE(valueIn(bytes, QStringLiteral("Prescaler"), QStringLiteral("Type")),
                 QStringLiteral("QD5501"));
        QCOMPARE(w.settingsFile(), path);
    }

    // A prescaler switched as the Prescaler dialog does it is saved by type name and ratio.
    void savePrescalerAfterSwitching_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QString>("name");
        QTest::newRow("QD5502 128") << 2 << 128 << QStringLiteral("QD5502");
        QTest::newRow("QD5502 64") << 2 << 64 << QStringLiteral("QD5502");
        QTest::newRow("QD5501 32") << 1 << 32 << QStringLiteral("QD5501");
    }
    void savePrescalerAfterSwitching() {
        QFETCH(int, type);
        QFETCH(int, ratio);
        QFETCH(QString, name);
        auto p = panelWith(type == 1 ? "[Prescaler]\nType=QD5502\n" : "");
        Tiw& w = *p->panel;
        // As the Prescaler dialog leaves it, then the ratio picked on the panel.
        w.core().setPrescalerType(type, ratio);
        QCOMPARE(w.controls().ratioSelect->type(), type);
        QCOMPARE(w.controls().ratioSelect->GetRatio(), ratio);
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        const QByteArray bytes = readFile(out);
        QCOMPARE(valueIn(bytes, QStringLiteral("Prescaler"), QStringLiteral("Type")), name);
        QCOMPARE(valueIn(bytes, QStringLiteral("Prescaler"), QStringLiteral("Ratio")),
                 QString::number(ratio));
        QCOMPARE(w.core().state().prescalerRatio, int16_t(ratio));
    }

    // Every role is saved by its name and loads back.
    void rolesSavedByName() {
        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        const uint16_t roles[kLineCount] = {ZRatio, Ratio, Enable, Clock, Data, High, Low, Clock};
        const char* names[kLineCount] = {"ZRatio", "Ratio", "Enable", "Clock",
                                         "Data",   "High",  "Low",    "Clock"};
        for (int i = 0; i < kLineCount; ++i)
            w.core().device().port.lineRole[i] = roles[i];
        const QString out = dir->filePath(QStringLiteral("out.ini"));
        QCOMPARE(saveAs(w, out), 1);
        const QByteArray bytes = readFile(out);
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(valueIn(bytes, QStringLiteral("Interface"), QStringLiteral("D%1").arg(i)),
                     QString::fromLatin1(names[i]));
        for (uint16_t& r : w.core().device().port.lineRole)
            r = Low;
        loadFile(w, out);
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(w.core().device().port.lineRole[i], roles[i]);
    }

    // A save that cannot be written is reported naming the file and the reason; the settings
    // path keeps the file last loaded or saved, and nothing is created.
    void failedSaveIsReported_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("err");
        QTest::newRow("no such directory") << QStringLiteral("gone/out.ini") << ENOENT;
        QTest::newRow("parent is a file") << QStringLiteral("plain.txt/out.ini") << ENOTDIR;
    }
    void failedSaveIsReported() {
        QFETCH(QString, target);
        QFETCH(int, err);
        put(QStringLiteral("plain.txt"), "just text\n");
        auto p = panelWith("[QUORAX]\nNCounter=77\n");
        Tiw& w = *p->panel;
        const QString before = w.settingsFile();
        const QString path = dir->filePath(target);
        BoxSeen seen;
        QCOMPARE(saveAs(w, path, &seen), 2);
        QVERIFY(seen.shown);
        QVERIFY2(seen.text.contains(path), qPrintable(seen.text));
        QVERIFY2(seen.text.contains(errnoText(err)), qPrintable(seen.text));
        QVERIFY(seen.icon == QMessageBox::Critical || seen.icon == QMessageBox::Warning);
        QCOMPARE(w.settingsFile(), before);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(readFile(dir->filePath(QStringLiteral("plain.txt"))), QByteArray("just text\n"));
    }

    // Paths longer than 256 characters, through nested directories, save and load.
    void longPathsWork() {
        QString deep = dir->path();
        for (int i = 0; i < 5; ++i)
            deep += QLatin1Char('/') + QString(60, QLatin1Char('a' + i));
        QVERIFY(QDir().mkpath(deep));
        const QString path = deep + QStringLiteral("/a settings file with a long name.ini");
        QVERIFY(path.size() > 300);

        auto p = panelWithoutFile();
        Tiw& w = *p->panel;
        w.controls().nEdit->SetText(QStringLiteral("1234"));
        w.core().device().port.portAddress = 0x278;
        QCOMPARE(saveAs(w, path), 1);
        QCOMPARE(w.settingsFile(), path);
        QCOMPARE(valueIn(readFile(path), QStringLiteral("QUORAX"), QStringLiteral("NCounter")),
                 QStringLiteral("1234"));

        auto q = panelWithoutFile();
        Tiw& v = *q->panel;
        QCOMPARE(loadVia(v, path), 1);
        QCOMPARE(v.settingsFile(), path);
        QCOMPARE(v.controls().nEdit->text(), QStringLiteral("1234"));
        QCOMPARE(v.core().device().port.portAddress, uint16_t(0x278));
    }
};

QTEST_MAIN(TestPanelSettings)
#include "test_panel_settings.moc"
