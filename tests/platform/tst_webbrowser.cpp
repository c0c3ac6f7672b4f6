// The browser control on the real web engine: local pages, history moves, the offline switch
// and a refreshed page keeping its place.
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "Errors.h"
#include "FolderHandle.h"
#include "WebBrowser.h"

namespace {

constexpr int LoadTimeout = 15000;

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// Navigates and waits for the load to end; answers whether it succeeded.
bool NavigateAndWait(TWebBrowser& browser, const QString& path) {
    QSignalSpy finished(&browser, &TWebBrowser::loadFinished);
    browser.Navigate(path);
    if (!finished.wait(LoadTimeout)) return false;
    return finished.last().at(0).toBool();
}

bool WaitForLoad(TWebBrowser& browser, const std::function<void()>& start) {
    QSignalSpy finished(&browser, &TWebBrowser::loadFinished);
    start();
    return finished.wait(LoadTimeout) && finished.last().at(0).toBool();
}

QVariant Evaluate(TWebBrowser& browser, const QString& script) {
    QVariant result;
    bool done = false;
    QEventLoop loop;
    browser.RunJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(LoadTimeout, &loop, &QEventLoop::quit);
    if (!done) loop.exec();
    return result;
}

int ScrollY(TWebBrowser& browser) {
    return Evaluate(browser, QStringLiteral("window.scrollY")).toInt();
}

QString PageText(TWebBrowser& browser) {
    return Evaluate(browser, QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

/// A web server on the loopback address that counts the connections it receives. It answers
/// every request with its page, an empty "404" when it has none, or, while held, answers
/// none until released.
class TCountingServer : public QObject {
  public:
    TCountingServer() {
        Server.listen(QHostAddress::LocalHost);
        QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection()) {
                ++Connections;
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    socket->readAll();
                    if (Holding)
                        Held.push_back(socket);
                    else
                        Answer(socket);
                });
            }
        });
    }
    QByteArray Origin(const char* scheme = "http") const {
        return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(Server.serverPort());
    }
    void Hold() { Holding = true; }
    void Release() {
        Holding = false;
        for (QTcpSocket* socket : std::exchange(Held, {}))
            Answer(socket);
    }
    int Connections = 0;
    QByteArray Page;
    int HeldRequests() const { return static_cast<int>(Held.size()); }

  private:
    void Answer(QTcpSocket* socket) const {
        if (Page.isEmpty())
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n");
        else
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(Page.size()) + "\r\n");
        socket->write("Connection: close\r\n\r\n" + Page);
        socket->disconnectFromHost();
    }
    QTcpServer Server;
    bool Holding = false;
    std::vector<QTcpSocket*> Held;
};

/// A page long enough to scroll through several screens.
QByteArray LongPage(int lines, const QByteArray& marker, const QByteArray& extra = {}) {
    QByteArray page = "<!DOCTYPE html><html><body style=\"margin:0\">";
    for (int i = 0; i < lines; ++i)
        page += "<p style=\"margin:0;height:30px\">Line " + QByteArray::number(i) + "</p>\n";
    return page + "<p>" + marker + "</p>" + extra + "</body></html>";
}

} // namespace

class TestWebBrowser : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void pageFileRendersAsHtml_data();
    void pageFileRendersAsHtml();
    void resourcesBesideThePageLoad_data();
    void resourcesBesideThePageLoad();
    void missingFileShowsAnErrorPage();
    void backAndForwardAtTheEndsOfTheHistory();
    void emptyPathIsRefused();
    void offlineBlocksTheNetwork_data();
    void offlineBlocksTheNetwork();
    void offlineStillLoadsLocalFiles();
    void refreshKeepsItsPlace();
    void refreshClampsToAShorterPage();
    void userScrollDuringRefreshWins();
    void refreshFetchesEditedResources();
    void pageScriptsReadNoOtherFile();
    void linkToANewWindowOpensInThePreview();
    void webPagesCannotReachLocalFiles();

  private:
    QString Path(const QString& name) const { return Base + name; }
    std::unique_ptr<QTemporaryDir> Folder;
    QString Base; // where Path() leads, ending in "/"
    std::unique_ptr<TWebBrowser> Browser;
};

void TestWebBrowser::init() {
    Folder = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder->isValid());
    Base = Folder->path() + u'/';
    // A browser of its own for each test, so that no late load of one test reaches another.
    Browser = std::make_unique<TWebBrowser>();
    Browser->resize(800, 600);
    Browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(Browser.get()));
}

