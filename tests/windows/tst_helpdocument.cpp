// The help text: Rich Text reading, plain text decoding, and reading the file within limits.
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "DocumentText.h"
#include "Errors.h"
#include "HelpDocument.h"
#include "RtfReader.h"

namespace {

// Blocks joined by '\n', keeping line separators and no-break spaces that toPlainText folds.
QString BlockText(const QTextDocument& document) {
    QStringList lines;
    // Walks from begin() until the invalid block past the last one. A QTextDocument always holds
    // at least one block, so an empty document gives one empty string and the join below returns
    // an empty QString.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << block.text();
    // The separator goes only between blocks, so there is no trailing newline. Three paragraphs
    // "a", "b" and "c" give "a\nb\nc", and a \line inside a paragraph stays as U+2028 within its
    // block.
    return lines.join(u'\n');
}

void ReadRich(QTextDocument& document, const QByteArray& rtf) {
    // A cursor made from the document starts at position 0, so the rich text lands at the start of
    // whatever the document already holds. Each test here passes a fresh document.
    QTextCursor cursor(&document);
    InsertRichText(cursor, rtf);
}

// One formatting property of the character at the end of the first match of `text`, in
// words, so that a failure reads plainly.
QString Property(const QTextDocument& document, const QString& text, const QString& property) {
    // find() searches from the start and returns a cursor selecting the first match. Its
    // charFormat() is that of the character just before the cursor position, which is the last
    // character of the match.
    const QTextCursor match = document.find(text);
    // A word instead of a property value makes the QCOMPARE failure show that the text itself was
    // missing.
    if (match.isNull()) return QStringLiteral("<not found>");
    const QTextCharFormat format = match.charFormat();
    // Any weight at or above QFont::Bold counts, so a heavier weight still reads "yes".
    if (property == u"bold") return format.fontWeight() >= QFont::Bold ? "yes" : "no";
    if (property == u"italic") return format.fontItalic() ? "yes" : "no";
    if (property == u"underline") return format.fontUnderline() ? "yes" : "no";
    if (property == u"strike") return format.fontStrikeOut() ? "yes" : "no";
    // Without an explicit size, fontPointSize() returns 0. The property check keeps "no size
    // given" apart from a real size: \fs32 reads "16".
    if (property == u"points")
        return format.hasProperty(QTextFormat::FontPointSize)
                   ? QString::number(format.fontPointSize())
                   : QStringLiteral("default");
    // QColor::name() gives lower-case "#rrggbb", the form the colour rows expect, such as
    // "#ff0000".
    if (property == u"colour")
        return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name()
                                                                : QStringLiteral("default");
    // Several families are joined with commas. A single family reads as its bare name, as in
    // "Courier New".
    if (property == u"family")
        return format.hasProperty(QTextFormat::FontFamilies)
                   ? format.fontFamilies().toStringList().join(u',')
                   : QStringLiteral("default");
    // Alignment belongs to the paragraph, so it comes from the block format and not the character
    // format.
    if (property == u"align") {
        const Qt::Alignment align = match.blockFormat().alignment();
        // The horizontal-centre flag is checked before the right flag. Any other alignment,
        // justified included, reads "left".
        return align & Qt::AlignHCenter ? "centre" : align & Qt::AlignRight ? "right" : "left";
    }
    // A misspelt property name then fails visibly instead of matching some expected value by
    // chance.
    return QStringLiteral("<unknown property>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The written count must equal the whole size, so a short write fails too. A failing QVERIFY
    // or QCOMPARE here returns only from this helper; the failure is still recorded against the
    // running test.
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Each slot with a _data twin runs once per row added there, and QFETCH reads that row's columns
// by name.
class TestHelpDocument : public QObject {
    Q_OBJECT
  private slots:
    void looksLikeRtf_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("rich");
        // These rows expect an optional UTF-8 byte order mark and leading spaces, CR, LF or tab to
        // be passed over, then a lower-case "{\rtf". Anything else first, an upper-case word, or
        // fewer bytes than the marker gives false.
        QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi x}") << true;
        QTest::newRow("after byte order mark") << QByteArray("\xEF\xBB\xBF{\\rtf1}") << true;
        QTest::newRow("after blanks") << QByteArray(" \r\n\t{\\rtf1}") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("too short") << QByteArray("{\\rt") << false;
        QTest::newRow("text before") << QByteArray("x{\\rtf1}") << false;
        QTest::newRow("upper case") << QByteArray("{\\RTF1}") << false;
        QTest::newRow("plain help") << QByteArray("Vesk help\r\n") << false;
    }
    void looksLikeRtf() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, rich);
        QCOMPARE(LooksLikeRtf(
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                 rich);
    }

