// Documents are bytes: every file whose lines end in CR LF survives Open then Save through the
// editor control byte for byte, and writes never destroy the old file.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "DocumentText.h"
#include "Errors.h"
#include "RichEdit.h"

namespace {

// What Open then Save does to the bytes, through the real editing control.
QByteArray ThroughTheEditor(const QByteArray& bytes) {
    const TextEncoding encoding = DetectEncoding(bytes);
    TRichEdit edit;
    edit.SetText(DecodeText(bytes, encoding));
    QByteArray out;
    qsizetype bad = -1;
    if (!EncodeText(edit.DocumentText(), encoding, out, &bad)) return "<unencodable>";
    return out;
}

// The encoding spelled out unit by unit, as the measure for the editor's encoder: line breaks
// ('\n') become CR LF, a CR already before a '\n' not doubled; Windows-1252 bytes
// are those that DecodeText reads back as the unit.
bool ReferenceEncode(const QString& text, TextEncoding encoding, QByteArray& out,
                     qsizetype* badIndex) {
    // Builds the inverse table once by decoding each of the 256 single bytes and mapping the
    // resulting unit back to its byte. The reference therefore agrees with DecodeText by
    // construction. If two bytes decoded to the same unit, insert would keep the later byte.
    static const QHash<char16_t, char> windows1252 = [] {
        QHash<char16_t, char> bytes;
        for (int b = 0; b < 256; ++b) {
            const QString unit =
                DecodeText(QByteArray(1, static_cast<char>(b)), TextEncoding::Windows1252);
            bytes.insert(unit.at(0).unicode(), static_cast<char>(b));
        }
        return bytes;
    }();
    out.clear();
    // Walks UTF-16 units one at a time. The only exception is a valid surrogate pair, which is
    // consumed as two units.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\n') {
            // For example, "a\nb" gives "a\r\nb". In "a\r\nb" the '\r' was already copied as an
            // ordinary unit, so only '\n' is added and the bytes are unchanged. A lone '\r'
            // anywhere else is copied as it is.
            if (!(i > 0 && text.at(i - 1) == u'\r')) out += '\r';
            out += '\n';
        } else if (encoding == TextEncoding::Windows1252) {
            // A unit that no byte decodes to is refused, and badIndex points at it. The bytes
            // already put in out are left there; callers look only at the index when the result is
            // false.
            if (!windows1252.contains(u)) {
                if (badIndex) *badIndex = i;
                return false;
            }
            out += windows1252.value(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   text.at(i + 1).isLowSurrogate()) {
            out += text.mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(u)) {
            if (badIndex) *badIndex = i;
            return false;
        } else {
            // Every other unit, including '\r' and NUL, becomes its own UTF-8 form.
            out += QString(QChar(u)).toUtf8();
        }
    }
    return true;
}

// The open result is not checked. A file that cannot be opened reads as an empty array, and the
// comparisons that follow then report it.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Hidden entries are included so that leading-dot temporary files show up. Sorting by name lets
// tests compare the whole folder against one exact list.
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every write in its scope goes through the named temporary file.
struct NamedTemporaryFiles {
    // With false, writes in the scope go through the unnamed temporary file. Either way the
    // destructor sets false rather than the earlier value, so two of these must not be alive at
    // once.
    explicit NamedTemporaryFiles(bool named = true) { SetNamedTemporaryFilesForTests(named); }
    ~NamedTemporaryFiles() { SetNamedTemporaryFilesForTests(false); }
    NamedTemporaryFiles(const NamedTemporaryFiles&) = delete; // one switch, one owner
    NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

// Beyond every pid the kernel hands out (2^22 at most), so no process has it.
constexpr int kNoSuchPid = 1 << 30;

} // namespace

// Qt Test runs each private slot as a test. A slot named X_data supplies rows for X, which reads
// them with QFETCH.
class TestDocumentText : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip_data();
    void roundTrip();
    void randomBytesRoundTrip();
    void encodeIntoString_data();
    void encodeIntoString();
    void randomTextEncodesAlikeIntoString();
    void detection_data();
    void detection();
    void unencodableTextIsRefusedBeforeWriting();
    void failedWriteLeavesTheOldFile();
    void plantedLinkIsReplacedNotFollowed();
    void missingFileCannotBeOpened();
    void tooLargeFileIsRefused();
    void onlyRegularFilesAreDocuments_data();
    void onlyRegularFilesAreDocuments();
    void limitHoldsForTheBytesRead();
    void previewHoldsEveryCharacter_data();
    void previewHoldsEveryCharacter();
    void namedTemporaryFileWritesAlike();
    void deadWritersLeftoversAreCleared_data();
    void deadWritersLeftoversAreCleared();
    void interruptedWritesLeaveNothingBehind_data();
    void interruptedWritesLeaveNothingBehind();
    void documentIsWrittenThroughItsLink_data();
    void documentIsWrittenThroughItsLink();
};

