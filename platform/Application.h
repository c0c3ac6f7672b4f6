// The application object: its title, and the one guard through which every handler runs
// so that an error ends the handler and is shown in the standard error box.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

/// Ends a handler without a message: the user chose not to go on (answered No to a question).
class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

class TApplication {
  public:
    /// Receives the box's title and text; tests install a recorder instead of the real box.
    using ErrorBoxHook = std::function<void(const QString& title, const QString& text)>;

    static TApplication& Instance();

    void SetTitle(const QString& title) { TitleText = title; }
    const QString& Title() const { return TitleText; }

    /// Replaces the message box; an empty hook restores it.
    void SetErrorBox(ErrorBoxHook hook) { ErrorBox = std::move(hook); }

    /// Receives a question's title and text and answers it (true for Yes); tests install one
    /// instead of the real box.
    using QuestionBoxHook = std::function<bool(const QString& title, const QString& text)>;
    void SetQuestionBox(QuestionBoxHook hook) { QuestionBox = std::move(hook); }
    /// Asks the user a question with Yes and No (Yes focused); true for Yes.
    bool Ask(const QString& text);

    /// Receives a notice's title and text; tests install one instead of the real box.
    using NoticeBoxHook = std::function<void(const QString& title, const QString& text)>;
    void SetNoticeBox(NoticeBoxHook hook) { NoticeBox = std::move(hook); }
    /// Tells the user something that needs no answer, in a box with OK.
    void Tell(const QString& text);

    /// The box text for a message: a full stop is added when it does not end in one; the
    /// system's reason, when there is one, follows on a line of its own.
    static QString BoxText(const QString& message, const QString& reason = QString());

    /// Shows the standard error box for an error.
    void ShowException(const std::exception& error);

    /// Runs a handler body. An error ends it and is shown; nothing escapes, since Qt treats
    /// an exception leaving a slot as undefined. Returns false when the body failed.
    template <typename Body> bool Guard(Body&& body) noexcept {
        try {
            std::forward<Body>(body)();
            return true;
        } catch (const EAbort&) {
        } catch (const std::exception& error) {
            ShowExceptionNoThrow(error);
        } catch (...) {
            ShowUnknownNoThrow();
        }
        return false;
    }

    /// The folder of the running program as the file system names it, with its trailing "/".
    static QByteArray ProgramFolderBytes();
    /// The folder of the running program, with its trailing separator, for opening and writing
    /// the files beside it. A name that is valid UTF-8 is that text; any other is reached
    /// through a handle (see PathForFolder), and messages show it through ShownPath.
    static QString ProgramFolder();

  private:
    void ShowExceptionNoThrow(const std::exception& error) noexcept;
    void ShowUnknownNoThrow() noexcept;
    void ShowBox(const QString& text);

    QString TitleText;
    ErrorBoxHook ErrorBox;
    QuestionBoxHook QuestionBox;
    NoticeBoxHook NoticeBox;
};

inline TApplication& Application() {
    return TApplication::Instance();
}

/// A slot that runs a member handler of `object` inside the guard.
template <typename Object, typename Handler> auto Guarded(Object* object, Handler handler) {
    return [object, handler](auto&&...) { Application().Guard([&] { (object->*handler)(); }); };
}
