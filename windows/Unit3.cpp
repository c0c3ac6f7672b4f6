// The splash window: picture, product name and version on navy, for a fixed time.
#include "Unit3.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include "CaptionBar.h"
#include "FormLayout.h"
#include "JpegImage.h"
#include "SplashPicture.h"
#include "Timer.h"

TForm3::TForm3(QWidget* parent, int interval) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vesk Web Editor"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0, 0, 128));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    Client = UseOwnCaption(this, QSize(330, 135), CaptionedRole::Splash);

    Image1 = new QLabel(Client);
    Image1->setGeometry(8, 8, 89, 121);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap::fromImage(DecodeJpeg(SplashJpeg())));

    Label1 = MakeLabel(Client, QStringLiteral("Vesk Web Editor Basic"), QPoint(120, 48), 19);
    Label2 = MakeLabel(Client, QStringLiteral("3.0"), QPoint(192, 80), 19);

    Timer1 = new TTimer(this, interval, true);
    Timer1->OnTimer = [this] { Timer1Timer(); };
}

int TForm3::ShowModal() {
    // The timer may have run out during a slow start; the splash's time is then over.
    if (Expired) return QDialog::Rejected;
    CentreOnDesktop(this);
    return exec();
}

void TForm3::Timer1Timer() {
    Expired = true;
    // The splash is shown once, so the timer's work is done.
    Timer1->SetEnabled(false);
    close();
}

void TForm3::reject() {
    if (Expired) QDialog::reject();
}

void TForm3::closeEvent(QCloseEvent* event) {
    if (!Expired) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
