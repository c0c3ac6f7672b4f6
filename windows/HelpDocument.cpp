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
#include "kelBytes.h"

namespace {

using kel::Byte;
using kel::IsLetter;
using kel::IsDigit;
using kel::HexValue;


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

enum class Destination { Text, Skip, FontTable, ColourTable };

struct GroupState {
    Destination Dest = Destination::Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    bool Hidden = false;
    int HalfPoints = 0; // 0: the document's default size
    int Colour = 0;     // index into the colour table; 0 and unknown entries: default colour
    int Font = -1;      // font number, -1: the default font
    int UnicodeSkip = 1;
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

// Groups nested deeper than this share the state of the deepest kept one, so that a
// hostile file cannot make the reader allocate without bound.
constexpr std::size_t MaxGroupDepth = 256;

// Destinations whose content is never shown.
bool IsSkippedDestination(std::string_view word) noexcept {
    static constexpr std::array<std::string_view, 44> skipped = {"stylesheet",
                                                                 "info",
                                                                 "pict",
                                                                 "object",
                                                                 "objdata",
                                                                 "header",
                                                                 "headerl",
                                                                 "headerr",
                                                                 "headerf",
                                                                 "footer",
                                                                 "footerl",
                                                                 "footerr",
                                                                 "footerf",
                                                                 "footnote",
                                                                 "annotation",
                                                                 "atnid",
                                                                 "atnauthor",
                                                                 "fldinst",
                                                                 "themedata",
                                                                 "datastore",
                                                                 "xmlnstbl",
                                                                 "listtable",
                                                                 "listoverridetable",
                                                                 "rsidtbl",
                                                                 "generator",
                                                                 "filetbl",
                                                                 "revtbl",
                                                                 "userprops",
                                                                 "docvar",
                                                                 "nonshppict",
                                                                 "mmathPr",
                                                                 "pgdsctbl",
                                                                 "template",
                                                                 "xe",
                                                                 "tc",
                                                                 "txe",
                                                                 "bkmkstart",
                                                                 "bkmkend",
                                                                 "latentstyles",
                                                                 "pntxta",
                                                                 "pntxtb",
                                                                 "colorschememapping",
                                                                 "sp",
                                                                 "background"};
    return std::find(skipped.begin(), skipped.end(), word) != skipped.end();
}

class RichTextReader {
public:
    RichTextReader(QTextCursor& cursor, const QByteArray& rtf) : Writer(cursor), Rtf(rtf) {}

    void Run() {
        Stack.reserve(16);
        Stack.push_back(GroupState{});
        const qsizetype size = Rtf.size();
        while (Pos < size) {
            const unsigned char c = Byte(Rtf[Pos++]);
            if (c == '{') {
                FlushBytes();
                PendingSkip = 0;
                OpenGroup();
            } else if (c == '}') {
                FlushBytes();
                PendingSkip = 0;
                CloseGroup();
            } else if (c == '\\') {
                ControlSequence();
            } else if (c == '\r' || c == '\n') {
                // Line ends in Rich Text only wrap the source.
            } else if (PendingSkip > 0) {
                --PendingSkip;
            } else {
                TextByte(c);
            }
        }
        FlushBytes();
        FlushRun();
        if (!LastBlockAligned) SetBlockAlignment();
    }

private:
    GroupState& State() { return Stack.back(); }

    void OpenGroup() {
        ++Depth;
        if (Stack.size() < MaxGroupDepth) Stack.push_back(Stack.back());
        FormatDirty = true;
    }

    void CloseGroup() {
        if (Depth == 0) return; // a stray closing brace
        if (State().Dest == Destination::FontTable) EndFontName();
        if (Depth == 1) {
            // The end of the document: its last paragraph takes the properties in force.
            FlushRun();
            SetBlockAlignment();
            LastBlockAligned = true;
        }
        if (Depth-- < Stack.size()) {
            Stack.pop_back();
            FormatDirty = true;
        }
    }

