// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up rules, the frame, the menu, the panel's controls, tab order, command routing and
// control colours of the real main window.

#include "app/app_ids.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_colors.h"
#include "controls/panel_controls.h"

#include "app_fixture.h"

#include "../common/test_files.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;

namespace {

// Status 0x10 picks a dual pre-amp entry, so every counter field takes input.
const QByteArray kDualSettings = "[QUORAX]\nStatus=16\nRCounter=1234\nNCounter=56\nACounter=7\n";

// The frame as start-up builds it, loaded from `path`, without the remote-control server.
struct FrameUnderTest {
    // Everything the accessors below return is reached through this object, so a test keeps its
    // FrameUnderTest alive for as long as it uses the frame, the panel or an action.
    std::unique_ptr<Tia> tia;
    // InitMainWindow() runs before Load() because Load() is called on the panel that panel()
    // returns. A null path stands for a start without an argument.
    explicit FrameUnderTest(const QString& path) : tia(std::make_unique<Tia>(path)) {
        tia->InitMainWindow();
        tia->panel()->Load();
    }
    QMainWindow* frame() const { return tia->frame(); }
    Tiw* panel() const { return tia->panel(); }
    // Walks the top-level menus and the entries directly below them, one level deep, and compares
    // the id stored in each action's data. Separators are skipped, since one without data would
    // read as id 0. Each top-level entry must have a menu, as its pointer is used unchecked. An
    // unknown id gives nullptr, which the caller has to test for.
    QAction* action(int id) const {
        for (QAction* top : frame()->menuBar()->actions())
            for (QAction* a : top->menu()->actions())
                if (!a->isSeparator() && a->data().toInt() == id)
                    return a;
        return nullptr;
    }
};

// The panel's child widgets in creation order.
QList<QWidget*> panelControls(Tiw* panel) {
    QList<QWidget*> controls;
    // Direct children only: a widget inside a control is not counted. Qt keeps this list in the
    // order of adding, but raise() and lower() move a widget within it, so restacking a control
    // would shift the indexes that controlPlaces() and tabOrder() rely on.
    for (QObject* o : panel->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            controls.append(w);
    return controls;
}

// The text fields and the button-like controls have no common base with an id, so each kind is
// tried by a cast of its own. -1 means neither kind and equals no id in controlPlaces_data().
int controlId(QWidget* w) {
    if (auto* b = qobject_cast<TOwnerButton*>(w))
        return b->id();
    if (auto* e = qobject_cast<TUedit*>(w))
        return e->id();
    return -1;
}

// Creates a chain of directories below the current one, each name at most `step`
// characters, and enters them until the current directory's name reaches `length`.
// `depth` counts the levels made, for ascend(). Works past PATH_MAX: every call is relative.
bool descend(int length, int step, int& depth) {
    // PATH_MAX is enough here although the tree may grow longer: getcwd() is asked once, for the
    // starting directory, and from then on the length is counted in `have`.
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return false;
    int have = static_cast<int>(strlen(buf));
    while (have < length) {
        // The 1 taken off is for the slash. From a directory of 20 characters with length 300 and
        // step 200, the first name has 200 characters and brings the path to 221; the second has
        // 300 - 221 - 1 = 78 and brings it to exactly 300. When a single character is missing, the
        // name still gets one character and the path ends one over.
        const QByteArray name(qMin(step, qMax(1, length - have - 1)), 'd');
        if (::mkdir(name.constData(), 0700) != 0)
            return false;
        if (::chdir(name.constData()) != 0) {
            ::rmdir(name.constData());
            // The directory just made is removed above because `depth` does not count it yet, so
            // ascend() would leave it behind.
            return false;
        }
        ++depth;
        have += 1 + static_cast<int>(name.size());
    }
    return true;
}

// Undoes descend(): removes the settings file and the directories, bottom up.
void ascend(int depth) {
    ::unlink(kDefaultSettingsName);
    // The settings file had to go first: rmdir() removes only empty directories.
    for (int i = 0; i < depth; ++i) {
        // The deepest tree built here is longer than PATH_MAX, and getcwd() fails when the buffer
        // cannot hold the whole path.
        QByteArray cwd(4 * PATH_MAX, '\0');
        if (!::getcwd(cwd.data(), static_cast<size_t>(cwd.size())))
            return;
        cwd.truncate(static_cast<qsizetype>(strlen(cwd.constData())));
        // The name is noted before the step up, because a directory is removed from its parent and
        // by its own last component.
        const QByteArray last = cwd.mid(cwd.lastIndexOf('/') + 1);
        if (::chdir("..") != 0)
            return;
        ::rmdir(last.constData());
    }
}

} // namespace

// Qt Test calls each _data() slot to fill a table and then runs the slot of the same name once per
// row. Each test builds its own panel or frame, so rows share nothing but the scratch directory,
// the environment and the process's current directory, which cleanup() puts back.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void argumentRule_data();
    void argumentRule();
    void givenPathIsUsedAsTyped_data();
    void givenPathIsUsedAsTyped();
    void defaultPath_data();
    void defaultPath();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();

