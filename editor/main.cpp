// vesk: program entry. Creates the five windows in order and runs the message loop.
#include <QApplication>
#include <unistd.h>

#include "Application.h"
#include "EngineHooks.h"
#include "Fonts.h"
#include "StandardActions.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

namespace {
// The folder the editor shares with regapp; installed by the setup, never created here.
const char* const kSharedFolder = "/var/lib/corvaleshared/";
} // namespace

int main(int argc, char** argv) {
    // The web engine refuses to start its sandbox for the super-user.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    UseDesignFonts();
    InstallEngineHooks();

    const QString programFolder = TApplication::ProgramFolder();
    const QString sharedFolder = QString::fromLocal8Bit(kSharedFolder);
    TForm1 form1(programFolder, sharedFolder);
    TForm2 form2(programFolder, &form1);
    TForm3 form3;
    TForm4 form4([&form1] { form1.ShowMainWindow(); });
    TForm5 form5([&form1] { form1.Action2->Execute(); });
    form1.SetForms(&form2, &form3, &form4, &form5);
    QObject::connect(&form1, &TForm1::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    form1.ShowMainWindow();
    return app.exec();
}