    // Expected texts are compared through BlockText: '\n' marks a paragraph break and U+2028 a
    // \line.
    void richText_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty input") << QByteArray() << QString();
        QTest::newRow("empty document") << QByteArray("{\\rtf1}") << QString();
        QTest::newRow("plain run") << QByteArray("{\\rtf1\\ansi Hello, world}") << "Hello, world";
        QTest::newRow("escaped specials") << QByteArray("{\\rtf1 a\\\\b\\{c\\}d}") << "a\\b{c}d";
        QTest::newRow("source line ends ignored") << QByteArray("{\\rtf1 ab\r\ncd\n}") << "abcd";
        QTest::newRow("hex bytes in Windows-1252")
            << QByteArray("{\\rtf1\\ansi caf\\'e9 \\'80}") << QString::fromUtf8("café €");
        QTest::newRow("unicode with fallback")
            << QByteArray("{\\rtf1\\uc1 \\u8364?x}") << QString::fromUtf8("€x");
        QTest::newRow("negative unicode, surrogate pair")
            << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QString::fromUtf8("😀");
        // A high surrogate followed by a plain 'b' has no partner, so it becomes U+FFFD.
        QTest::newRow("lone surrogate replaced") << QByteArray("{\\rtf1 a\\u-10179?b}")
                                                 << QString::fromUtf8("a\xEF\xBF\xBD"
                                                                      "b");
        QTest::newRow("uc2 skips two fallbacks")
            << QByteArray("{\\rtf1\\uc2\\u233\\'65\\'65z}") << QString::fromUtf8("éz");
        QTest::newRow("uc0 skips nothing")
            << QByteArray("{\\rtf1\\uc0\\u233 z}") << QString::fromUtf8("éz");
        QTest::newRow("uc up to 255")
            << QByteArray("{\\rtf1\\uc20\\u233 abcdefghijklmnopqrstz}") << QString::fromUtf8("éz");
        QTest::newRow("skip ends at a brace")
            << QByteArray("{\\rtf1\\uc3\\u233{x}y}") << QString::fromUtf8("éxy");
        QTest::newRow("paragraph, line, tab")
            << QByteArray("{\\rtf1 a\\par b\\line c\\tab d}") << QString("a\nb\u2028c\td");
        QTest::newRow("backslash before a tab is a tab")
            << QByteArray("{\\rtf1 a\\\tb}") << QString("a\tb");
        QTest::newRow("escaped line end is a paragraph")
            << QByteArray("{\\rtf1 a\\\r\nb}") << "a\nb";
        QTest::newRow("tables and information skipped")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0"
                          "\\blue0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}x}")
            << "x";
        QTest::newRow("unknown ignorable group")
            << QByteArray("{\\rtf1 a{\\*\\foo secret}b}") << "ab";
        QTest::newRow("any word after \\* opens a group to skip")
            << QByteArray("{\\rtf1 a{\\*\\b x}{\\*\\par y}b}") << "ab";
        QTest::newRow("more destinations without text")
            << QByteArray("{\\rtf1 a{\\author n}{\\comment c}{\\*\\bkmkstart m}{\\sp{\\sn s}}b}")
            << "ab";
        QTest::newRow("unknown word, text kept") << QByteArray("{\\rtf1 a{\\foo b}c}") << "abc";
        QTest::newRow("picture skipped")
            << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}b}") << "ab";
        // \bin5 takes the five bytes after its delimiting space, "hello". The space before "b" is
        // ordinary text, giving "a b".
        QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a\\bin5 hello b}") << "a b";
        // A binary length past the end of input consumes the rest, so only "a" remains.
        QTest::newRow("binary length beyond the end") << QByteArray("{\\rtf1 a\\bin999 b}") << "a";
        QTest::newRow("field shows its result")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}")
            << "link";
        QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b}") << "ab";
        QTest::newRow("special characters")
            << QByteArray("{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote"
                          "\\rdblquote\\~}")
            << QString::fromUtf8("—–•‘’“”\u00A0");
        QTest::newRow("marks and joiners")
            << QByteArray("{\\rtf1 a\\zwj b\\zwnj c\\ltrmark d\\rtlmark e\\qmspace f}")
            << QString::fromUtf8("a\u200Db\u200Cc\u200Ed\u200Fe\u2005f");
        QTest::newRow("NUL byte replaced") << QByteArray("{\\rtf1 a\\'00b}")
                                           << QString::fromUtf8("a\xEF\xBF\xBD"
                                                                "b");
        // Unbalanced or cut-off input must still yield the text read so far rather than nothing.
        QTest::newRow("missing closing braces") << QByteArray("{\\rtf1 {\\b abc") << "abc";
        QTest::newRow("stray closing braces") << QByteArray("{\\rtf1 a}}}b") << "ab";
        QTest::newRow("cut after backslash") << QByteArray("{\\rtf1 a\\") << "a";
        QTest::newRow("cut hex escape") << QByteArray("{\\rtf1 a\\'e") << "a";
        QTest::newRow("huge parameters")
            << QByteArray("{\\rtf1\\fs99999999999999 a\\u99999999999 ?b}") << "ab";
        // The same kind of hex escape decodes differently under \f0 and \f1, by each font's
        // charset. This row's tag contains "code page", so it is skipped where no Windows-1251
        // decoder exists.
        QTest::newRow("font charset code page")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
                          "\\f0 \\'e9\\f1 \\'e0}")
            << QString::fromUtf8("éа");
        QTest::newRow("document code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'e0\\'e1}") << QString::fromUtf8("аб");
    }
    void richText() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        // The check matches both "font charset code page" and "document code page", the rows whose
        // expected letters need that decoder.
        if (QString(QTest::currentDataTag()).contains(u"code page") &&
            !QStringDecoder("windows-1251").isValid())
            QSKIP("this Qt has no Windows-1251 decoder");
        QTextDocument document;
        ReadRich(document, rtf);
        QCOMPARE(BlockText(document), text);
    }

    // Each row names text to find, a property of that match's last character, and the word
    // Property() should return.
    void formatting_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        const QByteArray groups("{\\rtf1 x{\\b bold}y}");
        QTest::newRow("bold group") << groups << "bold"
                                    << "bold"
                                    << "yes";
        // "y" follows the closing brace of the bold group, so the formatting that was in force
        // before the group comes back.
        QTest::newRow("group end restores") << groups << "y"
                                            << "bold"
                                            << "no";
        QTest::newRow("b0 switches off") << QByteArray("{\\rtf1\\b on\\b0 off}") << "off"
                                         << "bold"
                                         << "no";
        QTest::newRow("italic") << QByteArray("{\\rtf1 \\i it\\i0 }") << "it"
                                << "italic"
                                << "yes";
        QTest::newRow("underline") << QByteArray("{\\rtf1 \\ul u\\ulnone n}") << "u"
                                   << "underline"
                                   << "yes";
        QTest::newRow("ulnone") << QByteArray("{\\rtf1 \\ul u\\ulnone n}") << "n"
                                << "underline"
                                << "no";
        QTest::newRow("double underline") << QByteArray("{\\rtf1 \\uldb d}") << "d"
                                          << "underline"
                                          << "yes";
        QTest::newRow("thick dotted underline") << QByteArray("{\\rtf1 \\ulthd d}") << "d"
                                                << "underline"
                                                << "yes";
        QTest::newRow("underline colour is no underline") << QByteArray("{\\rtf1 \\ulc1 c}") << "c"
                                                          << "underline"
                                                          << "no";
        QTest::newRow("strike") << QByteArray("{\\rtf1 \\strike s}") << "s"
                                << "strike"
                                << "yes";
        // \fs counts half points: 32 half points are 16 points.
        QTest::newRow("size in half points") << QByteArray("{\\rtf1\\fs32 big}") << "big"
                                             << "points"
                                             << "16";
        QTest::newRow("no size given") << QByteArray("{\\rtf1 x}") << "x"
                                       << "points"
                                       << "default";
        // The table's leading ';' leaves entry 0 empty, so \cf1 is red and \cf2 is green. \cf0 and
        // the out-of-range \cf9 both leave the foreground unset.
        const QByteArray colours("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128"
                                 "\\blue0;}\\cf2 green\\cf1 red\\cf0 auto\\cf9 beyond}");
        QTest::newRow("colour") << colours << "green"
                                << "colour"
                                << "#008000";
        QTest::newRow("colour 1") << colours << "red"
                                  << "colour"
                                  << "#ff0000";
        QTest::newRow("colour 0 is the default") << colours << "auto"
                                                 << "colour"
                                                 << "default";
        QTest::newRow("colour beyond the table") << colours << "beyond"
                                                 << "colour"
                                                 << "default";
        // \deff1 makes f1 the font before any \f word. Its nested \*\panose group must be skipped
        // so the family reads "Courier New".
        const QByteArray fonts(
            "{\\rtf1\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}"
            "{\\f1\\fmodern{\\*\\panose 02070309}Courier New;}} start\\f0 serif}");
        QTest::newRow("default font") << fonts << "start"
                                      << "family"
                                      << "Courier New";
        QTest::newRow("font switch") << fonts << "serif"
                                     << "family"
                                     << "Times New Roman";
        // \plain resets character formatting mid-paragraph: bold, italic and size set before it no
        // longer apply to "b".
        QTest::newRow("plain resets") << QByteArray("{\\rtf1\\b\\i\\fs40 a\\plain b}") << "b"
                                      << "bold"
                                      << "no";
        QTest::newRow("plain resets size") << QByteArray("{\\rtf1\\fs40 a\\plain b}") << "b"
                                           << "points"
                                           << "default";
        // \qc applies to the first paragraph, \pard resets alignment for the second, and \qr
        // applies to the third.
        const QByteArray aligned("{\\rtf1\\qc centre\\par\\pard left\\par\\qr right}");
        QTest::newRow("centred paragraph") << aligned << "centre"
                                           << "align"
                                           << "centre";
        QTest::newRow("pard resets alignment") << aligned << "left"
                                               << "align"
                                               << "left";
        QTest::newRow("last paragraph") << aligned << "right"
                                        << "align"
                                        << "right";
    }
    void formatting() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, find);
        QFETCH(QString, property);
        QFETCH(QString, value);
        QTextDocument document;
        ReadRich(document, rtf);
        QCOMPARE(Property(document, find, property), value);
    }

    // Hostile structure must neither crash nor exhaust the stack or memory.
    void deepNesting() {
        QByteArray rtf("{\\rtf1 ");
        // 200000 nested groups with bold switched on only in the innermost. After all of them
        // close, " after" must be plain again.
        rtf += QByteArray(200000, '{') + "\\b deep" + QByteArray(200000, '}') + " after}";
        QTextDocument document;
        ReadRich(document, rtf);
        QCOMPARE(BlockText(document), QStringLiteral("deep after"));
        QCOMPARE(Property(document, "after", "bold"), QStringLiteral("no"));
    }

    void plainText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        // Every CR LF pair and every lone CR becomes '\n', and a trailing line end is kept.
        QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << "a\nb\n";
        QTest::newRow("LF and lone CR") << QByteArray("a\nb\rc") << "a\nb\nc";
        QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC")
                               << QString::fromUtf8("Grüß €");
        QTest::newRow("UTF-8 byte order mark dropped") << QByteArray("\xEF\xBB\xBFhi") << "hi";
        // These bytes are not valid UTF-8, so they are read as Windows-1252. The byte 0x81, which
        // that code page leaves unassigned, becomes the control character U+0081.
        QTest::newRow("Windows-1252")
            << QByteArray("caf\xE9 \x80 \x81") << QString::fromUtf8("café € \u0081");
        // An explicit length is needed because the literal holds NUL bytes that would otherwise
        // end it. The byte order mark picks the byte order and is dropped.
        QTest::newRow("UTF-16 little endian") << QByteArray("\xFF\xFEh\0i\0", 6) << "hi";
        QTest::newRow("UTF-16 big endian") << QByteArray("\xFE\xFF\0h\0i", 6) << "hi";
        // A NUL byte becomes U+FFFD rather than cutting the text short.
        QTest::newRow("NUL bytes") << QByteArray("a\0b", 3)
                                   << QString::fromUtf8("a\xEF\xBF\xBD"
                                                        "b");
    }
    void plainText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(HelpPlainText(bytes), text);
    }

    void readMissingOrFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Each reason is the system's error text for that case: a missing file, a directory where
        // a file was asked for, and a path that runs through a regular file.
        QTest::newRow("missing") << "veskhelp.txt"
                                 << "No such file or directory";
        QTest::newRow("a folder") << "folder"
                                  << "Is a directory";
        QTest::newRow("under a file") << "file/veskhelp.txt"
                                      << "Not a directory";
    }
    void readMissingOrFolder() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Both the folder and the regular file named "file" must exist for the last two rows to
        // reach their errors.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        WriteFile(dir.filePath("file"), QByteArray("not a folder"));
        const QString path = dir.filePath(name);
        try {
            // ReadHelpFile must throw EFOpenError; returning normally is itself a failure.
            ReadHelpFile(path);
            QFAIL("no error raised");
        } catch (const EFOpenError& error) {
            // The message carries the full path that was asked for.
            QCOMPARE(error.Message(), "Cannot open file " + path);
            QCOMPARE(error.Reason(), reason);
        }
    }

    void readWhole() {
        QTemporaryDir dir;
        const QByteArray bytes("{\\rtf1 help}\r\n");
        WriteFile(dir.filePath("veskhelp.txt"), bytes);
        const HelpFile help = ReadHelpFile(dir.filePath("veskhelp.txt"));
        // The bytes come back unchanged, trailing CR LF included, and a file within the limit is
        // not marked as cut.
        QCOMPARE(help.Bytes, bytes);
        QVERIFY(!help.Truncated);
    }

    // A file beyond the limit is cut at a whole UTF-8 character, so it still reads as UTF-8
    // and not as Windows-1252, and the document says that it was cut.
    void readHugeUtf8() {
        QTemporaryDir dir;
        QByteArray bytes("a");
        // The file is 'a' followed by two-byte é sequences until it passes the limit. For an even
        // limit such as 10, the file grows to 11 bytes. A cut at 10 would split the é that starts
        // at byte 9, so that byte goes too and 9 bytes remain, the limit minus one.
        while (bytes.size() <= MaxHelpBytes)
            bytes += "\xC3\xA9";
        WriteFile(dir.filePath("veskhelp.txt"), bytes);
        const HelpFile help = ReadHelpFile(dir.filePath("veskhelp.txt"));
        QVERIFY(help.Truncated);
        QCOMPARE(help.Bytes.size(), MaxHelpBytes - 1);
        QVERIFY(IsValidUtf8(help.Bytes.constData(), help.Bytes.size()));

        QTextDocument document;
        FillHelpDocument(document, help);
        // FillHelpDocument adds the cut notice as the document's last block.
        QCOMPARE(document.lastBlock().text(), HelpTruncatedNotice());
        // The kept bytes decode as UTF-8, so the first block starts with "aéé".
        QVERIFY(document.firstBlock().text().startsWith(QString::fromUtf8("aéé")));
    }

    // A line far longer than a block continues in further blocks; no character is lost or
    // added, and a surrogate pair at the limit stays whole.
    void longLinesSplit_data() {
        QTest::addColumn<bool>("rich");
        QTest::newRow("plain") << false;
        QTest::newRow("rich") << true;
    }
    void longLinesSplit() {
        QFETCH(bool, rich);
        QString line(MaxBlockLength - 1, u'x');
        // The line is (max - 1) x's, then one character stored as a surrogate pair, then 2 × max
        // y's: 3 × max + 1 units in all. The pair would straddle the first limit, so the first
        // block ends one short. The rest, 2 × max + 2 units, fills blocks of max, max and 2. With
        // "next", that makes 5 blocks.
        line += QString::fromUtf8("😀") + QString(2 * MaxBlockLength, u'y');
        QByteArray bytes = line.toUtf8() + "\nnext";
        if (rich) {
            // \ansicpg65001 declares UTF-8, so the raw UTF-8 bytes of the line decode as written,
            // and \par ends the line as '\n' does in the plain case.
            bytes = "{\\rtf1\\ansicpg65001 " + line.toUtf8() + "\\par next}";
        }
        QTextDocument document;
        FillHelpDocument(document, HelpFile{bytes, false});
        QStringList blocks;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.text().size() <= MaxBlockLength);
            blocks << block.text();
        }
        QCOMPARE(blocks.size(), 5);
        QCOMPARE(blocks.first().size(), MaxBlockLength - 1);
        // The first four blocks joined must equal the line exactly: no character lost, added or
        // split.
        QCOMPARE(blocks.mid(0, 4).join(QString()), line);
        QCOMPARE(blocks.last(), QStringLiteral("next"));
    }

    void fillReplacesContent() {
        QTextDocument document;
        document.setPlainText("old text");
        // Filling a document that already holds text must replace it, not append.
        FillHelpDocument(document, HelpFile{QByteArray("{\\rtf1 {\\b new}}"), false});
        QCOMPARE(document.toPlainText(), QStringLiteral("new"));
        QCOMPARE(Property(document, "new", "bold"), QStringLiteral("yes"));
        // Input that starts like Rich Text but holds no text still clears the earlier content.
        FillHelpDocument(document, HelpFile{QByteArray("{\\rtf"), false});
        QCOMPARE(document.toPlainText(), QString());
        // Without the "{\rtf" start, braces and backslashes are ordinary plain text and show as
        // written.
        FillHelpDocument(document, HelpFile{QByteArray("plain {\\b x}"), false});
        QCOMPARE(document.toPlainText(), QStringLiteral("plain {\\b x}"));
    }
};

QTEST_MAIN(TestHelpDocument)
#include "tst_helpdocument.moc"
