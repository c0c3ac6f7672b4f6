// Reading the help file and laying out its Rich Text or plain text in a text document.
#include "HelpDocument.h"

#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "DocumentText.h"
#include "Errors.h"
#include "FileSystem.h"
#include "FolderHandle.h"
#include "RtfReader.h"
#include "RtfTextReader.h"
#include "kelBytes.h"
#include "kelUtf8.h"

namespace {

using kel::Byte;

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool StartsWith(const QByteArray& bytes, std::string_view prefix) noexcept {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))
        .starts_with(prefix);
}

// Length of the bytes without an incomplete UTF-8 sequence at their end, so that a help
// file cut at the size limit still reads as UTF-8.
qsizetype WholeUtf8Length(const QByteArray& bytes) noexcept {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const unsigned char c = Byte(bytes[size - back]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte: look further back
        const int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

constexpr bool EndsBlock(QChar c) noexcept {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Inserts text at a cursor, where a line end starts a new block, and so does every
// MaxBlockLength-th character of one line: Qt lays out a paragraph in time that grows faster
// than its length, so one huge line would freeze the window. The text goes in with one
// insertion, which Qt does far faster than a block at a time.
class BlockWriter {
  public:
    explicit BlockWriter(QTextCursor& cursor) : Cursor(cursor) {}

    void Insert(const QString& text, const QTextCharFormat& format) {
        QString split;
        qsizetype copied = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (EndsBlock(text[i])) {
                BlockLength = 0;
                continue;
            }
            // A surrogate pair is never cut: the break goes before it.
            const bool pairStart =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (BlockLength + (pairStart ? 2 : 1) > MaxBlockLength) {
                split += QStringView(text).sliced(copied, i - copied);
                split += u'\n';
                copied = i;
                BlockLength = 0;
            }
            BlockLength += 1;
        }
        if (copied == 0) {
            Cursor.insertText(text, format);
        } else {
            split += QStringView(text).sliced(copied);
            Cursor.insertText(split, format);
        }
    }

    void NewBlock(const QTextBlockFormat& block, const QTextCharFormat& format) {
        Cursor.insertBlock(block, format);
        BlockLength = 0;
    }

    QTextCursor& Cursor;

  private:
    qsizetype BlockLength = 0;
};

// ---- Rich Text -------------------------------------------------------------------------

const char* CodepageName(int codepage) noexcept {
    switch (codepage) {
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    default:
        return nullptr;
    }
}

// Lays out the text that the shared reader of formatted RTF hands on: decodes it from its code
// page, keeps the runs' Qt formats, and writes them through a BlockWriter.
class QtTextBuilder final : public rtf::TTextBuilder {
  public:
    explicit QtTextBuilder(QTextCursor& cursor) : Writer(cursor) {}

    bool AddFont(int number, std::string_view name, int codePage) override {
        const QString decoded = DecodeBytes(name, codePage).trimmed();
        if (decoded.isEmpty()) return false;
        Fonts.insert(number, decoded);
        return true;
    }

    bool AppendBytes(std::string_view bytes, int codePage,
                     const rtf::TTextFormat* format) override {
        return AppendText(DecodeBytes(bytes, codePage), format);
    }

    bool AppendUnit(char16_t unit, const rtf::TTextFormat* format) override {
        return AppendText(QString(QChar(unit)), format);
    }

    void EndRun() override {
        if (Text.isEmpty()) return;
        // \u can give half a surrogate pair; a lone half is not text.
        for (qsizetype i = 0; i < Text.size(); ++i) {
            const QChar c = Text[i];
            if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate())
                ++i;
            else if (c.isSurrogate() || c.isNull())
                Text[i] = QChar::ReplacementCharacter;
        }
        Writer.Insert(Text, RunFormat);
        Text.clear();
    }

    void SetAlignment(rtf::TAlignment alignment) override {
        const Qt::Alignment wanted = alignment == rtf::TAlignment::Center    ? Qt::AlignHCenter
                                     : alignment == rtf::TAlignment::Right   ? Qt::AlignRight
                                     : alignment == rtf::TAlignment::Justify ? Qt::AlignJustify
                                                                             : Qt::AlignLeft;
        QTextBlockFormat block = Writer.Cursor.blockFormat();
        if (block.alignment() == wanted) return;
        block.setAlignment(wanted);
        Writer.Cursor.setBlockFormat(block);
    }

    void NewParagraph() override { Writer.NewBlock(QTextBlockFormat(), RunFormat); }

  private:
    bool AppendText(const QString& text, const rtf::TTextFormat* format) {
        if (text.isEmpty()) return false;
        if (format != nullptr) {
            const QTextCharFormat qtFormat = QtFormat(*format);
            if (qtFormat != RunFormat) {
                EndRun();
                RunFormat = qtFormat;
            }
        }
        Text += text;
        return true;
    }

    QTextCharFormat QtFormat(const rtf::TTextFormat& from) const {
        QTextCharFormat format;
        if (from.Bold) format.setFontWeight(QFont::Bold);
        if (from.Italic) format.setFontItalic(true);
        if (from.Underline) format.setFontUnderline(true);
        if (from.Strike) format.setFontStrikeOut(true);
        if (from.HalfPoints > 0) format.setFontPointSize(from.HalfPoints / 2.0);
        if (from.Color >= 0)
            format.setForeground(
                QColor(from.Color & 0xFF, (from.Color >> 8) & 0xFF, (from.Color >> 16) & 0xFF));
        const auto font = Fonts.constFind(from.Font);
        if (font != Fonts.constEnd()) format.setFontFamilies(QStringList{*font});
        return format;
    }

    // The reader's bytes are decoded where they are; only the Windows-1252 fallback, whose
    // decoder takes a QByteArray, copies them.
    QString DecodeBytes(std::string_view view, int codepage) {
        if (view.empty()) return {};
        const QByteArrayView bytes(view.data(), static_cast<qsizetype>(view.size()));
        if (codepage == 65001 && IsValidUtf8(view)) return QString::fromUtf8(bytes);
        if (const char* name = CodepageName(codepage)) {
            auto& decoder = Decoders[codepage];
            if (!decoder) decoder = std::make_shared<QStringDecoder>(name);
            if (decoder->isValid()) {
                QString text = decoder->decode(bytes);
                decoder->resetState();
                return text;
            }
        }
        return DecodeText(bytes.toByteArray(), TextEncoding::Windows1252);
    }

    BlockWriter Writer;
    QHash<int, QString> Fonts; // the font table's names by number
    QHash<int, std::shared_ptr<QStringDecoder>> Decoders;
    QString Text; // decoded text of the current run
    QTextCharFormat RunFormat;
};

} // namespace

