// regapp: records the folder it was started from in the shared location file, then ends.
#include <QApplication>
#include <QFile>
#include <cstdio>

#include "Application.h"
#include "CommandLine.h"
#include "Fonts.h"
#include "Locations.h"
#include "Unit1.h"
#include "WindowSystem.h"

int main(int argc, char* argv[]) {
    using regapp::TCommandLine;
    // Printing needs no display: answered before anything graphical starts.
    if (const TCommandLine::Action asked = regapp::PrintingAsked(argc, argv);
        asked != TCommandLine::Action::Run) {
        const QString text =
            asked == TCommandLine::Action::Version ? regapp::VersionText() : regapp::UsageText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // X where the user has chosen nothing and a display answers: windows keep their places.
    ChooseWindowSystem(argc, argv);
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    if (const TCommandLine line = regapp::ParseCommandLine(arguments);
        line.What == TCommandLine::Action::Error) {
        std::fprintf(stderr, "regapp: %s\nTry 'regapp --help'.\n",
                     line.Message.toLocal8Bit().constData());
        return regapp::kExitWrongCommandLine;
    }
    Application().SetTitle(QString::fromUtf16(regapp::ApplicationTitle));
    UseDesignFonts();
    regapp::TForm1 form(TApplication::ProgramFolderBytes(), SharedFolder());
    form.show();
    app.exec();
    // However the window came to close, only a written file counts as success.
    return form.Recorded() ? regapp::kExitRecorded : regapp::kExitNotRecorded;
}
