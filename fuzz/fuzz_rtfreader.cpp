// libFuzzer target: the RTF readers on any bytes: the colour document with every invariant
// checked, and the formatted text of the help window with what its builder is promised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RtfReader.h"
#include "RtfTextReader.h"
#include "kelUtf8.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort(); // a broken invariant is a finding, like a crash
}

void CheckDocument(const TRtfDocument& doc, std::size_t inputSize) {
    const std::string_view text = doc.Text();
    Check(text.size() <= inputSize + inputSize / 2 + 16);
    const std::size_t count = doc.ParagraphCount();
    Check(count >= 1);
    Check(doc.ParagraphStart(0) == 0);
    Check(doc.ParagraphEnd(count - 1) == text.size());
    for (std::size_t p = 0; p < count; ++p) {
        Check(doc.ParagraphStart(p) <= doc.ParagraphEnd(p));
        std::uint32_t at = doc.ParagraphStart(p);
        bool first = true;
        TRtfCharFormat previous;
        for (const TRtfRun& run : doc.ParagraphRuns(p)) {
            Check(run.Offset == at && run.Length > 0);
            Check(first || !(previous == run.Format));
            previous = run.Format;
            first = false;
            at += run.Length;
        }
        Check(at == doc.ParagraphEnd(p));
        for (const TRtfRunCell& cell : doc.ParagraphCells(p))
            Check(cell.Format < doc.FormatCount());
    }
    std::uint32_t spanEnd = 0;
    for (const TRtfSpan& span : doc.UnicodeSpans()) {
        Check(span.Length > 0 && span.Offset >= spanEnd &&
              span.Offset + span.Length <= text.size());
        // The reader writes only well-formed UTF-8 into its Unicode spans.
        Check(IsValidUtf8(text.data() + span.Offset, span.Length));
        spanEnd = span.Offset + span.Length;
    }
    for (const std::int32_t color : doc.ColorTable())
        Check(color == TRtfCharFormat::kAutoColor || (color >= 0 && color <= 0xFFFFFF));
}

// Checks what the formatted text reader hands on: text only when it is text, a format only
// while it is taken, and fonts only as numbers the builder took.
class CheckingBuilder final : public rtf::TTextBuilder {
  public:
    bool AddFont(int, std::string_view name, int) override { return !name.empty(); }
    bool AppendBytes(std::string_view bytes, int, const rtf::TTextFormat* format) override {
        Check(!bytes.empty());
        Take(format);
        return true;
    }
    bool AppendUnit(char16_t, const rtf::TTextFormat* format) override {
        Take(format);
        return true;
    }
    void EndRun() override {}
    void SetAlignment(rtf::TAlignment alignment) override {
        Check(alignment <= rtf::TAlignment::Justify);
    }
    void NewParagraph() override {}

  private:
    static void Take(const rtf::TTextFormat* format) {
        if (format == nullptr) return;
        Check(format->Color >= -1 && format->Color <= 0xFFFFFF);
        Check(format->HalfPoints >= 0 && format->HalfPoints <= 3276);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // One document is reused across inputs, as the control reuses its own: nothing of an
    // earlier input may show through.
    static TRtfDocument reused;
    TRtfReader::Parse(input, reused);
    CheckDocument(reused, size);

    TRtfDocument fresh;
    TRtfReader::Parse(input, fresh);
    Check(fresh == reused);

    // The shortcuts for the engine's documents read exactly what the general path reads.
    static TRtfDocument reference;
    TRtfReader::ParseReference(input, reference);
    Check(reference == fresh);

    // So does a reading in two halves, which long documents get, at any length.
    TRtfReader::SetTwoHalvesFrom(0);
    static TRtfDocument halves;
    TRtfReader::Parse(input, halves);
    TRtfReader::SetTwoHalvesFrom(TRtfReader::kTwoHalvesFrom);
    Check(reference == halves);

    CheckingBuilder builder;
    rtf::TTextReader(input, builder).Run();

    (void)LooksLikeRtf(input);
    return 0;
}
