// Tests of vesk-rtf and its word-processor writer: the raw document, Unicode and byte escapes,
// paragraphs for every line end, input that ends at a NUL or never ends, and the messages for
// bad use.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Bytes.h"
#include "kelFonts.h"
#include "kelHTML.h"
#include "kelLimits.h"
#include "rtfexport.h"

namespace {

// An exitCode of -1 means the program did not start, or did not exit normally, so the test
// compares as a failure.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Feeds the input on standard input, then closes it so the tool sees end of input. Both output
// streams are collected only after the process ends. A failed start returns the empty Result.
Result RunTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(VESK_RTF_PROGRAM), arguments);
    if (!process.waitForStarted(10000)) return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs a shell script with the tool as $0 and `argument` as $1, its address space held to
// 512 MiB: a read that grows with its input fails under it (the tool aborts when an
// allocation fails), while the buffer of a document at the size limit fits.
Result RunUnderMemoryCeiling(const QString& script, const QString& argument) {
    // Standard input comes from the null device, so in the scripts only what they pipe or redirect
    // reaches the tool.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // The ulimit value is in KiB: 524288 KiB is 512 MiB. The words after the script become $0 and
    // $1 inside it.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("ulimit -v 524288 && ") + script,
                   QStringLiteral(VESK_RTF_PROGRAM), argument});
    if (!process.waitForStarted(10000)) return {};
    process.waitForFinished(60000);
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Makes the reading result printable for QCOMPARE. "?" covers a value outside the four endings.
const char* EndingName(TInputText::Ending how) {
    switch (how) {
    case TInputText::Ending::End:
        return "End";
    case TInputText::Ending::Nul:
        return "Nul";
    case TInputText::Ending::TooLarge:
        return "TooLarge";
    case TInputText::Ending::Failed:
        return "Failed";
    }
    return "?";
}

// The engine's document for the text, with the font table the tool itself gets from the
// system's font matching.
QByteArray EngineDocument(const QByteArray& input) {
    // The tool matches fonts through the system, so the hook must be switched before the writer's
    // constructor builds its font table. cleanupTestCase takes it away again.
    UseSystemFontMatching();
    TkelHTMLRTF writer;
    const std::string text = S(input);
    writer.SetText(text);
    return Q(writer.GetRTF());
}

// What lies between the document's text prefix and its closing "\par }".
QByteArray Body(const QByteArray& document) {
    // "\fs20\f0 " is the end of the defaults plus the text prefix: 9 bytes, hence the offset. The
    // closing "\par }" is 6 bytes. Anything else returns a marker that matches no expected body.
    const qsizetype start = document.indexOf("\\fs20\\f0 ");
    if (start < 0 || !document.endsWith("\\par }")) return "<not a document>";
    const qsizetype from = start + 9;
    return document.mid(from, document.size() - 6 - from);
}

} // namespace

class TestVeskRtf : public QObject {
    Q_OBJECT

  private slots:
    void cleanupTestCase() { SetFontMatchHook(nullptr); }

    // Help goes to standard output with exit code 0, and nothing is written to standard error.
    void help() {
        const Result result = RunTool({QStringLiteral("--help")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith("Usage: vesk-rtf [--raw] [FILE]\n"));
        QVERIFY(result.out.contains("--raw"));
        QVERIFY(result.err.isEmpty());
    }

    void rawIsTheEngineDocument_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << B("");
        QTest::newRow("worked example") << B("a\r\nb");
        QTest::newRow("page") << B("<p class=\"x\">T&amp;{}\\</p>\r\n<!-- c\r\n-->\r\n<% s %>");
        QTest::newRow("bytes beyond ASCII stay bytes") << B("<p>caf\xc3\xa9 \xe9\x80</p>\n\rlast");
    }
    // With --raw the tool's output is exactly the engine document. That holds for standard input,
    // for a file named before or after the option, and for "-", which reads standard input.
    void rawIsTheEngineDocument() {
        QFETCH(QByteArray, input);
        const QByteArray expected = EngineDocument(input);

        const Result fromStdin = RunTool({QStringLiteral("--raw")}, input);
        QCOMPARE(fromStdin.exitCode, 0);
        QCOMPARE(fromStdin.out, expected);
        QVERIFY(fromStdin.err.isEmpty());

        // The file lives in a folder that is removed with the QTemporaryDir at the end of the
        // test.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        file.close();
        QCOMPARE(RunTool({QStringLiteral("--raw"), path}).out, expected);
        QCOMPARE(RunTool({path, QStringLiteral("--raw")}).out, expected);
        QCOMPARE(RunTool({QStringLiteral("--raw"), QStringLiteral("-")}, input).out, expected);
    }

