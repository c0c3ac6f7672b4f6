// vesk-rtf: colours HTML source and writes it as an RTF document.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "kelFonts.h"
#include "kelHTML.h"
#include "kelStreams.h"
#include "rtfexport.h"

namespace {

constexpr const char* kUsage =
    "Usage: vesk-rtf [--raw] [FILE]\n"
    "Colours the HTML source in FILE (or standard input when FILE is missing or \"-\") by its\n"
    "syntax and writes it to standard output as an RTF document.\n"
    "\n"
    "  --raw    write exactly the document the editor colours itself with; characters beyond\n"
    "           ASCII go out as bytes. Without it, the document is made for word processors:\n"
    "           UTF-8 text is written as Unicode escapes, any other bytes as Windows-1252.\n"
    "  --help   show this text\n"
    "\n"
    "Example: vesk-rtf page.html > page.rtf\n";

bool ReadAll(std::FILE* file, std::string& out) {
    // The bytes are read straight into the string, which starts at the size of a regular file
    // (one more byte, so that the read that meets the end finds room) and doubles when a pipe
    // brings more.
    struct stat info {};
    std::size_t size = 1 << 16;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
        size = static_cast<std::size_t>(info.st_size) + 1;
    out.resize(size);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(2 * out.size());
        const std::size_t n = std::fread(out.data() + used, 1, out.size() - used, file);
        used += n;
        if (n == 0 || std::feof(file) || std::ferror(file)) break;
    }
    out.resize(used);
    return !std::ferror(file);
}

} // namespace

int main(int argc, char** argv) {
    bool raw = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--raw") {
            raw = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "vesk-rtf: unknown option %s\n\n%s", argv[i], kUsage);
            return 2;
        } else if (path) {
            std::fprintf(stderr, "vesk-rtf: only one file can be coloured at a time\n\n%s", kUsage);
            return 2;
        } else {
            path = argv[i];
        }
    }

    std::string text;
    const bool fromStdin = !path || std::string_view(path) == "-";
    const char* shownName = fromStdin ? "standard input" : path;
    std::FILE* in = fromStdin ? stdin : std::fopen(path, "rb");
    if (!in || !ReadAll(in, text)) {
        std::fprintf(stderr, "vesk-rtf: cannot read %s: %s\n", shownName, std::strerror(errno));
        if (in && !fromStdin) std::fclose(in);
        return 1;
    }
    if (!fromStdin) std::fclose(in);
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::fprintf(stderr, "vesk-rtf: %s is too large to colour (2 GiB or more)\n", shownName);
        return 1;
    }

    // The engine reads the text up to its first NUL, as the editor's control holds it; say so
    // rather than drop the rest unnoticed.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        std::fprintf(stderr,
                     "vesk-rtf: warning: %s holds a NUL byte at offset %zu; the text after it is "
                     "not written\n",
                     shownName, nul);

    UseSystemFontMatching();
    TFileWriteStream out(stdout);
    if (raw) {
        TkelHTMLRTF writer;
        writer.SetText(text);
        writer.SaveToStream(out);
    } else {
        TkelHTMLRTFExport writer(IsValidUtf8(text) ? TkelHTMLRTFExport::TextEncoding::Utf8
                                                   : TkelHTMLRTFExport::TextEncoding::Windows1252);
        writer.SetText(text);
        writer.SaveToStream(out);
    }
    if (!out.Flush()) {
        std::fprintf(stderr, "vesk-rtf: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
