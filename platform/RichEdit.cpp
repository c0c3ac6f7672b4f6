// The rich edit control: a plain-text editor whose RTF loading recolours the text in place.
#include "RichEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Application.h"
#include "Errors.h"
#include "kelBytes.h"
#include "kelStreams.h"
#include "kelUtf8.h"

namespace {

using kel::Byte;

constexpr char16_t kParagraphSeparator = 0x2029;

// The characters that stand in the document as a marked stand-in (see the class comment):
// the document would break its line at them.
constexpr char16_t kStandIn = 0xFFFD;
constexpr int kHeldCharacter = QTextFormat::UserProperty + 1;

constexpr bool IsHeldApart(char32_t c) noexcept {
    return c >= 0x2028 && (c <= 0x2029 || c == 0xFDD0 || c == 0xFDD1);
}

// What the document shows for a character: the stand-in for those held apart.
constexpr char32_t Shown(char32_t c) noexcept { return IsHeldApart(c) ? kStandIn : c; }

bool HasHeldApart(QStringView text) noexcept {
    for (const QChar c : text)
        if (IsHeldApart(c.unicode())) return true;
    return false;
}

// Inserts text at the cursor in the given format; the characters held apart go in as marked
// stand-ins, and nothing else carries a mark.
void InsertKeepingCharacters(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    QTextCharFormat plain = format;
    plain.clearProperty(kHeldCharacter);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!IsHeldApart(c)) continue;
        if (i > start) cursor.insertText(text.sliced(start, i - start).toString(), plain);
        QTextCharFormat held = plain;
        held.setProperty(kHeldCharacter, static_cast<int>(c));
        cursor.insertText(QString(QChar(kStandIn)), held);
        start = i + 1;
    }
    if (start < text.size()) cursor.insertText(text.sliced(start).toString(), plain);
}

// The raw text of a document or of a selection with '\n' for its paragraph separators;
// whether it holds a stand-in.
bool WithLineFeeds(QString& text) noexcept {
    bool standIn = false;
    char16_t* const units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t u = units[i];
        units[i] = u == kParagraphSeparator ? u'\n' : u;
        standIn |= u == kStandIn;
    }
    return standIn;
}
// A block's user state when no paragraph hash stands for its text (Qt's default too).
constexpr int kUnknownText = -1;

// A hash of a paragraph's bytes as a block's user state (never negative), and whether any
// byte is outside ASCII. Eight bytes a step: every reload hashes the whole document.
int ParagraphHash(std::string_view bytes, std::uint64_t salt, bool& high) noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = salt ^ (bytes.size() * kMul);
    std::uint64_t any = 0;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    any |= tail;
    h = (h ^ tail) * kMul;
    h ^= h >> 32;
    high = (any & 0x8080808080808080ull) != 0;
    return static_cast<int>(h & 0x7FFFFFFF);
}

// Whether any byte is outside ASCII, eight at a time.
bool HasHighByte(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t any = 0;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n > 0; --n, ++p) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) != 0;
}

// The first of the sorted spans that reaches past byte `at`.
const TRtfSpan* FirstSpanFrom(std::span<const TRtfSpan> spans, std::uint32_t at) noexcept {
    return std::lower_bound(
        spans.data(), spans.data() + spans.size(), at,
        [](const TRtfSpan& s, std::uint32_t from) { return s.Offset + s.Length <= from; });
}

bool HasSpanIn(std::span<const TRtfSpan> spans, std::uint32_t from, std::uint32_t to) noexcept {
    const TRtfSpan* first = FirstSpanFrom(spans, from);
    return first != spans.data() + spans.size() && first->Offset < to;
}

// One UTF-16 unit per byte, exactly as the document codec decodes Windows-1252, so that a
// reload compares against the text the codec produced.
const std::array<char16_t, 256>& Windows1252Table() {
    static const std::array<char16_t, 256> table = [] {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString decoded = DecodeText(all, TextEncoding::Windows1252);
        std::array<char16_t, 256> units{};
        for (int i = 0; i < 256; ++i)
            units[static_cast<std::size_t>(i)] = decoded.at(i).unicode();
        return units;
    }();
    return table;
}

