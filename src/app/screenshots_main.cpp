// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the README's screenshots from the real windows: the main window after start-up and the
// transfer view after a Send All and a few pokes. Run it on the offscreen platform
// (scripts/screenshots.sh does); the port output goes to a capture file.

#include "app/app_ids.h"
#include "app/app_style.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "app/transfer_window.h"
#include "common/version.h"
#include "controls/panel_fonts.h"
#include "dde/dde.h"
#include "device/device_constants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// Builds the program's real main window on a temporary settings file, drives it as a DDE client
// would, and saves two pictures of it. The order matters: settings file and environment first,
// then fonts, then the DDE instance and the application object, and the teardown runs the other
// way round. A failed picture sets the exit status but does not stop the run.
constexpr char kUsage[] =
    "Usage: quorax-screenshots DIRECTORY\n"
    "Writes main-window.png and transfer-view.png into DIRECTORY, made from the program's\n"
    "own windows (run with QT_QPA_PLATFORM=offscreen).\n";

// The set-up shown: the usual wiring on the first three lines, the prescaler lines next.
constexpr char kSettings[] = "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=17\n"
                             "RCounter=250\n[Prescaler]\nType=QD5501\nRatio=64\n"
                             "[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n"
                             "D3=Ratio\nD4=ZRatio\nD5=High\nD6=Low\nD7=Low\n";

// grab renders the widget itself, so nothing else on the screen gets into the picture. The file
// format follows from the suffix of path.
bool save(QWidget* w, const QString& path) {
    if (w->grab().save(path))
        return true;
    std::fprintf(stderr, "quorax-screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

// Hands the transaction straight to the callback, with no DDE client in between. The item handle
// is made here and freed here, after the callback has used it; the topic handle comes from the
// panel and is left alone. t.data only points to text, which must stay alive during the call.
DdeReply poke(DdeInstance& dde, Tiw* panel, const char* item, const QByteArray& text) {
    DdeTransaction t;
    t.type = XType::Poke;
    t.hsz1 = panel->topicName();
    t.hsz2 = dde.CreateStringHandle(QString::fromLatin1(item));
    t.data = &text;
    const DdeReply r = Tia::CallBack(t);
    dde.FreeStringHandle(t.hsz2);
    return r;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorax-screenshots %s\n", QUORAX_VERSION);
        return 0;
    }
    // A wrong command line ends with 2, a failure while working with 1, so a script can tell them
    // apart.
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    // Qt gets just the program name, so it does not look at the directory argument. QApplication
    // keeps a reference to this variable, which must therefore live as long as qapp does.
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    installAppStyle(); // as the program does
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "quorax-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir work;
    const QString settingsPath = work.filePath(QStringLiteral("QUORAX.ini"));
    QFile settings(settingsPath);
    // The size is compared without the closing zero byte of the literal, which write does not
    // send. A short write counts as a failure.
    if (!work.isValid() || !settings.open(QIODevice::WriteOnly) ||
        settings.write(kSettings) != qint64(sizeof kSettings - 1)) {
        std::fprintf(stderr, "quorax-screenshots: cannot write the settings file\n");
        return 1;
    }
    // Closing flushes the text to disk before Tia is given the path.
    settings.close();
    // Both variables point into the temporary directory and must be set before the objects below
    // are made. The directory goes away with work at the end of main.
    qputenv(kCaptureEnvVar, QFile::encodeName(work.filePath(QStringLiteral("port.txt"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));

    createPanelFonts();
    int status = 0;
    {
        // The inner block ends the lives of tia and then dde before releasePanelFonts runs, so no
        // window is left using the fonts.
        DdeInstance dde;
        dde.Initialize(&Tia::CallBack);
        Tia tia(settingsPath);
        tia.InitMainWindow();
        Tiw* panel = tia.panel();
        panel->SetupWindow(&dde);
        tia.frame()->show();
        if (!QTest::qWaitForWindowExposed(tia.frame()))
            status = 1;
        // Runs the event loop for a moment so that pending layout and paint events are handled
        // before the picture is taken.
        QTest::qWait(50);
        if (!save(tia.frame(), QDir(outDir).filePath(QStringLiteral("main-window.png"))))
            status = 1;

        // The Send All and the pokes fill the transfer view, and their order decides which row
        // holds what.
        panel->CmSendAll();
        poke(dde, panel, "RCounter", "250");
        poke(dde, panel, "NCounter", "17408"); // N=1024, A=1
        poke(dde, panel, "StatusShort", "0xd");
        panel->Command(app::CM_TRANSFERS);
        TransferWindow* view = panel->transferView();
        view->resize(1180, 720);
        if (!QTest::qWaitForWindowExposed(view))
            status = 1;
        // Refreshed before the selection, so that the row to select is there. Rows count from 0,
        // so row 4 is the fifth; changing the transfers above can move the poke elsewhere.
        view->refresh();
        view->list()->selectRow(4); // the poke of R=250
        QTest::qWait(50);
        if (!save(view, QDir(outDir).filePath(QStringLiteral("transfer-view.png"))))
            status = 1;
        delete view;
        tia.frame()->close();
    }
    releasePanelFonts();
    return status;
}