    void ControlSequence() {
        const qsizetype size = Rtf.size();
        if (Pos >= size) return;
        const unsigned char c = Byte(Rtf[Pos]);
        if (!IsLetter(c)) {
            ++Pos;
            ControlSymbol(c);
            return;
        }
        const qsizetype start = Pos;
        while (Pos < size && Pos - start < 32 && IsLetter(Byte(Rtf[Pos])))
            ++Pos;
        const std::string_view word(Rtf.constData() + start, static_cast<std::size_t>(Pos - start));
        bool hasParameter = false;
        bool negative = false;
        long long parameter = 0;
        if (Pos < size && Rtf[Pos] == '-' && Pos + 1 < size && IsDigit(Byte(Rtf[Pos + 1]))) {
            negative = true;
            ++Pos;
        }
        for (int digits = 0; Pos < size && IsDigit(Byte(Rtf[Pos])); ++Pos, ++digits) {
            hasParameter = true;
            if (digits < 10) parameter = parameter * 10 + (Rtf[Pos] - '0');
        }
        if (Pos < size && Rtf[Pos] == ' ') ++Pos;
        parameter = std::clamp(negative ? -parameter : parameter, -2147483648LL, 2147483647LL);

        if (word == "bin") { // binary data follows: never text, not even when skipping
            FlushBytes();
            Pos += std::min<qsizetype>(hasParameter ? std::max(0LL, parameter) : 0, size - Pos);
            return;
        }
        if (PendingSkip > 0) {
            --PendingSkip;
            return;
        }
        ControlWord(word, hasParameter, static_cast<int>(parameter));
    }

    void ControlSymbol(unsigned char c) {
        if (c == '\'') {
            const qsizetype size = Rtf.size();
            const int high = Pos < size ? HexValue(Byte(Rtf[Pos])) : -1;
            if (high < 0) return;
            ++Pos;
            const int low = Pos < size ? HexValue(Byte(Rtf[Pos])) : -1;
            if (low < 0) return; // half an escape: dropped
            ++Pos;
            if (PendingSkip > 0) {
                --PendingSkip;
                return;
            }
            TextByte(static_cast<unsigned char>(high * 16 + low));
            return;
        }
        if (c == '*') {
            StarSeen = true;
            return;
        }
        if (PendingSkip > 0) {
            --PendingSkip;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            TextByte(c);
            break;
        case '~':
            AppendChar(QChar(0x00A0));
            break;
        case '_':
            AppendChar(QChar(0x2011));
            break;
        case '\r':
        case '\n':
            Paragraph();
            break;
        case '\t':
            AppendChar(QChar(u'\t'));
            break;
        default:
            break; // optional hyphen, formula and index marks: nothing shown
        }
    }

    void ControlWord(std::string_view word, bool hasParameter, int parameter) {
        const bool starred = StarSeen;
        StarSeen = false;
        GroupState& state = State();

        // Words that open a destination: only right after the group's brace in well-formed
        // Rich Text, but a misplaced one is harmless here.
        if (word == "fonttbl") {
            FlushBytes();
            state.Dest = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            FlushBytes();
            // Entry 0 comes from the table itself, usually empty: the default colour.
            state.Dest = Destination::ColourTable;
            Colours.clear();
            PendingColour = QColor();
            return;
        }
        if (IsSkippedDestination(word)) {
            FlushBytes();
            state.Dest = Destination::Skip;
            return;
        }
        if (state.Dest == Destination::Skip) return;
        if (state.Dest != Destination::Text && starred) {
            state.Dest = Destination::Skip;
            return;
        }
        if (state.Dest == Destination::FontTable) {
            FontTableWord(word, parameter);
            return;
        }
        if (state.Dest == Destination::ColourTable) {
            ColourTableWord(word, parameter);
            return;
        }

        const bool on = !hasParameter || parameter != 0;
        if (word == "par" || word == "sect" || word == "page" || word == "row") {
            Paragraph();
        } else if (word == "line") {
            AppendChar(QChar(QChar::LineSeparator));
        } else if (word == "tab" || word == "cell") {
            AppendChar(QChar(u'\t'));
        } else if (word == "u") {
            FlushBytes();
            // Writers give values above 32767 as negative numbers.
            const int unit = parameter < 0 ? parameter + 65536 : parameter;
            if (hasParameter && unit > 0 && unit <= 0xFFFF) AppendChar(QChar(char16_t(unit)));
            PendingSkip = state.UnicodeSkip;
        } else if (word == "uc") {
            state.UnicodeSkip = std::clamp(parameter, 0, 16);
        } else if (word == "b") {
            SetFlag(state.Bold, on);
        } else if (word == "i") {
            SetFlag(state.Italic, on);
        } else if (word == "strike" || word == "striked") {
            SetFlag(state.Strike, on);
        } else if (word == "ulnone") {
            SetFlag(state.Underline, false);
        } else if (word.starts_with("ul") && word != "ulc") { // \ul and its styled kinds
            SetFlag(state.Underline, on);
        } else if (word == "v") {
            SetFlag(state.Hidden, on);
        } else if (word == "fs") {
            SetValue(state.HalfPoints, hasParameter ? std::clamp(parameter, 0, 3276) : 0);
        } else if (word == "cf") {
            SetValue(state.Colour, std::max(parameter, 0));
        } else if (word == "f") {
            FlushBytes();
            SetValue(state.Font, parameter);
        } else if (word == "plain") {
            FlushBytes();
            const GroupState before = state;
            state.Bold = state.Italic = state.Underline = state.Strike = state.Hidden = false;
            state.HalfPoints = 0;
            state.Colour = 0;
            state.Font = DefaultFont;
            FormatDirty = FormatDirty || before.Bold || before.Italic || before.Underline ||
                          before.Strike || before.Hidden || before.HalfPoints != 0 ||
                          before.Colour != 0 || before.Font != DefaultFont;
        } else if (word == "pard") {
            state.Alignment = Qt::AlignLeft;
        } else if (word == "ql") {
            state.Alignment = Qt::AlignLeft;
        } else if (word == "qc") {
            state.Alignment = Qt::AlignHCenter;
        } else if (word == "qr") {
            state.Alignment = Qt::AlignRight;
        } else if (word == "qj") {
            state.Alignment = Qt::AlignJustify;
        } else if (word == "ansicpg") {
            DocumentCodepage = parameter;
        } else if (word == "deff") {
            DefaultFont = parameter;
            if (Depth <= 1) state.Font = parameter;
        } else if (word == "emdash") {
            AppendChar(QChar(0x2014));
        } else if (word == "endash") {
            AppendChar(QChar(0x2013));
        } else if (word == "emspace") {
            AppendChar(QChar(0x2003));
        } else if (word == "enspace") {
            AppendChar(QChar(0x2002));
        } else if (word == "bullet") {
            AppendChar(QChar(0x2022));
        } else if (word == "lquote") {
            AppendChar(QChar(0x2018));
        } else if (word == "rquote") {
            AppendChar(QChar(0x2019));
        } else if (word == "ldblquote") {
            AppendChar(QChar(0x201C));
        } else if (word == "rdblquote") {
            AppendChar(QChar(0x201D));
        } else if (starred) {
            // An ignorable destination this reader does not know: its content is not text.
            FlushBytes();
            state.Dest = Destination::Skip;
        }
    }

