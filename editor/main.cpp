// vesk: program entry. Creates the five windows and runs the message loop.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Application.h"
#include "CommandLine.h"
#include "EngineHooks.h"
#include "FolderHandle.h"
#include "Fonts.h"
#include "Forms.h"
#include "Locations.h"
#include "StandardActions.h"
#include "WindowSystem.h"

namespace {
// The arguments after the program's name, keeping the bytes of a file name that is not UTF-8.
QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << PathFromBytes(argv[i]);
    return arguments;
}

// The full path of a file named on the command line, its bytes kept (QFileInfo would not).
QString AbsolutePath(const QString& file) {
    if (file.startsWith(u'/')) return QDir::cleanPath(file);
    char* const folder = ::getcwd(nullptr, 0);
    const QString current = folder ? PathFromBytes(folder) : QDir::currentPath();
    std::free(folder);
    return QDir::cleanPath(current + u'/' + file);
}
} // namespace

int main(int argc, char** argv) {
    // Printing needs no display: answered before anything graphical starts.
    if (AsksOnlyToPrint(argc, argv)) {
        const TCommandLine line = ParseCommandLine(Arguments(argc, argv));
        const QString text =
            line.What == TCommandLine::Action::Version ? VersionText() : UsageText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // The web engine refuses to start its sandbox for the super-user.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // X where the user has chosen nothing and a display answers: windows keep their places.
    ChooseWindowSystem(argc, argv);
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options.
    const TCommandLine line = ParseCommandLine(Arguments(argc, argv));
    if (line.What == TCommandLine::Action::Error) {
        std::fprintf(stderr, "vesk: %s\nTry 'vesk --help'.\n",
                     line.Message.toLocal8Bit().constData());
        return 2;
    }
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    // Ties the windows to the installed desktop entry (the Wayland application id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vesk.Vesk"));
    UseDesignFonts();
    InstallEngineHooks();

    const TLocations locations = FindLocations(TApplication::ProgramFolder());
    const TForms forms = CreateForms(locations.DataFolder, SharedFolder(), locations.SettingsFile);
    TForm1& form1 = *forms.Form1;
    QObject::connect(&form1, &TForm1::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    form1.ShowMainWindow();
    // A file given opens once start-up is over, as File > Open would open it.
    if (!line.File.isEmpty()) {
        const QString file = AbsolutePath(line.File);
        QTimer::singleShot(0, &form1, [&form1, file] { form1.OpenDocument(file); });
    }
    return app.exec();
}