void TestDocumentText::roundTrip_data() {
    // Each row is raw file bytes that must come back identical. Every line break is CR LF, because
    // a lone CR or LF would be rewritten and so could not come back unchanged.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii, CR LF") << QByteArray("<p>a</p>\r\n<b>x</b>\r\n");
    QTest::newRow("no final line break") << QByteArray("a\r\nb");
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("utf-8 letters, euro, emoji")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n");
    QTest::newRow("no-break space stays") << QByteArray("a\xc2\xa0"
                                                        "b\r\n");
    QTest::newRow("line separator stays") << QByteArray("a\xe2\x80\xa8"
                                                        "b");
    // Characters the control's document would take for the end of a line, or show as one.
    QTest::newRow("separators and next line inside lines")
        << QByteArray("<p>a\xe2\x80\xa9"
                      "b\xe2\x80\xa8"
                      "c\xc2\x85"
                      "d</p>\r\n\xe2\x80\xa9\r\n\xe2\x80\xa9\xe2\x80\xa9");
    QTest::newRow("the control's own frame marks")
        << QByteArray("\xef\xb7\x90x\xef\xb7\x91\r\n\xef\xbf\xbd\xe2\x80\xa9\xef\xbf\xbd");
    QTest::newRow("byte order mark, twice") << QByteArray("\xef\xbb\xbf\xef\xbb\xbfa\r\n");
    QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80 \x93quoted\x94\r\n");
    QTest::newRow("undefined windows-1252 bytes") << QByteArray("\x81\x8d\x8f\x90\x9d");
    // The explicit length of 6 keeps the NUL bytes; otherwise the literal would end at the first
    // one.
    QTest::newRow("nul bytes") << QByteArray("a\0b\r\n\0", 6);
    // Whatever encoding DetectEncoding picks for malformed UTF-8, the bytes must still survive
    // unchanged.
    QTest::newRow("overlong utf-8") << QByteArray("\xc0\x80 x");
    QTest::newRow("surrogate in utf-8") << QByteArray("\xed\xa0\x80");
    QTest::newRow("lone continuation byte") << QByteArray("ab\x80"
                                                          "cd");
    QTest::newRow("truncated sequence at the end") << QByteArray("ab\xe2\x82");
    // Builds 254 bytes in order, 0 through 255, skipping 0x0D and 0x0A.
    QTest::newRow("all bytes but CR and LF") << [] {
        QByteArray all;
        for (int c = 0; c < 256; ++c)
            if (c != '\r' && c != '\n') all.append(char(c));
        return all;
    }();
}

void TestDocumentText::roundTrip() {
    QFETCH(QByteArray, bytes);
    // One comparison covers detection, decoding, the control's own storage and encoding together.
    QCOMPARE(ThroughTheEditor(bytes), bytes);
}

void TestDocumentText::randomBytesRoundTrip() {
    // Arbitrary bytes whose lines end in CR LF (a lone CR or LF becomes CR LF by design).
    QRandomGenerator random(20261214);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        // A pick appends at most three bytes, so an input holds up to 1197 bytes.
        const int length = random.bounded(0, 400);
        // The characters the control holds apart, and the stand-in it shows for them.
        const char* const held[] = {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xef\xb7\x90",
                                    "\xef\xb7\x91", "\xef\xbf\xbd", "\xc2\x85"};
        for (int i = 0; i < length; ++i) {
            // Out of 11 picks: 0 gives CR LF, 10 gives one held character, 1 to 3 give a byte from
            // 0x80 upward, and 4 to 9 give an ASCII byte.
            const int pick = random.bounded(0, 11);
            if (pick == 0)
                bytes.append("\r\n");
            else if (pick == 10)
                bytes.append(held[random.bounded(static_cast<int>(std::size(held)))]);
            else if (pick < 4)
                bytes.append(char(random.bounded(0x80, 0x100)));
            else
                bytes.append(char(random.bounded(0, 0x80)));
        }
        // Parks every CR LF pair as 0x01 0x02, turns every remaining CR or LF into a letter, then
        // restores the pairs. For example, "\r\r\n\n" becomes "r\r\nn". A 0x01 0x02 already drawn
        // also becomes CR LF, which still leaves only paired line breaks.
        bytes.replace("\r\n", QByteArray("\x01\x02"));
        bytes.replace('\r', 'r').replace('\n', 'n');
        bytes.replace(QByteArray("\x01\x02"), QByteArray("\r\n"));
        QCOMPARE(ThroughTheEditor(bytes), bytes);
    }
}

