// Measures one keystroke in the real main window: from the key event in the editor until
// the recolouring pass has finished and the editor has repainted, beside the same keystroke
// with the pass switched off and beside the engine's own time for the document.
// VESK_BENCH_REPS sets the number of keystrokes; VESK_BENCH_MEMORY=1 adds where the memory goes.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <malloc.h>

#include "DocumentText.h"
#include "RichEdit.h"
#include "Samples.h"
#include "Unit1.h"
#include "kelHTML.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKiB() {
    return StatusKiB("VmRSS");
}

// Alternates typing a character and deleting it, so the document keeps its size.
Figures Keystrokes(TForm1& form, int repetitions) {
    TRichEdit* edit = form.Edit1;
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        QTest::keyClick(edit, (i % 2 == 0) ? Qt::Key_X : Qt::Key_Backspace);
        edit->viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Summarise(ms);
}

Figures EngineAlone(const std::string& bytes, int repetitions) {
    std::vector<double> ms;
    TMemoryStream stream;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        TkelHTMLRTF scanner;
        scanner.SetText(bytes);
        stream.Clear();
        scanner.SaveToStream(stream);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Summarise(ms);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_keystroke FILE.html...\n");
        return 2;
    }
    std::printf("%-12s %9s | %17s | %17s | %9s | %6s | %9s\n", "document", "size", "keystroke ms",
                "no recolour ms", "engine ms", "ratio", "RSS/size");
    std::printf("%-12s %9s | %8s %8s | %8s %8s | %9s | %6s | %9s\n", "", "", "median", "p99",
                "median", "p99", "median", "", "");
    for (int a = 1; a < argc; ++a) {
        QFile file(QString::fromLocal8Bit(argv[a]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        const long rssBefore = RssKiB();
        QTemporaryDir folder;
        TForm1 form(folder.path() + u'/', folder.path() + u'/');
        form.resize(857, 600);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        const TextEncoding encoding = DetectEncoding(bytes);
        form.Edit1->SetText(DecodeText(bytes, encoding));
        const long rssLoaded = RssKiB();
        // The caret goes to the middle of the document, where typing costs the most layout.
        QTextCursor cursor = form.Edit1->textCursor();
        cursor.setPosition(form.Edit1->document()->characterCount() / 2);
        cursor.movePosition(QTextCursor::EndOfLine);
        form.Edit1->setTextCursor(cursor);
        form.Edit1->ensureCursorVisible();
        QApplication::processEvents();

        int reps = bytes.size() > 5'000'000 ? 21 : 61;
        if (const int forced = qEnvironmentVariableIntValue("VESK_BENCH_REPS"); forced > 0)
            reps = forced;
        const Figures keystroke = Keystrokes(form, reps);
        const long rssAfter = RssKiB();
        if (qEnvironmentVariableIsSet("VESK_BENCH_MEMORY")) {
            // Where the memory goes: the document with its first pass, the keystrokes' passes,
            // and how much of it is heap the allocator holds free.
            const struct mallinfo2 heap = mallinfo2();
            malloc_trim(0);
            std::printf("memory MB: loaded %.1f, after keystrokes %.1f, in use %.1f (mapped %.1f), "
                        "after trim %.1f\n",
                        (rssLoaded - rssBefore) / 1024.0, (rssAfter - rssBefore) / 1024.0,
                        static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0,
                        static_cast<double>(heap.hblkhd) / 1048576.0,
                        (RssKiB() - rssBefore) / 1024.0);
        }
        const auto onChange = form.Edit1->OnChange;
        form.Edit1->OnChange = nullptr;
        const Figures bare = Keystrokes(form, reps);
        form.Edit1->OnChange = onChange;
        const Figures engine = EngineAlone(bytes.toStdString(), reps);

        std::printf("%-12s %8.2fM | %8.2f %8.2f | %8.2f %8.2f | %9.2f | %6.2f | %9.2f\n",
                    QFileInfo(file).fileName().toLocal8Bit().constData(), bytes.size() / 1e6,
                    keystroke.median, keystroke.p99, bare.median, bare.p99, engine.median,
                    keystroke.median / std::max(bare.median, 1e-3),
                    (rssAfter - rssBefore) * 1024.0 / static_cast<double>(bytes.size()));
        std::fflush(stdout);
    }
    return 0;
}
