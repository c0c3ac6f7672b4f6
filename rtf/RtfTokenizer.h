// The one RTF tokenizer that vesk's readers of Rich Text are built on: the editor's colour
// document (RtfReader.h) and the help window's formatted text (RtfTextReader.h). Plain C++
// without Qt.
//
// The tokenizer reads control words with their parameters, groups (nested to kMaxDepth, deeper
// ones counted only), \bin data, \* destinations, \uN with its \ucN fallback characters and
// \'hh, and looks words up in the one table of known words (FindWord). Destinations that hold
// no document text are skipped by the tokenizer itself; everything else goes to the sink.
//
// A sink derives from TTokenizer<Sink, GroupState> and offers:
//
//   static constexpr bool kStopsAtDocumentEnd;   // reading ends with the first group's "}"
//   template <bool Checked> const unsigned char* TakeText(const unsigned char* p);
//       // literal text from p, which is text (IsText), up to the first byte that is not;
//       // returns where it stopped. With Checked it must not read at or beyond End.
//   void EscapedByte(unsigned char byte);       // \\ \{ \} and \'hh
//   void Control(const TControl& control);      // any other word or symbol, known or not
//   void GroupOpening();                        // before "{" saves the state
//   void GroupClosing(bool skipped);            // before "}" restores it; skipped: the
//                                               // group was a destination read past unseen
//
// GroupState is the state a group saves and restores; it holds the tokenizer's own
// `std::uint32_t FallbackCount` (\ucN) beside the sink's fields. Every hook is called
// directly, without virtual calls, so that a sink's code is inlined into the loop.
//
// A sink that reads some documents faster by itself (Read<true>) also offers:
//
//   void FastPath();                            // may read on from P in text state
//   template <bool Checked> bool FastWord();    // may read the control word at P
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "kelBytes.h"

namespace rtf {

/// Groups nested deeper than this share the state of the deepest one kept.
inline constexpr int kMaxDepth = 512;
/// Input beyond this many bytes is ignored, so that every offset fits 32 bits.
inline constexpr std::size_t kMaxInput = 0x7FFF0000u;
/// \ucN asks for at most this many fallback characters after each \uN.
inline constexpr std::int32_t kMaxFallback = 255;

enum CharClass : std::uint8_t { kText, kBackslash, kOpen, kClose, kLineBreak };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    classes['\\'] = kBackslash;
    classes['{'] = kOpen;
    classes['}'] = kClose;
    classes['\r'] = kLineBreak;
    classes['\n'] = kLineBreak;
    return classes;
}
/// What each byte is to the tokenizer: text, or one that ends a text run.
inline constexpr auto kClass = MakeClasses();

constexpr bool IsText(unsigned char c) noexcept {
    return kClass[c] == kText;
}

/// What a known control word means. Readers act on the kinds they care about.
enum class Word : std::uint8_t {
    Unknown,
    ParagraphEnd,    ///< \par \sect \page \row, and a backslash before a raw line break
    LineBreak,       ///< \line
    Tab,             ///< \tab \cell, and a backslash before a tab
    Special,         ///< a named character, TControl::CodePoint
    Color,           ///< \cf
    Bold,            ///< \b
    Italic,          ///< \i
    Underline,       ///< \ul and its styled kinds
    UnderlineNone,   ///< \ulnone
    UnderlineColor,  ///< \ulc: not an underline
    Strike,          ///< \strike \striked
    Hidden,          ///< \v
    FontSize,        ///< \fs
    Font,            ///< \f
    Plain,           ///< \plain
    ParagraphPlain,  ///< \pard
    AlignLeft,       ///< \ql
    AlignCenter,     ///< \qc
    AlignRight,      ///< \qr
    AlignJustify,    ///< \qj
    CodePage,        ///< \ansicpg
    DefaultFont,     ///< \deff
    Unicode,         ///< \u: its fallback characters are swallowed by the tokenizer
    UnicodeSkip,     ///< \uc: kept by the tokenizer
    Binary,          ///< \bin: skipped by the tokenizer
    SkipDestination, ///< a destination without document text: skipped by the tokenizer
    FontTable,       ///< \fonttbl
    FontCharset,     ///< \fcharset
    FontCodePage,    ///< \cpg
    FontOtherName,   ///< \panose \falt \fname: not the name of the face to use
    ColorTable,      ///< \colortbl
    Red,             ///< \red
    Green,           ///< \green
    Blue,            ///< \blue
};

struct TWordEntry {
    std::string_view Name;
    Word Kind;
    std::uint16_t CodePoint; ///< for Word::Special
};

/// The table's entry for a control word, or nullptr for a word it does not know.
const TWordEntry* FindWord(std::string_view name) noexcept;