    void frame();
    void frameKeepsItsSize_data();
    void frameKeepsItsSize();
    void menu_data();
    void menu();
    void menuCommandsReachRouting_data();
    void menuCommandsReachRouting();
    void logoClickOpensInfo();
    void idsWithoutHandlerDoNothing_data();
    void idsWithoutHandlerDoNothing();
    void exitClosesAtOnce_data();
    void exitClosesAtOnce();

    void controlPlaces_data();
    void controlPlaces();
    void tabOrder();
    void controlColours();

private:
    // Deleted with everything in it when the test object goes.
    QTemporaryDir scratch;
    // Taken once in initTestCase(), before any test has changed directory.
    QString startDir;
};

void TestMainWindow::initTestCase() {
    createPanelFonts();
    QVERIFY(scratch.isValid());
    // Set before the first panel or frame is built, and pointing into scratch, so that a file
    // written under this name disappears with the test.
    qputenv("QUORAX_PORT_CAPTURE", scratch.filePath(QStringLiteral("capture.txt")).toLocal8Bit());
    startDir = QDir::currentPath();
}

// Runs after every row, also one that failed a check. By then the row's own temporary directory
// has been destroyed, and without this step the process would stay in a directory that no longer
// exists and the next relative name would not resolve.
void TestMainWindow::cleanup() {
    QDir::setCurrent(startDir);
}

// ---- start-up rules ----

void TestMainWindow::argumentRule_data() {
    // The rule under test: exactly one argument is the settings path, unchanged, while none, two
    // or three give an empty path.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".ini");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("one") << QStringList{"setup.ini"} << QStringLiteral("setup.ini");
    QTest::newRow("one, relative, no extension")
        << QStringList{"../a b/set"} << QStringLiteral("../a b/set");
    // QApplication recognises -reverse and takes it out of the arguments it is given. The row
    // makes sure that the function still treats it as a file name when it reads the raw argument
    // list.
    QTest::newRow("one, looks like a toolkit option")
        << QStringList{"-reverse"} << QStringLiteral("-reverse");
    // 304 characters with the extension; it must come back at full length.
    QTest::newRow("one, longer than 255") << QStringList{longName} << longName;
    QTest::newRow("one, non-ASCII") << QStringList{QStringLiteral("Einstellung-\u00e4.ini")}
                                    << QStringLiteral("Einstellung-\u00e4.ini");
    QTest::newRow("two") << QStringList{"a.ini", "b.ini"} << QString();
    QTest::newRow("three") << QStringList{"a.ini", "b.ini", "c.ini"} << QString();
}