    void FontTableWord(std::string_view word, int parameter) {
        if (word == "f") {
            EndFontName();
            CurrentFontNumber = parameter;
            FontCodepage = 0;
        } else if (word == "fcharset") {
            FontCodepage = CharsetCodepage(parameter);
        } else if (word == "cpg") {
            FontCodepage = parameter;
        } else if (word == "panose" || word == "falt" || word == "fname") {
            State().Dest = Destination::Skip; // alternative names, not the face to use
        }
    }

    void ColourTableWord(std::string_view word, int parameter) {
        const int value = std::clamp(parameter, 0, 255);
        if (!PendingColour.isValid()) PendingColour = QColor(0, 0, 0);
        if (word == "red")
            PendingColour.setRed(value);
        else if (word == "green")
            PendingColour.setGreen(value);
        else if (word == "blue")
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
        switch (State().Dest) {
        case Destination::Skip:
            return;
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
            if (State().Hidden) return;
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
        const auto font = Fonts.constFind(Stack.back().Font);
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
        if (State().Dest != Destination::Text || State().Hidden) return;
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
        const GroupState& state = Stack.back();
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
        if (block.alignment() == State().Alignment) return;
        block.setAlignment(State().Alignment);
        Writer.Cursor.setBlockFormat(block);
    }

    void Paragraph() {
        if (State().Dest != Destination::Text) return;
        FlushBytes();
        FlushRun();
        SetBlockAlignment();
        Writer.NewBlock(QTextBlockFormat(), RunFormat);
        LastBlockAligned = false;
    }

    static constexpr int NoFont = -2147483647 - 1;

    BlockWriter Writer;
    const QByteArray& Rtf;
    qsizetype Pos = 0;
    std::vector<GroupState> Stack;
    std::size_t Depth = 0; // group nesting, also beyond MaxGroupDepth
    int PendingSkip = 0;   // characters still to skip after a \u
    bool StarSeen = false;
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
    if (LooksLikeRtf(std::string_view(help.Bytes.constData(),
                                      static_cast<std::size_t>(help.Bytes.size()))))
        InsertRichText(cursor, help.Bytes);
    else
        BlockWriter(cursor).Insert(HelpPlainText(help.Bytes), QTextCharFormat());
    if (help.Truncated) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(HelpTruncatedNotice(), QTextCharFormat());
    }
    cursor.endEditBlock();
}