// Decodes text bytes the way the control shows them: UTF-8 where the reader wrote it (\u and
// the named characters), else in the document's encoding. In UTF-8 a byte that starts no
// well-formed sequence stands for its Windows-1252 character, so nothing turns into U+FFFD.
class TByteDecoder {
  public:
    TByteDecoder(std::string_view bytes, std::uint32_t base, std::span<const TRtfSpan> unicode,
                 TextEncoding encoding)
        : Bytes(reinterpret_cast<const unsigned char*>(bytes.data())), Size(bytes.size()),
          Base(base), Span(FirstSpanFrom(unicode, base)), SpanEnd(unicode.data() + unicode.size()),
          Utf8(encoding == TextEncoding::Utf8), Table(Windows1252Table()) {}

    /// The code point at byte i (i < size); moves i past it.
    std::uint32_t Next(std::size_t& i) noexcept {
        const unsigned char c = Bytes[i];
        if (c < 0x80) {
            ++i;
            return c;
        }
        bool utf8 = Utf8;
        if (Span != SpanEnd) {
            const std::uint32_t at = Base + static_cast<std::uint32_t>(i);
            while (Span != SpanEnd && Span->Offset + Span->Length <= at)
                ++Span;
            if (Span != SpanEnd && Span->Offset <= at) utf8 = true;
        }
        if (utf8) {
            std::size_t length = 0;
            const std::uint32_t cp = DecodeUtf8(Bytes + i, Size - i, length);
            if (length != 0) {
                i += length;
                return cp;
            }
        }
        ++i;
        return Table[c];
    }

    const unsigned char* Data() const noexcept { return Bytes; }
    std::size_t Count() const noexcept { return Size; }

  private:
    const unsigned char* Bytes;
    std::size_t Size;
    std::uint32_t Base;
    const TRtfSpan* Span;
    const TRtfSpan* SpanEnd;
    bool Utf8;
    const std::array<char16_t, 256>& Table;
};

constexpr std::size_t UnitsOf(std::uint32_t cp) noexcept {
    return cp >= 0x10000 ? 2 : 1;
}

void AppendCodePoint(QString& out, std::uint32_t cp) {
    if (cp >= 0x10000) {
        out.append(QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))));
        out.append(QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
    } else {
        out.append(QChar(static_cast<char16_t>(cp)));
    }
}

// Compares the decoded bytes with the text at `at`; on success `at` is past them and
// `multiByte` tells whether any character took more bytes than UTF-16 units.
bool MatchesText(TByteDecoder& decoder, const char16_t* text, std::size_t textSize, std::size_t& at,
                 bool& multiByte) noexcept {
    const unsigned char* bytes = decoder.Data();
    const std::size_t n = decoder.Count();
    std::size_t i = 0;
    std::size_t u = at;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII compares sixteen at a time: widened bytes against UTF-16 units.
        while (i + 16 <= n && u + 16 <= textSize) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (_mm_movemask_epi8(b) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + u));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + u + 8));
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi16(_mm_unpacklo_epi8(b, zero), lo),
                                             _mm_cmpeq_epi16(_mm_unpackhi_epi8(b, zero), hi));
            if (_mm_movemask_epi8(eq) != 0xFFFF) return false;
            i += 16;
            u += 16;
        }
#endif
        while (i < n && bytes[i] < 0x80) {
            if (u >= textSize || text[u] != bytes[i]) return false;
            ++i;
            ++u;
        }
        if (i == n) break;
        const std::size_t before = i;
        const std::uint32_t cp = decoder.Next(i);
        if (cp >= 0x10000) {
            if (u + 1 >= textSize ||
                text[u] != static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)) ||
                text[u + 1] != static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)))
                return false;
            u += 2;
        } else {
            if (u >= textSize || text[u] != static_cast<char16_t>(Shown(cp))) return false;
            ++u;
        }
        if (i - before != UnitsOf(cp)) multiByte = true;
    }
    at = u;
    return true;
}

// Walks a paragraph's run cells in step with its decoded characters and reports each
// cell's range in UTF-16 units of the paragraph. A border inside a character moves past it.
template <typename OnCell>
void WalkCells(TByteDecoder& decoder, std::span<const TRtfRunCell> cells, QString* text,
               OnCell onCell) {
    std::size_t i = 0;
    std::uint32_t units = 0;
    const auto advanceTo = [&](std::size_t target) {
        while (i < target && i < decoder.Count()) {
            const std::uint32_t cp = decoder.Next(i);
            units += static_cast<std::uint32_t>(UnitsOf(cp));
            if (text) AppendCodePoint(*text, cp);
        }
    };
    std::size_t end = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        advanceTo(end);
        const std::uint32_t unitStart = units;
        end += cells[c].Length;
        advanceTo(end);
        onCell(c, unitStart, units - unitStart);
    }
    advanceTo(decoder.Count());
}

