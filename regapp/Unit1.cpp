// TForm1 of regapp: the small window that records the program's folder in the location file.
#include "Unit1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>

#include "Application.h"
#include "CaptionBar.h"
#include "DocumentText.h"
#include "FolderHandle.h"
#include "Fonts.h"
#include "Timer.h"

namespace regapp {

namespace {

constexpr bool IsClosingKey(int key) noexcept {
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Space;
}

} // namespace

TForm1::TForm1(const QByteArray& programFolder, const QString& sharedFolder, QWidget* parent,
               int wait)
    : QWidget(parent, Qt::Dialog), ProgramFolder(WithSeparator(programFolder)),
      SharedFolder(WithSeparator(sharedFolder)) {
    setWindowTitle(QStringLiteral("Voz Ode"));
    setFont(WindowFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // After a failed write the window system may still close the window: the program has
    // nothing more to do then.
    Client = UseOwnCaption(this, QSize(115, 40), CaptionedRole::ClosableDialog);

    Label1 = new QLabel(QStringLiteral("Please wait.."), Client);
    Label1->setGeometry(24, 8, 60, 13);
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The interval counts from here, just before the window is first shown.
    Timer1 = new TTimer(this, wait, true);
    Timer1->OnTimer = [this] {
        if (!Application().Guard([this] { Timer1Timer(); })) OfferClosing();
    };
}

void TForm1::Timer1Timer() {
    Timer1->SetEnabled(false);
    // The folder exactly as the file system names it: its bytes need not be text at all.
    const QByteArray text = ProgramFolder + QByteArrayLiteral("\r\n");
    WriteFileAtomically(LocationFile(), text);
    Written = true;
    close();
}

void TForm1::OfferClosing() {
    // After the error box nothing more happens, and "Please wait.." would say otherwise.
    Closable = true;
    Label1->setText(QStringLiteral("Press Esc to close"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label1->setGeometry(0, 8, Client->width(), 13);
    activateWindow();
    setFocus();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Centred) return;
    Centred = true;
    if (const QScreen* desktop = screen()) {
        // move() places the frame, so the frame is what gets centred.
        QRect area = frameGeometry();
        area.moveCenter(desktop->availableGeometry().center());
        move(area.topLeft());
    }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (Closable && event->modifiers() == Qt::NoModifier && IsClosingKey(event->key())) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    if (Closable && event->button() == Qt::LeftButton) {
        close();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace regapp