void TestMainWindow::argumentRule() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    // Holds the bytes that argv points into, so it has to outlive the call. The first element
    // plays the program name, which is why a row with one argument gives a count of 2.
    QList<QByteArray> storage{QByteArrayLiteral("quorax")};
    for (const QString& a : arguments)
        storage.append(a.toLocal8Bit());
    QList<char*> argv;
    // By reference, because data() may make a private writable copy: that copy then belongs to the
    // element in storage and not to a loop variable that dies with the pass.
    for (QByteArray& b : storage)
        argv.append(b.data());
    // C programs are promised a null pointer after the last argument. The count passed below comes
    // from storage and so leaves it out.
    argv.append(nullptr);
    QCOMPARE(settingsPathFromArguments(static_cast<int>(storage.size()), argv.data()), path);
}

void TestMainWindow::givenPathIsUsedAsTyped_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("relative, no extension") << QStringLiteral("sub/setup");
    // Each name stays within the system's 255 per component; the whole is longer.
    QTest::newRow("longer than 255") << QStringLiteral("sub/") + QString(200, QLatin1Char('s')) +
                                            QLatin1Char('/') + QString(100, QLatin1Char('t'));
}

// The file is written through its full path but handed to the panel by its relative name alone.
// 4321 can appear in the R field only if that name was resolved against the current directory. The
// long row makes a relative name of 4 + 200 + 1 + 100 = 305 characters.
void TestMainWindow::givenPathIsUsedAsTyped() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path()));
    QVERIFY(writeFile(dir.filePath(relative), "[QUORAX]\nRCounter=4321\n"));
    QVERIFY(QDir::setCurrent(dir.path()));
    PanelUnderTest p(relative);
    QCOMPARE(p.panel->settingsFile(), relative); // neither made absolute nor extended
    QCOMPARE(p.panel->controls().rEdit->text(), QStringLiteral("4321"));
}

void TestMainWindow::defaultPath_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("absolute");
    // Length 0 makes descend() create nothing, so the temporary directory itself is used.
    QTest::newRow("short directory") << 0 << true;
    QTest::newRow("directory over 256 characters") << 300 << true;
    // Past PATH_MAX the panel is expected to fall back to the bare file name, which the system
    // still resolves against the current directory.
    QTest::newRow("directory beyond PATH_MAX") << PATH_MAX + 900 << false;
}

void TestMainWindow::defaultPath() {
    QFETCH(int, length);
    QFETCH(bool, absolute);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    // Declared after `dir` and therefore destroyed before it: ascend() climbs out and empties the
    // deep tree while the temporary directory still exists.
    struct Tree {
        int depth = 0;
        ~Tree() { ascend(depth); } // also when a check fails below
    } tree;
    // Names of 200 characters stay below the usual limit of 255 per component. `depth` is passed
    // by reference, so a descent that stops halfway is still undone for the levels it made.
    QVERIFY(descend(length, 200, tree.depth));
    {
        // The file is written and checked through the current directory, as the program
        // finds it.
        QVERIFY(writeFile(QString::fromLatin1(kDefaultSettingsName), "[QUORAX]\nRCounter=777\n"));
        // The null path selects the default name, as a start without arguments does.
        PanelUnderTest p{QString()};
        const QString expected = absolute ? QDir::currentPath() + QStringLiteral("/QUORAX.ini")
                                          : QStringLiteral("QUORAX.ini");
        QCOMPARE(p.panel->settingsFile(), expected);
        QVERIFY(!p.panel->settingsFile().contains(QLatin1Char('\\')));
        // A path cut to a fixed buffer would fail here: with length 300 the directory has at least
        // 300 characters, and "/QUORAX.ini" adds 11.
        if (absolute && length > 0)
            QVERIFY(p.panel->settingsFile().size() > length); // nothing cut
        QCOMPARE(p.panel->controls().rEdit->text(), QStringLiteral("777"));
    }
}

