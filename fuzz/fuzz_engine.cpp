// libFuzzer target: any bytes through the HTML scanner, the RTF writer and the export writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kelHTML.h"
#include "kelStreams.h"
#include "rtfexport.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_engine: %s\n", what);
    std::abort();
}

void Require(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// Walks the scanner by hand: the tokens must tile the text up to its first NUL, positions
// never go back, no more than two empty tokens follow one another, and the scan ends.
void CheckTokens(const std::string& text) {
    TkelHTMLRTF scanner;
    scanner.SetText(text);
    const auto end = static_cast<std::int32_t>(std::strlen(text.c_str()));
    std::int32_t expectedStart = 0;
    int emptyRun = 0;
    while (!scanner.AtEnd()) {
        Require(scanner.CurrentTokenStart() == expectedStart,
                "a token does not start where the last one ended");
        Require(scanner.CurrentPosition() >= scanner.CurrentTokenStart(),
                "a token ends before it starts");
        Require(scanner.CurrentPosition() <= end, "a token runs past the end of the text");
        const std::string token = scanner.GetToken();
        Require(std::string_view(text).substr(static_cast<std::size_t>(expectedStart),
                                              token.size()) == token,
                "a token's text is not the text's own characters");
        emptyRun = token.empty() ? emptyRun + 1 : 0;
        Require(emptyRun <= 2, "three empty tokens in a row: the scan is not advancing");
        const std::int32_t color = scanner.GetTokenColor();
        Require(color >= 1 && color <= 11, "a colour index outside the colour table");
        expectedStart = scanner.CurrentPosition();
        scanner.Next();
    }
    Require(scanner.CurrentPosition() == end, "the scan ended before the text's first NUL");
}

// Braces of the document must pair up: escaping has to keep every brace of the text out of
// the group structure, and the document is one group.
void CheckGroups(const std::string& doc) {
    long depth = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const char c = doc[i];
        if (c == '\\') {
            ++i; // the escaped character, a brace or backslash included, is no group mark
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
            Require(depth > 0 || i + 1 == doc.size(), "the document's group closes before its end");
        }
    }
    Require(depth == 0, "the document's braces do not pair up");
}

void CheckDocument(TkelHTMLRTF& writer, const std::string& text) {
    const std::string start = writer.Header + writer.FontTable + writer.FontTableEnd +
                              writer.ColorTable + writer.DocumentDefaults + "\\f0 ";
    writer.SetText(text);
    TMemoryStream stream;
    writer.SaveToStream(stream);
    Require(writer.AtEnd(), "SaveToStream returned before the scan ended");
    const std::string& doc = stream.Bytes();
    Require(doc.compare(0, start.size(), start) == 0,
            "the document does not start with its header");
    Require(doc.size() >= start.size() + 6 && doc.compare(doc.size() - 6, 6, "\\par }") == 0,
            "the document does not end with \\par }");
    CheckGroups(doc);
}

// A class derived from the scanner keeps the loop through the slots; the scanner's own class
// runs a loop of its own, which must write the same document.
class ThroughSlots : public TkelHTMLRTF {};

void CheckSameAsThroughSlots(const std::string& text) {
    TkelHTMLRTF direct;
    direct.SetText(text);
    ThroughSlots slots;
    slots.SetText(text);
    Require(direct.GetRTF() == slots.GetRTF(),
            "the scanner's own loop and the loop through the slots wrote different documents");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The editor hands the scanner a NUL-terminated string; the bytes may hold NULs of their own.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckTokens(text);

    TkelHTMLRTF raw;
    CheckDocument(raw, text);
    CheckSameAsThroughSlots(text);

    TkelHTMLRTFExport exported(IsValidUtf8(text) ? TextEncoding::Utf8 : TextEncoding::Windows1252);
    CheckDocument(exported, text);
    // Text labelled UTF-8 that is not must still come out as a document.
    TkelHTMLRTFExport mislabelled(TextEncoding::Utf8);
    CheckDocument(mislabelled, text);

    // A scanner given a second text starts it in the state the first one left; its look-backs
    // must stay inside the new text.
    if (size >= 2) {
        const std::size_t cut = data[0] % size;
        const std::string first(text, 0, cut);
        const std::string second(text, cut);
        TkelHTMLRTF reused;
        reused.SetText(first);
        TMemoryStream sink;
        reused.SaveToStream(sink);
        CheckDocument(reused, second);
    }
    return 0;
}