QTextCharFormat CharFormatOf(const TRtfCharFormat& format, bool withSize) {
    QTextCharFormat result;
    if (format.Color != TRtfCharFormat::kAutoColor) {
        const auto c = static_cast<std::uint32_t>(format.Color);
        result.setForeground(QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                    static_cast<int>((c >> 16) & 0xFF)));
    }
    if (format.Bold()) result.setFontWeight(QFont::Bold);
    if (format.Italic()) result.setFontItalic(true);
    if (format.Underline()) result.setFontUnderline(true);
    if (withSize && format.SizeHalfPoints != 0)
        result.setFontPointSize(format.SizeHalfPoints / 2.0);
    return result;
}

} // namespace

// What a block shows, kept with the block so that it moves with it through edits and dies
// with it: the colour runs applied to its layout, and whether its layout keeps its glyphs
// (then Owner lists it in KeptGlyphs at Slot).
class TRichEdit::BlockColours : public QTextBlockUserData {
  public:
    ~BlockColours() override {
        if (Owner) Owner->ForgetKeptGlyphs(this);
    }
    std::vector<AppliedRun> Runs;
    TRichEdit* Owner = nullptr;
    QTextLayout* Layout = nullptr; // the block's own, which lives exactly as long as this
    std::size_t Slot = 0;
    std::uint64_t SeenInRound = 0;
};

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab stops every half inch, as the RTF documents declare (\deftab720).
    setTabStopDistance(logicalDpiX() * 0.5);

    WatchDocument();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (Quiet == 0) FireChange();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (Quiet == 0) SelectionMoved();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] {
        if (Quiet == 0) SelectionMoved();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { ApplyVisibleColours(true); });
    const QTextCursor cursor = textCursor();
    LastAnchor = cursor.anchor();
    LastPosition = cursor.position();
}

TRichEdit::~TRichEdit() {
    // The document outlives this object's members: its blocks must not report back.
    for (BlockColours* block : KeptGlyphs)
        block->Owner = nullptr;
}

void TRichEdit::WatchDocument() {
    disconnect(EditsWatch);
    EditsWatch = connect(document(), &QTextDocument::contentsChange, this, &TRichEdit::TextEdited);
    MirrorSource = document();
    DropMirror();
}

void TRichEdit::TextEdited(int position, int removed, int added) {
    ++Generation;
    FollowEdit(position, removed, added);
    // The blocks touched no longer hold the text their hash was taken from.
    QTextBlock block = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + added);
    while (block.isValid()) {
        block.setUserState(kUnknownText);
        if (block == last) break;
        block = block.next();
    }
}

void TRichEdit::FollowEdit(int position, int removed, int added) {
    if (!MirrorValid) return;
    const QTextDocument* doc = document();
    const qsizetype size = MirrorUnits;
    const qsizetype newSize = doc->characterCount() - 1;
    // A change that reaches the end of the document may count its final separator, in the
    // removed or the added figure or both (pasting a fragment, deleting everything). Nothing
    // real lies past the end, so such a figure stands for the change up to the end.
    if (doc != MirrorSource || position < 0 || removed < 0 || added < 0) {
        DropMirror();
        return;
    }
    if (position + qsizetype{removed} == size + 1) --removed;
    if (position + qsizetype{added} == newSize + 1) --added;
    // Anything else that does not add up (a whole document reset reports no removal at all)
    // is not trusted: the copy is read again in full when it is next asked for.
    if (position + qsizetype{removed} > size || size - removed + added != newSize) {
        DropMirror();
        return;
    }
    // The blocks from the one the change starts in to the one it ends in are encoded again;
    // the blocks after them are the old ones, one for one, only moved.
    const auto oldBlocks = static_cast<qsizetype>(MirrorLines.size());
    const qsizetype newBlocks = doc->blockCount();
    const QTextBlock firstBlock = doc->findBlock(position);
    const QTextBlock lastBlock = doc->findBlock(position + added);
    const qsizetype first = firstBlock.blockNumber();
    const qsizetype lastNew = lastBlock.blockNumber();
    const qsizetype lastOld = lastNew - (newBlocks - oldBlocks);
    if (first < 0 || lastNew < first || lastOld < first || lastOld >= oldBlocks) {
        DropMirror();
        return;
    }
    const std::uint32_t begin = MirrorLines[static_cast<std::size_t>(first)];
    const std::size_t end = lastOld + 1 < oldBlocks ? MirrorLines[static_cast<std::size_t>(lastOld + 1)]
                                                    : Mirror.size();
    // The touched blocks' starts take the old ones' places, so the table moves only when the
    // edit changed the number of blocks; the starts after them move with the bytes.
    auto& lines = MirrorLines;
    if (lastNew > lastOld)
        lines.insert(lines.begin() + lastOld + 1, static_cast<std::size_t>(lastNew - lastOld), 0);
    else if (lastNew < lastOld)
        lines.erase(lines.begin() + lastNew + 1, lines.begin() + lastOld + 1);
    EditBytes.clear();
    QTextBlock block = firstBlock;
    for (qsizetype number = first;; ++number, block = block.next()) {
        lines[static_cast<std::size_t>(number)] = begin + static_cast<std::uint32_t>(EditBytes.size());
        if (!block.isValid() || !EncodeBlock(block, EditBytes)) {
            DropMirror();
            return;
        }
        if (number + 1 < newBlocks) EditBytes += "\r\n";
        if (number == lastNew) break;
    }
    if (Mirror.size() - (end - begin) + EditBytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        DropMirror(); // offsets are 32-bit; the engine takes no more anyway
        return;
    }
    Mirror.replace(begin, end - begin, EditBytes);
    const auto delta = static_cast<std::uint32_t>(EditBytes.size() - (end - begin));
    for (auto it = lines.begin() + lastNew + 1; it != lines.end(); ++it) *it += delta;
    MirrorUnits = newSize;
}

