// The encoded copy of a document's text that follows every edit.
#include "EncodedText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <cstring>
#include <limits>

#include "HeldCharacters.h"

TEncodedText::~TEncodedText() {
    QObject::disconnect(Watch);
}

void TEncodedText::Follow(const QTextDocument* document) {
    QObject::disconnect(Watch);
    Source = document;
    // A document reports its changes once it has a layout: it is given its default one.
    if (document) document->documentLayout();
    if (document)
        Watch = QObject::connect(
            document, &QTextDocument::contentsChange,
            [this](int position, int removed, int added) { FollowEdit(position, removed, added); });
    Drop();
}

void TEncodedText::FollowEdit(int position, int removed, int added) {
    if (!Valid) return;
    const QTextDocument* doc = Source.data();
    const qsizetype size = Units;
    const qsizetype newSize = doc->characterCount() - 1;
    // A change that reaches the end of the document may count its final separator, in the
    // removed or the added figure or both (pasting a fragment, deleting everything). Nothing
    // real lies past the end, so such a figure stands for the change up to the end.
    if (position < 0 || removed < 0 || added < 0) {
        Drop();
        return;
    }
    if (position + qsizetype{removed} == size + 1) --removed;
    if (position + qsizetype{added} == newSize + 1) --added;
    // Anything else that does not add up (a whole document reset reports no removal at all)
    // is not trusted.
    if (position + qsizetype{removed} > size || size - removed + added != newSize) {
        Drop();
        return;
    }
    // The blocks from the one the change starts in to the one it ends in are encoded again;
    // the blocks after them are the old ones, one for one, only moved.
    const auto oldBlocks = static_cast<qsizetype>(Lines.size());
    const qsizetype newBlocks = doc->blockCount();
    const QTextBlock firstBlock = doc->findBlock(position);
    const QTextBlock lastBlock = doc->findBlock(position + added);
    const qsizetype first = firstBlock.blockNumber();
    const qsizetype lastNew = lastBlock.blockNumber();
    const qsizetype lastOld = lastNew - (newBlocks - oldBlocks);
    if (first < 0 || lastNew < first || lastOld < first || lastOld >= oldBlocks) {
        Drop();
        return;
    }
    const std::uint32_t begin = Lines[static_cast<std::size_t>(first)];
    const std::size_t end =
        lastOld + 1 < oldBlocks ? Lines[static_cast<std::size_t>(lastOld + 1)] : Bytes.size();
    // The touched blocks' starts take the old ones' places, so the table moves only when the
    // edit changed the number of blocks; the starts after them move with the bytes.
    auto& lines = Lines;
    if (lastNew > lastOld)
        lines.insert(lines.begin() + lastOld + 1, static_cast<std::size_t>(lastNew - lastOld), 0);
    else if (lastNew < lastOld)
        lines.erase(lines.begin() + lastNew + 1, lines.begin() + lastOld + 1);
    EditBytes.clear();
    QTextBlock block = firstBlock;
    for (qsizetype number = first;; ++number, block = block.next()) {
        lines[static_cast<std::size_t>(number)] =
            begin + static_cast<std::uint32_t>(EditBytes.size());
        if (!block.isValid() || !EncodeBlock(block, EditBytes)) {
            Drop();
            return;
        }
        if (number + 1 < newBlocks) EditBytes += "\r\n";
        if (number == lastNew) break;
    }
    if (Bytes.size() - (end - begin) + EditBytes.size() >=
        std::numeric_limits<std::uint32_t>::max()) {
        Drop(); // offsets are 32-bit; the engine takes no more anyway
        return;
    }
    Bytes.replace(begin, end - begin, EditBytes);
    const auto delta = static_cast<std::uint32_t>(EditBytes.size() - (end - begin));
    for (auto it = lines.begin() + lastNew + 1; it != lines.end(); ++it)
        *it += delta;
    Units = newSize;
}

// One block's text as EncodeText writes it, appended to `out`; false when a character of
// it has no form in the copy's encoding. A block's text holds no line break of its own,
// so its bytes are those of the same characters in the whole text.
bool TEncodedText::EncodeBlock(const QTextBlock& block, std::string& out) {
    QString text = block.text();
    RestoreHeldCharacters(*Source, text, block.position());
    if (!EncodeText(QStringView(text), Encoding, BlockBytes, nullptr)) return false;
    out += BlockBytes;
    return true;
}

void TEncodedText::Drop() {
    Valid = false;
    IsConfirmed = false;
    // A stale copy of a large document is not worth its memory.
    std::string().swap(Bytes);
    std::vector<std::uint32_t>().swap(Lines);
}

bool TEncodedText::Read(TextEncoding encoding) {
    Drop();
    if (!Source) return false;
    Encoding = encoding;
    const QTextDocument* doc = Source.data();
    const auto blocks = static_cast<std::size_t>(doc->blockCount());
    Lines.reserve(blocks);
    // The whole text at once, and the blocks' starts after its line ends. Text that does not
    // encode whole does not encode block by block either (the blocks hold the same
    // characters), nor does text too large for 32-bit offsets: there is no copy.
    if (!EncodeText(QStringView(DocumentTextOf(*doc)), encoding, Bytes, nullptr) ||
        Bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        Drop();
        return false;
    }
    Lines.push_back(0);
    const char* const data = Bytes.data();
    const char* const end = data + Bytes.size();
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
        Lines.push_back(static_cast<std::uint32_t>(++p - data));
    if (Lines.size() == blocks) {
        Units = doc->characterCount() - 1;
        Valid = true;
        return true;
    }
    // Only a line break of the document's own writes a LF; should one stand inside a block
    // after all, the count tells, and the blocks are read one by one.
    Bytes.clear();
    Lines.clear();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        Lines.push_back(static_cast<std::uint32_t>(Bytes.size()));
        if (!EncodeBlock(block, Bytes) ||
            Bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
            Drop();
            return false;
        }
        if (block.next().isValid()) Bytes += "\r\n";
    }
    Units = doc->characterCount() - 1;
    Valid = true;
    return true;
}

const std::string* TEncodedText::Text(TextEncoding encoding) {
    if (!IsCurrent(encoding) && !Read(encoding)) return nullptr;
    return &Bytes;
}

bool TEncodedText::IsCurrent(TextEncoding encoding) const noexcept {
    return Valid && Source && Encoding == encoding && Units == Source->characterCount() - 1 &&
           static_cast<qsizetype>(Lines.size()) == Source->blockCount();
}

bool TEncodedText::DiffersFrom(QStringView text) const {
    if (!Valid) return false;
    std::string bytes;
    return !EncodeText(text, Encoding, bytes, nullptr) || Bytes != bytes;
}
