// The application object and its standard error box.
#include "Application.h"

#include <QApplication>
#include <QMessageBox>

#include "Errors.h"

TApplication& TApplication::Instance() {
    static TApplication application;
    return application;
}

QString TApplication::BoxText(const QString& message) {
    if (message.endsWith(u'.')) return message;
    return message + u'.';
}

void TApplication::ShowException(const std::exception& error) {
    if (const auto* vesk = dynamic_cast<const EVeskError*>(&error)) ShowBox(BoxText(vesk->Message()));
    else ShowBox(BoxText(QString::fromUtf8(error.what())));
}

void TApplication::ShowExceptionNoThrow(const std::exception& error) noexcept {
    try {
        ShowException(error);
    } catch (...) {
    }
}

void TApplication::ShowUnknownNoThrow() noexcept {
    try {
        ShowBox(BoxText(QStringLiteral("Unknown error")));
    } catch (...) {
    }
}

void TApplication::ShowBox(const QString& text) {
    if (ErrorBox) {
        ErrorBox(TitleText, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, TitleText, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool TApplication::Ask(const QString& text) {
    if (QuestionBox) return QuestionBox(TitleText, text);
    QMessageBox box(QMessageBox::Question, TitleText, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString TApplication::ProgramFolder() {
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}