// A name is bytes: one that is not valid UTF-8 must still reach the file it names, given on
// the command line or as the current directory.
void TestMainWindow::namesThatAreNotUtf8_data() {
    QTest::addColumn<bool>("asArgument");
    QTest::addColumn<QByteArray>("name");
    // 0xE9 opens a three-byte sequence in UTF-8, but nothing follows it, so the name cannot be
    // decoded as it stands.
    QTest::newRow("argument, Latin-1 byte") << true << QByteArray("caf\xe9");
    QTest::newRow("argument, stray bytes") << true << QByteArray("\xff\xfe\x80.ini");
    // These three bytes would decode to U+DC80, a surrogate, which UTF-8 does not allow. A
    // conversion that lets them through as a character must still give back the same bytes.
    QTest::newRow("argument, encoded surrogate") << true << QByteArray("\xed\xb2\x80.ini");
    QTest::newRow("current directory, Latin-1 byte") << false << QByteArray("caf\xe9");
    QTest::newRow("current directory, stray bytes") << false << QByteArray("\xff\xfe\x80");
}

// The file is made with system calls on raw bytes, so the test does not depend on the name
// conversion it examines. Reading 777 back proves that the name survived the way through QString
// to the file system.
void TestMainWindow::namesThatAreNotUtf8() {
    QFETCH(bool, asArgument);
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QByteArray file = name;
    // Qt's own clean-up would not find these names again.
    struct Remove {
        QByteArray dirName;
        QByteArray fileName;
        ~Remove() {
            ::unlink(fileName.constData());
            // The process has to leave the directory before it is removed by name from the parent.
            // In the argument case no directory was made and this step is skipped.
            if (!dirName.isEmpty() && ::chdir("..") == 0)
                ::rmdir(dirName.constData());
        }
    } remove{asArgument ? QByteArray() : name, QByteArray()};
    if (!asArgument) {
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
        QCOMPARE(::chdir(name.constData()), 0);
        file = kDefaultSettingsName;
    }
    // Recorded before the file is created, so a check that fails further down still leaves nothing
    // behind.
    remove.fileName = file;
    const QByteArray content("[QUORAX]\nRCounter=777\n");
    // O_EXCL makes the call fail if the name already exists, so the content read back is what this
    // row wrote.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), content.size()), ssize_t(content.size()));
    ::close(fd);

    // Stays null in the directory case: the panel then looks for the default name in the current
    // directory, whose own name is the unusual one.
    QString path;
    if (asArgument) {
        QByteArray program("quorax");
        char* argv[] = {program.data(), name.data(), nullptr};
        path = settingsPathFromArguments(2, argv);
    }
    PanelUnderTest p{path};
    QCOMPARE(p.panel->controls().rEdit->text(), QStringLiteral("777"));
}

// ---- the frame and its menu ----

void TestMainWindow::frame() {
    // Checks what start-up fixes about the window: title, central widget, sizes, buttons and icon.
    FrameUnderTest f{QString()};
    f.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame()));
    QCOMPARE(f.frame()->windowTitle(), QStringLiteral("QUORAX Control Program"));
    QCOMPARE(f.frame()->centralWidget(), f.panel());
    QCOMPARE(f.panel()->objectName(), QStringLiteral("QUORAXWindow"));
    QCOMPARE(f.panel()->size(), QSize(385, 305));
    QCOMPARE(f.panel()->pos(), QPoint(0, f.frame()->menuBar()->height())); // below the menu
    // The menu bar's height depends on style and font, so it is measured rather than written as a
    // number. Equal minimum and maximum sizes, checked next, are what keep the user from resizing
    // the frame.
    QCOMPARE(f.frame()->size(), QSize(385, 305 + f.frame()->menuBar()->height()));
    QCOMPARE(f.frame()->minimumSize(), f.frame()->size());
    QCOMPARE(f.frame()->maximumSize(), f.frame()->size());
    const Qt::WindowFlags flags = f.frame()->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.frame()->windowIcon().isNull());
    // An icon can be non-null and still have no image to give, so a real pixmap is asked for as
    // well.
    QVERIFY(!f.frame()->windowIcon().pixmap(32, 32).isNull());
    // The panel has no title of its own, so the boxes it owns show the default caption.
    QCOMPARE(f.panel()->windowTitle(), QString());
    QCOMPARE(f.panel()->WindowCaption(), QStringLiteral("Error"));
}

