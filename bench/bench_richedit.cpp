// Measures the rich edit control's RTF loading on the engine's documents: the first load,
// the reload after one typed character (the recolouring pass), the reader alone, and memory.
//
//   bench_richedit [corpus.html]
//
// The corpus file (CR LF lines) is repeated or cut to 100 KB, 1 MB and 10 MB; without one,
// the pages of /usr/share/doc/python3.11/html are joined with CR LF line ends. Each size runs
// in a child process of its own so that its memory figures stand alone.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>

#include "DocumentText.h"
#include "RichEdit.h"
#include "RtfReader.h"
#include "Samples.h"
#include "kelHTML.h"

namespace {

// Times are the CPU time of this thread: the machines these run on are shared, and time
// spent waiting for another process's turn says nothing about the control.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
};

double Ms(double from, double to) {
    return to - from;
}

// Resident and peak resident memory of this process, in MB.
std::pair<double, double> Memory() {
    return {StatusKiB("VmRSS") / 1024.0, StatusKiB("VmHWM") / 1024.0};
}

// Bytes the program holds on the heap: what RSS would be if freed memory always went back.
double LiveHeapMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0;
}

QByteArray PythonDocs(qsizetype size) {
    QByteArray data;
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/doc/python3.11/html"), {QStringLiteral("*.html")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    for (const QString& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray page = file.readAll();
        page.replace("\r\n", "\n");
        page.replace("\n", "\r\n");
        data += page;
        if (data.size() >= size) break;
    }
    return data;
}

// The corpus repeated or cut to about `size` bytes, ending after a line break.
QByteArray Sized(const QByteArray& corpus, qsizetype size) {
    QByteArray data;
    if (corpus.isEmpty()) return data;
    while (data.size() < size)
        data += corpus;
    data.truncate(size);
    const qsizetype end = data.lastIndexOf("\r\n");
    if (end > 0) data.truncate(end + 2);
    return data;
}

// One recolouring pass as the editor runs it: the control's text, encoded, through a fresh
// engine into a stream, loaded back. Returns the time of the load alone.
double Pass(TRichEdit& edit, TextEncoding encoding, TMemoryStream& stream, double* total) {
    const auto start = Clock::now();
    QByteArray bytes;
    EncodeText(edit.DocumentText(), encoding, bytes, nullptr);
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TkelHTMLRTF writer;
    writer.SetText(text);
    stream.Clear();
    writer.SaveToStream(stream);
    edit.SetTextEncoding(encoding);
    edit.SetPlainText(false);
    stream.SetPosition(0);
    const auto load = Clock::now();
    edit.LoadFromStream(stream);
    const auto loaded = Clock::now();
    edit.SetPlainText(true);
    if (total) *total = Ms(start, loaded);
    return Ms(load, loaded);
}

