// The line end of each line of a document, kept in step with its edits.
#include "LineEnds.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

void TLineEnds::Reset(QStringView text, LineEnd fallback) {
    Ends = ScanLineEnds(text);
    if (Ends.After.empty()) Ends.Default = fallback;
    // The last block has no line end after it; its entry is there so that a line break typed
    // at the end has a line end to carry on.
    Ends.After.push_back(Ends.Default);
}

void TLineEnds::ResetAll(int blocks, LineEnd end) {
    Ends.Default = end;
    Ends.After.assign(static_cast<std::size_t>(std::max(blocks, 1)), end);
}

void TLineEnds::Edited(const QTextDocument& document, int position, int added) {
    std::vector<LineEnd>& after = Ends.After;
    const int oldBlocks = static_cast<int>(after.size());
    const int newBlocks = document.blockCount();
    const int last = std::max(document.characterCount() - 1, 0);
    const int first = document.findBlock(std::min(position, last)).blockNumber();
    const int lastNew = document.findBlock(std::min(position + added, last)).blockNumber();
    const int spanNew = lastNew - first;
    const int spanOld = spanNew - (newBlocks - oldBlocks);
    if (first < 0 || spanNew < 0 || spanOld < 0 || first + spanOld >= oldBlocks) {
        after.assign(static_cast<std::size_t>(newBlocks), Ends.Default);
        return;
    }
    // An edit within lines, the most common, leaves every line end where it was.
    if (spanOld == spanNew) return;
    const LineEnd carried = after[static_cast<std::size_t>(first + spanOld)];
    std::vector<LineEnd> replacement;
    replacement.reserve(static_cast<std::size_t>(spanNew) + 1);
    for (int i = 0; i < spanNew; ++i)
        replacement.push_back(i < spanOld ? after[static_cast<std::size_t>(first + i)]
                                          : Ends.Default);
    replacement.push_back(carried);
    const auto from = after.begin() + first;
    after.erase(from, from + spanOld + 1);
    after.insert(after.begin() + first, replacement.begin(), replacement.end());
}
