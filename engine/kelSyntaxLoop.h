// The document loop of TkelRTFSyntax as a template, for the base class (every token operation
// through its slot) and for a writer class whose own operations it may call directly. Only the
// engine's .cpp files include this header.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "kelSyntax.h"

namespace kel_detail {

// Only a single token could reach 2 GiB; it goes in slices so that the 32-bit count of the
// stream never wraps.
template <typename Stream>
[[gnu::noinline]] void WriteLongPiece(Stream& stream, std::string_view piece) {
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    while (piece.size() > kMax) {
        stream.Write(piece.data(), static_cast<std::int32_t>(kMax));
        piece.remove_prefix(kMax);
    }
    stream.Write(piece.data(), static_cast<std::int32_t>(piece.size()));
}

// One write of exactly the piece's length; an empty piece is not written at all.
template <typename Stream> inline void WritePiece(Stream& stream, std::string_view piece) {
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    if (piece.size() - 1 < kMax) [[likely]] // neither empty nor too long for one write
        stream.Write(piece.data(), static_cast<std::int32_t>(piece.size()));
    else if (!piece.empty())
        WriteLongPiece(stream, piece);
}

constexpr std::size_t kLoopStrings = 16;

constexpr bool IsCrLf(const std::string& token) noexcept {
    return token.size() == 2 && token[0] == '\r' && token[1] == '\n';
}

} // namespace kel_detail

/// The pieces of the document before its first token.
template <typename Writer, typename Stream> void WriteDocumentHead(Writer& writer, Stream& stream) {
    using namespace kel_detail;
    WritePiece(stream, writer.Header);
    WritePiece(stream, writer.FontTable);
    WritePiece(stream, writer.FontTableEnd);
    WritePiece(stream, writer.ColorTable);
    WritePiece(stream, writer.DocumentDefaults);
    WritePiece(stream, "\\f0 ");
}

/// The piece after the last token.
template <typename Stream> void WriteDocumentTail(Stream& stream) {
    kel_detail::WritePiece(stream, "\\par }");
}

/// No fast path: every token goes through the token operations.
struct NoFastPath {};

/// Writes the tokens of `writer` to `stream` until it is at its end, or until `stop(writer)`
/// holds after a token is written, before the next one is scanned. With `Direct` false every
/// token operation is called through its slot; with `Direct` true the operations of `Writer`
/// itself are called, which is only right for an object of exactly that class.
/// A direct loop may be given a fast path `fast` of that class. If it has
/// `fast.WriteToken(writer, stream)`, that is asked first for each token; when it returns true
/// it has written exactly the bytes that the token operations would have written. If it has
/// `fast.Next(writer)`, that makes the next token current instead of `Next`, with the same
/// result.
template <bool Direct, typename Writer, typename Stream, typename Stop, typename Fast = NoFastPath>
void WriteTokens(Writer& writer, Stream& stream, Stop stop, Fast fast = {}) {
    using namespace kel_detail;
    // The token operations fill strings that the loop owns, so their capacity is reused. The
    // costly step is a string growing: its new bytes are filled before they are overwritten,
    // through the library. So the loop keeps several strings and hands each operation one that
    // mostly has the size already. A fragment is mostly "\\cfN " and the text, so fragments go
    // into one string per text length. A text's length is not known before GetToken, but texts
    // of one colour have much the same length, and so mostly do the texts after them: texts go
    // into one string per colour of the token before. A writer whose operations set a string's
    // length without filling it (the direct loop's) needs one string of each.
    constexpr std::size_t kStrings = Direct ? 1 : kLoopStrings;
    std::array<std::string, kStrings> texts;
    std::array<std::string, kStrings> fragments;
    // Room up front for a short token or fragment, which an operation may fill as a whole
    // block.
    for (std::string& text : texts)
        text.reserve(32);
    for (std::string& fragment : fragments)
        fragment.reserve(32);
    std::string* token = &texts[0];
    for (;;) {
        bool atEnd;
        if constexpr (Direct)
            atEnd = writer.Writer::AtEnd();
        else
            atEnd = writer.AtEnd();
        if (atEnd) break;
        const auto next = [&writer, &fast] {
            if constexpr (Direct && requires { fast.Next(writer); })
                fast.Next(writer);
            else if constexpr (Direct)
                writer.Writer::Next();
            else
                writer.Next();
        };
        if constexpr (Direct && requires { fast.WriteToken(writer, stream); }) {
            if (fast.WriteToken(writer, stream)) {
                if (stop(writer)) break;
                next();
                continue;
            }
        }
        std::int32_t color;
        if constexpr (Direct) {
            writer.Writer::GetToken(*token);
            color = writer.Writer::GetTokenColor();
            writer.Writer::EscapeText(*token);
        } else {
            writer.GetToken(*token);
            color = writer.GetTokenColor();
            writer.EscapeText(*token);
        }
        std::string& fragment = fragments[std::min(token->size(), kStrings - 1)];
        if constexpr (Direct)
            writer.Writer::FormatToken(color, *token, fragment);
        else
            writer.FormatToken(color, *token, fragment);
        if (IsCrLf(*token)) WritePiece(stream, "\\par ");
        WritePiece(stream, fragment);
        token = &texts[static_cast<std::uint32_t>(color) % kStrings];
        if (stop(writer)) break;
        next();
    }
}

/// Writes the whole document of `writer` to `stream` (see WriteTokens for `Direct` and
/// `fast`).
template <bool Direct, typename Writer, typename Stream, typename Fast = NoFastPath>
void WriteDocument(Writer& writer, Stream& stream, Fast fast = {}) {
    WriteDocumentHead(writer, stream);
    WriteTokens<Direct>(
        writer, stream, [](const Writer&) { return false; }, fast);
    WriteDocumentTail(stream);
}