// One block's text as EncodeText writes it, appended to `out`; false when a character of
// it has no form in the mirror's encoding. A block's text holds no line break of its own,
// so its bytes are those of the same characters in the whole text.
bool TRichEdit::EncodeBlock(const QTextBlock& block, std::string& out) {
    QString text = block.text();
    if (text.contains(QChar(kStandIn))) RestoreHeldCharacters(text, block.position());
    if (!EncodeText(QStringView(text), MirrorEncoding, BlockBytes, nullptr)) return false;
    out += BlockBytes;
    return true;
}

void TRichEdit::DropMirror() {
    MirrorValid = false;
    MirrorMatched = false;
    // A stale copy of a large document is not worth its memory.
    std::string().swap(Mirror);
    std::vector<std::uint32_t>().swap(MirrorLines);
}

bool TRichEdit::ReadMirror(TextEncoding encoding) {
    if (document() != MirrorSource) WatchDocument();
    DropMirror();
    MirrorEncoding = encoding;
    const QTextDocument* doc = document();
    const auto blocks = static_cast<std::size_t>(doc->blockCount());
    MirrorLines.reserve(blocks);
    // The whole text at once, and the blocks' starts after its line ends. Only a line break
    // of the document's own writes a LF; should one stand inside a block after all, the
    // count tells, and the blocks are read one by one.
    if (EncodeText(QStringView(DocumentText()), encoding, Mirror, nullptr) &&
        Mirror.size() < std::numeric_limits<std::uint32_t>::max()) {
        MirrorLines.push_back(0);
        const char* const data = Mirror.data();
        const char* const end = data + Mirror.size();
        for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
            MirrorLines.push_back(static_cast<std::uint32_t>(++p - data));
        if (MirrorLines.size() == blocks) {
            MirrorUnits = doc->characterCount() - 1;
            MirrorValid = true;
            return true;
        }
    }
    Mirror.clear();
    MirrorLines.clear();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        MirrorLines.push_back(static_cast<std::uint32_t>(Mirror.size()));
        if (!EncodeBlock(block, Mirror) ||
            Mirror.size() >= std::numeric_limits<std::uint32_t>::max()) {
            DropMirror();
            return false;
        }
        if (block.next().isValid()) Mirror += "\r\n";
    }
    MirrorUnits = doc->characterCount() - 1;
    MirrorValid = true;
    return true;
}

const std::string* TRichEdit::EncodedText(TextEncoding encoding) {
    if (!EncodedTextIsCurrent(encoding) && !ReadMirror(encoding)) return nullptr;
    return &Mirror;
}

bool TRichEdit::EncodedTextIsCurrent(TextEncoding encoding) const {
    const QTextDocument* doc = document();
    return MirrorValid && MirrorEncoding == encoding && doc == MirrorSource &&
           MirrorUnits == doc->characterCount() - 1 &&
           static_cast<qsizetype>(MirrorLines.size()) == doc->blockCount();
}