/// A control word or symbol as the sink sees it.
struct TControl {
    Word Kind = Word::Unknown;
    std::string_view Name; ///< the word's letters; empty for a control symbol
    bool HasParam = false;
    std::int32_t Param = 0;      ///< clamped to 32 bits; 0 without one
    std::uint32_t CodePoint = 0; ///< for Word::Special
    bool On() const noexcept { return !HasParam || Param != 0; }
};

template <class Sink, class GroupState> class TTokenizer {
  public:
    TTokenizer(const unsigned char* begin, const unsigned char* end) noexcept
        : P(begin), End(begin + std::min(static_cast<std::size_t>(end - begin), kMaxInput)) {}

    /// Reads from P to End, or to the end of the document for a sink that stops there. Where
    /// the last byte is one that ends a text run (a brace, as in every complete document),
    /// the inner loops over text, letters and digits are bound to stop at or before it, so
    /// they run without range checks; otherwise every step checks the end. With Shortcuts
    /// the sink's FastPath and FastWord read what they can first.
    template <bool Shortcuts> void Read() {
        if (P < End && kClass[End[-1]] != kText && kClass[End[-1]] != kBackslash)
            Loop<false, Shortcuts>();
        else
            Loop<true, Shortcuts>();
    }

    /// Groups open, those beyond kMaxDepth included.
    std::size_t Nesting() const noexcept { return static_cast<std::size_t>(Depth) + Overflow; }

  protected:
    Sink& Self() noexcept { return static_cast<Sink&>(*this); }

    template <bool Checked, bool Shortcuts> void Loop() {
        while (P < End && !Done) {
            if constexpr (Shortcuts) {
                if (PendingFallback == 0 && !Ignorable) {
                    Self().FastPath();
                    if (P >= End) break;
                }
            }
            switch (kClass[*P]) {
            case kText:
                PlainText<Checked>();
                break;
            case kLineBreak:
                ++P; // raw line breaks only wrap the source
                break;
            case kOpen:
                ++P;
                OpenGroup();
                break;
            case kClose:
                ++P;
                CloseGroup(false);
                break;
            default:
                Backslash<Checked, Shortcuts>();
                break;
            }
        }
    }

    template <bool Checked> void PlainText() {
        // Fallback characters of a \uN are not text.
        while (PendingFallback > 0) {
            --PendingFallback;
            ++P;
            if ((Checked && P >= End) || !IsText(*P)) return;
        }
        P = Self().template TakeText<Checked>(P);
    }

    template <bool Checked, bool Shortcuts> void Backslash() {
        if (P + 1 >= End) {
            P = End;
            return;
        }
        const unsigned char next = P[1];
        if (kel::IsLetter(next)) {
            ControlWord<Checked, Shortcuts>();
            return;
        }
        P += 2;
        switch (next) {
        case '\\':
        case '{':
        case '}':
            if (!SwallowFallback()) Self().EscapedByte(next);
            break;
        case '\'': {
            const int high = P < End ? kel::HexValue(P[0]) : -1;
            const int low = high >= 0 && P + 1 < End ? kel::HexValue(P[1]) : -1;
            int value = -1;
            if (low >= 0) {
                value = high * 16 + low;
                P += 2;
            } else if (high >= 0) {
                ++P; // one digit only: malformed, dropped
            }
            if (!SwallowFallback() && value >= 0)
                Self().EscapedByte(static_cast<unsigned char>(value));
            break;
        }
        case '~':
            if (!SwallowFallback()) Symbol(Word::Special, 0x00A0);
            break;
        case '_':
            if (!SwallowFallback()) Symbol(Word::Special, 0x2011);
            break;
        case '*':
            Ignorable = true;
            break;
        case '\r':
        case '\n':
            if (!SwallowFallback()) Symbol(Word::ParagraphEnd, 0);
            break;
        case '\t':
            if (!SwallowFallback()) Symbol(Word::Tab, 0);
            break;
        default:
            SwallowFallback();
            break; // \- and other symbols carry no text
        }
    }

    void Symbol(Word kind, std::uint32_t codePoint) {
        TControl control;
        control.Kind = kind;
        control.CodePoint = codePoint;
        Self().Control(control);
    }

    template <bool Checked, bool Shortcuts> void ControlWord() {
        if constexpr (Shortcuts) {
            if (PendingFallback == 0 && !Ignorable && Self().template FastWord<Checked>())
                [[likely]]
                return;
        }
        const unsigned char* const w = P + 1;
        const unsigned char* q = w;
        while ((!Checked || q < End) && kel::IsLetter(*q))
            ++q;
        const std::string_view name(reinterpret_cast<const char*>(w),
                                    static_cast<std::size_t>(q - w));
        bool hasParam = false;
        bool negative = false;
        std::int64_t value = 0;
        if ((!Checked || q + 1 < End) && *q == '-' && kel::IsDigit(q[1])) {
            negative = true;
            ++q;
        }
        while ((!Checked || q < End) && kel::IsDigit(*q)) {
            hasParam = true;
            if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (*q - '0');
            ++q;
        }
        if ((!Checked || q < End) && *q == ' ') ++q;
        P = q;
        if (negative) value = -value;
        value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max());
        ApplyWord(name, hasParam, static_cast<std::int32_t>(value));
    }

    void ApplyWord(std::string_view name, bool hasParam, std::int32_t param) {
        if (Ignorable) {
            // Whatever the word, the group of "\*" is one a reader may pass over unread.
            Ignorable = false;
            SkipGroup();
            return;
        }
        const TWordEntry* entry = FindWord(name);
        const Word kind = entry ? entry->Kind : Word::Unknown;
        if (kind == Word::Binary) {
            // Binary data is never text, even where it stands in for a fallback character.
            SwallowFallback();
            SkipBinary(hasParam ? param : 0);
            return;
        }
        if (SwallowFallback()) return;
        switch (kind) {
        case Word::SkipDestination:
            SkipGroup();
            return;
        case Word::UnicodeSkip:
            State.FallbackCount =
                static_cast<std::uint32_t>(std::clamp<std::int32_t>(param, 0, kMaxFallback));
            return;
        default:
            break;
        }
        TControl control;
        control.Kind = kind;
        control.Name = name;
        control.HasParam = hasParam;
        control.Param = param;
        control.CodePoint = entry ? entry->CodePoint : 0;
        Self().Control(control);
        if (kind == Word::Unicode) PendingFallback = State.FallbackCount;
    }

    void OpenGroup() {
        Ignorable = false;
        PendingFallback = 0;
        Self().GroupOpening();
        if (Depth < kMaxDepth)
            Stack[static_cast<std::size_t>(Depth++)] = State;
        else
            ++Overflow;
    }

    void CloseGroup(bool skipped) {
        Ignorable = false;
        PendingFallback = 0;
        if (Overflow > 0) {
            Self().GroupClosing(skipped);
            --Overflow;
            return;
        }
        if (Depth == 0) return; // a stray "}" before any group: nothing to close
        Self().GroupClosing(skipped);
        State = Stack[static_cast<std::size_t>(--Depth)];
        if (Depth == 0) Done = Sink::kStopsAtDocumentEnd;
    }

    /// Reads past the rest of the current group unseen, and closes it.
    void SkipGroup() {
        std::size_t nested = 0;
        while (P < End) {
            const unsigned char c = *P++;
            if (c == '{') {
                ++nested;
            } else if (c == '}') {
                if (nested == 0) {
                    CloseGroup(true);
                    return;
                }
                --nested;
            } else if (c == '\\' && P < End) {
                if (!kel::IsLetter(*P)) {
                    ++P; // an escaped brace or backslash does not count
                    continue;
                }
                const unsigned char* w = P;
                while (P < End && kel::IsLetter(*P))
                    ++P;
                const bool binary = (P - w == 3 && w[0] == 'b' && w[1] == 'i' && w[2] == 'n');
                std::int64_t count = 0;
                const bool negative = P < End && *P == '-';
                if (negative) ++P;
                while (P < End && kel::IsDigit(*P)) {
                    if (count <= std::numeric_limits<std::int32_t>::max())
                        count = count * 10 + (*P - '0');
                    ++P;
                }
                if (P < End && *P == ' ') ++P;
                if (binary && !negative)
                    SkipBinary(static_cast<std::int32_t>(
                        std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max())));
            }
        }
        Truncated = true;
    }

    void SkipBinary(std::int32_t count) {
        if (count <= 0) return;
        if (static_cast<std::size_t>(count) > static_cast<std::size_t>(End - P)) Truncated = true;
        P += std::min<std::size_t>(static_cast<std::size_t>(count),
                                   static_cast<std::size_t>(End - P));
    }

    // A fallback character of \uN is due: true when this one is swallowed.
    bool SwallowFallback() noexcept {
        if (PendingFallback == 0) return false;
        --PendingFallback;
        return true;
    }

    const unsigned char* P;
    const unsigned char* End;

    GroupState State{};
    std::array<GroupState, kMaxDepth> Stack;
    int Depth = 0;
    std::size_t Overflow = 0; // groups opened beyond kMaxDepth
    bool Done = false;
    bool Ignorable = false; // \* seen: the next control word names a destination to skip
    // A skip of a group or of binary data was cut short by End; reading on from P would not
    // read what reading without that End reads.
    bool Truncated = false;
    std::uint32_t PendingFallback = 0; // fallback characters of a \uN still to swallow
};

} // namespace rtf
