// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tia.h"

#include "app/app_ids.h"
#include "app/tiw.h"
#include "common/end_signals.h"
#include "controls/resources.h"
#include "settings/path_text.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

using namespace app;

namespace {

// One menu row. The id is passed to Tiw::Command, which ignores an id that its own table lacks, so
// a new row needs an entry there too.
struct MenuItem {
    const char* text; // nullptr: separator
    int id;
};

constexpr MenuItem kFileMenu[] = {
    {"&Load ...", CM_FILEOPEN}, {"Sa&ve as ...", CM_FILESAVEAS}, {nullptr, 0}, {"E&xit", CM_EXIT}};
constexpr MenuItem kPropertiesMenu[] = {{"&Interface", CM_INTERFACE},
                                        {"Pres&caler", CM_PRESCALER},
                                        {"&Adapter ...", CM_ADAPTER},
                                        {"&Remote ...", CM_REMOTE},
                                        {nullptr, 0},
                                        {"Info", CM_INFO}};
constexpr MenuItem kToolsMenu[] = {{"&Frequency plan ...", CM_FREQUENCYPLAN},
                                   {"&Transfers ...", CM_TRANSFERS},
                                   {"&Chip ...", CM_CHIP},
                                   {"&Sweep ...", CM_SWEEP}};

// The lambda copies the id, since the row pointer moves on with the loop. The panel is the
// connection's context, so the connection ends when the panel is destroyed.
void addMenu(QMenuBar* bar, const char* title, const MenuItem* begin, const MenuItem* end,
             Tiw* panel) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(title));
    for (const MenuItem* m = begin; m != end; ++m) {
        if (!m->text) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromLatin1(m->text));
        const int id = m->id;
        a->setData(id);
        QObject::connect(a, &QAction::triggered, panel, [panel, id] { panel->Command(id); });
    }
}

// A plain quit() before exec() has no effect, so the call is queued and takes effect once the loop
// runs.
void postQuit() {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace

// With no argument, or more than one, the path is empty and Tiw falls back to its default settings
// file.
QString settingsPathFromArguments(int argc, char* argv[]) {
    return argc == 2 ? pathFromNative(argv[1]) : QString();
}

Tia::Tia(const QString& path) : cmdLinePath(path), ddeInstance(std::make_unique<DdeInstance>()) {}

// The panel's destructor still releases its DDE side, so the window must go before the instance.
// After Run the first reset finds nothing left to do.
Tia::~Tia() {
    mainWindow.reset();
    ddeInstance.reset();
}

int Tia::Run() {
    watchEndSignals();
    InitInstance();
    // A signal that came while a box of the set-up ran its own loop ended only that loop.
    const int status = endRequested ? 0 : qApp->exec();
    // The frame and the panel go first, while the DDE instance still exists.
    mainWindow.reset();
    client = nullptr;
    return TermInstance(status);
}

// SIGTERM, SIGINT and SIGHUP end the program as File -> Exit does, from the event loop, so a
// transfer under way is finished and the sockets removed.
void Tia::watchEndSignals() {
    endSignals = new EndSignals(this);
    connect(endSignals, &EndSignals::ended, this, &Tia::endBySignal);
}

void Tia::endBySignal() {
    endRequested = true;
    if (client)
        client->Command(CM_EXIT);
    // Also ends the loop of a box or dialog that is open.
    QCoreApplication::exit(0);
}

// After a failure the window is still built and shown, but the panel gets a null instance and the
// queued quit ends the loop. Run can therefore ignore the result and follow one path.
bool Tia::InitInstance() {
    ddeInitialized = ddeInstance->Initialize(&Tia::CallBack);
    if (!ddeInitialized) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("DDEML Server"),
                        QStringLiteral("Initialization failed."));
        box.setInformativeText(ddeInstance->lastError());
        box.exec();
        postQuit();
    }
    InitMainWindow();
    client->SetupWindow(ddeInitialized ? ddeInstance.get() : nullptr);
    mainWindow->show();
    return ddeInitialized;
}

void Tia::InitMainWindow() {
    client = new Tiw(cmdLinePath);
    mainWindow = std::make_unique<QMainWindow>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    mainWindow->setWindowTitle(QString::fromLatin1(kFrameTitle));
    mainWindow->setCentralWidget(client);
    // The frame takes exactly the size that gives the panel its 385 x 305.
    mainWindow->layout()->setSizeConstraint(QLayout::SetFixedSize);
    addMenu(mainWindow->menuBar(), "&File", std::begin(kFileMenu), std::end(kFileMenu), client);
    addMenu(mainWindow->menuBar(), "&Properties", std::begin(kPropertiesMenu),
            std::end(kPropertiesMenu), client);
    addMenu(mainWindow->menuBar(), "&Tools", std::begin(kToolsMenu), std::end(kToolsMenu), client);
    mainWindow->setWindowIcon(appIcon());
    mainWindow->installEventFilter(this);
}

// The correcting resize raises another Resize event, but by then the size matches and nothing more
// is queued. The event itself is passed on as usual.
bool Tia::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow.get() && event->type() == QEvent::Resize) {
        QMainWindow* frame = mainWindow.get();
        // The size constraint gives minimum == maximum; a window system may still force
        // another size on the frame, so it is put back once the event is handled.
        if (frame->minimumSize() == frame->maximumSize() && frame->size() != frame->minimumSize())
            QTimer::singleShot(0, frame, [frame] { frame->resize(frame->minimumSize()); });
    }
    return QObject::eventFilter(watched, event);
}

int Tia::TermInstance(int status) {
    if (ddeInitialized)
        ddeInstance->Uninitialize();
    ddeInitialized = false;
    return status;
}

// Allows one conversation at a time, with 0 meaning free. Connect is refused while a handle is
// held, ConnectConfirm stores the new one, and Disconnect clears it only if the handles match, so
// ending some other conversation leaves the current one alone.
DdeReply Tia::CallBack(const DdeTransaction& t) {
    Tiw* w = This;
    switch (t.type) {
    case XType::Connect:
        return ddeReply(w && w->conversation == 0 && w->MatchTopicAndService(t.hsz1, t.hsz2)
                            ? DdeReply::True
                            : DdeReply::False);
    case XType::ConnectConfirm:
        if (w)
            w->conversation = t.conv;
        return {};
    case XType::Disconnect:
        if (w && t.conv == w->conversation)
            w->conversation = 0;
        return {};
    case XType::Poke:
        if (!w)
            return ddeReply(DdeReply::NotProcessed,
                            QStringLiteral("The program is shutting down."));
        return w->Poke(t.hsz2, t.data);
    case XType::Request:
        return w ? w->Request(t.hsz2) : DdeReply{};
    case XType::Error:
        // Shown once the transaction is over, never inside it.
        QTimer::singleShot(0, qApp, [] {
            if (This)
                QMessageBox::information(This, This->WindowCaption(),
                                         QStringLiteral("A critical DDE error has occured."));
        });
        return {};
    case XType::Execute:
        return ddeReply(DdeReply::NotProcessed);
    default:
        return {};
    }
}
