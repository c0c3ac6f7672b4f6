// Reading the help file and laying out its Rich Text or plain text in a text document.
#include "HelpDocument.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "DocumentText.h"
#include "Errors.h"
#include "RtfReader.h"
#include "RtfTokenizer.h"
#include "kelBytes.h"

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

enum class Destination { Text, FontTable, ColourTable };

struct GroupState {
    std::uint32_t FallbackCount = 1; // the tokenizer's: \ucN
    Destination Dest = Destination::Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    bool Hidden = false;
    int HalfPoints = 0; // 0: the document's default size
    int Colour = 0;     // index into the colour table; 0 and unknown entries: default colour
    int Font = -1;      // font number, -1: the default font
    Qt::Alignment Alignment = Qt::AlignLeft;
};

struct FontEntry {
    QString Name;
    int Codepage = 0; // 0: the document's code page
};

// Code pages of the font character sets that Rich Text writers use.
int CharsetCodepage(int charset) noexcept {
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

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

// The help text's sink of the shared tokenizer: it keeps the font and colour tables and the
// character and paragraph formats, and lays the text out through a BlockWriter.
class RichTextReader : public rtf::TTokenizer<RichTextReader, GroupState> {
  public:
    // Text after the document's closing brace is shown too.
    static constexpr bool kStopsAtDocumentEnd = false;

    RichTextReader(QTextCursor& cursor, const QByteArray& rtf)
        : TTokenizer(reinterpret_cast<const unsigned char*>(rtf.constData()),
                     reinterpret_cast<const unsigned char*>(rtf.constData()) + rtf.size()),
          Writer(cursor) {}

    void Run() {
        Read<false>();
        FlushBytes();
        FlushRun();
        if (!LastBlockAligned) SetBlockAlignment();
    }

  private:
    friend class rtf::TTokenizer<RichTextReader, GroupState>;
    using Word = rtf::Word;

    // ---- the tokenizer's hooks

    template <bool Checked> const unsigned char* TakeText(const unsigned char* p) {
        const unsigned char* q = p;
        do
            ++q;
        while ((!Checked || q < End) && rtf::IsText(*q));
        if (State.Dest == Destination::Text) {
            if (!State.Hidden)
                Bytes.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(q - p));
            return q;
        }
        for (; p < q; ++p)
            TextByte(*p);
        return q;
    }

    void EscapedByte(unsigned char c) { TextByte(c); }

    void GroupOpening() {
        FlushBytes();
        FormatDirty = true;
    }

    void GroupClosing(bool skipped) {
        FlushBytes();
        // A skipped group inside the font table is not a font's entry.
        if (!skipped && State.Dest == Destination::FontTable) EndFontName();
        if (Nesting() == 1) {
            // The end of the document: its last paragraph takes the properties in force.
            FlushRun();
            SetBlockAlignment();
            LastBlockAligned = true;
        }
        FormatDirty = true;
    }

    void Control(const rtf::TControl& control) {
        GroupState& state = State;
        const int parameter = control.Param;
        const bool symbol = control.Name.empty();

        // Words that open a destination: only right after the group's brace in well-formed
        // Rich Text, but a misplaced one is harmless here.
        if (control.Kind == Word::FontTable) {
            FlushBytes();
            state.Dest = Destination::FontTable;
            return;
        }
        if (control.Kind == Word::ColorTable) {
            FlushBytes();
            // Entry 0 comes from the table itself, usually empty: the default colour.
            state.Dest = Destination::ColourTable;
            Colours.clear();
            PendingColour = QColor();
            return;
        }
        if (state.Dest == Destination::FontTable) {
            if (!symbol) FontTableWord(control.Kind, parameter);
            return;
        }
        if (state.Dest == Destination::ColourTable) {
            if (!symbol) ColourTableWord(control.Kind, parameter);
            return;
        }

        const bool on = control.On();
        switch (control.Kind) {
        case Word::ParagraphEnd:
            Paragraph();
            break;
        case Word::LineBreak:
            AppendChar(QChar(QChar::LineSeparator));
            break;
        case Word::Tab:
            AppendChar(QChar(u'\t'));
            break;
        case Word::Special:
            AppendChar(QChar(char16_t(control.CodePoint)));
            break;
        case Word::Unicode: {
            FlushBytes();
            // Writers give values above 32767 as negative numbers.
            const int unit = parameter < 0 ? parameter + 65536 : parameter;
            if (control.HasParam && unit > 0 && unit <= 0xFFFF) AppendChar(QChar(char16_t(unit)));
            break;
        }
        case Word::Bold:
            SetFlag(state.Bold, on);
            break;
        case Word::Italic:
            SetFlag(state.Italic, on);
            break;
        case Word::Strike:
            SetFlag(state.Strike, on);
            break;
        case Word::UnderlineNone:
            SetFlag(state.Underline, false);
            break;
        case Word::Underline:
            SetFlag(state.Underline, on);
            break;
        case Word::Hidden:
            SetFlag(state.Hidden, on);
            break;
        case Word::FontSize:
            SetValue(state.HalfPoints, control.HasParam ? std::clamp(parameter, 0, 3276) : 0);
            break;
        case Word::Color:
            SetValue(state.Colour, std::max(parameter, 0));
            break;
        case Word::Font:
            FlushBytes();
            SetValue(state.Font, parameter);
            break;
        case Word::Plain: {
            FlushBytes();
            const GroupState before = state;
            state.Bold = state.Italic = state.Underline = state.Strike = state.Hidden = false;
            state.HalfPoints = 0;
            state.Colour = 0;
            state.Font = DefaultFont;
            FormatDirty = FormatDirty || before.Bold || before.Italic || before.Underline ||
                          before.Strike || before.Hidden || before.HalfPoints != 0 ||
                          before.Colour != 0 || before.Font != DefaultFont;
            break;
        }
        case Word::ParagraphPlain:
        case Word::AlignLeft:
            state.Alignment = Qt::AlignLeft;
            break;
        case Word::AlignCenter:
            state.Alignment = Qt::AlignHCenter;
            break;
        case Word::AlignRight:
            state.Alignment = Qt::AlignRight;
            break;
        case Word::AlignJustify:
            state.Alignment = Qt::AlignJustify;
            break;
        case Word::CodePage:
            DocumentCodepage = parameter;
            break;
        case Word::DefaultFont:
            DefaultFont = parameter;
            if (Nesting() <= 1) state.Font = parameter;
            break;
        default:
            break; // words that change nothing shown here
        }
    }

    // ---- the help text's own reading

    void FontTableWord(Word kind, int parameter) {
        switch (kind) {
        case Word::Font:
            EndFontName();
            CurrentFontNumber = parameter;
            FontCodepage = 0;
            break;
        case Word::FontCharset:
            FontCodepage = CharsetCodepage(parameter);
            break;
        case Word::FontCodePage:
            FontCodepage = parameter;
            break;
        case Word::FontOtherName:
            SkipGroup(); // alternative names, not the face to use
            break;
        default:
            break;
        }
    }

    void ColourTableWord(Word kind, int parameter) {
        const int value = std::clamp(parameter, 0, 255);
        if (!PendingColour.isValid()) PendingColour = QColor(0, 0, 0);
        if (kind == Word::Red)
            PendingColour.setRed(value);
        else if (kind == Word::Green)
            PendingColour.setGreen(value);
        else if (kind == Word::Blue)
            PendingColour.setBlue(value);
    }

    void SetFlag(bool& flag, bool value) {
        if (flag == value) return;
        FlushBytes();
        flag = value;
        FormatDirty = true;
    }

    void SetValue(int& field, int value) {
        if (field == value) return;
        FlushBytes();
        field = value;
        FormatDirty = true;
    }

    // A literal byte: text in the current code page, part of a font name, or the end of a
    // colour table entry.
    void TextByte(unsigned char c) {
        switch (State.Dest) {
        case Destination::ColourTable:
            if (c == ';') {
                if (Colours.size() < 4096) Colours.push_back(PendingColour);
                PendingColour = QColor();
            }
            return;
        case Destination::FontTable:
            if (c == ';')
                EndFontName();
            else
                FontBytes.append(static_cast<char>(c));
            return;
        case Destination::Text:
            if (State.Hidden) return;
            Bytes.append(static_cast<char>(c));
            return;
        }
    }

    void EndFontName() {
        if (CurrentFontNumber == NoFont) return;
        const QString name = DecodeBytes(FontBytes, FontCodepage).trimmed();
        FontBytes.clear();
        if (!name.isEmpty() && Fonts.size() < 4096)
            Fonts.insert(CurrentFontNumber, FontEntry{name, FontCodepage});
        CurrentFontNumber = NoFont;
    }

    int CurrentCodepage() const {
        const auto font = Fonts.constFind(State.Font);
        if (font != Fonts.constEnd() && font->Codepage != 0) return font->Codepage;
        return DocumentCodepage;
    }

    QString DecodeBytes(const QByteArray& bytes, int codepage) {
        if (bytes.isEmpty()) return {};
        if (codepage == 65001 && IsValidUtf8(bytes.constData(), bytes.size()))
            return QString::fromUtf8(bytes);
        if (const char* name = CodepageName(codepage)) {
            auto& decoder = Decoders[codepage];
            if (!decoder) decoder = std::make_shared<QStringDecoder>(name);
            if (decoder->isValid()) {
                QString text = decoder->decode(bytes);
                decoder->resetState();
                return text;
            }
        }
        return DecodeText(bytes, TextEncoding::Windows1252);
    }

    void FlushBytes() {
        if (Bytes.isEmpty()) return;
        const QString text = DecodeBytes(Bytes, CurrentCodepage());
        Bytes.clear();
        AppendText(text);
    }

    void AppendChar(QChar c) {
        if (State.Dest != Destination::Text || State.Hidden) return;
        FlushBytes();
        AppendText(QString(c));
    }

    void AppendText(const QString& text) {
        if (text.isEmpty()) return;
        if (FormatDirty) {
            const QTextCharFormat format = CurrentFormat();
            if (format != RunFormat) {
                FlushRun();
                RunFormat = format;
            }
            FormatDirty = false;
        }
        Text += text;
    }

    QTextCharFormat CurrentFormat() const {
        const GroupState& state = State;
        QTextCharFormat format;
        if (state.Bold) format.setFontWeight(QFont::Bold);
        if (state.Italic) format.setFontItalic(true);
        if (state.Underline) format.setFontUnderline(true);
        if (state.Strike) format.setFontStrikeOut(true);
        if (state.HalfPoints > 0) format.setFontPointSize(state.HalfPoints / 2.0);
        if (state.Colour > 0 && state.Colour < static_cast<int>(Colours.size()) &&
            Colours[static_cast<std::size_t>(state.Colour)].isValid())
            format.setForeground(Colours[static_cast<std::size_t>(state.Colour)]);
        const auto font = Fonts.constFind(state.Font);
        if (font != Fonts.constEnd()) format.setFontFamilies(QStringList{font->Name});
        return format;
    }

    void FlushRun() {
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

    void SetBlockAlignment() {
        QTextBlockFormat block = Writer.Cursor.blockFormat();
        if (block.alignment() == State.Alignment) return;
        block.setAlignment(State.Alignment);
        Writer.Cursor.setBlockFormat(block);
    }

    void Paragraph() {
        if (State.Dest != Destination::Text) return;
        FlushBytes();
        FlushRun();
        SetBlockAlignment();
        Writer.NewBlock(QTextBlockFormat(), RunFormat);
        LastBlockAligned = false;
    }

    static constexpr int NoFont = -2147483647 - 1;

    BlockWriter Writer;
    bool FormatDirty = true;
    bool LastBlockAligned = false;

    int DocumentCodepage = 1252;
    int DefaultFont = -1;
    QHash<int, FontEntry> Fonts;
    int CurrentFontNumber = NoFont;
    QByteArray FontBytes;
    int FontCodepage = 0;
    std::vector<QColor> Colours;
    QColor PendingColour;
    QHash<int, std::shared_ptr<QStringDecoder>> Decoders;

    QByteArray Bytes; // literal bytes not yet decoded
    QString Text;     // decoded text of the current run
    QTextCharFormat RunFormat;
};

} // namespace

QString HelpTruncatedNotice() {
    return QStringLiteral("[The help file is larger than %1 MB; only its beginning is shown.]")
        .arg(MaxHelpBytes / (1024 * 1024));
}

HelpFile ReadHelpFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EFOpenError(path);
    HelpFile help;
    help.Bytes = file.read(MaxHelpBytes + 1);
    if (file.error() != QFileDevice::NoError) throw EFOpenError(path);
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
    RichTextReader(cursor, rtf).Run();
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