QString HelpTruncatedNotice() {
    return QStringLiteral("[The help file is larger than %1 MB; only its beginning is shown.]")
        .arg(MaxHelpBytes / (1024 * 1024));
}

HelpFile ReadHelpFile(const QString& path) {
    // The system's own calls, so that the box can give the system's reason.
    const OpenFile file{::open(PathBytes(path).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};
    if (file.Descriptor < 0) throw EFOpenError(path, errno);
    HelpFile help;
    // A folder opens like a file and fails only when read, with EISDIR.
    if (const int error = ReadFully(file.Descriptor, help.Bytes, MaxHelpBytes + 1))
        throw EFOpenError(path, error);
    if (help.Bytes.size() > MaxHelpBytes) {
        help.Truncated = true;
        help.Bytes.truncate(MaxHelpBytes);
        if (StartsWith(help.Bytes, "\xFF\xFE") || StartsWith(help.Bytes, "\xFE\xFF"))
            help.Bytes.truncate(help.Bytes.size() & ~qsizetype(1));
        else
            help.Bytes.truncate(WholeUtf8Length(help.Bytes));
    }
    return help;
}

QString HelpPlainText(const QByteArray& bytes) {
    QString text;
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
        text = QStringDecoder(QStringConverter::Utf16).decode(bytes);
    } else if (IsValidUtf8(bytes.constData(), bytes.size())) {
        text = QString::fromUtf8(bytes.constData() + (StartsWith(bytes, Utf8Bom) ? 3 : 0),
                                 bytes.size() - (StartsWith(bytes, Utf8Bom) ? 3 : 0));
    } else {
        text = DecodeText(bytes, TextEncoding::Windows1252);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(u'\0'), QChar::ReplacementCharacter);
    return text;
}

void InsertRichText(QTextCursor& cursor, const QByteArray& rtf) {
    QtTextBuilder builder(cursor);
    rtf::TTextReader(std::string_view(rtf.constData(), static_cast<std::size_t>(rtf.size())),
                     builder)
        .Run();
}

void FillHelpDocument(QTextDocument& document, const HelpFile& help) {
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    if (LooksLikeRtf(
            std::string_view(help.Bytes.constData(), static_cast<std::size_t>(help.Bytes.size()))))
        InsertRichText(cursor, help.Bytes);
    else
        BlockWriter(cursor).Insert(HelpPlainText(help.Bytes), QTextCharFormat());
    if (help.Truncated) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(HelpTruncatedNotice(), QTextCharFormat());
    }
    cursor.endEditBlock();
}
