#include "app/app_ids.h"
#include "app/first_frame.h"
#include "app/tia.h"
#include "controls/panel_fonts.h"
#include "controls/resources.h"

#include <QApplication>
#include <QMessageBox>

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
    quitAtFirstFrameIfAsked();
    createPanelFonts();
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
