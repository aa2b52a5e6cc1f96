#include "app/tia.h"
#include "controls/panel_fonts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    createPanelFonts();
    int status = 0;
    {
        Tia tia(settingsPathFromArguments(argc, argv));
        status = tia.Run();
    }
    releasePanelFonts();
    return status;
}