void TestWebBrowser::cleanup() {
    Browser.reset();
    // QTemporaryDir cannot name what is in a folder whose name is not UTF-8.
    std::filesystem::remove_all(QFile::encodeName(Folder->path()).toStdString());
    Folder.reset();
}

void TestWebBrowser::pageFileRendersAsHtml_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain page") << "a.vkp" << QByteArray("<h1>Title</h1><p>Body <b>bold</b></p>")
                                << "Title\n\nBody bold";
    QTest::newRow("utf-8 without declaration")
        << "a.vkp" << QByteArray("<p>caf\xc3\xa9 \xe2\x82\xac</p>") << QString::fromUtf8("café €");
    QTest::newRow("windows-1252 without declaration")
        << "a.vkp" << QByteArray("<p>caf\xe9 \x80</p>") << QString::fromUtf8("café €");
    QTest::newRow("declared encoding kept for non-utf-8 bytes")
        << "a.vkp" << QByteArray("<meta charset=\"iso-8859-7\"><p>\xe1\xe2</p>")
        << QString::fromUtf8("αβ");
    QTest::newRow("upper-case extension") << "A.VKP" << QByteArray("<p>shout</p>") << "shout";
    QTest::newRow("blank and hash in the name")
        << "my page #1.vkp" << QByteArray("<p>odd name</p>") << "odd name";
    QTest::newRow("not valid html")
        << "a.vkp" << QByteArray("<p>open <b>bold <i>it</p></td>") << "open bold it";
    QTest::newRow("empty file") << "a.vkp" << QByteArray() << "";
    QTest::newRow("htm file") << "a.htm" << QByteArray("<p>ordinary</p>") << "ordinary";
    QTest::newRow("text file shows as text")
        << "a.txt" << QByteArray("<p>as typed</p>") << "<p>as typed</p>";
}

void TestWebBrowser::pageFileRendersAsHtml() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    WriteFile(Path(name), content);
    QVERIFY(NavigateAndWait(*Browser, Path(name)));
    QCOMPARE(PageText(*Browser), text);
}

void TestWebBrowser::resourcesBesideThePageLoad_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("folder"); // the site's folder in the temporary one; "" for that
    QTest::newRow("preview page") << "temp.vkp" << QByteArray();
    QTest::newRow("html page") << "index.htm" << QByteArray();
    // As the start page beside a program in such a folder is shown: through its handle.
    QTest::newRow("folder name not UTF-8") << "vesk.vkp" << QByteArray("caf\xe9");
}

void TestWebBrowser::resourcesBesideThePageLoad() {
    QFETCH(QString, name);
    QFETCH(QByteArray, folder);
    if (!folder.isEmpty()) {
        const QByteArray bytes = QFile::encodeName(Folder->path()) + '/' + folder;
        QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
        Base = PathForFolder(bytes);
    }
    QVERIFY(QDir(Base).mkpath(QStringLiteral("site/img")));
    QVERIFY(QDir(Base).mkdir(QStringLiteral("pages")));
    WriteFile(Path("pages/site.css"), "#p { color: rgb(1, 2, 3); }");
    WriteFile(Path("pages/app.js"), "document.documentElement.dataset.script = 'ran';");
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(Path("site/img/pic.png")));
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const bool withFont = QFile::copy(font, Path("pages/face.ttf"));
    WriteFile(Path("pages/" + name),
              "<html><head><link rel=\"stylesheet\" href=\"site.css\"><script src=\"app.js\">"
              "</script><style>@font-face { font-family: Local; src: url(face.ttf); }</style>"
              "</head><body><p id=\"p\">styled</p><img id=\"i\" src=\"../site/img/pic.png\">"
              "<img id=\"missing\" src=\"nowhere.png\"><script>document.fonts.load('12px "
              "Local').then(f => document.documentElement.dataset.fonts = f.length);"
              "</script></body></html>");
    QVERIFY(NavigateAndWait(*Browser, Path("pages/" + name)));
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(Evaluate(*Browser, "document.documentElement.dataset.script").toString(),
             QStringLiteral("ran"));
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalWidth").toInt(), 7);
    QCOMPARE(Evaluate(*Browser, "document.getElementById('missing').naturalWidth").toInt(), 0);
    if (!withFont) QSKIP("no font to copy beside the page");
    QTRY_COMPARE(Evaluate(*Browser, "document.documentElement.dataset.fonts").toString(),
                 QStringLiteral("1"));
}

