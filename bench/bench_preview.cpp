// Measures one preview refresh of a large document: writing the preview file beside a plain
// copy of the same bytes, and the browser's load from Navigate until the page has loaded.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "DocumentText.h"
#include "PreviewPaths.h"
#include "Samples.h"
#include "WebBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PlainCopy(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Until a corpus is made, pages of an installed HTML manual stand in for a 1 MB document.
QByteArray StandInDocument() {
    QByteArray bytes;
    QDirIterator pages(QStringLiteral("/usr/share/doc/python3.11/html"), {QStringLiteral("*.html")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (bytes.size() < 1'000'000 && pages.hasNext()) {
        QFile page(pages.next());
        if (page.open(QIODevice::ReadOnly)) bytes += page.readAll();
    }
    return bytes;
}

// Processor time a process has used, from /proc: on a machine shared with other work it
// tells the cost of a load better than the time on the clock.
double ProcessorMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold blanks: utime and stime are the 12th
    // and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Load {
    double Ms = -1;         // from Navigate until the load finished; -1 when it failed
    double ProcessorMs = 0; // used by this process and the page's renderer meanwhile
    double PaintedMs = -1;  // the page's first paint with content, from its navigation start
};

// The page's own timing of its first paint with text or pictures.
double FirstContentfulPaint(TWebBrowser& browser) {
    double ms = -1;
    bool done = false;
    browser.RunJavaScript(
        QStringLiteral("(performance.getEntriesByName('first-contentful-paint')[0] || "
                       "{startTime: -1}).startTime"),
        [&](const QVariant& value) {
            ms = value.toDouble();
            done = true;
        });
    QTest::qWaitFor([&] { return done; }, 10000);
    return ms;
}

Load TimedLoad(TWebBrowser& browser, const QString& path) {
    const qint64 renderer = browser.View()->page()->renderProcessPid();
    const double before = ProcessorMs(::getpid()) + (renderer > 0 ? ProcessorMs(renderer) : 0);
    QSignalSpy finished(&browser, &TWebBrowser::loadFinished);
    const auto start = Clock::now();
    browser.Navigate(path);
    Load load;
    if (!finished.wait(30000) || !finished.last().at(0).toBool()) return load;
    load.Ms = Since(start);
    const qint64 now = browser.View()->page()->renderProcessPid();
    load.ProcessorMs = ProcessorMs(::getpid()) + (now > 0 ? ProcessorMs(now) : 0) - before;
    // A paint may follow the end of the load.
    QTest::qWaitFor([&] { return (load.PaintedMs = FirstContentfulPaint(browser)) >= 0; }, 5000);
    return load;
}

} // namespace

int main(int argc, char** argv) {
    // The web engine refuses to start its sandbox for the super-user.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QList<QString> inputs;
    for (int a = 1; a < argc; ++a)
        inputs.append(QString::fromLocal8Bit(argv[a]));
    if (inputs.isEmpty()) inputs.append(QStringLiteral(VESK_SOURCE_DIR "/bench/corpus/1m.html"));

    TWebBrowser browser;
    browser.resize(860, 335);
    browser.show();
    QTest::qWaitForWindowExposed(&browser);

    for (const QString& input : inputs) {
        QByteArray bytes;
        QString name = QFileInfo(input).fileName();
        QFile file(input);
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        } else {
            bytes = StandInDocument();
            name = QStringLiteral("manual");
            std::fprintf(stderr, "%s not found; using %lld bytes of an installed manual\n",
                         qPrintable(input), static_cast<long long>(bytes.size()));
        }
        const TextEncoding encoding = DetectEncoding(bytes);
        // The text as the editor hands it over: lines separated by '\n', not by CR LF.
        const QString text =
            DecodeText(bytes, encoding).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QByteArray written;
        EncodeText(text, encoding, written, nullptr);

        QTemporaryDir folder;
        const QString preview = PreviewFilePath(folder.filePath(QStringLiteral("index.htm")), {});
        const QString copy = folder.filePath(QStringLiteral("copy.htm"));
        const int reps = 21;
        std::vector<double> writeMs, copyMs, encodeMs, atomicMs, refreshMs, cpuMs, totalMs;
        for (int i = 0; i < reps; ++i) {
            auto start = Clock::now();
            WriteDocumentFile(preview, text, encoding, Durability::Unsynced);
            writeMs.push_back(Since(start));
            start = Clock::now();
            PlainCopy(copy, written);
            copyMs.push_back(Since(start));
            // The two halves of the preview write.
            QByteArray encoded;
            start = Clock::now();
            EncodeText(text, encoding, encoded, nullptr);
            encodeMs.push_back(Since(start));
            start = Clock::now();
            WriteFileAtomically(preview, encoded, Durability::Unsynced);
            atomicMs.push_back(Since(start));
        }
        const double firstLoad = TimedLoad(browser, preview).Ms;
        std::vector<double> paintMs;
        for (int i = 0; i < reps; ++i) {
            // One refresh as the editor runs it: the write, then the page reloaded in place.
            const auto start = Clock::now();
            WriteDocumentFile(preview, text, encoding, Durability::Unsynced);
            const double write = Since(start);
            const Load load = TimedLoad(browser, preview);
            refreshMs.push_back(load.Ms);
            cpuMs.push_back(load.ProcessorMs);
            paintMs.push_back(load.PaintedMs);
            totalMs.push_back(write + load.Ms);
        }
        const Figures write = Summarise(writeMs), plain = Summarise(copyMs);
        const Figures refresh = Summarise(refreshMs), total = Summarise(totalMs);
        std::printf("%s, %.2f MB written, %d runs, ms as median / worst\n", qPrintable(name),
                    written.size() / 1e6, reps);
        std::printf("  preview write  %8.2f / %8.2f   (encoding %.2f, atomic write %.2f)\n",
                    write.median, write.worst, Summarise(encodeMs).median,
                    Summarise(atomicMs).median);
        std::printf("  plain copy     %8.2f / %8.2f   write / copy = %.2f  (goal <= 2)\n",
                    plain.median, plain.worst, write.median / std::max(plain.median, 1e-3));
        std::printf("  first load     %8.0f\n", firstLoad);
        std::printf("  refresh load   %8.0f / %8.0f   (goal <= 500; first paint %.0f, processor "
                    "%.0f)\n",
                    refresh.median, refresh.worst, Summarise(paintMs).median,
                    Summarise(cpuMs).median);
        std::printf("  write + load   %8.0f / %8.0f\n", total.median, total.worst);
        std::fflush(stdout);
    }
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) > 0)
        std::printf("load average %.2f on %ld processors\n", load[0],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
