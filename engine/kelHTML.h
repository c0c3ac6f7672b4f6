// TkelHTMLRTF: the table-driven HTML scanner that feeds TkelRTFSyntax's token loop, with
// its tag-name hash table and character-entity list.
//
// What it does. SetText starts scanning an HTML text; SaveToStream or GetRTF then writes it as
// one RTF document (kelSyntax.h) in which the text is cut into tokens of the kinds of
// HtmlTokenKind, each written in its kind's colour (ColorOf, an index into the colour table
// that the constructor sets). FormatToken changes the colour for two rules: a text that starts
// with "//", after any blanks and control characters, is written in the comment colour, and an
// attribute value that starts with a double quote in the colour of quoted text. Backslashes
// and braces are escaped.
//
// What a caller may rely on:
//  - The text is read in place, up to its end or its first NUL, whichever comes first; it must
//    stay alive and unchanged until the document is written. SetText refuses a text of 2 GiB
//    or more with std::length_error.
//  - One text gives one document, byte for byte, whatever the stream it goes to.
//  - A line end (CR, LF or CR LF) is always a token of its own: no other token holds one.
//  - A text of 256 KiB or more going into a TMemoryStream is scanned in two halves at once,
//    the second on a thread of its own that SaveToStream waits for (or after the first, when
//    no thread can be had); what the scan throws reaches the caller either way. The calling
//    thread then keeps a memory stream for the second half from one document to the next.
//  - An object is used by one thread at a time; objects on different threads share only
//    tables that are filled when the program starts and then only read.
//
// What a derived class must provide: nothing. It may override the token operations, which then
// run through their slots; the protected members are the scanner's state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelSyntax.h"

enum class HtmlTokenKind : std::uint8_t {
    Entity = 0,
    ServerBlock = 1,
    Comment = 2,
    AttrName = 3,
    KnownTag = 4,
    EndOfText = 5,
    Blank = 6,
    Quoted = 7,
    Punctuation = 8,
    PlainText = 9,
    UnknownTag = 10,
    AttrValue = 11,
};

/// The kind's name as a word, for test failures and token dumps.
const char* TokenName(HtmlTokenKind kind) noexcept;

enum class HtmlScanState : std::uint8_t {
    Start = 0,
    InServerBlock = 1,
    InComment = 2,
    TagNameNext = 3,
    InTag = 4,
    InText = 5,
    ValueNext = 7,
};

/// Value of each character code in a tag-name hash: letters 1 to 26 in either case, "!" 123,
/// "/" 122, everything else 0. Filled once when the program starts.
extern std::array<std::int32_t, 256> CharValues;
void BuildCharValues() noexcept;

constexpr int kEntityCount = 151;
/// The character entities recognised in text content, searched in this order.
extern const std::array<std::string_view, kEntityCount> EntityList;

constexpr int kBucketCount = 244;

namespace kel_detail {
struct HtmlLoop; // the engine's own document loop for this class (kelHTML.cpp)
}

class TkelHTMLRTF : public TkelRTFSyntax {
  public:
    TkelHTMLRTF();

    void EscapeText(std::string& text) override;
    void FormatToken(std::int32_t color, const std::string& text, std::string& fragment) override;
    void Next() override;
    bool AtEnd() override;
    void GetToken(std::string& token) override;
    std::int32_t GetTokenColor() override;
    void SetLine(const std::string& text) override;
    using TkelRTFSyntax::FormatToken;
    using TkelRTFSyntax::GetToken;

    // Tag-name recognition: the name at p is measured and looked up in Buckets.
    HtmlTokenKind LookupTagName(const char* p);
    std::int32_t HashName(const char* p);
    bool MatchName(std::string_view name);

    // Read-only views of the scanner, for tests and token dumps.
    HtmlTokenKind CurrentKind() const noexcept { return TokenKind; }
    HtmlScanState CurrentState() const noexcept { return State; }
    std::int32_t CurrentTokenStart() const noexcept { return TokenStart; }
    std::int32_t CurrentPosition() const noexcept { return Position; }
    std::int32_t CurrentNameLength() const noexcept { return NameLength; }

    /// The colour index of a token kind.
    static std::int32_t ColorOf(HtmlTokenKind kind) noexcept;

  protected:
    using CharHandler = void (TkelHTMLRTF::*)();
    using Recogniser = HtmlTokenKind (TkelHTMLRTF::*)();

    std::int32_t PendingEntity = -1;
    HtmlScanState State = HtmlScanState::Start;
    const char* Source;
    std::array<CharHandler, 256> CharHandlers{};
    std::int32_t Position = 0;
    const char* CompareCursor = nullptr;
    std::int32_t NameLength = 0;
    const char* NameStart = nullptr;
    std::array<Recogniser, kBucketCount> Buckets{};
    std::int32_t TokenStart = 0;
    HtmlTokenKind TokenKind = HtmlTokenKind::Entity;
    // Where the text's terminating NUL is, so that the runs may read many characters at once
    // without reading beyond it.
    const char* SourceEnd;

  private:
    friend kel_detail::HtmlLoop;

    // Makes the next token current; see the definition.
    template <bool ThroughTable> void Advance();

    void InitBuckets();
    void InitCharHandlers();

    void ScanEnd();
    void ScanBlank();
    void ScanLineFeed();
    void ScanReturn();
    void ScanQuote();
    void ScanEntity();
    void ScanTagOpen();
    void ScanEquals();
    void ScanTagClose();
    void ScanWord();
    void ScanServerBlock();
    void ScanComment();
    void ScanText();

    template <int Bucket> HtmlTokenKind RecogniseBucket();
    HtmlTokenKind RecogniseEmpty();
};