void TestMainWindow::frameKeepsItsSize_data() {
    QTest::addColumn<QSize>("forced");
    QTest::newRow("larger") << QSize(600, 500);
    QTest::newRow("smaller") << QSize(200, 100);
}

// Size hints alone do not stop every window system, so the frame has to return to its size by
// itself after a forced resize and after being maximised.
void TestMainWindow::frameKeepsItsSize() {
    QFETCH(QSize, forced);
    FrameUnderTest f{QString()};
    f.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame()));
    const QSize fixed = f.frame()->size();
    // A window system that ignores the size hints resizes the native window directly.
    f.frame()->windowHandle()->resize(forced);
    // The resize is reported by events, so the size is polled instead of read once.
    QTRY_COMPARE(f.frame()->size(), fixed);
    QCOMPARE(f.panel()->size(), QSize(385, 305));
    f.frame()->showMaximized();
    QTRY_COMPARE(f.frame()->size(), fixed);
}

void TestMainWindow::menu_data() {
    QTest::addColumn<int>("menuIndex");
    QTest::addColumn<int>("itemIndex");
    QTest::addColumn<QString>("text"); // empty: a separator
    QTest::addColumn<int>("id");
    QTest::newRow("Load") << 0 << 0 << "&Load ..." << 101;
    QTest::newRow("Save as") << 0 << 1 << "Sa&ve as ..." << 103;
    QTest::newRow("File separator") << 0 << 2 << "" << 0;
    QTest::newRow("Exit") << 0 << 3 << "E&xit" << 24310;
    QTest::newRow("Interface") << 1 << 0 << "&Interface" << 105;
    QTest::newRow("Prescaler") << 1 << 1 << "Pres&caler" << 104;
    QTest::newRow("Adapter") << 1 << 2 << "&Adapter ..." << 106;
    QTest::newRow("Remote") << 1 << 3 << "&Remote ..." << 107;
    QTest::newRow("Properties separator") << 1 << 4 << "" << 0;
    QTest::newRow("Info") << 1 << 5 << "Info" << 3;
    QTest::newRow("Frequency plan") << 2 << 0 << "&Frequency plan ..." << 120;
    QTest::newRow("Transfers") << 2 << 1 << "&Transfers ..." << 181;
    QTest::newRow("Chip") << 2 << 2 << "&Chip ..." << 182;
    QTest::newRow("Sweep") << 2 << 3 << "&Sweep ..." << 183;
}

// Each row builds a new frame and checks the whole layout before its one entry. A new menu entry
// therefore needs both a row in menu_data() and a higher number in itemCounts.
void TestMainWindow::menu() {
    QFETCH(int, menuIndex);
    QFETCH(int, itemIndex);
    QFETCH(QString, text);
    QFETCH(int, id);
    FrameUnderTest f{QString()};
    const QList<QAction*> menus = f.frame()->menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Properties"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&Tools"));
    QMenu* m = menus[menuIndex]->menu();
    QVERIFY(m);
    // Separators count too: File has Load, Save as, a separator and Exit, which makes 4.
    const int itemCounts[] = {4, 6, 4};
    QCOMPARE(m->actions().size(), itemCounts[menuIndex]);
    QAction* a = m->actions()[itemIndex];
    QCOMPARE(a->isSeparator(), text.isEmpty());
    // A separator has no command, so the id in its row is not compared.
    if (text.isEmpty())
        return;
    QCOMPARE(a->text(), text);
    QCOMPARE(a->data().toInt(), id);
    QVERIFY(a->isEnabled());
    QVERIFY(!a->isCheckable());
    QVERIFY(a->shortcut().isEmpty()); // no accelerators
}