void TestDocumentText::encodeIntoString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    const QChar paragraph(0x2029);
    // The rows put CR LF, wide characters and surrogates around offsets 15 and 16. For example,
    // block.left(15) + "\r\n" puts CR at index 15, the last unit of the first block, and LF at 16,
    // the first unit of the next.
    const QString block = QStringLiteral("0123456789abcdef"); // what the quick path takes at once
    const QList<std::pair<const char*, QString>> texts = {
        {"empty", QString()},
        {"ascii over several blocks", block + block + QStringLiteral("tail")},
        {"paragraph separators at block edges",
         paragraph + block.left(14) + paragraph + paragraph + block + paragraph},
        {"LF inside a block", block.left(5) + u'\n' + block + block},
        {"CR LF across a block edge", block.left(15) + QStringLiteral("\r\n") + block},
        {"CR before a paragraph separator",
         QStringLiteral("a\r") + paragraph + QStringLiteral("b")},
        {"lone CR and LF", QStringLiteral("\ra\nb\r")},
        {"two and three bytes at block edges",
         block.left(15) + QChar(0x00E9) + block + QChar(0x20AC) + block.left(3) + QChar(0x07FF)},
        {"surrogate pair across a block edge",
         block.left(15) + QStringLiteral("\U0001F600") + block},
        {"windows-1252 letters and C1 stand-ins",
         QStringLiteral("caf") + QChar(0x00E9) + QChar(0x20AC) + QChar(0x0081) + QChar(0x00FF)},
        {"line separator and NUL", QStringLiteral("a") + QChar(0x2028) + QChar(u'\0') + u'b'},
        {"no windows-1252 form", block + QChar(0x65E5) + block},
        {"lone high surrogate at the end", block + QChar(0xD800)},
        {"lone low surrogate", QStringLiteral("ab") + QChar(0xDC00) + block},
        {"two high surrogates",
         QStringLiteral("a") + QChar(0xD83D) + QChar(0xD83D) + QChar(0xDE00)},
    };
    // Every text is checked under both encodings, giving the rows "<name>, UTF-8" and "<name>,
    // Windows-1252".
    for (const auto& [name, text] : texts) {
        QTest::addRow("%s, UTF-8", name) << text << int(TextEncoding::Utf8);
        QTest::addRow("%s, Windows-1252", name) << text << int(TextEncoding::Windows1252);
    }
}

void TestDocumentText::encodeIntoString() {
    // The same bytes, or the same refusal at the same place, as the encoding spelled out.
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QByteArray expected;
    qsizetype expectedBad = -1;
    // The reference decides both the expected bytes and, on refusal, the expected index.
    const bool encodable =
        ReferenceEncode(text, static_cast<TextEncoding>(encoding), expected, &expectedBad);
    std::string out(300, '#'); // what an earlier, longer document left
    qsizetype bad = -1;
    // On success the whole string must equal the reference bytes, so any leftover '#' past them
    // fails. On refusal only the index is compared, not what out holds.
    QCOMPARE(EncodeText(QStringView(text), static_cast<TextEncoding>(encoding), out, &bad),
             encodable);
    if (encodable)
        QCOMPARE(QByteArray::fromStdString(out), expected);
    else
        QCOMPARE(bad, expectedBad);
}

