// TkelHTMLRTF: the table-driven HTML scanner that feeds TkelRTFSyntax's token loop, with
// its tag-name hash table and character-entity list.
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

class TkelHTMLRTF;
/// The document loop that SaveToStream runs for a TkelHTMLRTF itself.
const TDirectLoop& HtmlDirectLoop() noexcept;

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
    // The document loop of this very class for a memory stream: a long text is scanned in two
    // halves at once, each half's tokens going through the operations of a scanner of its own.
    static void WriteToMemory(TkelRTFSyntax& writer, TMemoryStream& stream);
    // Where the second half of the text from `from` on may start, or -1.
    std::int32_t FindSecondHalf(std::int32_t from) const;
    friend const TDirectLoop& HtmlDirectLoop() noexcept;
    // The direct loop's ways of writing a short plain token without the token strings, and
    // of making the next token current with the character handlers inlined.
    friend struct HtmlFastPath;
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
