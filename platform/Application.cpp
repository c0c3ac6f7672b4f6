// The application object and its standard error box.
#include "Application.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <unistd.h>

#include "Errors.h"
#include "FolderHandle.h"

// One object for the whole program, built on the first call and kept until exit.
TApplication& TApplication::Instance() {
    static TApplication application;
    return application;
}

// For example, "Cannot open" with reason "No such file" gives "Cannot open.\nNo such file", while
// "Done." with no reason stays "Done.".
QString TApplication::BoxText(const QString& message, const QString& reason) {
    const QString first = message.endsWith(u'.') ? message : message + u'.';
    return reason.isEmpty() ? first : first + u'\n' + reason;
}

// Only an EVeskError gives message and reason apart; any other error shows its what() read as
// UTF-8.
void TApplication::ShowException(const std::exception& error) {
    if (const auto* vesk = dynamic_cast<const EVeskError*>(&error))
        ShowBox(BoxText(vesk->Message(), vesk->Reason()));
    else
        ShowBox(BoxText(QString::fromUtf8(error.what())));
}

// Swallows whatever showing the box throws, so that Guard, which is noexcept, never lets an
// exception out.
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

// An installed hook takes the place of the box entirely; otherwise a modal box opens over the
// active window.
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

void TApplication::Tell(const QString& text) {
    if (NoticeBox) {
        NoticeBox(TitleText, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, TitleText, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

QByteArray TApplication::ProgramFolderBytes() {
    // The kernel's link to the running program gives its path as the file system's bytes;
    // Qt's own answer is text, and for a folder whose name is not UTF-8 it is empty.
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        // readlink writes no NUL and cuts a path that does not fit, so a result that fills the
        // buffer may be cut short.
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) break;
        if (length < target.size()) {
            target.truncate(length);
            const qsizetype separator = target.lastIndexOf('/');
            // Keeps the trailing "/": "/opt/app/prog" gives "/opt/app/".
            if (separator >= 0) return target.first(separator + 1);
            break;
        }
        // A full buffer is doubled (256, 512, …) and the link is read again.
        target.resize(target.size() * 2);
    }
    // Without /proc, Qt's answer is the best there is.
    return WithSeparator(QFile::encodeName(QCoreApplication::applicationDirPath()));
}

QString TApplication::ProgramFolder() {
    return PathForFolder(ProgramFolderBytes());
}
