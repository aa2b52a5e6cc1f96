// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb: Tools -> Transfers ... opens the transfer view as a window of its
// own while the panel goes on sending, Escape closes it, and File -> Exit still ends the program
// at once.

#include "x_session.h"

#include "../common/test_files.h"

#include <QTest>

#include <memory>

namespace {

const QPoint kSendAllButton(165 + 37, 265 + 10);

} // namespace

class TestE2eTransfers : public QObject {
    Q_OBJECT

    std::unique_ptr<XSession> x;

private slots:
    void init() {
        x = std::make_unique<XSession>();
        QVERIFY(x->dir.isValid());
        if (!x->startX())
            QSKIP("Xvfb cannot run here");
        const QString path = x->dir.filePath(QStringLiteral("setup.ini"));
        QVERIFY(writeFile(path, SettingsFile().text()));
        QVERIFY(x->startProgram({path}));
    }

    void cleanup() { x.reset(); }

    void viewOpensBesideAWorkingPanelAndExitEndsAll() {
        x->click(kSendAllButton.x(), kSendAllButton.y());
        QCOMPARE(x->captureLines(4).size(), 4);

        x->xdotool({QStringLiteral("windowfocus"), x->windowId});
        x->key(QStringLiteral("alt+t"));
        QThread::msleep(200);
        x->key(QStringLiteral("t")); // "&Transfers ..."
        const QString view = x->waitForWindow(QStringLiteral("Transfers"));
        QVERIFY(!view.isEmpty());
        QVERIFY(view != x->windowId);
        // The view takes the focus a moment after it shows. Clicked meanwhile, the panel
        // could lose the focus between the press and the release, and a button that loses
        // the focus in mid-click does not act; so the panel is clicked once the view has it.
        QVERIFY(x->waitForFocus(view));

        // Not modal: the panel still sends with the view open.
        x->click(kSendAllButton.x(), kSendAllButton.y());
        QCOMPARE(x->captureLines(8).size(), 8);

        // Escape closes the view, wherever its focus is; the panel stays.
        x->xdotool({QStringLiteral("windowfocus"), view});
        QVERIFY(x->waitForFocus(view));
        x->key(QStringLiteral("Escape"));
        QVERIFY(waitFor([&] { return x->visibleWindow(QStringLiteral("Transfers")).isEmpty(); }));
        QCOMPARE(x->program.state(), QProcess::Running);

        // Exit from the panel ends the program, view and all.
        x->xdotool({QStringLiteral("windowfocus"), x->windowId});
        x->key(QStringLiteral("alt+f"));
        QThread::msleep(200);
        x->key(QStringLiteral("x")); // "E&xit"
        QVERIFY(x->program.waitForFinished(10000));
        QCOMPARE(x->program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(x->program.exitCode(), 0);
    }
};

QTEST_MAIN(TestE2eTransfers)
#include "test_e2e_transfers.moc"