void TestMainWindow::menuCommandsReachRouting_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("caption"); // empty: not checked
    QTest::newRow("Info") << 3 << "Tin"
                          << "Info";
    QTest::newRow("Interface") << 105 << "Tid"
                               << "Interface";
    QTest::newRow("Prescaler") << 104 << "Tps"
                               << "Prescaler";
    QTest::newRow("Adapter") << 106 << "AdapterDialog"
                             << "Adapter";
    QTest::newRow("Load") << 101 << "QFileDialog"
                          << "";
    QTest::newRow("Save as") << 103 << "QFileDialog"
                             << "";
    QTest::newRow("Frequency plan") << 120 << "PlanDialog"
                                    << "Frequency plan";
}

// Triggers the real menu action and identifies the dialog that answers, which covers the path from
// the stored id to the command's handler.
void TestMainWindow::menuCommandsReachRouting() {
    QFETCH(int, id);
    QFETCH(QString, dialogClass);
    QFETCH(QString, caption);
    FrameUnderTest f{QString()};
    f.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame()));
    // Menu commands act the same whichever control has the focus.
    f.panel()->controls().nEdit->setFocus();
    QAction* a = f.action(id);
    QVERIFY(a);
    QString seenClass, seenCaption;
    // The first function sets off the command, the second is handed the modal window and has to
    // end it. A true result means that such a window came up.
    QVERIFY(withModal([&] { a->trigger(); },
                      [&](QWidget* w) {
                          // The class name comes from the object itself at run time, so the dialog
                          // classes need not be included here.
                          seenClass = QString::fromLatin1(w->metaObject()->className());
                          seenCaption = w->windowTitle();
                          // Rejecting ends a file dialog without a chosen file, so neither Load
                          // nor Save as goes on to touch one.
                          if (auto* d = qobject_cast<QDialog*>(w))
                              d->reject();
                          else
                              w->close();
                      }));
    QCOMPARE(seenClass, dialogClass);
    if (!caption.isEmpty())
        QCOMPARE(seenCaption, caption);
}

void TestMainWindow::logoClickOpensInfo() {
    FrameUnderTest f{QString()};
    f.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame()));
    QString seenClass;
    QVERIFY(withModal(
        [&] {
            // The field measures 100 by 60, so the click lands in its middle.
            QTest::mouseClick(f.panel()->controls().infoField, Qt::LeftButton, {}, QPoint(50, 30));
        },
        [&](QWidget* w) {
            seenClass = QString::fromLatin1(w->metaObject()->className());
            w->close();
        }));
    QCOMPARE(seenClass, QStringLiteral("Tin"));
}

// 800 to 807, 850, 860 and 901 are ids of controls on the panel, while 4242 belongs to nothing
// there. Both kinds must pass through Command() without effect.
void TestMainWindow::idsWithoutHandlerDoNothing_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("chooser 0") << 800;
    QTest::newRow("chooser 4") << 804;
    QTest::newRow("chooser 7") << 807;
    QTest::newRow("R field") << 850;
    QTest::newRow("ratio") << 860;
    QTest::newRow("status check") << 901;
    QTest::newRow("unknown") << 4242;
}

void TestMainWindow::idsWithoutHandlerDoNothing() {
    QFETCH(int, id);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dual.ini"));
    QVERIFY(writeFile(path, kDualSettings));
    PanelUnderTest p(path);
    Tiw& w = *p.panel;
    // Gathers core state and visible controls into one list, so that a single comparison before
    // and after covers them all and a mismatch names the entry that moved.
    const auto state = [&w] {
        QStringList s{QString::number(w.core().state().statusWord),
                      QString::number(w.core().state().longStatus),
                      QString::number(w.core().state().singleMode),
                      QString::number(w.sendingAll()),
                      w.settingsFile(),
                      w.controls().rEdit->text(),
                      w.controls().nEdit->text(),
                      QString::number(w.controls().aEdit->isEnabled()),
                      QString::number(w.controls().ratioSelect->GetRatio())};
        for (TChooser* c : w.controls().chooser)
            s << QString::number(c->currentIndex()) << QString::number(c->isEnabled());
        return s;
    };
    const QStringList before = state();
    // Closing the window in the second function is a precaution: if one did appear, the test would
    // fail instead of hanging.
    QVERIFY(!withModal([&] { w.Command(id); }, [](QWidget* m) { m->close(); }));
    QCOMPARE(state(), before);
    // A command can leave the panel as it was and still drive the port, so the transfers are
    // checked separately.
    QVERIFY(p.port->transfers->isEmpty());
}