void TestDocumentText::randomTextEncodesAlikeIntoString() {
    // Runs of ASCII broken by line breaks and wider characters, through one reused string
    // whose earlier contents are longer and shorter than the next text's bytes.
    const char16_t palette[] = {u'\n', u'\r', 0x2029, 0x2028, 0x00E9, 0x20AC, 0x0192, 0x65E5};
    QRandomGenerator random(20261215);
    // Declared outside the loop, so each call overwrites the bytes of a previous text that may be
    // longer or shorter.
    std::string out;
    for (int round = 0; round < 600; ++round) {
        QString text;
        // Every 50th round (0, 50, … 550) allows up to 4999 units so that texts span many blocks.
        // Other rounds stay under 200.
        const int length = random.bounded(0, round % 50 == 0 ? 5000 : 200);
        for (int i = 0; i < length; ++i) {
            // Out of 40 picks: 30 give printable ASCII and 8 give a palette unit. Pick 38 gives a
            // surrogate pair, and pick 39 gives a pair too unless round is a multiple of 3. In
            // that case a single surrogate unit goes in, which leaves the text unencodable unless
            // it happens to pair with a neighbour.
            const int pick = random.bounded(0, 40);
            if (pick < 30)
                text.append(QChar(static_cast<char16_t>(random.bounded(0x20, 0x7F))));
            else if (pick < 38)
                text.append(QChar(palette[random.bounded(static_cast<int>(std::size(palette)))]));
            else if (pick < 39 || round % 3 != 0)
                text.append(QStringLiteral("\U0001F600"));
            else
                text.append(QChar(static_cast<char16_t>(random.bounded(0xD800, 0xE000))));
        }
        // Both encodings share out, so a Windows-1252 call also follows a UTF-8 call on the same
        // string.
        for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Windows1252}) {
            QByteArray expected;
            qsizetype expectedBad = -1;
            const bool encodable = ReferenceEncode(text, encoding, expected, &expectedBad);
            qsizetype bad = -1;
            QCOMPARE(EncodeText(QStringView(text), encoding, out, &bad), encodable);
            if (encodable)
                QCOMPARE(QByteArray::fromStdString(out), expected);
            else
                QCOMPARE(bad, expectedBad);
        }
    }
}

void TestDocumentText::detection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ascii") << QByteArray("abc") << true;
    QTest::newRow("utf-8") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("four-byte utf-8") << QByteArray("\xf0\x9f\x98\x80") << true;
    // Bytes shaped like a four-byte sequence but past the Unicode range must not be taken for
    // UTF-8.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("latin-1 e acute") << QByteArray("\xe9") << false;
}

void TestDocumentText::detection() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    // Only whether the result is UTF-8 is checked, not which other encoding is chosen.
    QCOMPARE(DetectEncoding(bytes) == TextEncoding::Utf8, utf8);
}

void TestDocumentText::unencodableTextIsRefusedBeforeWriting() {
    QTemporaryDir dir;
    // "%2" in the name: the message fills its places once, not the name's.
    const QString path = dir.filePath(QStringLiteral("page %2.htm"));
    QFile old(path);
    old.open(QIODevice::WriteOnly);
    old.write("old\r\n");
    old.close();
    try {
        WriteDocumentFile(path, QStringLiteral("ok\n\u65e5\u672c"), TextEncoding::Windows1252);
        QFAIL("no error raised");
    } catch (const EEncodingError& error) {
        QCOMPARE(error.Message(),
                 QStringLiteral("Cannot save %1: line 2, column 1 holds a character "
                                "that Windows-1252 cannot store. Nothing was written")
                     .arg(path));
    }
    // The refusal comes before the file is touched, so the old bytes stay exactly as they were.
    QCOMPARE(ReadAll(path), QByteArray("old\r\n"));
}

void TestDocumentText::failedWriteLeavesTheOldFile() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/page.htm"));
    try {
        // The parent folders do not exist, so creating fails and the error names the full path.
        WriteDocumentFile(missing, QStringLiteral("x"), TextEncoding::Utf8);
        QFAIL("no error raised");
    } catch (const EFCreateError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Cannot create file ") + missing);
    }
    // Nothing may appear at the path afterwards.
    QVERIFY(!QFile::exists(missing));
}