void TestWebBrowser::missingFileShowsAnErrorPage() {
    QSignalSpy finished(Browser.get(), &TWebBrowser::loadFinished);
    Browser->Navigate(Path(QStringLiteral("absent.vkp")));
    QVERIFY(finished.wait(LoadTimeout));
    QCOMPARE(finished.last().at(0).toBool(), false);
}

void TestWebBrowser::backAndForwardAtTheEndsOfTheHistory() {
    const auto expectFailure = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const EOleError& error) {
            QCOMPARE(error.Message(), QStringLiteral("Unspecified error"));
            QCOMPARE(error.Code(), 0x80004005u);
            return;
        }
        QFAIL("no error raised");
    };
    // Before any page, and with a single page.
    expectFailure([&] { Browser->GoBack(); });
    expectFailure([&] { Browser->GoForward(); });
    WriteFile(Path("one.vkp"), "<p>one</p>");
    WriteFile(Path("two.vkp"), "<p>two</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("one.vkp")));
    expectFailure([&] { Browser->GoBack(); });
    expectFailure([&] { Browser->GoForward(); });
    QCOMPARE(PageText(*Browser), QStringLiteral("one"));

    QVERIFY(NavigateAndWait(*Browser, Path("two.vkp")));
    expectFailure([&] { Browser->GoForward(); });
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("one"));
    expectFailure([&] { Browser->GoBack(); });
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("one.vkp")));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoForward(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("two"));
    expectFailure([&] { Browser->GoForward(); });
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("two.vkp")));
}

void TestWebBrowser::emptyPathIsRefused() {
    try {
        Browser->Navigate(QString());
        QFAIL("no error raised");
    } catch (const EOleError& error) {
        QCOMPARE(error.Message(), QStringLiteral("The parameter is incorrect"));
    }
}

void TestWebBrowser::offlineBlocksTheNetwork_data() {
    // %1 is the server's origin; each page reaches it in one way.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<bool>("reachesOnline");
    QTest::newRow("picture") << QByteArray("<img src=\"%1/x.png\">") << QByteArray("http") << true;
    QTest::newRow("script") << QByteArray("<script src=\"%1/x.js\"></script>") << QByteArray("http")
                            << true;
    QTest::newRow("stylesheet") << QByteArray("<link rel=\"stylesheet\" href=\"%1/x.css\">")
                                << QByteArray("http") << true;
    QTest::newRow("background in a style")
        << QByteArray("<div style=\"width:9px;height:9px;background:url(%1/b.png)\"></div>")
        << QByteArray("http") << true;
    QTest::newRow("frame") << QByteArray("<iframe src=\"%1/frame.html\"></iframe>")
                           << QByteArray("http") << true;
    QTest::newRow("fetch from a script")
        << QByteArray("<script>fetch('%1/data').catch(() => {});</script>") << QByteArray("http")
        << true;
    QTest::newRow("web socket") << QByteArray("<script>new WebSocket('%1/socket');</script>")
                                << QByteArray("ws") << true;
    QTest::newRow("navigation by refresh")
        << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=%1/next.html\">")
        << QByteArray("http") << true;
    // The engine does not open connections ahead; the row guards against one that would.
    QTest::newRow("preconnect hint")
        << QByteArray("<link rel=\"preconnect\" href=\"%1\">") << QByteArray("http") << false;
}

void TestWebBrowser::offlineBlocksTheNetwork() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, scheme);
    QFETCH(bool, reachesOnline);
    TCountingServer server;
    WriteFile(Path("net.vkp"), "<html><body><p>text</p>" +
                                   QByteArray(page).replace("%1", server.Origin(scheme)) +
                                   "</body></html>");

    QCOMPARE(Browser->Offline(), false);
    Browser->SetOffline(true);
    QCOMPARE(Browser->Offline(), true);
    NavigateAndWait(*Browser, Path("net.vkp"));
    QTest::qWait(300);
    QCOMPARE(server.Connections, 0);

    Browser->SetOffline(false);
    QCOMPARE(Browser->Offline(), false);
    Browser->Navigate(Path("net.vkp"));
    if (reachesOnline) QTRY_VERIFY_WITH_TIMEOUT(server.Connections > 0, LoadTimeout);
}

