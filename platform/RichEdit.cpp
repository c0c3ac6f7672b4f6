// The rich edit control: a plain-text editor whose RTF loading recolours the text in place.
#include "RichEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "Application.h"
#include "HeldCharacters.h"
#include "kelStreams.h"

// What a block shows (see KeptGlyphs in the class): the colour runs applied to its layout,
// and whether its layout keeps its glyphs (then Owner lists it in KeptGlyphs at Slot).
class TRichEdit::BlockColours : public QTextBlockUserData {
  public:
    ~BlockColours() override {
        if (Owner) Owner->ForgetKeptGlyphs(this);
    }
    std::vector<TColourRun> Runs;
    TRichEdit* Owner = nullptr;
    QTextLayout* Layout = nullptr; // the block's own, which lives exactly as long as this
    std::size_t Slot = 0;
    std::uint64_t SeenInRound = 0;
};

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab stops every half inch, as the RTF documents declare (\deftab720).
    setTabStopDistance(logicalDpiX() * 0.5);

    WatchDocument();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (Quiet == 0) FireChange();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (Quiet == 0) SelectionMoved();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] {
        if (Quiet == 0) SelectionMoved();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { ApplyVisibleColours(true); });
    const QTextCursor cursor = textCursor();
    LastAnchor = cursor.anchor();
    LastPosition = cursor.position();
}

TRichEdit::~TRichEdit() {
    disconnect(EditsWatch);
    // The document outlives this object's members: its blocks must not report back.
    for (BlockColours* block : KeptGlyphs)
        block->Owner = nullptr;
}

void TRichEdit::WatchDocument() {
    disconnect(EditsWatch);
    EditsWatch = connect(document(), &QTextDocument::contentsChange, this, &TRichEdit::TextEdited);
    Copy.Follow(document());
}

void TRichEdit::TextEdited(int position, int /*removed*/, int added) {
    // An edit of a document that the control no longer shows: the copy stands for nothing.
    if (document() != Copy.Document()) Copy.Drop();
    Colours.Edited(*document(), position, added);
    Ends.Edited(*document(), position, added);
}

const std::string* TRichEdit::EncodedText(TextEncoding encoding) {
    if (document() != Copy.Document()) WatchDocument();
    return Copy.Text(encoding);
}

bool TRichEdit::EncodedTextIsCurrent(TextEncoding encoding) const {
    return document() == Copy.Document() && Copy.IsCurrent(encoding);
}

void TRichEdit::FireChange() {
    if (!OnChange) return;
    const std::function<void()> handler = OnChange; // the handler may replace itself
    Application().Guard([&] { handler(); });
}

void TRichEdit::SelectionMoved(bool always) {
    const QTextCursor cursor = textCursor();
    if (!always && cursor.anchor() == LastAnchor && cursor.position() == LastPosition) return;
    LastAnchor = cursor.anchor();
    LastPosition = cursor.position();
    if (!OnSelectionChange) return;
    const std::function<void()> handler = OnSelectionChange;
    Application().Guard([&] { handler(); });
}

void TRichEdit::GetSelection(std::int32_t& start, std::int32_t& end) const {
    const QTextCursor cursor = textCursor();
    start = cursor.selectionStart();
    end = cursor.selectionEnd();
}

