// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the start-up benchmark: a bare Qt window with the program's three menus and a
// plain central widget of the panel's size and name, which bench_startup's first-frame probe
// watches in both programs alike.

#include "app/app_ids.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

constexpr int kWidth = app::kPanelWidth, kHeight = app::kPanelHeight;

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("QUORAX"));
    auto* central = new QWidget;
    central->setObjectName(app::kPanelObjectName);
    central->setFixedSize(kWidth, kHeight);
    central->setAutoFillBackground(true);
    window.setCentralWidget(central);
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Load ..."));
    file->addAction(QStringLiteral("Sa&ve as ..."));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"));
    QMenu* properties = window.menuBar()->addMenu(QStringLiteral("&Properties"));
    properties->addAction(QStringLiteral("&Interface"));
    properties->addAction(QStringLiteral("Pres&caler"));
    properties->addAction(QStringLiteral("&Adapter ..."));
    properties->addSeparator();
    properties->addAction(QStringLiteral("Info"));
    QMenu* tools = window.menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(QStringLiteral("&Frequency plan ..."));
    tools->addAction(QStringLiteral("&Transfers ..."));
    window.show();
    return app.exec();
}