    // The offset counts bytes, not characters. In "caf\xc3\xa9\0x" the two bytes of the accented
    // letter put the NUL at 5.
    void nulByteIsReported_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("offset");
        QTest::newRow("inside a text run") << B("<p>a\0b</p>") << QStringList{"--raw"} << 4;
        QTest::newRow("the first byte") << B("\0<p>") << QStringList{"--raw"} << 0;
        QTest::newRow("the first of two") << B("ab\0c\0d") << QStringList{"--raw"} << 2;
        QTest::newRow("the last byte") << B("<p>\0") << QStringList{"--raw"} << 3;
        QTest::newRow("for word processors too") << B("caf\xc3\xa9\0x") << QStringList{} << 5;
        // What follows the NUL is not read, so it cannot make the text Windows-1252.
        QTest::newRow("bytes after it are no UTF-8")
            << B("caf\xc3\xa9\0\xe9") << QStringList{} << 5;
    }
    // The engine stops at the first NUL; the document is still written and the run succeeds, but
    // the user learns that the rest is missing and where it begins.
    void nulByteIsReported() {
        // The engine stops at the first NUL; the document is still written and the run
        // succeeds, but the user learns that the rest is missing and where it begins.
        QFETCH(QByteArray, input);
        QFETCH(QStringList, options);
        QFETCH(int, offset);
        // The same tail follows the name of the input, which is "standard input" or the path as
        // given.
        const QByteArray tail = " holds a NUL byte at offset " + QByteArray::number(offset) +
                                "; the text after it is not written\n";

        const Result fromStdin = RunTool(options, input);
        QCOMPARE(fromStdin.exitCode, 0);
        QCOMPARE(fromStdin.err, "vesk-rtf: warning: standard input" + tail);
        // The output equals a run on the input cut at its first NUL. So only the text before the
        // NUL decides the output, including the choice between UTF-8 and byte escapes.
        QCOMPARE(fromStdin.out, RunTool(options, input.left(input.indexOf('\0'))).out);
        // With --raw the engine document of the whole input also matches, because the engine
        // itself stops at the NUL.
        if (options.contains(QStringLiteral("--raw")))
            QCOMPARE(fromStdin.out, EngineDocument(input));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        file.close();
        const Result fromFile = RunTool(options + QStringList{path});
        QCOMPARE(fromFile.exitCode, 0);
        QCOMPARE(fromFile.err, "vesk-rtf: warning: " + path.toUtf8() + tail);
        QCOMPARE(fromFile.out, fromStdin.out);
    }

    // A file is read at its size, a pipe in growing steps; both give the whole document.
    void longInputFromFileAndPipe() {
        // A file is read at its size, a pipe in growing steps; both give the whole document.
        QByteArray input;
        // About 300000 bytes of numbered lines, which makes the pipe read grow through several
        // steps.
        for (int i = 0; input.size() < 300000; ++i)
            input += "<p class=\"c" + QByteArray::number(i) + "\">line &amp; {text}</p>\r\n";
        const QByteArray expected = EngineDocument(input);
        const Result fromStdin = RunTool({QStringLiteral("--raw")}, input);
        QCOMPARE(fromStdin.exitCode, 0);
        QVERIFY(fromStdin.out == expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        file.close();
        const Result fromFile = RunTool({QStringLiteral("--raw"), path});
        QCOMPARE(fromFile.exitCode, 0);
        QVERIFY(fromFile.out == expected);
        QVERIFY(fromFile.err.isEmpty());
    }

    // limit is the most bytes the text may have. Exactly limit bytes ends normally, and one more
    // byte is TooLarge with empty text. A NUL still counts when it is the byte right after the
    // limit, but one byte later the limit wins. A limit of 0 refuses any input unless its first
    // byte is NUL.
    void readingEndsAtNulOrLimit_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("ending"); // EndingName of the result
        QTest::addColumn<QByteArray>("text");
        const QByteArray eight = "<p>a</p>";
        const QByteArray longText(300000, 'a');
        QTest::newRow("empty") << B("") << 8 << B("End") << B("");
        QTest::newRow("under the limit") << eight << 16 << B("End") << eight;
        QTest::newRow("at the limit") << eight << 8 << B("End") << eight;
        QTest::newRow("one byte over") << eight + "x" << 8 << B("TooLarge") << B("");
        QTest::newRow("NUL inside") << B("ab\0cd") << 8 << B("Nul") << B("ab");
        QTest::newRow("NUL first") << B("\0ab") << 8 << B("Nul") << B("");
        QTest::newRow("NUL before the limit, more after it")
            << B("ab\0") + longText << 8 << B("Nul") << B("ab");
        QTest::newRow("NUL just after the limit") << eight + B("\0x") << 8 << B("Nul") << eight;
        QTest::newRow("NUL one byte too late") << eight + B("x\0") << 8 << B("TooLarge") << B("");
        QTest::newRow("no room at all") << B("x") << 0 << B("TooLarge") << B("");
        QTest::newRow("no room, NUL first") << B("\0x") << 0 << B("Nul") << B("");
        // 1 << 20 is 1 MiB, well above the 300000 bytes.
        QTest::newRow("long, read in growing steps")
            << longText << (1 << 20) << B("End") << longText;
        QTest::newRow("long, NUL after several steps")
            << longText + B("\0b") << (1 << 20) << B("Nul") << longText;
        // The 300000 bytes exceed a limit of 200000 part way through the growing reads.
        QTest::newRow("long, over a limit between steps")
            << longText << 200000 << B("TooLarge") << B("");
    }
    // A regular file states its size, a pipe does not; both end alike.
    void readingEndsAtNulOrLimit() {
        // A regular file states its size, a pipe does not; both end alike.
        QFETCH(QByteArray, input);
        QFETCH(int, limit);
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, text);

        QTemporaryFile file;
        QVERIFY(file.open() && file.write(input) == input.size() && file.flush());
        // A descriptor of its own starts reading at offset 0, whereas the temporary file's
        // position sits after the bytes just written.
        const int fromFile = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        QVERIFY(fromFile >= 0);
        const TInputText read = ReadInputText(fromFile, static_cast<std::size_t>(limit));
        ::close(fromFile);
        QCOMPARE(EndingName(read.How), ending.constData());
        QCOMPARE(Q(read.Text), text);

        // The pipe holds the whole input, so it is written before the read and needs no writer
        // running beside it.
        int ends[2];
        // A pipe created for this read only.
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        // F_SETPIPE_SZ returns the new capacity. It must hold the largest row's input so that the
        // write below completes with no reader running.
        QVERIFY(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= input.size());
        QCOMPARE(::write(ends[1], input.constData(), static_cast<std::size_t>(input.size())),
                 ssize_t(input.size()));
        ::close(ends[1]);
        const TInputText streamed = ReadInputText(ends[0], static_cast<std::size_t>(limit));
        ::close(ends[0]);
        QCOMPARE(EndingName(streamed.How), ending.constData());
        QCOMPARE(Q(streamed.Text), text);
    }

    // $0 is the tool, $1 a folder of the test's own. An input that goes on after its NUL ends
    // there; one without a NUL ends at the size limit, refused with nothing written.
    void endlessInputEnds_data() {
        // $0 is the tool, $1 a folder of the test's own. An input that goes on after its NUL
        // ends there; one without a NUL ends at the size limit, refused with nothing written.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");           // "%1" stands for the folder
        QTest::addColumn<QByteArray>("textBeforeNul"); // the text of the document; null: none
        const QByteArray nulAt0 =
            " holds a NUL byte at offset 0; the text after it is not written\n";
        const QByteArray tooLarge = " is too large to colour (more than 128 MiB)\n";
        QTest::newRow("NUL in the middle of an endless stream")
            << "{ printf '<p>a\\000b'; yes; } | \"$0\" --raw" << 0
            << B("vesk-rtf: warning: standard input holds a NUL byte at offset 4; the text "
                 "after it is not written\n")
            << B("<p>a");
        QTest::newRow("/dev/zero on standard input")
            << "\"$0\" --raw < /dev/zero" << 0 << "vesk-rtf: warning: standard input" + nulAt0
            << B("");
        QTest::newRow("/dev/zero as the file")
            << "\"$0\" --raw /dev/zero" << 0 << "vesk-rtf: warning: /dev/zero" + nulAt0 << B("");
        QTest::newRow("endless pipe without a NUL")
            << "yes | \"$0\" --raw" << 1 << "vesk-rtf: standard input" + tooLarge << QByteArray();
        QTest::newRow("endless FIFO given as the file")
            << "mkfifo \"$1/fifo\" && { yes > \"$1/fifo\" & } && exec \"$0\" \"$1/fifo\"" << 1
            << "vesk-rtf: %1/fifo" + tooLarge << QByteArray();
        QTest::newRow("pipe one byte over the limit, for word processors")
            << "yes | head -c " + QString::number(kLargestDocument + 1) + " | \"$0\"" << 1
            << "vesk-rtf: standard input" + tooLarge << QByteArray();
    }
    void endlessInputEnds() {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, textBeforeNul);
        QTemporaryDir dir;
        // The test's folder doubles as $1, the place for the FIFO.
        const Result result = RunUnderMemoryCeiling(script, dir.path());
        // A FIFO writer the tool never met would wait for a reader for ever.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        // Opening and closing the read end lets a writer blocked in its open carry on and find no
        // reader. The open simply fails in rows with no FIFO.
        if (const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
            ::close(fd);
        // %1 becomes the folder as the tool prints it.
        QCOMPARE(result.err, err.replace("%1", QFile::encodeName(dir.path())));
        QCOMPARE(result.exitCode, exitCode);
        // A null expectation means no output at all. An empty one means the document of empty
        // text.
        if (textBeforeNul.isNull())
            QVERIFY(result.out.isEmpty());
        else
            QCOMPARE(result.out, EngineDocument(textBeforeNul));
    }

    void exportBody_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ASCII is the raw document")
            << B("<p>x</p>") << B("\\cf7 <\\cf4 p\\cf7 >\\cf8 x\\cf7 <\\cf4 /p\\cf7 >");
        QTest::newRow("UTF-8, two bytes") << B(">caf\xc3\xa9"
                                               "1")
                                          << B("\\cf7 >\\cf8 caf\\u233?1");
        QTest::newRow("UTF-8, three bytes") << B(">\xe2\x82\xac") << B("\\cf7 >\\cf8 \\u8364?");
        QTest::newRow("UTF-8 above 32767 is negative")
            << B(">\xef\xbf\xbd") << B("\\cf7 >\\cf8 \\u-3?");
        QTest::newRow("UTF-8 beyond the BMP: surrogate pair")
            << B(">\xf0\x9f\x98\x80") << B("\\cf7 >\\cf8 \\u-10179?\\u-8704?");
        QTest::newRow("UTF-8 in a tag and a value")
            << B("<\xc3\xa9 a=\"\xc3\xa9\">")
            << B("\\cf7 <\\cf9 \\cf3 \\u233?\\cf5  \\cf3 a\\cf7 =\\cf6 \"\\u233?\"\\cf7 >");
        QTest::newRow("Windows-1252")
            << B(">caf\xe9 \x80\xff") << B("\\cf7 >\\cf8 caf\\'e9 \\'80\\'ff");
        QTest::newRow("one bad sequence makes it all Windows-1252")
            << B(">\xc3\xa9 \xc3") << B("\\cf7 >\\cf8 \\'c3\\'a9 \\'c3");
        QTest::newRow("overlong form is no UTF-8")
            << B(">\xc0\xaf") << B("\\cf7 >\\cf8 \\'c0\\'af");
        QTest::newRow("CR LF") << B("a\r\nb") << B("\\cf3 a\\par \\cf5 \r\n\\cf3 b");
        QTest::newRow("lone LF gets a paragraph") << B("a\nb") << B("\\cf3 a\\par \\cf5 \n\\cf3 b");
        QTest::newRow("lone CR gets a paragraph") << B("a\rb") << B("\\cf3 a\\par \\cf5 \r\\cf3 b");
        QTest::newRow("LF CR is two paragraphs")
            << B("a\n\rb") << B("\\cf3 a\\par \\cf5 \n\\par \\cf5 \r\\cf3 b");
        QTest::newRow("TAB") << B(">a\tb") << B("\\cf7 >\\cf8 a\\cf5 \\tab \\cf8 b");
        QTest::newRow("control characters") << B("\x01\x1f") << B("\\cf5 \\'01\\'1f");
        QTest::newRow("braces and backslash") << B(">{\\}") << B("\\cf7 >\\cf8 \\{\\\\\\}");
        QTest::newRow("empty") << B("") << B("");
    }
    // The part before the first "\f0 \" is everything up to the text prefix: header, fonts,
    // colours and defaults. Earlier "\f0" words are followed by another control word, not by a
    // space. With an empty body, "\f0 \par }" still supplies the match.
    void exportBody() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, body);
        const Result result = RunTool({}, input);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QCOMPARE(Body(result.out), body);
        // The header, font table and colour table are the engine's.
        const QByteArray raw = EngineDocument(input);
        QCOMPARE(result.out.left(result.out.indexOf("\\f0 \\")), raw.left(raw.indexOf("\\f0 \\")));
    }

    // Only a caller that mislabels its text gets here; the bytes are still written.
    void writerLabelledUtf8FallsBackToBytes() {
        // Only a caller that mislabels its text gets here; the bytes are still written.
        TkelHTMLRTFExport writer(TextEncoding::Utf8);
        std::string text = "a\xff\xc3\xa9\xe2\x82";
        writer.EscapeText(text);
        QCOMPARE(Q(text), QByteArray("a\\'ff\\u233?\\'e2\\'82"));
    }

    // NUL is valid UTF-8 here. Code points above U+10FFFF, overlong forms, surrogates, cut-short
    // sequences and stray continuation bytes are not.
    void validUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << B("") << true;
        QTest::newRow("ASCII with NUL") << B("a\0b") << true;
        QTest::newRow("two to four bytes") << B("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
        QTest::newRow("highest code point") << B("\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("beyond U+10FFFF") << B("\xf4\x90\x80\x80") << false;
        QTest::newRow("overlong two bytes") << B("\xc1\xbf") << false;
        QTest::newRow("overlong three bytes") << B("\xe0\x9f\xbf") << false;
        QTest::newRow("surrogate") << B("\xed\xa0\x80") << false;
        QTest::newRow("cut short") << B("\xe2\x82") << false;
        QTest::newRow("lone continuation") << B("\x80") << false;
        QTest::newRow("Windows-1252 letter") << B("caf\xe9") << false;
    }
    void validUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUtf8(
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                 valid);
    }

    // A path that cannot be read ends the run with exit code 1 and no output. The message holds
    // the path and the system's error text.
    void unreadableFile() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.html"));
        Result result = RunTool({missing});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err,
                 "vesk-rtf: cannot read " + missing.toUtf8() + ": No such file or directory\n");

        // The same holds with --raw when the path is a folder.
        result = RunTool({QStringLiteral("--raw"), dir.path()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err, "vesk-rtf: cannot read " + dir.path().toUtf8() + ": Is a directory\n");
    }

    // A full disk must not pass for success.
    void unwritableOutput() {
        // A full disk must not pass for success.
        if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full here");
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(VESK_RTF_PROGRAM), {QStringLiteral("--raw")});
        QVERIFY(process.waitForStarted(10000));
        process.write(QByteArray(200000, 'x'));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("vesk-rtf: cannot write standard output: No space left on device\n"));
    }

    // Wrong use exits with code 2 and writes nothing to standard output. An unknown option is
    // followed by a blank line and the usage, and a second file is refused.
    void badUse() {
        Result result = RunTool({QStringLiteral("--bogus")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.startsWith("vesk-rtf: unknown option --bogus\n\nUsage: vesk-rtf"));

        result = RunTool({QStringLiteral("a.html"), QStringLiteral("b.html")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.startsWith("vesk-rtf: only one file can be coloured at a time\n"));
    }
};

QTEST_GUILESS_MAIN(TestVeskRtf)
#include "tst_vesk_rtf.moc"
