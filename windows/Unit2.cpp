// The About and Help window: product labels and the help text, reloaded at every showing.
#include "Unit2.h"

#include <QLabel>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextEdit>

#include "Application.h"
#include "FormLayout.h"
#include "HelpDocument.h"

namespace {

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

} // namespace

TForm2::TForm2(QString programFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ProgramFolder(std::move(programFolder)) {
    setWindowTitle(QStringLiteral("About and Help for Vesk Web Editor"));
    setFixedSize(601, 359);

    Label1 = MakeLabel(this, QStringLiteral("Vesk Web Editor Basic"), QPoint(24, 16), 32, false,
                       QStringLiteral("Times New Roman"));
    Label2 = MakeLabel(this, QStringLiteral("Version:"), QPoint(352, 24), 16);
    Label3 = MakeLabel(this, QStringLiteral("3.0"), QPoint(416, 27), 13, true);
    Label3->setFixedSize(169, 17);
    Label4 =
        MakeLabel(this, QStringLiteral("\u00A9 2026 The vesk developers"), QPoint(152, 328), 19);
    Label5 = MakeLabel(this, QStringLiteral("Help"), QPoint(256, 64), 11, true);
    Label6 = MakeLabel(this, QStringLiteral("If you like this product please consider a donation"),
                       QPoint(304, 56), 11, true);
    SetTextColour(Label6, Qt::blue);
    // A plain label on purpose: clicking the address opens nothing.
    Label7 = MakeLabel(this, QStringLiteral("vesk.example.org"), QPoint(304, 72), 11, true);
    SetTextColour(Label7, Qt::blue);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setGeometry(8, 88, 585, 225);
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setReadOnly(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit1->setFocus();
}

int TForm2::ShowModal() {
    return exec();
}

void TForm2::FormShow() {
    // Nothing typed into the box is kept, and the reload is not an undoable edit.
    QTextDocument* document = RichEdit1->document();
    RichEdit1->clear();
    document->setUndoRedoEnabled(false);
    Application().Guard([&] { FillHelpDocument(*document, ReadHelpFile(HelpFilePath())); });
    document->setUndoRedoEnabled(true);
    RichEdit1->moveCursor(QTextCursor::Start);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, e.g. when the window is restored
    // after being minimised; only a showing by the program reloads the text.
    if (event->spontaneous()) return;
    if (!ShownBefore) {
        ShownBefore = true;
        CentreOver(this, parentWidget() != nullptr ? parentWidget()->window() : nullptr);
    }
    FormShow();
}
