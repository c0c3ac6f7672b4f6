// regapp: records the folder it was started from in the shared location file, then ends.
#include <QApplication>

#include "Application.h"
#include "Fonts.h"
#include "Locations.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Application().SetTitle(QString::fromUtf16(regapp::ApplicationTitle));
    UseDesignFonts();
    regapp::TForm1 form(TApplication::ProgramFolderBytes(), SharedFolder());
    form.show();
    return app.exec();
}