void TestMainWindow::exitClosesAtOnce_data() {
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("menu Exit") << true;
    QTest::newRow("frame closed") << false;
}

// Both ways out must close without asking and without saving, even though the panel differs from
// its file.
void TestMainWindow::exitClosesAtOnce() {
    QFETCH(bool, throughMenu);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.ini"));
    QVERIFY(writeFile(path, kDualSettings));
    FrameUnderTest f(path);
    f.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame()));
    // Unsaved changes on the panel.
    f.panel()->controls().nEdit->setText(QStringLiteral("999"));
    f.panel()->controls().chooser[1]->MSelect(1);
    // Starts as true because the menu route has no result to report; only the direct close()
    // overwrites it.
    bool closeAccepted = true;
    const bool asked = withModal(
        [&] {
            if (throughMenu)
                f.action(CM_EXIT)->trigger();
            else
                closeAccepted = f.frame()->close();
        },
        [](QWidget* m) { m->close(); });
    QVERIFY(!asked);
    QVERIFY(closeAccepted);
    QVERIFY(!f.frame()->isVisible());
    // The bytes on disk are still those written above and no second file has appeared, so nothing
    // was saved on the way out.
    QCOMPARE(readFile(path), kDualSettings);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.ini")});
}

// ---- the panel's controls ----

void TestMainWindow::controlPlaces_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("infoField") << 0 << "TInfoq" << 3 << QRect(270, 230, 100, 60);
    QTest::newRow("statusSelect") << 1 << "TStatusSelect" << 900 << QRect(151, 11, 100, 20);
    // The eight choosers follow one pattern: chooser[7] is child 9 with id 807 at y = 40 + 140 =
    // 180.
    for (int i = 0; i < 8; ++i)
        QTest::addRow("chooser[%d]", i)
            << 2 + i << "TChooser" << 800 + i << QRect(140, 40 + 20 * i, 100, 20);
    QTest::newRow("rEdit") << 10 << "TUedit" << 850 << QRect(310, 40, 50, 14);
    QTest::newRow("nEdit") << 11 << "TUedit" << 851 << QRect(310, 65, 50, 14);
    QTest::newRow("aEdit") << 12 << "TUedit" << 852 << QRect(310, 90, 50, 14);
    QTest::newRow("ratioSelect") << 13 << "TRatio" << 860 << QRect(280, 170, 80, 20);
    QTest::newRow("statusCheck") << 14 << "TUcheckbox" << 901 << QRect(20, 240, 65, 20);
    QTest::newRow("prescalerCheck") << 15 << "TUcheckbox" << 902 << QRect(20, 265, 65, 20);
    // The N box comes before the R box although its id is higher. The index follows creation, not
    // ids.
    QTest::newRow("nCounterCheck") << 16 << "TUcheckbox" << 904 << QRect(90, 240, 65, 20);
    QTest::newRow("rCounterCheck") << 17 << "TUcheckbox" << 903 << QRect(90, 265, 65, 20);
    QTest::newRow("sendButton") << 18 << "TUbutton" << 905 << QRect(165, 240, 75, 20);
    QTest::newRow("sendAllButton") << 19 << "TUbutton" << 906 << QRect(165, 265, 75, 20);
}

