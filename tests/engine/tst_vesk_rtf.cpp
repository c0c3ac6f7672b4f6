// Tests of vesk-rtf and its word-processor writer: the raw document, Unicode and byte escapes,
// paragraphs for every line end, and the messages for bad use.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "kelFonts.h"
#include "Bytes.h"
#include "kelHTML.h"
#include "rtfexport.h"

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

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

// The engine's document for the text, with the font table the tool itself gets from the
// system's font matching.
QByteArray EngineDocument(const QByteArray& input) {
    UseSystemFontMatching();
    TkelHTMLRTF writer;
    const std::string text = S(input);
    writer.SetText(text);
    return Q(writer.GetRTF());
}

// What lies between the document's text prefix and its closing "\par }".
QByteArray Body(const QByteArray& document) {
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
    void rawIsTheEngineDocument() {
        QFETCH(QByteArray, input);
        const QByteArray expected = EngineDocument(input);

        const Result fromStdin = RunTool({QStringLiteral("--raw")}, input);
        QCOMPARE(fromStdin.exitCode, 0);
        QCOMPARE(fromStdin.out, expected);
        QVERIFY(fromStdin.err.isEmpty());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        file.close();
        QCOMPARE(RunTool({QStringLiteral("--raw"), path}).out, expected);
        QCOMPARE(RunTool({path, QStringLiteral("--raw")}).out, expected);
        QCOMPARE(RunTool({QStringLiteral("--raw"), QStringLiteral("-")}, input).out, expected);
    }

    void nulByteIsReported_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("offset");
        QTest::newRow("inside a text run") << B("<p>a\0b</p>") << QStringList{"--raw"} << 4;
        QTest::newRow("the first byte") << B("\0<p>") << QStringList{"--raw"} << 0;
        QTest::newRow("the first of two") << B("ab\0c\0d") << QStringList{"--raw"} << 2;
        QTest::newRow("the last byte") << B("<p>\0") << QStringList{"--raw"} << 3;
        QTest::newRow("for word processors too") << B("caf\xc3\xa9\0x") << QStringList{} << 5;
    }
    void nulByteIsReported() {
        // The engine stops at the first NUL; the document is still written and the run
        // succeeds, but the user learns that the rest is missing and where it begins.
        QFETCH(QByteArray, input);
        QFETCH(QStringList, options);
        QFETCH(int, offset);
        const QByteArray tail = " holds a NUL byte at offset " + QByteArray::number(offset) +
                                "; the text after it is not written\n";

        const Result fromStdin = RunTool(options, input);
        QCOMPARE(fromStdin.exitCode, 0);
        QCOMPARE(fromStdin.err, "vesk-rtf: warning: standard input" + tail);
        QCOMPARE(fromStdin.out, RunTool(options, input.left(input.indexOf('\0'))).out);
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

    void longInputFromFileAndPipe() {
        // A file is read at its size, a pipe in growing steps; both give the whole document.
        QByteArray input;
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

    void writerLabelledUtf8FallsBackToBytes() {
        // Only a caller that mislabels its text gets here; the bytes are still written.
        TkelHTMLRTFExport writer(TkelHTMLRTFExport::TextEncoding::Utf8);
        std::string text = "a\xff\xc3\xa9\xe2\x82";
        writer.EscapeText(text);
        QCOMPARE(Q(text), QByteArray("a\\'ff\\u233?\\'e2\\'82"));
    }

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

    void unreadableFile() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.html"));
        Result result = RunTool({missing});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err,
                 "vesk-rtf: cannot read " + missing.toUtf8() + ": No such file or directory\n");

        result = RunTool({QStringLiteral("--raw"), dir.path()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err, "vesk-rtf: cannot read " + dir.path().toUtf8() + ": Is a directory\n");
    }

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
