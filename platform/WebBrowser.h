// The browser control: a web view that shows local files, keeps its own history and can be
// taken offline so that a previewed page reaches nothing beyond this machine.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TRequestFilter;
class TLocalPageHandler;

class TWebBrowser : public QWidget {
    Q_OBJECT

  public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    /// Starts loading a local file (a full path, no scheme) and returns at once. A file ending
    /// in ".vkp" shows as HTML, others as their type. Going to the page already shown reloads
    /// it in place: the history gains no entry and the page keeps its scroll position.
    /// Raises EOleError when the path is empty.
    void Navigate(const QString& localPath);
    /// Shows `bytes` as the page at `localPath` (a full path) without reading or writing a file
    /// there: this browser alone serves them at that path, in place of whatever lies there,
    /// under the origin of the path's folder, as a page of that folder would be. Only that
    /// origin reads them, and only through requests for that exact path; a page of any other
    /// origin, even of a folder above, gets them as another origin's document or not at all.
    /// They stay served (going back to the page shows them) until Navigate goes to the path
    /// or ForgetBytes. Showing the page already shown reloads it in place, as Navigate does.
    /// Raises EOleError when the path is empty.
    void NavigateToBytes(const QString& localPath, const QByteArray& bytes);
    /// Stops serving the bytes given for `localPath`: the path names its file again.
    void ForgetBytes(const QString& localPath);
    /// One step back in the history; raises EOleError when there is no earlier page.
    void GoBack();
    /// One step forward in the history; raises EOleError when there is no later page.
    void GoForward();
    /// While offline nothing of the preview reaches the network, loopback included: requests
    /// to network addresses are refused, and the engine opens no internet socket and looks up
    /// no name; connections open at the switch close. Local files still load. Starts online.
    /// The engine's network is one for the whole program: while any browser is offline, all
    /// are cut off below their requests.
    void SetOffline(bool offline);
    bool Offline() const noexcept;

    /// The address of the page shown or being loaded.
    QUrl Url() const;
    /// The address Navigate uses for a local path: pages are served under a scheme of our own.
    static QUrl UrlForPath(const QString& localPath);
    /// Runs a script in a world of its own beside the page's scripts and hands its result to
    /// `done` later, on this thread.
    void RunJavaScript(const QString& script, std::function<void(const QVariant&)> done);
    /// The view, for tests that drive it with input events.
    QWebEngineView* View() const noexcept { return WebView; }

  signals:
    /// A load has ended, successfully or not (whoever started it).
    void loadFinished(bool ok);

  private:
    /// Goes to the page at `url`, or reloads it in place when it is the page shown.
    void Open(const QUrl& url);

    TRequestFilter* Interceptor;
    TLocalPageHandler* PageHandler;
    QWebEngineProfile* Profile;
    QWebEnginePage* Page;
    QWebEngineView* WebView;
};