void TestWebBrowser::offlineStillLoadsLocalFiles() {
    QImage picture(3, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(Path("pic.png")));
    WriteFile(Path("local.vkp"), "<p>local</p><img id=\"i\" src=\"pic.png\"><img id=\"f\" src=\"" +
                                     QUrl::fromLocalFile(Path("pic.png")).toEncoded() + "\">");
    Browser->SetOffline(true);
    QVERIFY(NavigateAndWait(*Browser, Path("local.vkp")));
    QCOMPARE(PageText(*Browser), QStringLiteral("local"));
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalHeight").toInt(), 4);
    QCOMPARE(Evaluate(*Browser, "document.getElementById('f').naturalHeight").toInt(), 4);
}

void TestWebBrowser::refreshKeepsItsPlace() {
    WriteFile(Path("start.vkp"), "<p>start</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("start.vkp")));
    WriteFile(Path("temp.vkp"), LongPage(400, "first"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 3000)");
    QTRY_COMPARE(ScrollY(*Browser), 3000);

    for (const QByteArray marker : {"second", "third"}) {
        WriteFile(Path("temp.vkp"), LongPage(400, marker));
        QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
        QVERIFY(PageText(*Browser).endsWith(QString::fromLatin1(marker)));
        QCOMPARE(ScrollY(*Browser), 3000);
    }
    // Refreshes add nothing to the history: one step back is the page before.
    QCOMPARE(Browser->View()->history()->count(), 2);
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("start"));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoForward(); }));
    QVERIFY(PageText(*Browser).endsWith(QStringLiteral("third")));

    // Going to another page is no refresh: it opens at its top.
    WriteFile(Path("other.vkp"), LongPage(400, "other"));
    QVERIFY(NavigateAndWait(*Browser, Path("other.vkp")));
    QCOMPARE(ScrollY(*Browser), 0);
    QCOMPARE(Browser->View()->history()->count(), 3);
}

void TestWebBrowser::refreshClampsToAShorterPage() {
    WriteFile(Path("temp.vkp"), LongPage(400, "long"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 9000)");
    QTRY_COMPARE(ScrollY(*Browser), 9000);
    WriteFile(Path("temp.vkp"), LongPage(100, "short"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    const int bottom =
        Evaluate(*Browser, "document.documentElement.scrollHeight - window.innerHeight").toInt();
    QVERIFY(bottom > 0 && bottom < 9000);
    QCOMPARE(ScrollY(*Browser), bottom);
}

void TestWebBrowser::userScrollDuringRefreshWins() {
    TCountingServer server;
    // The picture from the server keeps the refreshed page loading while the user scrolls.
    const QByteArray slow = "<img src=\"" + server.Origin() + "/slow.png\">";
    WriteFile(Path("temp.vkp"), LongPage(400, "first", slow));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 6000)");
    QTRY_COMPARE(ScrollY(*Browser), 6000);

    server.Hold();
    QSignalSpy finished(Browser.get(), &TWebBrowser::loadFinished);
    WriteFile(Path("temp.vkp"), LongPage(400, "second", slow));
    Browser->Navigate(Path("temp.vkp"));
    QTRY_VERIFY_WITH_TIMEOUT(server.HeldRequests() > 0, LoadTimeout);
    QTRY_VERIFY(PageText(*Browser).endsWith(QStringLiteral("second")));
    QTRY_COMPARE(ScrollY(*Browser), 6000);
    QCOMPARE(finished.count(), 0);

    QWidget* surface = Browser->View()->focusProxy();
    QVERIFY(surface);
    const QPointF at(200, 200);
    QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, 120 * 10), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface, &wheel);
    QTRY_VERIFY(ScrollY(*Browser) < 6000);
    const int chosen = ScrollY(*Browser);

    server.Release();
    QVERIFY(finished.wait(LoadTimeout));
    QTest::qWait(300);
    QCOMPARE(ScrollY(*Browser), chosen);
}