void TRichEdit::FireChange() {
    if (!OnChange) return;
    const std::function<void()> handler = OnChange; // the handler may replace itself
    Application().Guard([&] { handler(); });
}

void TRichEdit::SelectionMoved(bool always) {
    const QTextCursor cursor = textCursor();
    if (!always && cursor.anchor() == LastAnchor && cursor.position() == LastPosition) return;
    LastAnchor = cursor.anchor();
    LastPosition = cursor.position();
    if (!OnSelectionChange) return;
    const std::function<void()> handler = OnSelectionChange;
    Application().Guard([&] { handler(); });
}

void TRichEdit::GetSelection(std::int32_t& start, std::int32_t& end) const {
    const QTextCursor cursor = textCursor();
    start = cursor.selectionStart();
    end = cursor.selectionEnd();
}

void TRichEdit::SetSelection(std::int32_t start, std::int32_t end) {
    QTextCursor cursor = textCursor();
    if (start < 0) {
        cursor.clearSelection();
        setTextCursor(cursor);
        return;
    }
    const int last = document()->characterCount() - 1; // the place after the last character
    if (start == 0 && end == -1) {
        cursor.setPosition(0);
        cursor.setPosition(last, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return;
    }
    if (end < 0) end = last;
    cursor.setPosition(std::min(start, last));
    cursor.setPosition(std::min(end, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

std::int32_t TRichEdit::LineFromChar(std::int32_t position) const {
    if (position < 0) position = textCursor().selectionStart();
    const int last = document()->characterCount() - 1;
    return document()->findBlock(std::min(position, last)).blockNumber();
}

std::int32_t TRichEdit::LineIndex(std::int32_t line) const {
    if (line < 0) return textCursor().block().position();
    if (line >= document()->blockCount()) return -1;
    return document()->findBlockByNumber(line).position();
}

std::int32_t TRichEdit::LineCount() const {
    int count = document()->blockCount();
    if (document()->lastBlock().length() <= 1) --count; // an empty last line is no line
    return count;
}

QString TRichEdit::Text() const {
    const QString lines = DocumentText();
    const qsizetype breaks = lines.count(u'\n');
    QString text(lines.size() + breaks, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const QChar c : lines) {
        if (c.unicode() == u'\n') *out++ = u'\r';
        *out++ = c.unicode();
    }
    return text;
}

QString TRichEdit::DocumentText() const {
    QString text = document()->toRawText();
    if (WithLineFeeds(text)) RestoreHeldCharacters(text, 0);
    return text;
}

// Puts back the characters that marked stand-ins stand for; text[i] is the character at
// position from + i.
void TRichEdit::RestoreHeldCharacters(QString& text, int from) const {
    const QTextDocument* doc = document();
    const qsizetype size = text.size();
    for (qsizetype i = text.indexOf(QChar(kStandIn)); i >= 0;) {
        const QTextBlock block = doc->findBlock(from + static_cast<int>(i));
        if (!block.isValid()) return;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(kHeldCharacter)) continue;
            const auto held = static_cast<char16_t>(format.intProperty(kHeldCharacter));
            const qsizetype begin = std::max<qsizetype>(fragment.position() - from, 0);
            const qsizetype end =
                std::min<qsizetype>(fragment.position() + fragment.length() - from, size);
            for (qsizetype at = begin; at < end; ++at)
                if (text[at].unicode() == kStandIn) text[at] = QChar(held);
        }
        const qsizetype next = block.position() + block.length() - from;
        i = next < size ? text.indexOf(QChar(kStandIn), next) : -1;
    }
}

void TRichEdit::SetDocumentText(const QString& text) {
    if (!HasHeldApart(text)) {
        setPlainText(text);
        return;
    }
    RefillDocument([&](QTextCursor& cursor) {
        InsertKeepingCharacters(cursor, text, QTextCharFormat());
    });
}

// Empties the document and fills it anew through `fill`, as one edit that leaves no undo
// history; the caret goes to the start.
void TRichEdit::RefillDocument(const std::function<void(QTextCursor&)>& fill) {
    QTextDocument* doc = document();
    setPlainText(QString());
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    fill(cursor);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
}

QMimeData* TRichEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    QString text = cursor.selectedText();
    if (WithLineFeeds(text)) RestoreHeldCharacters(text, cursor.selectionStart());
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    const QString text = source && source->hasText() ? source->text() : QString();
    if (!HasHeldApart(text) && !text.contains(QChar(kStandIn))) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertKeepingCharacters(cursor, text, cursor.charFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TRichEdit::SetText(const QString& text) {
    ++Quiet;
    ModelValid = false;
    SetDocumentText(text);
    --Quiet;
    FireChange();
    SelectionMoved();
}

void TRichEdit::Clear() {
    SetText(QString());
}

void TRichEdit::AppendLine(const QString& line) {
    ++Quiet;
    QTextCursor cursor(document());
    const QTextBlock last = document()->lastBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(last.length() <= 1 ? line + u'\n' : u'\n' + line);
    setTextCursor(cursor);
    --Quiet;
    FireChange();
    SelectionMoved();
}

void TRichEdit::SetWordWrap(bool on) {
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TRichEdit::WordWrap() const {
    return lineWrapMode() != QPlainTextEdit::NoWrap;
}

void TRichEdit::ScrollCaret() {
    ensureCursorVisible();
}

void TRichEdit::SetFocus() {
    setFocus();
}

void TRichEdit::LoadFromStream(TMemoryStream& stream) {
    const std::string_view bytes = stream.View();
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t from = std::clamp<std::int64_t>(stream.GetPosition(), 0, size);
    const std::string_view data(bytes.data() + from, static_cast<std::size_t>(size - from));
    stream.SetPosition(size);
    ++Quiet;
    try {
        if (!PlainTextMode && LooksLikeRtf(data))
            LoadRtf(data);
        else
            LoadPlain(data);
    } catch (...) {
        --Quiet;
        throw;
    }
    --Quiet;
    SelectionMoved(true);
}

void TRichEdit::LoadPlain(std::string_view bytes) {
    ModelValid = false;
    QString text;
    if (Encoding == TextEncoding::Windows1252 ||
        !IsValidUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))) {
        // Not UTF-8 after all: byte by byte, as a reload would read it, so nothing is lost.
        TByteDecoder decoder(bytes, 0, {}, Encoding);
        text.reserve(static_cast<qsizetype>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size();)
            AppendCodePoint(text, decoder.Next(i));
    } else {
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    SetDocumentText(text);
}

void TRichEdit::LoadRtf(std::string_view bytes) {
    ModelValid = false;
    TRtfReader::Parse(bytes, Rtf);
    const Match match = MatchParagraphs();
    if (match == Match::Different) {
        // A document whose text differs may have been made from a copy of the text that
        // missed an edit: replacing the content with it would undo the user's typing. The
        // copy is checked on this rare path, and if it was stale the text stays as it is
        // (with its colours) and the copy is read afresh next time.
        std::string text;
        if (MirrorValid && (!EncodeText(DocumentText(), MirrorEncoding, text, nullptr) ||
                            Mirror != text)) {
            DropMirror();
            return;
        }
        ReplaceWithDocument();
        return;
    }
    ModelValid = true;
    ModelGeneration = Generation;
    ApplyVisibleColours(true);
}

// Whether the document read holds, paragraph for paragraph, the bytes of the control's encoded
// copy of its text. With `units` it also sets which paragraphs need their offsets converted.
bool TRichEdit::HoldsEncodedText(bool units) {
    const std::size_t count = Rtf.ParagraphCount();
    // Characters the reader wrote as UTF-8 itself are not the copy's bytes.
    if (!EncodedTextIsCurrent(Encoding) || Rtf.HasUnicode() || count != MirrorLines.size())
        return false;
    if (units) {
        Units.assign(count, UnitsAreBytes);
        ModelEncoding = Encoding;
    }
    const char* const mirror = Mirror.data();
    for (std::size_t p = 0; p < count; ++p) {
        const std::string_view bytes = Rtf.ParagraphText(p);
        const std::size_t begin = MirrorLines[p];
        const std::size_t end = p + 1 < count ? MirrorLines[p + 1] - 2 : Mirror.size();
        if (end - begin != bytes.size() || std::memcmp(mirror + begin, bytes.data(), bytes.size()) != 0)
            return false;
        // In Windows-1252 every byte is one unit: only UTF-8 needs its offsets converted.
        if (units && Encoding == TextEncoding::Utf8 && HasHighByte(bytes)) Units[p] = UnitsToConvert;
    }
    return true;
}

TRichEdit::Match TRichEdit::MatchParagraphs() {
    // The copy follows every change of the text. Once the blocks have been found equal to a
    // document read that holds the copy's bytes, the copy stands for them: a document read
    // that holds its bytes holds the text, and the blocks need not be walked.
    if (MirrorMatched && HoldsEncodedText(true)) return Match::Equal;
    const Match match = MatchBlocks();
    if (match == Match::Equal) MirrorMatched = HoldsEncodedText(false);
    return match;
}

TRichEdit::Match TRichEdit::MatchBlocks() {
    const std::size_t count = Rtf.ParagraphCount();
    const std::uint64_t salt = Encoding == TextEncoding::Utf8 ? 0 : 0x5bd1e9955bd1e995ull;
    // Which paragraphs have byte offsets that are not UTF-16 offsets; they are converted when
    // their block is first coloured, so paragraphs never shown cost nothing.
    Units.assign(count, UnitsAreBytes);
    ModelEncoding = Encoding;
    Match match = Match::Equal;
    QTextBlock block = document()->begin();
    for (std::size_t p = 0; p < count; ++p, block = block.next()) {
        if (!block.isValid()) return Match::Different;
        const std::string_view bytes = Rtf.ParagraphText(p);
        bool high = false;
        const int hash = ParagraphHash(bytes, salt, high);
        // Characters the reader wrote as UTF-8 are not covered by the hash of the bytes alone.
        const bool hashable =
            !Rtf.HasUnicode() ||
            !HasSpanIn(Rtf.UnicodeSpans(), Rtf.ParagraphStart(p), Rtf.ParagraphEnd(p));
        // In Windows-1252 every byte is one unit: only UTF-8 needs its offsets converted.
        if (high && (Encoding == TextEncoding::Utf8 || !hashable)) Units[p] = UnitsToConvert;
        if (hashable && block.userState() == hash) continue; // unchanged since it matched
        const QString text = block.text();
        const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
        const auto size = static_cast<std::size_t>(text.size());
        TByteDecoder decoder(bytes, Rtf.ParagraphStart(p), Rtf.UnicodeSpans(), Encoding);
        std::size_t at = 0;
        bool multiByte = false;
        if (!MatchesText(decoder, units, size, at, multiByte)) return Match::Different;
        if (at == size) {
            if (hashable) block.setUserState(hash);
            continue;
        }
        // The engine stops at a NUL: its last paragraph may end where the block has one.
        if (p + 1 == count && units[at] == u'\0') {
            match = Match::NulPrefix;
            continue;
        }
        return Match::Different;
    }
    if (match == Match::Equal && block.isValid()) return Match::Different;
    return match;
}

void TRichEdit::ConvertToUnits(std::size_t p) {
    // In place: a paragraph never has more UTF-16 units than bytes.
    const std::span<TRtfRunCell> cells = Rtf.ParagraphCells(p);
    TByteDecoder decoder(Rtf.ParagraphText(p), Rtf.ParagraphStart(p), Rtf.UnicodeSpans(),
                         ModelEncoding);
    UnitScratch.resize(cells.size());
    WalkCells(decoder, cells, nullptr, [&](std::size_t c, std::uint32_t, std::uint32_t n) {
        UnitScratch[c] = static_cast<std::uint16_t>(n);
    });
    for (std::size_t c = 0; c < cells.size(); ++c)
        cells[c].Length = UnitScratch[c];
    Units[p] = UnitsConverted;
}

void TRichEdit::ReplaceWithDocument() {
    RefillDocument([this](QTextCursor& cursor) { FillFromDocument(cursor); });
}

void TRichEdit::FillFromDocument(QTextCursor& cursor) {
    QString text;
    for (std::size_t p = 0; p < Rtf.ParagraphCount(); ++p) {
        if (p > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const std::span<const TRtfRunCell> cells = std::as_const(Rtf).ParagraphCells(p);
        TByteDecoder decoder(Rtf.ParagraphText(p), Rtf.ParagraphStart(p), Rtf.UnicodeSpans(),
                             Encoding);
        text.clear();
        std::vector<std::array<std::uint32_t, 2>> ranges(cells.size());
        WalkCells(decoder, cells, &text,
                  [&](std::size_t c, std::uint32_t unitStart, std::uint32_t units) {
                      ranges[c] = {unitStart, units};
                  });
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (ranges[c][1] == 0) continue;
            InsertKeepingCharacters(cursor, QStringView(text).sliced(ranges[c][0], ranges[c][1]),
                                    CharFormatOf(Rtf.Format(cells[c].Format), true));
        }
    }
}

void TRichEdit::ApplyVisibleColours(bool flush) {
    if (!ModelValid || ModelGeneration != Generation || Applying) return;
    Applying = true;
    const struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{Applying};
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) return;
    int number = block.blockNumber();
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    int from = -1, to = -1;
    while (block.isValid() && offset.y() <= bottom) {
        const QRectF rect = blockBoundingRect(block);
        if (ApplyBlockColours(block, number)) {
            if (from < 0) from = block.position();
            to = block.position() + block.length();
        }
        offset.ry() += rect.height();
        block = block.next();
        ++number;
    }
    // From a paint the new formats are painted at once; elsewhere the changed blocks are
    // laid out again and repainted, and no other.
    if (from >= 0 && flush) document()->markContentsDirty(from, to - from);
}

bool TRichEdit::ApplyBlockColours(const QTextBlock& block, int number) {
    Desired.clear();
    if (number >= 0 && static_cast<std::size_t>(number) < Rtf.ParagraphCount()) {
        if (Units[static_cast<std::size_t>(number)] == UnitsToConvert)
            ConvertToUnits(static_cast<std::size_t>(number));
        const std::uint32_t start = Rtf.ParagraphStart(static_cast<std::size_t>(number));
        for (const TRtfRun& run : Rtf.ParagraphRuns(static_cast<std::size_t>(number))) {
            // Sizes stay the control's own: layouts that fixed a size would not follow zooming.
            TRtfCharFormat format = run.Format;
            format.SizeHalfPoints = 0;
            if (run.Length == 0 || format.IsDefault()) continue;
            const std::uint32_t begin = run.Offset - start;
            if (!Desired.empty() && Desired.back().Format == format.Key() &&
                Desired.back().Start + Desired.back().Length == begin)
                Desired.back().Length += run.Length;
            else
                Desired.push_back({begin, run.Length, format.Key()});
        }
    }
    auto* applied = static_cast<BlockColours*>(block.userData());
    if (applied ? applied->Runs == Desired : Desired.empty()) return false;
    Ranges.clear();
    Ranges.reserve(static_cast<qsizetype>(Desired.size()));
    for (const AppliedRun& run : Desired) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(run.Start);
        range.length = static_cast<int>(run.Length);
        range.format = LayoutFormat(run.Format);
        Ranges.append(range);
    }
    block.layout()->setFormats(Ranges);
    if (!applied) {
        applied = new BlockColours;
        QTextBlock(block).setUserData(applied);
    }
    applied->Runs = Desired;
    return true;
}

const QTextCharFormat& TRichEdit::LayoutFormat(std::uint64_t key) {
    auto it = LayoutFormats.find(key);
    if (it == LayoutFormats.end()) {
        if (LayoutFormats.size() >= 4096) LayoutFormats.clear(); // documents of many formats
        it = LayoutFormats.insert(key, CharFormatOf(TRtfCharFormat::FromKey(key), false));
    }
    return it.value();
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    // Shift+Enter would insert a line separator inside the paragraph: a line break that the
    // saved text would not have. Here it is an ordinary line break.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichEdit::KeepVisibleGlyphs() {
    const std::uint64_t round = ++PaintRound;
    QTextBlock block = firstVisibleBlock();
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    while (block.isValid() && offset.y() <= bottom) {
        offset.ry() += blockBoundingRect(block).height();
        auto* data = static_cast<BlockColours*>(block.userData());
        if (!data) {
            data = new BlockColours;
            block.setUserData(data);
        }
        if (!data->Owner) {
            data->Owner = this;
            data->Layout = block.layout();
            data->Slot = KeptGlyphs.size();
            KeptGlyphs.push_back(data);
            data->Layout->setCacheEnabled(true);
        }
        data->SeenInRound = round;
        block = block.next();
    }
    for (std::size_t i = KeptGlyphs.size(); i-- > 0;) {
        BlockColours* data = KeptGlyphs[i];
        if (data->SeenInRound == round) continue;
        ForgetKeptGlyphs(data);
        data->Layout->setCacheEnabled(false);
        // Setting its formats again is what frees a layout's glyphs; the block is laid out
        // again when it is next needed.
        data->Layout->setFormats(data->Layout->formats());
    }
}

void TRichEdit::ForgetKeptGlyphs(BlockColours* data) {
    BlockColours* last = KeptGlyphs.back();
    KeptGlyphs[data->Slot] = last;
    last->Slot = data->Slot;
    KeptGlyphs.pop_back();
    data->Owner = nullptr;
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    KeepVisibleGlyphs();
    ApplyVisibleColours(false);
    QPlainTextEdit::paintEvent(event);
}

void TRichEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    ApplyVisibleColours(true);
}