void TestDocumentText::plantedLinkIsReplacedNotFollowed() {
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    const QString path = dir.filePath(QStringLiteral("temp.vkp"));
    QFile file(victim);
    file.open(QIODevice::WriteOnly);
    file.write("precious");
    file.close();
    // The path is a symbolic link to victim before the write. Without LinkAtPath::Follow, the
    // write must put a regular file in the link's place and leave victim alone.
    QVERIFY(QFile::link(victim, path));
    WriteDocumentFile(path, QStringLiteral("<p>preview</p>"), TextEncoding::Utf8);
    QCOMPARE(ReadAll(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(ReadAll(path), QByteArray("<p>preview</p>"));
}

void TestDocumentText::missingFileCannotBeOpened() {
    try {
        // The message gives the path and no further reason.
        ReadDocumentFile(QStringLiteral("/nonexistent/page.htm"));
        QFAIL("no error raised");
    } catch (const EFOpenError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Cannot open file /nonexistent/page.htm"));
    }
}

void TestDocumentText::tooLargeFileIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.htm"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // 3 MiB of 'x' is plain ASCII, so the text holds exactly one character per byte.
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    file.close();
    try {
        // A limit of 2,097,152 bytes is reported in the message as "2 MB".
        ReadDocumentFile(path, 2 * 1024 * 1024);
        QFAIL("no error raised");
    } catch (const EFileTooLargeError& error) {
        QCOMPARE(error.Message(),
                 QStringLiteral("Cannot open file %1: it is larger than 2 MB, more "
                                "than the editor can hold")
                     .arg(path));
    }
    // The same file passes under a limit of exactly 3,145,728 bytes, so a file whose size equals
    // the limit is accepted.
    QCOMPARE(ReadDocumentFile(path, 3 * 1024 * 1024).Text.size(), 3 * 1024 * 1024);
}

void TestDocumentText::onlyRegularFilesAreDocuments_data() {
    // "folder", "fifo", "socket" and "link" are made inside the temporary folder. Any other value
    // is used as the path itself.
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("endless device") << "/dev/zero";
    QTest::newRow("empty device") << "/dev/null";
    QTest::newRow("pipe without a writer") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("link to an endless device") << "link";
}

void TestDocumentText::onlyRegularFilesAreDocuments() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("page.htm"));
    int socketFd = -1;
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == u"fifo") {
        // A FIFO with mode 0600 and nothing writing to it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"socket") {
        // A socket file must exist at the path during the read, so it is bound and listening, and
        // closed only after the check.
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The address is zero-initialised, so keeping the name shorter than sun_path leaves a
        // terminating NUL after the copied bytes.
        QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(socketFd, 1), 0);
    } else if (kind == u"link") {
        // The check must judge what the link leads to, not only the link entry itself.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        path = kind;
    }
    // Refused at once: nothing waits for a writer or reads without end (either would hang).
    try {
        ReadDocumentFile(path);
        QFAIL("no error raised");
    } catch (const EFOpenError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Cannot open file ") + path);
    }
    if (socketFd >= 0) ::close(socketFd);
}

void TestDocumentText::limitHoldsForTheBytesRead() {
    // Files under /proc state a size of 0 and still hold text.
    const QString status = QStringLiteral("/proc/self/status");
    // If the limit were checked only against the stated size, it would see 0 bytes and pass. A
    // 16-byte limit must still fail, so the limit has to hold for the bytes actually read.
    QCOMPARE(QFileInfo(status).size(), 0);
    QVERIFY(ReadDocumentFile(status).Text.contains(QStringLiteral("Name:")));
    QVERIFY_THROWS_EXCEPTION(EFileTooLargeError, ReadDocumentFile(status, 16));
}

void TestDocumentText::previewHoldsEveryCharacter_data() {
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // empty: the encoding error, as Save gives it
    const int latin = int(TextEncoding::Windows1252);
    const int utf8 = int(TextEncoding::Utf8);
    // Both letters have single Windows-1252 bytes, and the '\n' becomes CR LF.
    QTest::newRow("the document's encoding holds it")
        << latin << QStringLiteral("caf\u00e9\n\u20ac") << QByteArray("caf\xe9\r\n\x80");
    // When the document's encoding cannot hold a character, the whole preview is written as UTF-8
    // with a byte order mark in front, and é then takes two bytes.
    QTest::newRow("Windows-1252 cannot hold omega")
        << latin << QStringLiteral("\u03a9 caf\u00e9\n")
        << QByteArray("\xEF\xBB\xBF\xCE\xA9 caf\xC3\xA9\r\n");
    // A UTF-8 document's preview gets nothing in front: only the character's two bytes.
    QTest::newRow("UTF-8 holds it") << utf8 << QStringLiteral("\u03a9") << QByteArray("\xCE\xA9");
    // A lone surrogate fits neither encoding, so PreviewBytes throws instead of picking a
    // fallback.
    QTest::newRow("nothing holds a lone surrogate")
        << latin << QStringLiteral("a") + QChar(0xD800) << QByteArray();
}

