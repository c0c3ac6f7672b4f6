// vesk-rtf: colours HTML source and writes it as an RTF document.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "kelFonts.h"
#include "kelHTML.h"
#include "kelLimits.h"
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

// The limit as the message states it, in whole MiB.
constexpr long long kLargestDocumentMiB = kLargestDocument >> 20;
static_assert(kLargestDocumentMiB << 20 == kLargestDocument);
// The engine counts positions in 32-bit numbers.
static_assert(kLargestDocument < std::numeric_limits<std::int32_t>::max());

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

    const bool fromStdin = !path || std::string_view(path) == "-";
    const char* shownName = fromStdin ? "standard input" : path;
    // A FIFO waits for its writer, as a pipe on standard input does.
    const int fd = fromStdin ? STDIN_FILENO : ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    TInputText input;
    if (fd < 0) {
        input.How = TInputText::Ending::Failed;
        input.Error = errno;
    } else {
        input = ReadInputText(fd, static_cast<std::size_t>(kLargestDocument));
        if (!fromStdin) ::close(fd);
    }
    switch (input.How) {
    case TInputText::Ending::Failed:
        std::fprintf(stderr, "vesk-rtf: cannot read %s: %s\n", shownName,
                     std::strerror(input.Error));
        return 1;
    case TInputText::Ending::TooLarge:
        // Nothing has been written: a document cut at the limit would pass for the whole.
        std::fprintf(stderr, "vesk-rtf: %s is too large to colour (more than %lld MiB)\n",
                     shownName, kLargestDocumentMiB);
        return 1;
    case TInputText::Ending::Nul:
        // The engine reads the text up to its first NUL, as the editor's control holds it, and
        // nothing after it was read; say so rather than drop the rest unnoticed.
        std::fprintf(stderr,
                     "vesk-rtf: warning: %s holds a NUL byte at offset %zu; the text after it is "
                     "not written\n",
                     shownName, input.Text.size());
        break;
    case TInputText::Ending::End:
        break;
    }
    const std::string& text = input.Text;

    UseSystemFontMatching();
    TFileWriteStream out(stdout);
    if (raw) {
        TkelHTMLRTF writer;
        writer.SetText(text);
        writer.SaveToStream(out);
    } else {
        TkelHTMLRTFExport writer(IsValidUtf8(text) ? TextEncoding::Utf8
                                                   : TextEncoding::Windows1252);
        writer.SetText(text);
        writer.SaveToStream(out);
    }
    if (!out.Flush()) {
        std::fprintf(stderr, "vesk-rtf: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
