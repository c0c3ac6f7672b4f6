// One run of the editor for the window tests: the five windows in temporary program, shared
// and document folders, with the error box, the file dialogs and the save prompt answered
// as a user would.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <memory>

#include "Application.h"
#include "FileDialogs.h"
#include "Fonts.h"
#include "Forms.h"
#include "RichEdit.h"
#include "StandardActions.h"
#include "StatusBar.h"
#include "Timer.h"
#include "WebBrowser.h"

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What a script gives in the page the browser shows.
inline QVariant PageValue(TWebBrowser* browser, const QString& script) {
    QVariant result;
    bool done = false;
    browser->RunJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(20);
    return result;
}

// The text of the page the browser shows, once its load has finished.
inline QString PageText(TWebBrowser* browser) {
    return PageValue(browser, QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

// Types text as key events carrying it, one character (code point) at a time.
inline void Type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
            continue;
        }
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString piece = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, piece);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

struct Program {
    QTemporaryDir programDir;
    QTemporaryDir sharedDir;
    QTemporaryDir documents;
    QStringList errors;               // the error boxes' texts
    QStringList boxes;                // the same as "title|text"
    QStringList answers;              // what the file dialogs answer, in turn; "" cancels
    QStringList questions;            // the questions asked
    QList<bool> replies;              // their answers, in turn; No once they run out
    std::function<void()> onQuestion; // runs after each question
    QStringList notices;              // the notices' texts
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    int prompts = 0;
    QList<bool> promptAnswers; // the save prompt's answers still to give

    QString programFolder; // the program's folder when it is not programDir

    QString ProgramFolder() const {
        return programFolder.isEmpty() ? programDir.path() + u'/' : programFolder;
    }
    QString SharedFolder() const { return sharedDir.path() + u'/'; }
    QString Settings() const { return ProgramFolder() + QStringLiteral("vesk.ini"); }
    QString Doc(const QString& name) const { return documents.filePath(name); }

    /// Starts the program; a settings file with `settings` lies beside it unless null. The
    /// program lies in a folder of its own, or in `folder` (ending in "/") when given, so that
    /// a later run can start where an earlier one ended.
    explicit Program(const QByteArray& settings = QByteArray(), const QString& folder = QString())
        : programFolder(folder) {
        Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
        UseDesignFonts();
        Application().SetErrorBox([this](const QString& title, const QString& text) {
            errors << text;
            boxes << title + u'|' + text;
        });
        Application().SetNoticeBox(
            [this](const QString&, const QString& text) { notices << text; });
        Application().SetQuestionBox([this](const QString&, const QString& text) {
            questions << text;
            const bool yes = !replies.isEmpty() && replies.takeFirst();
            if (onQuestion) onQuestion();
            return yes;
        });
        TFileDialog::SetAnswerHook([this](TFileDialog&) -> std::optional<QString> {
            if (answers.isEmpty()) return std::nullopt;
            const QString answer = answers.takeFirst();
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        if (!settings.isNull()) WriteAll(Settings(), settings);
        // The program's own windows, with a splash that goes at once.
        TForms forms = CreateForms(ProgramFolder(), SharedFolder(), QString(), 1);
        form1 = std::move(forms.Form1);
        form2 = std::move(forms.Form2);
        form3 = std::move(forms.Form3);
        form4 = std::move(forms.Form4);
        form5 = std::move(forms.Form5);
        form1->ShowMainWindow();
    }
    ~Program() {
        form1->hide();
        TFileDialog::SetAnswerHook({});
        Application().SetErrorBox({});
        Application().SetQuestionBox({});
        Application().SetNoticeBox({});
    }

    TRichEdit* Edit() const { return form1->Edit1; }
    /// The editor's text with "\n" between lines, every other character as it is.
    QString Text() const { return form1->Edit1->DocumentText(); }
    QString Flag() const { return form1->lblsaved->text(); }
    QString Panel(int index = 0) const { return form1->StatusBar1->PanelText(index); }
    void Type(const QString& text) const { ::Type(form1->Edit1, text); }

    /// File > Open, the dialog answering with `path`. With unsaved changes the save prompt
    /// comes first, answered with `saveFirst` ("No" by default: the changes are given up).
    /// That prompt is not counted in `prompts`.
    void Open(const QString& path, bool saveFirst = false) {
        const int counted = prompts;
        if (Flag() == QStringLiteral("1")) AnswerPrompt(saveFirst);
        answers << path;
        form1->FileOpen1->trigger();
        prompts = counted;
    }
    /// File > New, answering the save prompt as Open does.
    void New(bool saveFirst = false) {
        const int counted = prompts;
        if (Flag() == QStringLiteral("1")) AnswerPrompt(saveFirst);
        form1->Action1->trigger();
        prompts = counted;
    }

    void PlaceCaret(int position) const {
        QTextCursor cursor = Edit()->textCursor();
        cursor.setPosition(position);
        Edit()->setTextCursor(cursor);
    }
    void Select(int anchor, int position) const {
        QTextCursor cursor = Edit()->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        Edit()->setTextCursor(cursor);
    }
    int Position(int line, int column) const {
        return Edit()->document()->findBlockByNumber(line).position() + column;
    }

    /// Clicks a button of the save prompt as soon as it shows; answers given in turn wait for
    /// the prompt in turn (a prompt that stays open after "Yes" takes the next one).
    void AnswerPrompt(bool yes) {
        promptAnswers << yes;
        if (promptAnswers.size() == 1)
            QTimer::singleShot(0, form5.get(), [this] { AnswerWhenShown(); });
    }
    void AnswerWhenShown() {
        if (promptAnswers.isEmpty()) return;
        if (!form5->isVisible()) {
            QTimer::singleShot(10, form5.get(), [this] { AnswerWhenShown(); });
            return;
        }
        ++prompts;
        const bool yes = promptAnswers.takeFirst();
        (yes ? form5->dxButton1 : form5->dxButton2)->click();
        if (!promptAnswers.isEmpty())
            QTimer::singleShot(0, form5.get(), [this] { AnswerWhenShown(); });
    }
    /// Closes the main window; true when the closing sequence ran to its end.
    bool Close() {
        QSignalSpy closed(form1.get(), &TForm1::Closed);
        form1->close();
        return closed.count() == 1;
    }
};