void TestMainWindow::controlPlaces() {
    QFETCH(int, index);
    QFETCH(QString, className);
    QFETCH(int, id);
    QFETCH(QRect, geometry);
    PanelUnderTest p{QString()};
    const QList<QWidget*> controls = panelControls(p.panel.get());
    // 1 logo field, 1 status select, 8 choosers, 3 text fields, 1 ratio, 4 boxes and 2 buttons.
    QCOMPARE(controls.size(), 20);
    QWidget* w = controls[index];
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(controlId(w), id);
    QCOMPARE(w->geometry(), geometry);
    // The named fields point at the same objects, in the same order.
    Tiw& t = *p.panel;
    // Must list the fields in creation order, because the row's index is used for this list and
    // for the child list alike.
    const QList<QWidget*> fields{
        t.controls().infoField,      t.controls().statusSelect,  t.controls().chooser[0],
        t.controls().chooser[1],     t.controls().chooser[2],    t.controls().chooser[3],
        t.controls().chooser[4],     t.controls().chooser[5],    t.controls().chooser[6],
        t.controls().chooser[7],     t.controls().rEdit,         t.controls().nEdit,
        t.controls().aEdit,          t.controls().ratioSelect,   t.controls().statusCheck,
        t.controls().prescalerCheck, t.controls().nCounterCheck, t.controls().rCounterCheck,
        t.controls().sendButton,     t.controls().sendAllButton};
    QCOMPARE(fields[index], w);
}

void TestMainWindow::tabOrder() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dual.ini"));
    QVERIFY(writeFile(path, kDualSettings));
    FrameUnderTest f(path);
    f.frame()->show();
    // Waits for an active window, not just an exposed one, since keyboard focus is given only to
    // the active window.
    QVERIFY(QTest::qWaitForWindowActive(f.frame()));
    const QList<QWidget*> controls = panelControls(f.panel());
    QList<QWidget*> stops = controls.mid(1); // every control but the logo field
    QCOMPARE(stops.size(), 19);
    // Tab passes over disabled controls, so one of them would upset the counting below. The
    // dual-mode settings are what keep the A field enabled.
    for (QWidget* w : stops)
        QVERIFY2(w->isEnabled(), w->metaObject()->className());

    stops.first()->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), stops.first());
    // Runs one step further than the last stop: at k = 19 the index is 19 % 19 = 0, the first
    // control again.
    for (int k = 1; k <= stops.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stops[k % stops.size()]); // wraps to the first
    }
    // Focus is on the first stop here, so the first step back already wraps to the last one and
    // the loop ends on the first. The extra step after it wraps once more.
    for (int k = stops.size() - 1; k >= 0; --k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), stops[k]);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), stops.last());
    // The reason that the logo field is left out of the stops.
    QCOMPARE(controls.first()->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::controlColours() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dual.ini"));
    QVERIFY(writeFile(path, kDualSettings));
    PanelUnderTest p(path);
    for (QWidget* w : panelControls(p.panel.get())) {
        const QPalette pal = w->palette();
        // The disabled group is left out; only the colours of usable controls are fixed here.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                QCOMPARE(pal.color(group, role).rgb(), kTextColor);
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
                QCOMPARE(pal.color(group, role).rgb(), kPanelGrey);
        }
    }
    // The counter fields as drawn: black digits on panel grey, nothing else.
    for (TUedit* e :
         {p.panel->controls().rEdit, p.panel->controls().nEdit, p.panel->controls().aEdit}) {
        QVERIFY(e->isEnabled());
        const QImage img = e->grab().toImage();
        int black = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The mask drops the alpha byte, so the comparison is of red, green and blue
                // alone. Allowing just two values also rules out smoothed digit edges and a frame
                // in another colour.
                const QRgb c = img.pixel(x, y) & RGB_MASK;
                QVERIFY2(c == (kPanelGrey & RGB_MASK) || c == (kTextColor & RGB_MASK),
                         qPrintable(QStringLiteral("%1 at %2,%3").arg(c, 6, 16).arg(x).arg(y)));
                black += c == (kTextColor & RGB_MASK);
            }
        // An empty grey field would pass the pixel test above, so some black has to be found as
        // proof that digits were drawn.
        QVERIFY(black > 5);
    }
}

// Supplies main() with an application object. The moc output is included below because the class
// with Q_OBJECT is defined in this source file itself.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
