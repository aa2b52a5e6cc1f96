// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_ids.h"
#include "app/app_style.h"
#include "app/dialog_look.h"
#include "app/tia.h"
#include "common/version.h"
#include "controls/panel_fonts.h"
#include "controls/resources.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

namespace {
char kProgramName[] = "quorax"; // for a start with an empty argument vector

constexpr char kUsage[] =
    "usage: quorax [SETTINGS-FILE]\n"
    "       quorax --help | --version\n"
    "Sets the registers of a QUORAX PLL synthesizer on a front panel and sends them through\n"
    "the parallel port; other programs can poke values through quorax-dde.\n"
    "With exactly one argument, that file is the settings file, used as typed; with none,\n"
    "or two or more, QUORAX.ini in the current directory. A settings file whose name is one\n"
    "of the options is given with a path, for example: quorax ./--help\n"
    "Environment: QUORAX_PORT_CAPTURE=FILE appends the port's bytes to FILE instead of\n"
    "writing to a port; Qt's own variables (QT_QPA_PLATFORM, ...) pick platform and style.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// --help and --version count only as the one argument, where a settings file would be:
// with more arguments every one is ignored as before. Answered before any window exists,
// so they work without a display.
bool answeredInfoOption(int argc, char* argv[]) {
    if (argc != 2 || !argv[1])
        return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorax %s\n", QUORAX_VERSION);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[]) {
    if (answeredInfoOption(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    // The settings file is decided on the command line as typed. Qt would take options
    // such as "-style" or "-reverse" out of argv, so the rule is applied first and the
    // toolkit is given the program name only: every argument stays the program's own.
    const QString path = settingsPathFromArguments(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : kProgramName, nullptr};
    QApplication qapp(qtArgc, qtArgv);
    installAppStyle(); // before any widget asks the style for anything
    // The installed desktop entry's name (QUORAX_APP_ID from the build), so the desktop
    // matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORAX_APP_ID));
    createPanelFonts();
    installPanelLook(); // also for the boxes shown before the window exists
    // A damaged field or ratio table would leave a control without its values: say which
    // string is wrong and stop before anything can be sent.
    const QString tableError = checkResourceTables();
    if (!tableError.isEmpty()) {
        QMessageBox::critical(nullptr, QString::fromLatin1(app::kFrameTitle), tableError);
        releasePanelFonts();
        return 1;
    }
    int status = 0;
    {
        Tia tia(path);
        status = tia.Run();
    }
    releasePanelFonts();
    return status;
}