void TestDocumentText::previewHoldsEveryCharacter() {
    QFETCH(int, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.vkp"));
    try {
        // PreviewBytes is evaluated before WriteFileAtomically is entered. When it throws, the
        // file is never created, which the catch checks.
        WriteFileAtomically(path, PreviewBytes(path, text, TextEncoding(encoding)),
                            Durability::Unsynced);
        QCOMPARE(ReadAll(path), bytes);
    } catch (const EEncodingError&) {
        QVERIFY(bytes.isEmpty());
        QVERIFY(!QFile::exists(path));
    }
}

void TestDocumentText::namedTemporaryFileWritesAlike() {
    // A new file, then a replaced one that keeps its mode; nothing else stays in the folder.
    const NamedTemporaryFiles named;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    WriteFileAtomically(path, "first");
    QCOMPARE(ReadAll(path), QByteArray("first"));
    // The mode is set between the writes. The second write replaces the file through a temporary
    // one, yet the mode must carry over.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    WriteFileAtomically(path, "second");
    QCOMPARE(ReadAll(path), QByteArray("second"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    // Only the document remains, so each write's named temporary file is gone.
    QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("page.htm")});
}

void TestDocumentText::deadWritersLeftoversAreCleared_data() {
    // A folder holds one entry beside the document; a write to the document through the named
    // temporary file clears the entry or leaves it. "%dead" is a pid no process has, "%live"
    // one of a process that runs (this test's parent).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cleared");
    // Accepted names take the form "." + document name + ".writing-" + pid + "-" + lowercase
    // letters or digits + "~". With %dead filled in, this one reads
    // ".page.htm.writing-1073741824-k3x9~".
    const QString leftover = QStringLiteral(".page.htm.writing-%dead-k3x9~");
    QTest::newRow("a dead writer's leftover") << leftover << "file" << true;
    QTest::newRow("another document's, in the same folder") << ".other.htm.writing-%dead-0~"
                                                            << "file" << true;
    // When the document name itself holds ".writing-", only the last marker's pid decides. Here
    // the last pid is dead, so the entry is cleared; the next row reverses the two.
    QTest::newRow("a document name that holds the marker") << ".a.writing-%live-b.writing-%dead-z~"
                                                           << "file" << true;
    QTest::newRow("a writer that still runs") << ".page.htm.writing-%live-k3x9~"
                                              << "file" << false;
    QTest::newRow("the last marker names a writer that runs")
        << ".a.writing-%dead-b.writing-%live-z~"
        << "file" << false;
    // These entries carry a well-formed name with a dead pid, but each is something other than a
    // plain, unlocked file of this user with one name, and each must be left alone.
    QTest::newRow("a lock still held (a writer on another machine)")
        << leftover << "locked file" << false;
    QTest::newRow("another user's file") << leftover << "another user's file" << false;
    QTest::newRow("a file with a second name") << leftover << "second name" << false;
    QTest::newRow("a link") << leftover << "link" << false;
    QTest::newRow("a folder") << leftover << "folder" << false;
    QTest::newRow("a FIFO") << leftover << "fifo" << false;
    QTest::newRow("no pid") << ".page.htm.writing--k3x9~"
                            << "file" << false;
    QTest::newRow("a pid that is no number") << ".page.htm.writing-12a-k3x9~"
                                             << "file" << false;
    QTest::newRow("capital letters") << ".page.htm.writing-%dead-K3X9~"
                                     << "file" << false;
    QTest::newRow("no random digits") << ".page.htm.writing-%dead-~"
                                      << "file" << false;
    QTest::newRow("no tilde") << ".page.htm.writing-%dead-k3x9"
                              << "file" << false;
    QTest::newRow("no leading dot") << "page.htm.writing-%dead-k3x9~"
                                    << "file" << false;
    QTest::newRow("no document name") << "..writing-%dead-k3x9~"
                                      << "file" << false;
    QTest::newRow("an older name without a pid") << ".page.htm.k3x9~"
                                                 << "file" << false;
    QTest::newRow("a backup") << "page.htm~"
                              << "file" << false;
}

void TestDocumentText::deadWritersLeftoversAreCleared() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, cleared);
    // %dead becomes 1073741824, which is 1 << 30. %live becomes the parent's pid from getppid.
    name.replace(QStringLiteral("%dead"), QString::number(kNoSuchPid))
        .replace(QStringLiteral("%live"), QString::number(::getppid()));
    QTemporaryDir dir;
    const QString entry = dir.filePath(name);
    const QByteArray entryName = QFile::encodeName(entry);
    // A file that a link or a second name of the entry leads to.
    const QString other = dir.filePath(QStringLiteral("kept.htm"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    file.close();
    // kept.htm and page.htm are always expected, and the entry is expected only when it must stay.
    // Sorting matches FolderEntries' name order.
    QStringList expected = {QStringLiteral("kept.htm"), QStringLiteral("page.htm")};
    if (!cleared) expected << name;
    expected.sort();

    int locked = -1;
    if (kind == u"link") {
        QVERIFY(QFile::link(other, entry));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(entry));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(entryName.constData(), 0600), 0);
    } else if (kind == u"second name") {
        QCOMPARE(::link(QFile::encodeName(other).constData(), entryName.constData()), 0);
    } else {
        QFile leftover(entry);
        QVERIFY(leftover.open(QIODevice::WriteOnly) && leftover.write("torn") == 4);
        leftover.close();
    }
    if (kind == u"locked file") {
        // The zero-initialised struct leaves l_start and l_len at 0, so the write lock covers the
        // whole file. F_OFD_SETLK fails at once rather than waiting if the lock cannot be taken.
        locked = ::open(entryName.constData(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(locked, F_OFD_SETLK, &lock), 0);
    } else if (kind == u"another user's file") {
        // QSKIP ends the slot here, before any write, for anyone but root.
        if (::geteuid() != 0) QSKIP("only root can give a file to another user");
        QCOMPARE(::chown(entryName.constData(), 65534, 65534), 0);
    }

    {
        // The inner scope turns the named switch off again before the checks run.
        const NamedTemporaryFiles named;
        WriteFileAtomically(dir.filePath(QStringLiteral("page.htm")), "new");
    }
    // The lock is released only after the write has finished.
    if (locked >= 0) ::close(locked);
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("page.htm"))), QByteArray("new"));
    QCOMPARE(FolderEntries(dir.path()), expected);
    // kept.htm keeps its bytes, so neither the link nor the second name was written or removed
    // through.
    QCOMPARE(ReadAll(other), QByteArray("kept"));
}

