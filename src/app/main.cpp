#include "app/tia.h"
#include "controls/panel_fonts.h"

#include <QApplication>

namespace {
char kProgramName[] = "quorax"; // for a start with an empty argument vector
}

int main(int argc, char* argv[]) {
    // The settings file is decided on the command line as typed. Qt would take options
    // such as "-style" or "-reverse" out of argv, so the rule is applied first and the
    // toolkit is given the program name only: every argument stays the program's own.
    const QString path = settingsPathFromArguments(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : kProgramName, nullptr};
    QApplication qapp(qtArgc, qtArgv);
    createPanelFonts();
    int status = 0;
    {
        Tia tia(path);
        status = tia.Run();
    }
    releasePanelFonts();
    return status;
}
