// The browser control: a web view that shows local files, keeps its own history and can be
// taken offline so that a previewed page reaches nothing beyond this machine.
#include "WebBrowser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "DocumentText.h"
#include "Errors.h"
#include "NetworkGate.h"

namespace {

// Navigate shows local files through a scheme of our own rather than as file: URLs. The
// engine takes a file's type from its extension and would offer a ".vkp" page for download;
// and it either refuses every web resource of a file: page or, with that switched off, lets
// the page's scripts read any file on the machine. Pages under this scheme are ordinary web
// pages with an origin of their own: they load the files beside them, web resources load
// under the web's own rules, and their scripts read no other file. Its URLs are paths
// ("vkp:/home/me/site/temp.vkp"), so that relative references resolve beside the file.
const QByteArray PageScheme = QByteArrayLiteral("vkp");

// Result codes of the failures this control reports, with the texts the system gives them.
constexpr std::uint32_t UnspecifiedError = 0x80004005u;
constexpr std::uint32_t InvalidArgument = 0x80070057u;

void RegisterPageScheme() {
    if (!QWebEngineUrlScheme::schemeByName(PageScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(PageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme, which would shut out web resources; its pages may still show
    // pictures and the like given as file: URLs.
    scheme.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}
// The engine takes custom schemes only before it starts, so they are registered while the
// application object is being built.
Q_COREAPP_STARTUP_FUNCTION(RegisterPageScheme)

bool EndsInPageExtension(const QString& path) {
    return path.endsWith(QLatin1String(".vkp"), Qt::CaseInsensitive);
}

// The schemes the engine fetches over the network; everything else stays on the machine.
bool IsNetworkScheme(const QString& scheme) {
    static const QStringList network{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("ws"), QStringLiteral("wss"),
                                     QStringLiteral("ftp")};
    return network.contains(scheme, Qt::CaseInsensitive);
}

bool IsLocalFile(const QUrl& url) {
    return url.scheme() == QLatin1String(PageScheme) || url.isLocalFile();
}

bool HasExtension(const QString& path, std::initializer_list<QLatin1String> extensions) {
    for (const QLatin1String extension : extensions)
        if (path.endsWith(extension, Qt::CaseInsensitive)) return true;
    return false;
}

// The pages share one origin, which lets them use the files beside them as a site does. A
// script can read what a frame shows and what a script or stylesheet defines, so a local file
// is loaded only as the kind of file its name says it is, and never by a script's own request.
bool RefusedAsLocalFile(QWebEngineUrlRequestInfo::ResourceType type, const QString& path) {
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
        return true;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
        return !HasExtension(path,
                             {QLatin1String(".vkp"), QLatin1String(".htm"), QLatin1String(".html"),
                              QLatin1String(".xhtml"), QLatin1String(".shtml")});
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        return !HasExtension(path, {QLatin1String(".js"), QLatin1String(".mjs")});
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        return !HasExtension(path, {QLatin1String(".css")});
    default:
        return false;
    }
}

constexpr bool IsAscii(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0x80) == 0;
}

bool AllAscii(const QByteArray& bytes) noexcept {
    for (const char c : bytes)
        if (!IsAscii(c)) return false;
    return true;
}

QByteArray ContentType(const QString& path, const QByteArray& bytes) {
    QByteArray type =
        EndsInPageExtension(path)
            ? QByteArrayLiteral("text/html")
            : QMimeDatabase().mimeTypeForFileNameAndData(path, bytes).name().toLatin1();
    // The editor reads valid UTF-8 as UTF-8 whatever the page declares, so the preview does
    // too; anything else is left to the page's own declaration and the 1252 default.
    if (type.startsWith("text/") && !AllAscii(bytes) &&
        IsValidUtf8(bytes.constData(), bytes.size()))
        type += QByteArrayLiteral(";charset=utf-8");
    return type;
}

} // namespace

/// Serves local files under the page scheme.
class TLocalPageHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // A web page reached from the preview has no business with the files here, not even
        // learning whether one exists.
        if (IsNetworkScheme(job->initiator().scheme())) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        QString path = job->requestUrl().path();
#ifdef Q_OS_WIN
        if (path.size() > 2 && path.at(0) == u'/' && path.at(2) == u':') path.remove(0, 1);
#endif
        const QFileInfo info(path);
        if (!info.exists() || info.isDir()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The whole file is read now: the editor may replace it while the engine reads.
        auto* buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        if (file.error() != QFileDevice::NoError) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        buffer->open(QIODevice::ReadOnly);
        job->reply(ContentType(path, buffer->data()), buffer);
    }
};