void TestDocumentText::interruptedWritesLeaveNothingBehind_data() {
    QTest::addColumn<bool>("named");
    // With false, the writer and the clearing write both run with the named switch off.
    QTest::newRow("unnamed temporary file") << false;
    QTest::newRow("named temporary file, cleared by the next write") << true;
}

void TestDocumentText::interruptedWritesLeaveNothingBehind() {
    // The writer is killed at moments spread over its writes; after each kill the folder holds
    // the file, whole (one letter throughout), and nothing else lasting. A kill may leave the
    // temporary file too, named after the writer (a named one at any moment, the unnamed one
    // only in the instant between being named and the rename), and the next write into the
    // folder clears it; through named files the rounds go on until a kill has left one.
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QString other = dir.filePath(QStringLiteral("other.htm"));
    QRandomGenerator moments(1214);
    bool leftoverSeen = false;
    // The loop runs at least 12 rounds. With named files it goes on, up to 60 rounds, until a kill
    // has left a temporary file behind.
    for (int round = 0; round < 12 || (named && !leftoverSeen && round < 60); ++round) {
        QProcess writer;
        // The writer is a separate program given the document path, with "--named" in front when
        // named files are under test.
        writer.start(QStringLiteral(VESK_WRITER),
                     named ? QStringList{QStringLiteral("--named"), path} : QStringList{path});
        QVERIFY(writer.waitForStarted());
        const qint64 pid = writer.processId();
        QVERIFY(writer.waitForReadyRead()); // the moments count from the first write
        // The kill comes 40 to 399 ms after the writer's first output.
        QTest::qWait(int(moments.bounded(40, 400)));
        // On Unix, QProcess::kill sends SIGKILL, so the writer gets no chance to remove anything
        // itself.
        writer.kill();
        QVERIFY(writer.waitForFinished());
        QStringList left = FolderEntries(dir.path());
        // Named after the killed writer: a named temporary file, or the unnamed one caught in
        // the instant between being named and the rename.
        const QRegularExpression leftover(
            QStringLiteral("^\\.page\\.htm\\.writing-%1-[0-9a-z]+~$").arg(pid));
        // removeIf returns how many names it removed. Any at all marks the round as having met a
        // leftover.
        if (left.removeIf([&](const QString& name) { return leftover.match(name).hasMatch(); }))
            leftoverSeen = true;
        // After dropping the leftover, the folder holds nothing (the kill came before the first
        // file existed) or only the document.
        QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("page.htm")},
                 qPrintable(left.join(u' ')));
        {
            // The next write into the folder, either way, clears what the kill left.
            const NamedTemporaryFiles namedWrite(named);
            WriteFileAtomically(other, "x");
            // The expected list is built from left, which no longer holds the leftover. If the
            // folder still held it, the comparison would fail, so matching proves the write
            // cleared it. Removing other.htm afterwards gives each round the same starting
            // entries.
            QStringList expected = left;
            expected << QStringLiteral("other.htm");
            expected.sort();
            QCOMPARE(FolderEntries(dir.path()), expected);
            QVERIFY(QFile::remove(other));
        }
        // Without a document there are no bytes to check in this round.
        if (left.isEmpty()) continue;
        const QByteArray bytes = ReadAll(path);
        // 32 << 20 is 33,554,432 bytes. If every byte equals the first one, no mix of an older and
        // a newer write reached the file.
        QCOMPARE(bytes.size(), qsizetype(32 << 20));
        QCOMPARE(bytes.count(bytes.front()), bytes.size());
    }
    // Else no kill met a write half done, and the clearing went untried.
    QVERIFY(!named || leftoverSeen);
}

