// The save prompt: "No" on the left, "Yes" on the right and focused.
#include "Unit5.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "Application.h"
#include "CaptionBar.h"
#include "FormLayout.h"

TForm5::TForm5(std::function<void()> save, QWidget* parent)
    : QDialog(parent), Save(std::move(save)) {
    setWindowTitle(QStringLiteral("Do you want to save?"));
    Client = UseOwnCaption(this, QSize(333, 105), CaptionedRole::Dialog);

    Label1 = MakeLabel(Client, QStringLiteral("Do you want to save the file?"), QPoint(40, 16), 20);

    // A one-pixel-high strip filled with the palette's Dark colour, drawn as a rule between the
    // question and the buttons.
    Bevel1 = new QFrame(Client);
    Bevel1->setGeometry(0, 64, 329, 1);
    Bevel1->setAutoFillBackground(true);
    Bevel1->setBackgroundRole(QPalette::Dark);

    // Created in tab order: "Yes" first, so that it takes the focus when the prompt opens.
    dxButton1 = new QPushButton(QStringLiteral("Yes"), Client);
    dxButton1->setGeometry(176, 72, 113, 25);
    dxButton2 = new QPushButton(QStringLiteral("No"), Client);
    dxButton2->setGeometry(40, 72, 113, 25);

    connect(dxButton1, &QPushButton::clicked, this, &TForm5::dxButton1Click);
    connect(dxButton2, &QPushButton::clicked, this, &TForm5::dxButton2Click);
}

int TForm5::ShowModal(TUnsaved unsaved) {
    // Kept for dxButton1Click, which reads it only when Save fails; each showing sets it anew.
    Unsaved = unsaved;
    CentreOnDesktop(this);
    // Set again at every showing, since the same prompt can be shown more than once and focus may
    // have been left on "No".
    dxButton1->setFocus();
    return exec();
}

void TForm5::dxButton1Click() {
    // Guard's result is false when Save raised, so a cancelled or failed save lands here.
    const bool saved = Application().Guard([this] {
        if (Save) Save();
    });
    // With TUnsaved::StaysOpen and no save, done() is never called, so exec keeps running until
    // the user chooses again.
    if (saved)
        done(QDialog::Accepted);
    else if (Unsaved == TUnsaved::Closes)
        done(NotSaved);
}

void TForm5::dxButton2Click() {
    done(QDialog::Rejected);
}

void TForm5::reject() {}

void TForm5::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; only done() from the two buttons ends exec.
    event->ignore();
}