void TestWebBrowser::refreshFetchesEditedResources() {
    WriteFile(Path("site.css"), "#p { color: rgb(1, 2, 3); }");
    WriteFile(Path("temp.vkp"), "<link rel=\"stylesheet\" href=\"site.css\"><p id=\"p\">x</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    WriteFile(Path("site.css"), "#p { color: rgb(4, 5, 6); }");
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(4, 5, 6)"));
}

void TestWebBrowser::pageScriptsReadNoOtherFile() {
    // A page opened for preview may come from anywhere; its scripts must not read the
    // user's other files, which they could then send away. (Pages and pictures beside each
    // other are one site, which scripts may read as a site's own.)
    QVERIFY(QDir(Folder->path()).mkdir(QStringLiteral("private")));
    // Files that would mean something as a script or as a stylesheet.
    const QString secret = Path("private/secret.txt");
    WriteFile(secret, "leaked = 'TOPSECRET';");
    WriteFile(Path("private/secret.cfg"), ":root { --leaked: 'TOPSECRET'; }");
    QByteArray page = R"(<pre id="out">running</pre><script>
const secret = '%1', sheet = '%2';
const out = [];
async function attempt(how, read) {
  try { out.push(how + ': ' + await read()); } catch (e) { out.push(how + ': refused'); }
}
function frame(src) {
  return new Promise((resolve, reject) => {
    const f = document.createElement('iframe');
    f.onload = () => { try { resolve(f.contentDocument.body.innerText); } catch (e) { reject(e); } };
    setTimeout(() => reject('no load'), 2000);
    f.src = src;
    document.body.appendChild(f);
  });
}
function script(src) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.onload = () => resolve(String(window.leaked));
    s.onerror = reject;
    s.src = src;
    document.head.appendChild(s);
  });
}
function style(src) {
  return new Promise((resolve, reject) => {
    const l = document.createElement('link');
    l.rel = 'stylesheet';
    l.onload = () => resolve(getComputedStyle(document.documentElement).getPropertyValue('--leaked'));
    l.onerror = reject;
    l.href = src;
    document.head.appendChild(l);
  });
}
function request(src) {
  return new Promise((resolve, reject) => {
    const r = new XMLHttpRequest();
    r.onload = () => resolve(r.responseText);
    r.onerror = reject;
    r.open('GET', src);
    r.send();
  });
}
(async () => {
  await attempt('fetch', async () => (await fetch('vkp:' + secret)).text());
  await attempt('fetch file', async () => (await fetch('file://' + secret)).text());
  await attempt('request', () => request('vkp:' + secret));
  await attempt('request file', () => request('file://' + secret));
  await attempt('frame', () => frame('vkp:' + secret));
  await attempt('frame file', () => frame('file://' + secret));
  await attempt('script', () => script('vkp:' + secret));
  await attempt('stylesheet', () => style('vkp:' + sheet));
  document.getElementById('out').textContent = out.join('\n') + '\ndone';
})();
</script>)";
    page.replace("%1", secret.toUtf8()).replace("%2", Path("private/secret.cfg").toUtf8());
    WriteFile(Path("attack.vkp"), page);
    QVERIFY(NavigateAndWait(*Browser, Path("attack.vkp")));
    const auto report = [&] {
        return Evaluate(*Browser, "document.getElementById('out').textContent").toString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(report().endsWith(QStringLiteral("done")), LoadTimeout);
    QVERIFY2(!report().contains(QStringLiteral("TOPSECRET")), qPrintable(report()));
    QCOMPARE(report().count(QStringLiteral(": refused")), 8);
}

void TestWebBrowser::webPagesCannotReachLocalFiles() {
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(Path("pic.png")));
    TCountingServer server;
    server.Page = "<img src=\"vkp:" + Path("pic.png").toUtf8() +
                  "\" onload=\"document.title='loaded'\" onerror=\"document.title='refused'\">";
    WriteFile(Path("go.vkp"), "<script>location.href = '" + server.Origin() + "/';</script>");
    Browser->Navigate(Path("go.vkp"));
    QTRY_COMPARE_WITH_TIMEOUT(Evaluate(*Browser, "document.title").toString(),
                              QStringLiteral("refused"), LoadTimeout);
    QCOMPARE(Browser->Url().scheme(), QStringLiteral("http"));
}

void TestWebBrowser::linkToANewWindowOpensInThePreview() {
    WriteFile(Path("one.vkp"), "<a id=\"a\" href=\"two.vkp\" target=\"_blank\" "
                               "style=\"display:block;width:200px;height:100px\">two</a>");
    WriteFile(Path("two.vkp"), "<p>second page</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("one.vkp")));
    QWidget* surface = Browser->View()->focusProxy();
    QVERIFY(surface);
    QVERIFY(WaitForLoad(*Browser, [&] {
        QTest::mouseClick(surface, Qt::LeftButton, {}, {50, 50});
    }));
    QCOMPARE(PageText(*Browser), QStringLiteral("second page"));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("two"));
}

QTEST_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