void TestDocumentText::documentIsWrittenThroughItsLink_data() {
    // Targets are link text relative to the docs folder, made in the order listed so that a later
    // link in a chain can point to an earlier one. The written column is relative to docs as well.
    QTest::addColumn<QStringList>("links"); // "name -> target", made in this order
    QTest::addColumn<QString>("written");   // the file that must receive the text; empty: none
    QTest::newRow("beside its file") << QStringList{"page.htm -> real.htm"} << "real.htm";
    QTest::newRow("into another folder")
        << QStringList{"page.htm -> ../real/target.htm"} << "../real/target.htm";
    QTest::newRow("a chain of links")
        << QStringList{"middle.htm -> ../real/target.htm", "page.htm -> middle.htm"}
        << "../real/target.htm";
    // gone.htm never exists, so following the link has no file to write to.
    QTest::newRow("leading nowhere") << QStringList{"page.htm -> gone.htm"} << QString();
}

void TestDocumentText::documentIsWrittenThroughItsLink() {
    QFETCH(QStringList, links);
    QFETCH(QString, written);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("docs")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("real")));
    const QDir docs(root.filePath(QStringLiteral("docs")));
    // Both possible targets start as "old" with mode 0640, so a mode carried over can be told
    // apart from a fresh file's.
    for (const QString& existing : {docs.filePath(QStringLiteral("real.htm")),
                                    root.filePath(QStringLiteral("real/target.htm"))}) {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    for (const QString& link : links) {
        const QStringList sides = link.split(QStringLiteral(" -> "));
        // sides[1] is stored as the link text unchanged, so relative targets resolve from the docs
        // folder.
        QCOMPARE(::symlink(QFile::encodeName(sides[1]).constData(),
                           QFile::encodeName(docs.filePath(sides[0])).constData()),
                 0);
    }
    const QString path = docs.filePath(QStringLiteral("page.htm"));
    // Recorded before the write so that afterwards the link can be shown to lead to the same
    // place.
    const QString pointsTo = QFileInfo(path).symLinkTarget();
    const auto listing = [&] {
        return docs.entryList(QDir::AllEntries | QDir::Hidden | QDir::System) +
               QDir(root.filePath(QStringLiteral("real")))
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    // The listing covers both folders, so a temporary file or backup left beside either the link
    // or its target would change it.
    const QStringList before = listing();
    try {
        // With Follow, the text goes into the file at the end of the chain, and its '\n' must come
        // out as CR LF.
        WriteDocumentFile(path, QStringLiteral("new\ntext"), TextEncoding::Utf8, Durability::Synced,
                          LinkAtPath::Follow);
        QVERIFY2(!written.isEmpty(), "a link leading nowhere was written through");
        const QString target = docs.filePath(written);
        QCOMPARE(ReadAll(target), QByteArray("new\r\ntext"));
        // The file keeps its mode; the link stays the link it was.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::WriteGroup),
                 QFile::ReadGroup);
    } catch (const EFCreateError& error) {
        // Only the dangling link may fail, and its message names the link's path rather than the
        // missing target.
        QVERIFY2(written.isEmpty(), qPrintable(error.Message()));
        QCOMPARE(error.Message(), QStringLiteral("Cannot create file ") + path);
    }
    // In both outcomes the link entry itself is still a link, not a file put in its place.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), pointsTo);
    QCOMPARE(listing(), before); // nothing left beside either file
}

QTEST_MAIN(TestDocumentText)
#include "tst_documenttext.moc"