/// Refuses every request to a network address while the browser is offline, and at any
/// time the requests by which a page's scripts could read the machine's files.
class TRequestFilter : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (IsNetworkScheme(url.scheme())) {
            if (Blocking.load()) info.block(true);
        } else if (IsLocalFile(url) && RefusedAsLocalFile(info.resourceType(), url.path())) {
            info.block(true);
        }
    }

    std::atomic<bool> Blocking{false};
};

/// Stands in for a window that a link asks for: the address it is sent to is loaded in the
/// preview instead, which keeps its history.
class TWindowCatcher : public QWebEnginePage {
  public:
    TWindowCatcher(QWebEngineProfile* profile, QWebEnginePage* target)
        : QWebEnginePage(profile, target), Target(target) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (Target) Target->load(url);
        Target = nullptr;
        deleteLater();
        return false;
    }

  private:
    QWebEnginePage* Target;
};

/// The page of the view: links that would open a window open in the preview itself, and
/// messages of the page's scripts are the page's business alone.
class TPreviewPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        return new TWindowCatcher(profile(), this);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent) {
    RegisterPageScheme();
    // A profile without a storage name keeps nothing on disk: no cookies, cache or history
    // of previewed pages outlive the program.
    Profile = new QWebEngineProfile(this);
    Interceptor = new TRequestFilter(this);
    PageHandler = new TLocalPageHandler(this);
    Profile->setUrlRequestInterceptor(Interceptor);
    Profile->installUrlSchemeHandler(PageScheme, PageHandler);

    QWebEngineSettings* settings = Profile->settings();
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    // A file: page, reached through a link, may not read other files or other sites.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    // Only a click opens a window, and it opens in the preview.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Pages that declare no encoding are read the way the editor reads them.
    settings->setDefaultTextEncoding(QStringLiteral("windows-1252"));

    WebView = new QWebEngineView(this);
    Page = new TPreviewPage(Profile, WebView);
    WebView->setPage(Page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebView);
    setFocusProxy(WebView);

    connect(Page, &QWebEnginePage::loadFinished, this, &TWebBrowser::loadFinished);
}

TWebBrowser::~TWebBrowser() {
    // The page goes before the profile it was made with, the profile before the filter and
    // the handler it uses.
    delete WebView;
    delete Profile;
    if (Interceptor->Blocking.load()) NetworkGate::Release();
}

QUrl TWebBrowser::UrlForPath(const QString& localPath) {
    QString path = QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
    // A drive letter needs a slash before it to make the path absolute in a URL.
    if (!path.startsWith(u'/')) path.prepend(u'/');
    QUrl url;
    url.setScheme(QString::fromLatin1(PageScheme));
    url.setPath(path);
    return url;
}

void TWebBrowser::Navigate(const QString& localPath) {
    if (localPath.isEmpty())
        throw EOleError(InvalidArgument, QStringLiteral("The parameter is incorrect"));
    const QUrl url = UrlForPath(localPath);
    if (url == Page->url() && url == Page->history()->currentItem().url()) {
        // The page shown again: a reload keeps the history as it is, and the engine brings
        // the page back at its scroll position, giving up as soon as the user scrolls. It
        // bypasses the cache so that stylesheets and pictures edited since are fetched anew.
        Page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
        return;
    }
    Page->load(url);
}

void TWebBrowser::GoBack() {
    if (!Page->history()->canGoBack())
        throw EOleError(UnspecifiedError, QStringLiteral("Unspecified error"));
    Page->triggerAction(QWebEnginePage::Back);
}

void TWebBrowser::GoForward() {
    if (!Page->history()->canGoForward())
        throw EOleError(UnspecifiedError, QStringLiteral("Unspecified error"));
    Page->triggerAction(QWebEnginePage::Forward);
}

void TWebBrowser::SetOffline(bool offline) {
    if (offline == Interceptor->Blocking.load()) return;
    // The filter refuses the page's loads before they start, with an error page of the
    // engine's own; the gate holds back everything else the engine would send (the page's
    // real-time connections, name look-ups) and closes what is open.
    Interceptor->Blocking.store(offline);
    if (offline)
        NetworkGate::Hold();
    else
        NetworkGate::Release();
}

bool TWebBrowser::Offline() const noexcept {
    return Interceptor->Blocking.load();
}

QUrl TWebBrowser::Url() const {
    return Page->url();
}

void TWebBrowser::RunJavaScript(const QString& script, std::function<void(const QVariant&)> done) {
    Page->runJavaScript(script, QWebEngineScript::ApplicationWorld, std::move(done));
}