void TRichEdit::SetSelection(std::int32_t start, std::int32_t end) {
    QTextCursor cursor = textCursor();
    if (start < 0) {
        cursor.clearSelection();
        setTextCursor(cursor);
        return;
    }
    const int last = document()->characterCount() - 1; // the place after the last character
    if (start == 0 && end == -1) {
        cursor.setPosition(0);
        cursor.setPosition(last, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return;
    }
    if (end < 0) end = last;
    cursor.setPosition(std::min(start, last));
    cursor.setPosition(std::min(end, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

std::int32_t TRichEdit::LineFromChar(std::int32_t position) const {
    if (position < 0) position = textCursor().selectionStart();
    const int last = document()->characterCount() - 1;
    return document()->findBlock(std::min(position, last)).blockNumber();
}

std::int32_t TRichEdit::LineIndex(std::int32_t line) const {
    if (line < 0) return textCursor().block().position();
    if (line >= document()->blockCount()) return -1;
    return document()->findBlockByNumber(line).position();
}

std::int32_t TRichEdit::LineCount() const {
    int count = document()->blockCount();
    if (document()->lastBlock().length() <= 1) --count; // an empty last line is no line
    return count;
}

QString TRichEdit::Text() const {
    const QString lines = DocumentText();
    const qsizetype breaks = lines.count(u'\n');
    QString text(lines.size() + breaks, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const QChar c : lines) {
        if (c.unicode() == u'\n') *out++ = u'\r';
        *out++ = c.unicode();
    }
    return text;
}

QString TRichEdit::DocumentText() const {
    return DocumentTextOf(*document());
}

void TRichEdit::SetDocumentText(const QString& text) {
    if (!HasHeldApart(text))
        setPlainText(text);
    else
        RefillDocument(
            [&](QTextCursor& cursor) { InsertKeepingCharacters(cursor, text, QTextCharFormat()); });
    Ends.Reset(text);
}

// Empties the document and fills it anew through `fill`, as one edit that leaves no undo
// history; the caret goes to the start.
void TRichEdit::RefillDocument(const std::function<void(QTextCursor&)>& fill) {
    QTextDocument* doc = document();
    setPlainText(QString());
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    fill(cursor);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
}

QMimeData* TRichEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    QString text = cursor.selectedText();
    if (WithLineFeeds(text)) RestoreHeldCharacters(*document(), text, cursor.selectionStart());
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    const QString text = source && source->hasText() ? source->text() : QString();
    if (!HasHeldApart(text) && !text.contains(QChar(kStandIn))) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    InsertKeepingCharacters(cursor, text, cursor.charFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TRichEdit::SetText(const QString& text) {
    ++Quiet;
    Colours.Invalidate();
    SetDocumentText(text);
    --Quiet;
    FireChange();
    SelectionMoved();
}

void TRichEdit::ReplaceText(const QString& text) {
    const int caret = textCursor().position();
    ++Quiet;
    Colours.Invalidate();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    InsertKeepingCharacters(cursor, text, QTextCharFormat());
    cursor.endEditBlock();
    Ends.Reset(text);
    cursor.setPosition(std::min(caret, document()->characterCount() - 1));
    setTextCursor(cursor);
    --Quiet;
    FireChange();
    SelectionMoved();
}

void TRichEdit::Clear() {
    SetText(QString());
}

void TRichEdit::AppendLine(const QString& line) {
    ++Quiet;
    QTextCursor cursor(document());
    const QTextBlock last = document()->lastBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(last.length() <= 1 ? line + u'\n' : u'\n' + line);
    setTextCursor(cursor);
    --Quiet;
    FireChange();
    SelectionMoved();
}

void TRichEdit::SetWordWrap(bool on) {
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TRichEdit::WordWrap() const {
    return lineWrapMode() != QPlainTextEdit::NoWrap;
}

void TRichEdit::ScrollCaret() {
    ensureCursorVisible();
}

void TRichEdit::SetFocus() {
    setFocus();
}

void TRichEdit::LoadFromStream(TMemoryStream& stream) {
    const std::string_view bytes = stream.View();
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t from = std::clamp<std::int64_t>(stream.GetPosition(), 0, size);
    const std::string_view data(bytes.data() + from, static_cast<std::size_t>(size - from));
    stream.SetPosition(size);
    ++Quiet;
    try {
        if (!PlainTextMode && LooksLikeRtf(data))
            LoadRtf(data);
        else
            LoadPlain(data);
    } catch (...) {
        --Quiet;
        throw;
    }
    --Quiet;
    SelectionMoved(true);
}

void TRichEdit::LoadPlain(std::string_view bytes) {
    Colours.Invalidate();
    QString text;
    if (Encoding == TextEncoding::Windows1252 || !IsValidUtf8(bytes))
        text = TColourModel::Decode(bytes, Encoding); // not UTF-8 after all: nothing is lost
    else
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    SetDocumentText(text);
}

void TRichEdit::LoadRtf(std::string_view bytes) {
    if (Colours.Read(bytes, *document(), Copy, Encoding) != TColourModel::Match::Different) {
        ApplyVisibleColours(true);
        return;
    }
    // A document whose text differs may have been made from a copy of the text that missed
    // an edit: replacing the content with it would undo the user's typing. The copy is
    // checked on this rare path, and if it was stale the text stays as it is (with its
    // colours) and the copy is read afresh next time.
    if (Copy.DiffersFrom(DocumentText())) {
        Copy.Drop();
        return;
    }
    RefillDocument([this](QTextCursor& cursor) { Colours.WriteTo(cursor, Encoding); });
    Ends.ResetAll(document()->blockCount(), LineEnds().Default);
}

void TRichEdit::ApplyVisibleColours(bool flush) {
    if (!Colours.Valid() || Applying) return;
    Applying = true;
    const struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{Applying};
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) return;
    int number = block.blockNumber();
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    int from = -1, to = -1;
    while (block.isValid() && offset.y() <= bottom) {
        const QRectF rect = blockBoundingRect(block);
        if (ApplyBlockColours(block, number)) {
            if (from < 0) from = block.position();
            to = block.position() + block.length();
        }
        offset.ry() += rect.height();
        block = block.next();
        ++number;
    }
    // From a paint the new formats are painted at once; elsewhere the changed blocks are
    // laid out again and repainted, and no other.
    if (from >= 0 && flush) document()->markContentsDirty(from, to - from);
}

bool TRichEdit::ApplyBlockColours(const QTextBlock& block, int number) {
    Colours.RunsOf(number, Desired);
    auto* applied = static_cast<BlockColours*>(block.userData());
    if (applied ? applied->Runs == Desired : Desired.empty()) return false;
    Ranges.clear();
    Ranges.reserve(static_cast<qsizetype>(Desired.size()));
    for (const TColourRun& run : Desired) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(run.Start);
        range.length = static_cast<int>(run.Length);
        range.format = LayoutFormat(run.Format);
        Ranges.append(range);
    }
    block.layout()->setFormats(Ranges);
    if (!applied) {
        applied = new BlockColours;
        QTextBlock(block).setUserData(applied);
    }
    applied->Runs = Desired;
    return true;
}

const QTextCharFormat& TRichEdit::LayoutFormat(std::uint64_t key) {
    auto it = LayoutFormats.find(key);
    if (it == LayoutFormats.end()) {
        if (LayoutFormats.size() >= 4096) LayoutFormats.clear(); // documents of many formats
        it = LayoutFormats.insert(key, TColourModel::RunFormat(key));
    }
    return it.value();
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    // Shift+Enter would insert a line separator inside the paragraph: a line break that the
    // saved text would not have. Here it is an ordinary line break.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichEdit::KeepVisibleGlyphs() {
    const std::uint64_t round = ++PaintRound;
    QTextBlock block = firstVisibleBlock();
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    while (block.isValid() && offset.y() <= bottom) {
        offset.ry() += blockBoundingRect(block).height();
        auto* data = static_cast<BlockColours*>(block.userData());
        if (!data) {
            data = new BlockColours;
            block.setUserData(data);
        }
        if (!data->Owner) {
            data->Owner = this;
            data->Layout = block.layout();
            data->Slot = KeptGlyphs.size();
            KeptGlyphs.push_back(data);
            data->Layout->setCacheEnabled(true);
        }
        data->SeenInRound = round;
        block = block.next();
    }
    for (std::size_t i = KeptGlyphs.size(); i-- > 0;) {
        BlockColours* data = KeptGlyphs[i];
        if (data->SeenInRound == round) continue;
        ForgetKeptGlyphs(data);
        data->Layout->setCacheEnabled(false);
        // Setting its formats again is what frees a layout's glyphs; the block is laid out
        // again when it is next needed.
        data->Layout->setFormats(data->Layout->formats());
    }
}

void TRichEdit::ForgetKeptGlyphs(BlockColours* data) {
    BlockColours* last = KeptGlyphs.back();
    KeptGlyphs[data->Slot] = last;
    last->Slot = data->Slot;
    KeptGlyphs.pop_back();
    data->Owner = nullptr;
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    KeepVisibleGlyphs();
    ApplyVisibleColours(false);
    QPlainTextEdit::paintEvent(event);
}

void TRichEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    ApplyVisibleColours(true);
}
