// The browser control: a web view that shows local files, keeps its own history and can be
// taken offline so that a previewed page reaches nothing beyond this machine.
#include "WebBrowser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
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
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "DocumentText.h"
#include "Errors.h"
#include "FolderHandle.h"
#include "NetworkGate.h"

namespace {

// Navigate shows local files through a scheme of our own rather than as file: URLs. The
// engine takes a file's type from its extension and would offer a ".vkp" page for download;
// and it either refuses every web resource of a file: page or, with that switched off, lets
// the page's scripts read any file on the machine. Under this scheme every folder is an origin
// of its own, named by a token in the host ("vkp://<token>/home/me/site/temp.vkp", the token
// naming /home/me/site). The path stays the file's full path, so relative references resolve
// beside the file; the token gives the page the origin of its folder, so its scripts read the
// files of that folder and the folders below it, and whatever else it shows is another
// origin's.
const QByteArray PageScheme = QByteArrayLiteral("vkp");

// Result codes of the failures this control reports, with the texts the system gives them.
constexpr std::uint32_t UnspecifiedError = 0x80004005u;
constexpr std::uint32_t InvalidArgument = 0x80070057u;

void RegisterPageScheme() {
    if (!QWebEngineUrlScheme::schemeByName(PageScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(PageScheme);
    // A scheme with a host has an origin per host, as http has; it has no port.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Not a local scheme, which would shut out web resources; its pages may still show
    // pictures and the like given as file: URLs. Not secure, which would shut out pictures
    // and scripts from http addresses; and not CORS-enabled, which would let the engine
    // answer a script's cross-origin request for another folder's file.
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

// Scripts may run and stylesheets apply from any folder, and a page reads what a frame of its
// own folder tree shows; so a local file loads only as the kind of file its name says it is,
// lest a data file taken as a script, a stylesheet or a frame give its contents away. Nor is
// it ever read by a script's own request.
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

// The token of a folder, the host of its origin: a digest of its canonical path, which fits
// in a host name whatever the path holds.
constexpr qsizetype TokenBytes = 16;

QString FolderToken(const QString& folder) {
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(TokenBytes).toHex());
}

bool IsToken(const QString& host) {
    if (host.size() != 2 * TokenBytes) return false;
    for (const QChar c : host)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

// The folder whose origin the files in `folder` have: its canonical path, when it exists.
QString OriginFolder(const QString& folder) {
    const QString real = CanonicalFilePath(folder);
    return real.isEmpty() ? folder : real;
}

// The folder whose origin a file has: the folder of its canonical path, so that a link takes
// the origin of what it points to. For a file that does not exist, its folder's.
QString HomeFolder(const QString& absolutePath) {
    const QString real = CanonicalFilePath(absolutePath);
    if (!real.isEmpty()) return QFileInfo(real).path();
    return OriginFolder(QFileInfo(absolutePath).path());
}

QString AbsolutePath(const QString& localPath) {
    return QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
}

QUrl PageUrl(const QString& absolutePath, const QString& token) {
    QString path = absolutePath;
    // A drive letter needs a slash before it to make the path absolute in a URL.
    if (!path.startsWith(u'/')) path.prepend(u'/');
    QUrl url;
    url.setScheme(QString::fromLatin1(PageScheme));
    url.setHost(token);
    url.setPath(path);
    return url;
}

// Whether `token` names `folder` or one of the folders above it.
bool TokenCovers(const QString& token, QString folder) {
    for (;;) {
        if (FolderToken(folder) == token) return true;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) return false;
        folder = parent;
    }
}

// The file a URL of the page scheme names: its decoded path, when that is absolute and plain;
// empty for a path with a NUL, or with "." or ".." segments or doubled slashes (spelled out
// or behind encoded slashes), anything cleanPath would change.
QString PlainPath(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
#ifdef Q_OS_WIN
    if (path.size() > 2 && path.at(0) == u'/' && path.at(2) == u':') path.remove(0, 1);
#endif
    if (path.contains(QChar(0)) || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return {};
    return path;
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

/// One-shot passes for the file: addresses under which the handler hands a file over to the
/// engine's own file loader. A pass is a random query no page can guess, and it is spent on
/// first use, so a page that learns one afterwards gains nothing.
class TFilePasses {
  public:
    QUrl Issue(const QString& canonicalPath) {
        const quint64 parts[2] = {QRandomGenerator::system()->generate64(),
                                  QRandomGenerator::system()->generate64()};
        const QString nonce = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(parts), sizeof parts).toHex());
        QUrl url = QUrl::fromLocalFile(canonicalPath);
        url.setQuery(nonce);
        const std::lock_guard<std::mutex> hold(Lock);
        // Passes whose loads were given up are forgotten in time.
        if (Issued.size() >= MaxIssued) Issued.erase(Issued.begin());
        Issued.emplace_back(nonce, canonicalPath);
        return url;
    }
    bool Redeem(const QUrl& url) {
        const std::lock_guard<std::mutex> hold(Lock);
        const auto pass = std::find_if(Issued.begin(), Issued.end(), [&](const auto& issued) {
            return issued.first == url.query() && issued.second == url.toLocalFile();
        });
        if (pass == Issued.end()) return false;
        Issued.erase(pass);
        return true;
    }

  private:
    static constexpr std::size_t MaxIssued = 4096;
    std::mutex Lock;
    std::vector<std::pair<QString, QString>> Issued;
};

/// Serves local files under the page scheme and decides, with the request filter's help, under
/// which origin each one loads.
///
/// A file is served under the origin of its own folder, and under the origin of a folder above
/// it only when a page of that origin asks: that page could read the file anyway, and no one
/// else can give a file of theirs the origin of a folder above. Any other request is sent to
/// the file's own origin.
///
/// The engine keeps a response of this scheme readable by every page, whatever its origin,
/// and refuses only requests that need CORS. So a picture, stylesheet or script that a page
/// asks for from another origin is handed to the engine's file loader instead, which marks it
/// as another origin's: it shows, applies and runs, and the page reads none of it. Documents
/// keep this scheme, and with it their own origin.
class TLocalPageHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    /// Serves `bytes` at the path in place of its file, under the origin of the path's folder
    /// whatever lies at the path (a link there leads nowhere else); returns the page's address.
    QUrl Serve(const QString& absolutePath, const QByteArray& bytes) {
        const QUrl url =
            PageUrl(absolutePath, FolderToken(OriginFolder(QFileInfo(absolutePath).path())));
        const std::lock_guard<std::mutex> hold(Lock);
        Served.insert_or_assign(PlainPath(url), TServedPage{url.host(), bytes});
        return url;
    }
    /// The path of `url` names its file again.
    void Forget(const QUrl& url) {
        const std::lock_guard<std::mutex> hold(Lock);
        Served.erase(PlainPath(url));
    }

    /// The request filter's part for local addresses: refuses what RefusedAsLocalFile names,
    /// turns file: addresses written in a page into page-scheme ones, marks which requests
    /// are for documents and hands fonts of another origin to the file loader.
    void Filter(QWebEngineUrlRequestInfo& info) {
        const QUrl url = info.requestUrl();
        const QWebEngineUrlRequestInfo::ResourceType type = info.resourceType();
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
        if (RefusedAsLocalFile(type, path)) {
            info.block(true);
            return;
        }
        if (url.isLocalFile()) {
            if (!Passes.Redeem(url)) info.redirect(TWebBrowser::UrlForPath(path));
            return;
        }
        // Set on every request, so that nothing a page sends stands in for it.
        info.setHttpHeader(DocumentHeader, IsDocument(type) ? "1" : "0");
        // A font is always fetched with CORS, which this scheme refuses across origins, and a
        // page cannot read a font's bytes.
        if (type == QWebEngineUrlRequestInfo::ResourceTypeFontResource &&
            !SameOrigin(info.initiator(), url) && !ServedPage(PlainPath(url))) {
            const QString real = CanonicalFilePath(PlainPath(url));
            if (!real.isEmpty() && !QFileInfo(real).isDir()) info.redirect(Passes.Issue(real));
        }
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // A web page reached from the preview has no business with the files here, not even
        // learning whether one exists.
        if (IsNetworkScheme(job->initiator().scheme())) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl url = job->requestUrl();
        const QString path = PlainPath(url);
        if (path.isEmpty() || !IsToken(url.host())) {
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        }
        if (const std::optional<TServedPage> page = ServedPage(path)) {
            Reply(job, *page);
            return;
        }
        const QFileInfo info(path);
        if (!info.exists() || info.isDir()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The file is judged and read at its canonical path: a link leads to its target's
        // origin, wherever the link lies.
        const QString real = CanonicalFilePath(info.filePath());
        const QString home = QFileInfo(real).path();
        const QString token = url.host();
        const bool askedByItsOrigin = SameOrigin(job->initiator(), url);
        if (token != FolderToken(home) && !(askedByItsOrigin && TokenCovers(token, home))) {
            QUrl there = url;
            there.setHost(FolderToken(home));
            job->redirect(there);
            return;
        }
        // Requests that need CORS never come here from another origin.
        if (!askedByItsOrigin && job->requestHeaders().value(DocumentHeader) != "1") {
            job->redirect(Passes.Issue(real));
            return;
        }
        QFile file(real);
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

  private:
    // Tells the handler that a request loads a document (a page, a frame, an object), which
    // keeps the page scheme whoever asks.
    static constexpr const char* DocumentHeader = "Vesk-Document";

    struct TServedPage {
        QString Token; // of the path's folder
        QByteArray Bytes;
    };

    std::optional<TServedPage> ServedPage(const QString& path) {
        const std::lock_guard<std::mutex> hold(Lock);
        const auto page = Served.find(path);
        if (page == Served.end()) return std::nullopt;
        return page->second;
    }

    // Bytes given to the browser hold what no file there holds: they go only to a page of
    // their folder's origin, or as a document, which only its own origin reads. There is no
    // file for the engine's file loader to hand to another origin, and no folder above takes
    // them into its origin: a page there could read the folder's files, not this text.
    void Reply(QWebEngineUrlRequestJob* job, const TServedPage& page) {
        const QUrl url = job->requestUrl();
        if (url.host() != page.Token) {
            QUrl there = url;
            there.setHost(page.Token);
            job->redirect(there);
            return;
        }
        if (!SameOrigin(job->initiator(), url) &&
            job->requestHeaders().value(DocumentHeader) != "1") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(page.Bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(ContentType(PlainPath(url), page.Bytes), buffer);
    }

    std::mutex Lock;
    std::map<QString, TServedPage> Served; // by the path of the page's address

    static bool IsDocument(QWebEngineUrlRequestInfo::ResourceType type) {
        return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
               type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
               type == QWebEngineUrlRequestInfo::ResourceTypeObject;
    }

    TFilePasses Passes;
};

/// Refuses every request to a network address while the browser is offline, and at any
/// time the requests by which a page's scripts could read the machine's files.
class TRequestFilter : public QWebEngineUrlRequestInterceptor {
  public:
    TRequestFilter(TLocalPageHandler* pages, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), Pages(pages) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (IsNetworkScheme(url.scheme())) {
            if (Blocking.load()) info.block(true);
        } else if (IsLocalFile(url)) {
            Pages->Filter(info);
        }
    }

    std::atomic<bool> Blocking{false};

  private:
    TLocalPageHandler* Pages;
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
    PageHandler = new TLocalPageHandler(this);
    Interceptor = new TRequestFilter(PageHandler, this);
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
    const QString absolute = AbsolutePath(localPath);
    return PageUrl(absolute, FolderToken(HomeFolder(absolute)));
}

void TWebBrowser::Navigate(const QString& localPath) {
    if (localPath.isEmpty())
        throw EOleError(InvalidArgument, QStringLiteral("The parameter is incorrect"));
    const QUrl url = UrlForPath(localPath);
    PageHandler->Forget(url);
    Open(url);
}

void TWebBrowser::NavigateToBytes(const QString& localPath, const QByteArray& bytes) {
    if (localPath.isEmpty())
        throw EOleError(InvalidArgument, QStringLiteral("The parameter is incorrect"));
    Open(PageHandler->Serve(AbsolutePath(localPath), bytes));
}

void TWebBrowser::ForgetBytes(const QString& localPath) {
    if (!localPath.isEmpty()) PageHandler->Forget(UrlForPath(localPath));
}

void TWebBrowser::Open(const QUrl& url) {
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
