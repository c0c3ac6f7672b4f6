// An HTML-to-RTF writer for word processors.
#include "rtfexport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "kelBytes.h"
#include "kelUtf8.h"

namespace {

using kel::Byte;

constexpr bool NeedsSpelling(unsigned char c) noexcept {
    return c >= 0x80 || (c < 32 && c != '\r' && c != '\n');
}

void AppendHexByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\'";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

void AppendUnicode(std::string& out, std::uint32_t unit) {
    // RTF takes a signed 16-bit number; '?' is what readers without Unicode show.
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit)));
    out += '?';
}

// The first read of a stream that states no size.
constexpr std::size_t kFirstStreamRead = std::size_t{1} << 16;

// An input that gives no text, its bytes given back at once.
TInputText Without(TInputText input, TInputText::Ending how) {
    std::string().swap(input.Text);
    input.How = how;
    return input;
}

} // namespace

TInputText ReadInputText(int fd, std::size_t limit) {
    TInputText input;
    std::string& text = input.Text;
    const auto readInto = [fd](char* to, std::size_t room) {
        ssize_t got;
        do
            got = ::read(fd, to, room);
        while (got < 0 && errno == EINTR);
        return got;
    };
    // A regular file is read at the size it states, one byte more so that the read that meets
    // the end finds room; a stream in steps that double. Either way the string holds at most
    // `limit` bytes: one byte more is read on its own, since a string grown by one byte takes
    // twice the room.
    std::size_t size = kFirstStreamRead;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) <= limit)
        size = static_cast<std::size_t>(info.st_size) + 1;
    text.resize(std::min(size, limit));
    std::size_t used = 0;
    for (;;) {
        if (used == text.size() && used == limit) {
            char next = 0;
            const ssize_t got = readInto(&next, 1);
            if (got > 0 && next == '\0') {
                input.How = TInputText::Ending::Nul;
                return input;
            }
            if (got > 0) return Without(std::move(input), TInputText::Ending::TooLarge);
            if (got == 0) return input;
            input.Error = errno;
            return Without(std::move(input), TInputText::Ending::Failed);
        }
        if (used == text.size()) text.resize(std::min(2 * text.size(), limit));
        const ssize_t got = readInto(text.data() + used, text.size() - used);
        if (got < 0) {
            input.Error = errno;
            return Without(std::move(input), TInputText::Ending::Failed);
        }
        if (got == 0) break;
        if (const void* nul =
                std::memchr(text.data() + used, '\0', static_cast<std::size_t>(got))) {
            text.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
            input.How = TInputText::Ending::Nul;
            return input;
        }
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    return input;
}

void TkelHTMLRTFExport::EscapeText(std::string& text) {
    TkelHTMLRTF::EscapeText(text);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && !NeedsSpelling(Byte(text[i])))
        ++i;
    if (i == n) return;
    std::string out;
    out.reserve(n + 16);
    out.append(text, 0, i);
    while (i < n) {
        const unsigned char c = Byte(text[i]);
        if (!NeedsSpelling(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c == '\t') {
            out += "\\tab ";
            ++i;
        } else if (c < 0x80 || Encoding == TextEncoding::Windows1252) {
            AppendHexByte(out, c);
            ++i;
        } else {
            std::size_t length = 0;
            std::uint32_t cp =
                DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + i, n - i, length);
            if (length == 0) { // only when the caller mislabelled the text
                AppendHexByte(out, c);
                ++i;
                continue;
            }
            if (cp >= 0x10000) {
                cp -= 0x10000;
                AppendUnicode(out, 0xD800 + (cp >> 10));
                AppendUnicode(out, 0xDC00 + (cp & 0x3FF));
            } else {
                AppendUnicode(out, cp);
            }
            i += length;
        }
    }
    text.swap(out);
}

void TkelHTMLRTFExport::FormatToken(std::int32_t color, const std::string& text,
                                    std::string& fragment) {
    TkelHTMLRTF::FormatToken(color, text, fragment);
    if (text == "\n" || text == "\r") fragment.insert(0, "\\par ");
}