int RunOne(const QByteArray& html, const char* label, int reps) {
    const TextEncoding encoding = DetectEncoding(html);
    const QString text = DecodeText(html, encoding);
    const auto [rssStart, peakStart] = Memory();
    const double heapStart = LiveHeapMB();

    TRichEdit edit;
    edit.resize(860, 600);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit)) return 1;

    auto t0 = Clock::now();
    edit.SetText(text);
    const double setText = Ms(t0, Clock::now());
    const double rssDocument = Memory().first;
    const double heapDocument = LiveHeapMB();

    TMemoryStream stream;
    double firstTotal = 0;
    const double firstLoad = Pass(edit, encoding, stream, &firstTotal);
    const std::size_t rtfSize = stream.Bytes().size();
    const double rssFirstPass = Memory().first;
    const double heapFirstPass = LiveHeapMB();

    // The reader alone on the engine's document (its buffers gone before memory is read), and
    // the bytes its document holds: text, four per run cell, eight per paragraph.
    std::vector<double> parse;
    double modelBytes = 0;
    {
        TRtfDocument doc;
        for (int i = 0; i < std::max(5, reps / 2); ++i) {
            t0 = Clock::now();
            TRtfReader::Parse(stream.Bytes(), doc);
            parse.push_back(Ms(t0, Clock::now()));
        }
        std::size_t cells = 0;
        for (std::size_t p = 0; p < doc.ParagraphCount(); ++p)
            cells += doc.ParagraphCells(p).size();
        modelBytes = static_cast<double>(doc.Text().size() + 4 * cells +
                                         8 * (doc.ParagraphCount() + 1) + 8 * doc.FormatCount());
    }

    // Typing in the middle of the document with the caret on screen, a character per pass,
    // alternately inserted and removed so that the size stays.
    const int middle = edit.document()->blockCount() / 2;
    QTextCursor cursor(edit.document()->findBlockByNumber(middle));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    QApplication::processEvents();
    std::vector<double> reload, pass, paint, edits;
    for (int i = 0; i < reps; ++i) {
        QTextCursor c = edit.textCursor();
        t0 = Clock::now();
        if (i % 2 == 0)
            c.insertText(QStringLiteral("\""));
        else
            c.deletePreviousChar();
        edit.setTextCursor(c);
        edits.push_back(Ms(t0, Clock::now()));
        double total = 0;
        reload.push_back(Pass(edit, encoding, stream, &total));
        pass.push_back(total);
        t0 = Clock::now();
        edit.viewport()->repaint();
        paint.push_back(Ms(t0, Clock::now()));
    }
    const auto [rssEnd, peakEnd] = Memory();
    const int lines = edit.document()->blockCount();

    // RTF of other origin: the same document with one character more replaces the content.
    double replace = -1;
    if (html.size() <= 2'000'000) {
        edit.SetText(QStringLiteral("x") + text);
        const std::string source(html.constData(), static_cast<std::size_t>(html.size()));
        TkelHTMLRTF writer; // reads `source` in place
        writer.SetText(source);
        TMemoryStream other;
        writer.SaveToStream(other);
        other.SetPosition(0);
        edit.SetPlainText(false);
        t0 = Clock::now();
        edit.LoadFromStream(other);
        replace = Ms(t0, Clock::now());
    }

    const Figures r = Summarise(reload), p = Summarise(pass), g = Summarise(paint),
                  e = Summarise(edits);
    const Figures pr = Summarise(parse);
    std::printf("%-6s html %9lld B, rtf %9zu B, %7d lines\n", label,
                static_cast<long long>(html.size()), rtfSize, lines);
    std::printf("  SetText                         %9.2f ms\n", setText);
    std::printf("  first load (LoadFromStream)     %9.2f ms   whole first pass %9.2f ms\n",
                firstLoad, firstTotal);
    std::printf(
        "  reader alone                    %9.2f ms median (%.2f GB/s); its document %.1f MB "
        "(%.2f bytes per HTML byte)\n",
        pr.median, rtfSize / pr.median / 1e6, modelBytes / 1048576.0,
        modelBytes / std::max<double>(1, html.size()));
    std::printf("  reload after one character      %9.2f ms median %9.2f ms p99   (%d reps)\n",
                r.median, r.p99, reps);
    std::printf("  whole pass (text, engine, load) %9.2f ms median %9.2f ms p99\n", p.median,
                p.p99);
    std::printf("  the edit itself (Qt)            %9.2f ms median;  repaint %.2f ms median\n",
                e.median, g.median);
    if (replace >= 0) std::printf("  replace by other RTF            %9.2f ms\n", replace);
    const double mb =
        1024.0 * 1024.0 / std::max<double>(1, html.size()); // MB to "times the document"
    std::printf("  memory (RSS growth): document in the control %.1f MB (%.1fx), after the first "
                "pass %.1f MB "
                "(%.1fx), after the reloads %.1f MB (%.1fx); peak RSS %.1f MB\n",
                rssDocument - rssStart, (rssDocument - rssStart) * mb, rssFirstPass - rssStart,
                (rssFirstPass - rssStart) * mb, rssEnd - rssStart, (rssEnd - rssStart) * mb,
                peakEnd);
    std::printf("  live heap growth: document %.1f MB, after the first pass %.1f MB, after the "
                "reloads %.1f MB; "
                "of which the RTF stream %.1f MB\n",
                heapDocument - heapStart, heapFirstPass - heapStart, LiveHeapMB() - heapStart,
                rtfSize / 1048576.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();

    // A child measures one size: --one <size> <label> [corpus].
    if (args.size() >= 4 && args[1] == QStringLiteral("--one")) {
        const qsizetype size = args[2].toLongLong();
        QByteArray corpus;
        if (args.size() >= 5) {
            QFile file(args[4]);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(args[4]));
                return 1;
            }
            corpus = file.readAll();
        } else {
            corpus = PythonDocs(size);
        }
        const QByteArray html = Sized(corpus, size);
        return RunOne(html, qPrintable(args[3]), size >= 5'000'000 ? 30 : 50);
    }

    const struct {
        qsizetype Size;
        const char* Label;
    } sizes[] = {{100'000, "100KB"}, {1'000'000, "1MB"}, {10'000'000, "10MB"}};
    int failures = 0;
    for (const auto& s : sizes) {
        QStringList childArgs{QStringLiteral("--one"), QString::number(s.Size),
                              QString::fromLatin1(s.Label)};
        if (args.size() >= 2) childArgs.append(args[1]);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        child.waitForFinished(-1);
        if (child.exitCode() != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
