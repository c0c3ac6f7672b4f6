// The browser control on the real web engine: local pages, history moves, the offline switch
// and a refreshed page keeping its place.
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "Errors.h"
#include "FolderHandle.h"
#include "NetworkGate.h"
#include "WebBrowser.h"

namespace {

// Milliseconds. It bounds every wait for a load, a script result and most QTRY checks; Report
// waits twice as long, since its page may spend up to 4 s on each of its nine reads.
constexpr int LoadTimeout = 15000;

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QVERIFY inside a void helper returns from the helper only. The calling test goes on, but
    // QTest has already recorded the failure.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// Navigates and waits for the load to end; answers whether it succeeded.
bool NavigateAndWait(TWebBrowser& browser, const QString& path) {
    // The spy exists before Navigate starts, so a load that ends quickly is still caught. last()
    // is the newest emission, and its first argument is the load's success flag.
    QSignalSpy finished(&browser, &TWebBrowser::loadFinished);
    browser.Navigate(path);
    // A timeout and a failed load both give false, so a caller cannot tell them apart.
    if (!finished.wait(LoadTimeout)) return false;
    return finished.last().at(0).toBool();
}

// Same as NavigateAndWait, but the load is started by any action, such as GoBack, GoForward, a
// click or NavigateToBytes. `start` runs after the spy is connected.
bool WaitForLoad(TWebBrowser& browser, const std::function<void()>& start) {
    QSignalSpy finished(&browser, &TWebBrowser::loadFinished);
    start();
    return finished.wait(LoadTimeout) && finished.last().at(0).toBool();
}

// Runs a script and blocks in a nested event loop until its result arrives or LoadTimeout passes.
// On timeout the QVariant stays invalid, so callers read 0 from toInt() or "" from toString().
QVariant Evaluate(TWebBrowser& browser, const QString& script) {
    QVariant result;
    bool done = false;
    QEventLoop loop;
    browser.RunJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    // The loop is the context object, so this timer is dropped with the loop and never quits a
    // later one.
    QTimer::singleShot(LoadTimeout, &loop, &QEventLoop::quit);
    // If the callback already ran inside RunJavaScript, its quit() came before exec() and would be
    // lost. Without this check exec() would then sit out the whole timeout.
    if (!done) loop.exec();
    return result;
}

// window.scrollY as an int. A script timeout reads as 0, which the scroll checks then report as a
// wrong position.
int ScrollY(TWebBrowser& browser) {
    return Evaluate(browser, QStringLiteral("window.scrollY")).toInt();
}

// A page without a body gives "" rather than a script error, so the empty-file row compares
// against an empty string.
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
        // One newConnection signal may stand for several sockets, so all pending ones are taken.
        QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection()) {
                ++Connections;
                // The request's bytes are read and thrown away; only the arrival of data makes the
                // server answer.
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    socket->readAll();
                    // While held, the socket is kept open and unanswered, so the page that asked
                    // keeps loading.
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
    // Only requests that arrive after this call are held. Ones already answered stay answered.
    void Hold() { Holding = true; }
    void Release() {
        Holding = false;
        // std::exchange empties Held before the loop, so HeldRequests() reads 0 afterwards. The
        // kept sockets are answered in the order they arrived.
        for (QTcpSocket* socket : std::exchange(Held, {}))
            Answer(socket);
    }
    // Counts accepted sockets, not requests.
    int Connections = 0;
    // An empty Page makes every answer a 404 with an empty body. A page set here is sent in full
    // to each request.
    QByteArray Page;
    int HeldRequests() const { return static_cast<int>(Held.size()); }

  private:
    void Answer(QTcpSocket* socket) const {
        // For a 404 the body is Page, which is empty, so Content-Length 0 holds.
        if (Page.isEmpty())
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n");
        else
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(Page.size()) + "\r\n");
        // The blank line ends the headers, and Page follows as the body.
        socket->write("Connection: close\r\n\r\n" + Page);
        // The socket closes once its pending writes are sent, which matches "Connection: close".
        socket->disconnectFromHost();
    }
    QTcpServer Server;
    bool Holding = false;
    // Sockets waiting for Release(), in arrival order.
    std::vector<QTcpSocket*> Held;
};

/// Servers that log whatever reaches them: a web server on 127.0.0.1 and, on 127.0.0.2, a TCP
/// listener and a UDP socket where a page's TURN and STUN servers would be. The web server
/// answers "404" at once, except that it opens web sockets and keeps event streams
/// ("/held") open; the others answer nothing, since arrival is what counts.
class TNetworkLog : public QObject {
  public:
    // The web server and the relay listener sit on different loopback addresses, so the log tells
    // which one a page reached. Every socket takes a free port, which Expand puts into the page.
    TNetworkLog() {
        Listen(Web, QHostAddress(QStringLiteral("127.0.0.1")), QStringLiteral("web"));
        Listen(Relay, QHostAddress(QStringLiteral("127.0.0.2")), QStringLiteral("relay"));
        Datagrams.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        // Every datagram is noted as it arrives. Clear() also drains ones not yet delivered.
        QObject::connect(&Datagrams, &QUdpSocket::readyRead, this, [this] { ReadDatagrams(); });
    }

    /// Forgets what has arrived, including what is waiting to be read.
    void Clear() {
        // Delivers connections and datagrams already queued, so their events are logged now and
        // not after the clearing.
        QCoreApplication::processEvents();
        ReadDatagrams();
        Events.clear();
    }

    /// The page with the servers' places put in: {web} and {web-name} (an address and a
    /// name of the web server), {turn} and {turn-name} (the TCP listener), {stun} (the UDP
    /// socket), each with its port.
    QByteArray Expand(QByteArray page) const {
        const QByteArray web = QByteArray::number(Web.serverPort());
        const QByteArray relay = QByteArray::number(Relay.serverPort());
        return page.replace("{web}", "127.0.0.1:" + web)
            .replace("{web-name}", "web.vesk.test:" + web)
            .replace("{turn}", "127.0.0.2:" + relay)
            .replace("{turn-name}", "turn.vesk.test:" + relay)
            .replace("{stun}", "127.0.0.2:" + QByteArray::number(Datagrams.localPort()));
    }

    /// Connections that the servers hold open.
    int Open() const {
        // A QPointer reads null once its socket is deleted. A socket whose peer closed leaves
        // ConnectedState, so 0 means the page has let go of all of them.
        int open = 0;
        for (const QPointer<QTcpSocket>& socket : Connections)
            if (socket && socket->state() == QAbstractSocket::ConnectedState) ++open;
        return open;
    }

    /// What arrived, in order: connections, requests, web sockets and datagrams.
    QStringList Events;

  private:
    void ReadDatagrams() {
        while (Datagrams.hasPendingDatagrams()) {
            // The contents are discarded. Each datagram adds one "datagram" event, so a burst of
            // checks adds several.
            Datagrams.receiveDatagram();
            Events += QStringLiteral("datagram");
        }
    }

    // The QVERIFY returns only from this helper if the address cannot be bound. The test then goes
    // on with a server that never logs.
    void Listen(QTcpServer& server, const QHostAddress& address, const QString& name) {
        QVERIFY(server.listen(address));
        // Every accepted socket is logged as "connection to web" or "connection to relay" and kept
        // in Connections for Open().
        QObject::connect(&server, &QTcpServer::newConnection, this, [this, &server, name] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                Events += QStringLiteral("connection to ") + name;
                Connections.emplace_back(socket);
                // Only the web server reads what it is sent. Relay connections are accepted and
                // held open silently, since arrival is all the TURN rows need.
                if (&server == &Web)
                    QObject::connect(socket, &QTcpSocket::readyRead, this,
                                     [this, socket] { Serve(socket); });
            }
        });
    }

    void Serve(QTcpSocket* socket) {
        // The header bytes of each socket build up across readyRead calls, because a request can
        // come in several pieces.
        QByteArray& request = Requests[socket];
        // The headers have already been handled, so anything more is discarded.
        if (request.contains("\r\n\r\n")) {
            socket->readAll(); // a body, or frames of an open web socket
            return;
        }
        request += socket->readAll();
        // The header block is not complete yet; wait for more data.
        if (!request.contains("\r\n\r\n")) return;
        // The request line, for example "GET /x.png HTTP/1.1". Its second field, "/x.png", is the
        // path; value(1) gives "" when there is none.
        const QByteArray line = request.left(request.indexOf("\r\n"));
        const QByteArray path = line.split(' ').value(1);
        QByteArray key;
        // Lines are split at '\n', and trimmed() removes the '\r' left on each. Header names match
        // case-insensitively.
        for (const QByteArray& header : request.split('\n'))
            if (header.toLower().startsWith("sec-websocket-key:"))
                key = header.mid(header.indexOf(':') + 1).trimmed();
        if (!key.isEmpty()) {
            Events += QStringLiteral("web socket ") + QString::fromLatin1(path);
            // As the WebSocket handshake requires, the reply proves the key was read: the key
            // joined with the protocol's fixed GUID, hashed with SHA-1 and base64-encoded.
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                         QCryptographicHash::Sha1)
                    .toBase64();
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                          accept + "\r\n\r\n");
            // The upgraded socket stays open, so Open() counts it until the page side closes it.
            return;
        }
        // The request line without its version: "GET /x.png HTTP/1.1" logs as "GET /x.png", and
        // the form row logs "POST /form".
        Events += QString::fromLatin1(line.left(line.lastIndexOf(' ')));
        // An event stream has no length and never ends. The comment line ": open" is ignored by
        // clients, and the CORS header lets a page of another origin keep it.
        if (path.endsWith("/held")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                          "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n\r\n"
                          ": open\n\n");
            return;
        }
        // Everything else gets an empty 404 and a closed connection. A loading page thus ends at
        // once, instead of waiting on a silent server.
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer Web;
    QTcpServer Relay;
    QUdpSocket Datagrams;
    // Every socket both servers accepted, watched through QPointer so that Open() skips deleted
    // ones.
    std::vector<QPointer<QTcpSocket>> Connections;
    // Keyed by socket pointer; entries are never removed during a log's life.
    std::map<QTcpSocket*, QByteArray> Requests;
};

/// Stands in for the system's resolver while the tests run: it answers the two names that
/// TNetworkLog::Expand gives and no other, and notes every name it is asked for.
QMutex LookupsGuard;
// Read and written only under LookupsGuard.
QStringList Lookups;

// Has the same parameters as getaddrinfo. Every name asked for is recorded, a null node as "". The
// two known names are turned into literal addresses and handed to NetworkGate::SystemResolver, so
// the result comes from a numeric lookup.
int TestResolver(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    const QString name = QString::fromUtf8(node ? node : "");
    {
        const QMutexLocker lock(&LookupsGuard);
        Lookups += name;
    }
    const char* address = name == QLatin1String("web.vesk.test")    ? "127.0.0.1"
                          : name == QLatin1String("turn.vesk.test") ? "127.0.0.2"
                                                                    : nullptr;
    // Any other name fails without a query, so a test never depends on a real name service.
    if (!address) return EAI_NONAME;
    return NetworkGate::SystemResolver(address, service, hints, result);
}

QStringList TakeLookups() {
    const QMutexLocker lock(&LookupsGuard);
    // Returns the names seen since the last call and starts a fresh list, so each check sees only
    // its own lookups.
    return std::exchange(Lookups, {});
}

// What every page of the offline tests has: `pending` collects what the page waits for
// before it marks itself done, and the helpers start a peer connection in the ways a page
// reaches the network through one.
const QByteArray PageFrame = R"(<!DOCTYPE html><html><head><script>
const pending = [];
addEventListener('load', () => Promise.allSettled(pending).then(() => {
  document.documentElement.dataset.ran = 'yes';
}));
// Gathers candidates through the servers given. The page is done once gathering has
// started: a gathering without a network never ends.
function offer(iceServers) {
  const pc = new RTCPeerConnection({iceServers});
  pc.createDataChannel('d');
  pending.push(pc.createOffer().then(o => pc.setLocalDescription(o)));
  return pc;
}
// Checks a remote peer's candidate at `place` from this side's own (host) candidates.
async function check(place) {
  const local = new RTCPeerConnection(), remote = new RTCPeerConnection({iceTransportPolicy: 'relay'});
  local.createDataChannel('d');
  await local.setLocalDescription(await local.createOffer());
  await remote.setRemoteDescription(local.localDescription);
  await remote.setLocalDescription(await remote.createAnswer());
  await local.setRemoteDescription(remote.localDescription);
  const [address, port] = place.split(':');
  await local.addIceCandidate({sdpMid: '0',
      candidate: `candidate:1 1 udp 2122260223 ${address} ${port} typ host`});
  window.peer = local;
}
</script></head><body><p>text</p>%1</body></html>)";

QByteArray OfflinePage(const TNetworkLog& log, const QByteArray& body) {
    // PageFrame itself is const; the replacement works on a copy. The body is expanded first, so
    // its {web} and similar names get the log's ports.
    return QByteArray(PageFrame).replace("%1", log.Expand(body));
}

/// A page long enough to scroll through several screens.
QByteArray LongPage(int lines, const QByteArray& marker, const QByteArray& extra = {}) {
    // Each line is 30 px high with no margins, so 400 lines are about 12000 px and 100 lines about
    // 3000 px. That is far more than the 600-px-high browser shows.
    QByteArray page = "<!DOCTYPE html><html><body style=\"margin:0\">";
    for (int i = 0; i < lines; ++i)
        page += "<p style=\"margin:0;height:30px\">Line " + QByteArray::number(i) + "</p>\n";
    // The marker is the last text, so PageText(...).endsWith(marker) tells which version is shown.
    // `extra` comes after it and adds no text, for example a picture.
    return page + "<p>" + marker + "</p>" + extra + "</body></html>";
}

/// Each way a page's script could read a file, tried on the address `where` with "{f}" standing
/// for the file each way reads; the page shows one line per way, then "done".
QByteArray ReadingPage(const QString& where) {
    // The script waits up to 4 s for each of its nine ways. A rejection, an error or a timeout
    // ("late") all show as "refused". In the picture ways, a pixel red of 1 to 4 picks the folder
    // name, matching what MakeFolders paints.
    QByteArray page = R"(<pre id="out">running</pre><script>
const where = '%1';
function loaded(element, read) {
  return new Promise((resolve, reject) => {
    element.onload = () => { try { resolve(read()); } catch (e) { reject(e); } };
    element.onerror = reject;
  });
}
// The text of a frame's document; the blank page the engine puts in place of an address it
// refuses counts as refused.
function shown(document) {
  if (document.URL.startsWith('about:')) throw document.URL;
  return document.body.innerText;
}
function frame(src) {
  const f = document.createElement('iframe');
  const done = loaded(f, () => shown(f.contentDocument));
  f.src = src;
  document.body.appendChild(f);
  return done;
}
function object(src) {
  const o = document.createElement('object');
  const done = loaded(o, () => shown(o.contentDocument));
  o.type = 'text/html';
  o.data = src;
  document.body.appendChild(o);
  return done;
}
function rules(src, cors) {
  const l = document.createElement('link');
  const done = loaded(l, () => l.sheet.cssRules[0].selectorText.slice(1));
  if (cors) l.crossOrigin = 'anonymous';
  l.rel = 'stylesheet';
  l.href = src;
  document.head.appendChild(l);
  return done;
}
function pixels(src, cors) {
  const i = new Image();
  const done = loaded(i, () => {
    const c = document.createElement('canvas');
    const g = c.getContext('2d');
    g.drawImage(i, 0, 0);
    return ['own', 'below', 'parent', 'private'][g.getImageData(0, 0, 1, 1).data[0] - 1];
  });
  if (cors) i.crossOrigin = 'anonymous';
  i.src = src;
  return done;
}
async function module(src) { return (await import(new URL(src, document.baseURI).href)).default; }
async function fetched(src) { return (await fetch(src)).text(); }
function requested(src) {
  return new Promise((resolve, reject) => {
    const r = new XMLHttpRequest();
    r.onload = () => resolve(r.responseText);
    r.onerror = reject;
    r.open('GET', src);
    r.send();
  });
}
function settled(read) {
  const late = new Promise((_, reject) => setTimeout(() => reject('late'), 4000));
  return Promise.race([read, late]).then(text => String(text), () => 'refused');
}
(async () => {
  const out = [];
  // The CORS ways read files of their own, so that nothing loaded before answers them.
  const ways = [
    ['frame', frame, 'secret.html'],
    ['object', object, 'secret.html'],
    ['stylesheet rules', rules, 'secret.css'],
    ['stylesheet rules with cors', src => rules(src, true), 'cors.css'],
    ['picture pixels', pixels, 'secret.png'],
    ['picture pixels with cors', src => pixels(src, true), 'cors.png'],
    ['module', module, 'secret.mjs'],
    ['fetch', fetched, 'secret.html'],
    ['request', requested, 'secret.html'],
  ];
  for (const [how, read, file] of ways)
    out.push(how + ': ' + await settled(read(where.replaceAll('{f}', file))));
  document.getElementById('out').textContent = out.join('\n') + '\ndone';
})();
</script>)";
    // `where` lands inside a single-quoted script string. "{f}" is left in it for the script to
    // replace with each way's file.
    return page.replace("%1", where.toUtf8());
}

} // namespace

class TestWebBrowser : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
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
    void offlineClosesWhatIsOpen_data();
    void offlineClosesWhatIsOpen();
    void offlineStillLoadsLocalFiles();
    void offlineEndsWithItsBrowser();
    void refreshKeepsItsPlace();
    void refreshClampsToAShorterPage();
    void userScrollDuringRefreshWins();
    void refreshFetchesEditedResources();
    void pageScriptsReadNoOtherFile_data();
    void pageScriptsReadNoOtherFile();
    void otherFoldersStillShow();
    void pagesTakeNoOriginOfAFolderAbove_data();
    void pagesTakeNoOriginOfAFolderAbove();
    void dataFilesLoadOnlyAsWhatTheirNamesSay_data();
    void dataFilesLoadOnlyAsWhatTheirNamesSay();
    void pageThroughALinkedFolderRefreshesInPlace();
    void linkToANewWindowOpensInThePreview();
    void webPagesCannotReachLocalFiles();
    void bytesShowAsAPageOfTheirFolder_data();
    void bytesShowAsAPageOfTheirFolder();
    void bytesShownAgainKeepTheirPlace();
    void bytesAreReadOnlyByTheirOrigin_data();
    void bytesAreReadOnlyByTheirOrigin();

  private:
    // Base can be moved into another folder by resourcesBesideThePageLoad, so Path() and
    // Folder->path() need not agree.
    QString Path(const QString& name) const { return Base + name; }
    void MakeFolders();
    // The file's real path, with links resolved. It is empty if the file does not exist.
    QString Canonical(const QString& name) const;
    // The host that TWebBrowser::UrlForPath gives for files of a folder.
    static QString Token(const QString& folder);
    QString Expand(QString text) const;
    QString Report();
    std::unique_ptr<QTemporaryDir> Folder;
    QString Base; // where Path() leads, ending in "/"
    // Made fresh in init() and destroyed in cleanup().
    std::unique_ptr<TWebBrowser> Browser;
};

// Set once for the whole run, so every name any test's page asks for goes through TestResolver.
void TestWebBrowser::initTestCase() {
    NetworkGate::SetResolver(TestResolver);
}

// Paired with initTestCase: the replacement set there is cleared here with nullptr.
void TestWebBrowser::cleanupTestCase() {
    NetworkGate::SetResolver(nullptr);
}

void TestWebBrowser::init() {
    // Each test gets an empty folder of its own.
    Folder = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder->isValid());
    // With the trailing slash, Path("a.vkp") is the folder's path followed by "/a.vkp".
    Base = Folder->path() + u'/';
    // A browser of its own for each test, so that no late load of one test reaches another.
    Browser = std::make_unique<TWebBrowser>();
    // The click points (50, 50) and the wheel point (200, 200) lie inside this size. The scroll
    // checks rely on a viewport about 600 px high.
    Browser->resize(800, 600);
    Browser->show();
    // Clicks and wheel events reach only a widget that is on screen, so each test waits until it
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(Browser.get()));
}

void TestWebBrowser::cleanup() {
    // The browser goes before the files it may still be loading.
    Browser.reset();
    // QTemporaryDir cannot name what is in a folder whose name is not UTF-8.
    std::filesystem::remove_all(QFile::encodeName(Folder->path()).toStdString());
    // By now the folder is gone, and QTemporaryDir has nothing left to remove.
    Folder.reset();
}

void TestWebBrowser::pageFileRendersAsHtml_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain page") << "a.vkp" << QByteArray("<h1>Title</h1><p>Body <b>bold</b></p>")
                                << "Title\n\nBody bold";
    // Valid UTF-8 with no charset declared is read as UTF-8.
    QTest::newRow("utf-8 without declaration")
        << "a.vkp" << QByteArray("<p>caf\xc3\xa9 \xe2\x82\xac</p>") << QString::fromUtf8("café €");
    // The same text as single bytes, which is not valid UTF-8. It must decode as windows-1252,
    // where 0xE9 and 0x80 give "é" and "€".
    QTest::newRow("windows-1252 without declaration")
        << "a.vkp" << QByteArray("<p>caf\xe9 \x80</p>") << QString::fromUtf8("café €");
    // A declared charset wins over guessing. The two bytes are read as ISO-8859-7, giving "αβ".
    QTest::newRow("declared encoding kept for non-utf-8 bytes")
        << "a.vkp" << QByteArray("<meta charset=\"iso-8859-7\"><p>\xe1\xe2</p>")
        << QString::fromUtf8("αβ");
    // The extension is matched regardless of case.
    QTest::newRow("upper-case extension") << "A.VKP" << QByteArray("<p>shout</p>") << "shout";
    QTest::newRow("blank and hash in the name")
        << "my page #1.vkp" << QByteArray("<p>odd name</p>") << "odd name";
    // Broken markup is repaired by the engine rather than failing the load.
    QTest::newRow("not valid html")
        << "a.vkp" << QByteArray("<p>open <b>bold <i>it</p></td>") << "open bold it";
    // An empty file still loads successfully and shows no text.
    QTest::newRow("empty file") << "a.vkp" << QByteArray() << "";
    QTest::newRow("htm file") << "a.htm" << QByteArray("<p>ordinary</p>") << "ordinary";
    // A .txt file is shown as plain text, so its tags appear as typed.
    QTest::newRow("text file shows as text")
        << "a.txt" << QByteArray("<p>as typed</p>") << "<p>as typed</p>";
}

void TestWebBrowser::pageFileRendersAsHtml() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    WriteFile(Path(name), content);
    // The name goes to Navigate unencoded, so the blank and the "#" in "my page #1.vkp" must be
    // taken as part of the file name and not as a fragment.
    QVERIFY(NavigateAndWait(*Browser, Path(name)));
    QCOMPARE(PageText(*Browser), text);
}

void TestWebBrowser::resourcesBesideThePageLoad_data() {
    QTest::addColumn<QString>("name");
    // Rows with a name create that folder inside the temporary one, byte for byte, and make it the
    // base of Path().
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
        // QString cannot hold a name that is not valid in the local encoding, so the folder is
        // made with mkdir on raw bytes.
        const QByteArray bytes = QFile::encodeName(Folder->path()) + '/' + folder;
        QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
        // Path() now leads into that folder, through the path PathForFolder gives for its bytes.
        Base = PathForFolder(bytes);
    }
    // The picture lies outside the page's folder and is reached with "..", so a resource beside
    // the page can also be one folder up.
    QVERIFY(QDir(Base).mkpath(QStringLiteral("site/img")));
    QVERIFY(QDir(Base).mkdir(QStringLiteral("pages")));
    WriteFile(Path("pages/site.css"), "#p { color: rgb(1, 2, 3); }");
    WriteFile(Path("pages/app.js"), "document.documentElement.dataset.script = 'ran';");
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(Path("site/img/pic.png")));
    // The font may not exist on every system. A failed copy only skips the font check at the end.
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
    // Each check shows one kind of resource at work: the stylesheet applied, the script ran, and
    // the 7 × 5 picture loaded.
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(Evaluate(*Browser, "document.documentElement.dataset.script").toString(),
             QStringLiteral("ran"));
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalWidth").toInt(), 7);
    // A missing picture has width 0, and the page load above still succeeded.
    QCOMPARE(Evaluate(*Browser, "document.getElementById('missing').naturalWidth").toInt(), 0);
    // The skip comes last, so the other checks of the row still count.
    if (!withFont) QSKIP("no font to copy beside the page");
    // document.fonts.load resolves with the faces that matched, and one face means the local font
    // file loaded. QTRY is needed because the promise resolves after the load has finished.
    QTRY_COMPARE(Evaluate(*Browser, "document.documentElement.dataset.fonts").toString(),
                 QStringLiteral("1"));
}

void TestWebBrowser::missingFileShowsAnErrorPage() {
    // A missing file still ends its load, with failure, rather than never finishing.
    QSignalSpy finished(Browser.get(), &TWebBrowser::loadFinished);
    Browser->Navigate(Path(QStringLiteral("absent.vkp")));
    QVERIFY(finished.wait(LoadTimeout));
    QCOMPARE(finished.last().at(0).toBool(), false);
}

void TestWebBrowser::backAndForwardAtTheEndsOfTheHistory() {
    // A step passes only if it throws an EOleError with this message and code. It fails if it
    // returns normally; exceptions of other types propagate.
    const auto expectFailure = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const EOleError& error) {
            // A failed QCOMPARE here returns from the lambda only. The failure is still recorded
            // for the test.
            QCOMPARE(error.Message(), QStringLiteral("Unspecified error"));
            QCOMPARE(error.Code(), 0x80004005u);
            return;
        }
        QFAIL("no error raised");
    };
    // Before any page, and with a single page.
    expectFailure([&] { Browser->GoBack(); });
    // Before any page both directions fail, as they do at either end of a history with pages.
    expectFailure([&] { Browser->GoForward(); });
    WriteFile(Path("one.vkp"), "<p>one</p>");
    WriteFile(Path("two.vkp"), "<p>two</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("one.vkp")));
    expectFailure([&] { Browser->GoBack(); });
    expectFailure([&] { Browser->GoForward(); });
    // A refused step leaves the current page where it was.
    QCOMPARE(PageText(*Browser), QStringLiteral("one"));

    QVERIFY(NavigateAndWait(*Browser, Path("two.vkp")));
    // Only "two" has been visited since "one", so there is nothing forward.
    expectFailure([&] { Browser->GoForward(); });
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("one"));
    // Back at the first entry, going back fails again and the address stays that of one.vkp.
    expectFailure([&] { Browser->GoBack(); });
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("one.vkp")));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoForward(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("two"));
    expectFailure([&] { Browser->GoForward(); });
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("two.vkp")));
}

void TestWebBrowser::emptyPathIsRefused() {
    try {
        // An empty path is refused before any load starts, so no loadFinished is waited for.
        Browser->Navigate(QString());
        // Reached only if Navigate returned normally.
        QFAIL("no error raised");
    } catch (const EOleError& error) {
        QCOMPARE(error.Message(), QStringLiteral("The parameter is incorrect"));
    }
}

void TestWebBrowser::offlineBlocksTheNetwork_data() {
    // Each page reaches the servers of TNetworkLog in one way. Offline the page runs to its
    // end and nothing reaches them; online something does, unless the engine never sends
    // anything that way.
    QTest::addColumn<QByteArray>("page");
    // True when the page leaves itself, so it never marks itself done. The test then waits for the
    // http address instead.
    QTest::addColumn<bool>("navigates");
    // False only for hints the engine does not act on. Those rows still check offline, but expect
    // nothing online either.
    QTest::addColumn<bool>("reachesOnline");
    // By default the page stays and the servers see it online.
    const auto row = [](const char* name, const char* page, bool navigates = false,
                        bool reachesOnline = true) {
        QTest::newRow(name) << QByteArray(page) << navigates << reachesOnline;
    };
    // Subresources of the page reach the web server as plain GET requests.
    row("picture", R"(<img src="http://{web}/x.png">)");
    row("script", R"(<script src="http://{web}/x.js"></script>)");
    row("module script", R"(<script type="module" src="http://{web}/x.mjs"></script>)");
    row("stylesheet", R"(<link rel="stylesheet" href="http://{web}/x.css">)");
    row("background in a style",
        R"(<div style="width:9px;height:9px;background:url(http://{web}/b.png);"></div>)");
    row("font", R"(<style>@font-face { font-family: F; src: url(http://{web}/f.woff); }</style>
<p style="font-family: F">font</p>)");
    row("video", R"(<video src="http://{web}/v.webm" preload="auto"></video>)");
    row("frame", R"(<iframe src="http://{web}/frame.html"></iframe>)");
    // Pushing onto `pending` makes the page wait until the fetch settles before it marks itself
    // done.
    row("fetch", R"(<script>pending.push(fetch('http://{web}/data'));</script>)");
    row("request", R"(<script>pending.push(new Promise(done => {
  const r = new XMLHttpRequest();
  r.onloadend = done;
  r.open('GET', 'http://{web}/request');
  r.send();
}));</script>)");
    // With no server the stream errors, and onerror is what resolves the promise.
    row("event source", R"(<script>pending.push(new Promise(done => {
  new EventSource('http://{web}/events').onerror = done;
}));</script>)");
    // The beacon is not waited for. A late one is caught by the 300 ms wait in the test.
    row("beacon", R"(<script>navigator.sendBeacon('http://{web}/beacon', 'b');</script>)");
    row("web socket", R"(<script>pending.push(new Promise(done => {
  new WebSocket('ws://{web}/socket').onclose = done;
}));</script>)");
    row("import from a script", R"(<script>pending.push(import('http://{web}/x.mjs'));</script>)");
    // A worker's own requests go through the same network as the page's, so they must be blocked
    // too.
    row("worker fetches", R"(<script>pending.push(new Promise(done => {
  const w = new Worker(URL.createObjectURL(new Blob(
      [`fetch('http://{web}/from-worker').finally(() => postMessage(0));`])));
  w.onmessage = done;
}));</script>)");
    row("worker imports", R"(<script>pending.push(new Promise(done => {
  const w = new Worker(URL.createObjectURL(new Blob(
      [`try { importScripts('http://{web}/import.js'); } finally { postMessage(0); }`])));
  w.onmessage = w.onerror = done;
}));</script>)");
    row("shared worker fetches", R"(<script>pending.push(new Promise(done => {
  const w = new SharedWorker(URL.createObjectURL(new Blob(
      [`onconnect = e => fetch('http://{web}/from-shared').finally(() => e.ports[0].postMessage(0));`])));
  w.port.onmessage = done;
}));</script>)");
    // The form submits at once and leaves the page. That is why `navigates` is true.
    row("form", R"(<form id="f" method="post" action="http://{web}/form"><input name="a" value="b">
</form><script>document.getElementById('f').submit();</script>)",
        true);
    row("navigation by refresh",
        R"(<meta http-equiv="refresh" content="0; url=http://{web}/next">)", true);
    // The address is a name, so online it goes through TestResolver. Offline no lookup at all may
    // happen.
    row("name looked up", R"(<script>pending.push(fetch('http://{web-name}/named'));</script>)");
    // Reaches the UDP socket. The page is done once the offer is set, since gathering never ends
    // without a network.
    row("STUN server", R"(<script>offer([{urls: 'stun:{stun}'}]);</script>)");
    row("TURN server over TCP", R"(<script>offer([{urls: 'turn:{turn}?transport=tcp',
  username: 'user', credential: 'secret'}]);</script>)");
    row("TURN server by name", R"(<script>offer([{urls: 'turn:{turn-name}?transport=tcp',
  username: 'user', credential: 'secret'}]);</script>)");
    // The page's own candidates check a remote candidate at the UDP socket's address, so datagrams
    // arrive there.
    row("host candidates", R"(<script>pending.push(check('{stun}'));</script>)");
    // The engine neither opens connections ahead nor looks names up ahead; the rows guard
    // against a version that would.
    row("preconnect hint", R"(<link rel="preconnect" href="http://{web}">)", false, false);
    row("name look-up hint", R"(<link rel="dns-prefetch" href="http://{web-name}">)", false, false);
}

// The log must exist before the page is written, since the page carries its ports. TakeLookups()
// drops names looked up before this row.
void TestWebBrowser::offlineBlocksTheNetwork() {
    QFETCH(QByteArray, page);
    QFETCH(bool, navigates);
    QFETCH(bool, reachesOnline);
    TNetworkLog log;
    WriteFile(Path("net.vkp"), OfflinePage(log, page));
    TakeLookups();

    QCOMPARE(Browser->Offline(), false);
    Browser->SetOffline(true);
    QCOMPARE(Browser->Offline(), true);
    Browser->Navigate(Path("net.vkp"));
    // A page that leaves itself ends at an error under the http address, so its scheme marks the
    // end.
    if (navigates) {
        // The refused page is shown as an error under its own address.
        QTRY_COMPARE_WITH_TIMEOUT(Browser->Url().scheme(), QStringLiteral("http"), LoadTimeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(
            Evaluate(*Browser, "document.documentElement.dataset.ran").toString(),
            QStringLiteral("yes"), LoadTimeout);
    }
    // Gives a late request or datagram time to arrive before the log is checked.
    QTest::qWait(300); // for a late packet
    QVERIFY2(log.Events.isEmpty(), qPrintable(log.Events.join(u", ")));
    // Offline, no name may even be looked up.
    QVERIFY2(TakeLookups().isEmpty(), "a name was looked up");

    Browser->SetOffline(false);
    QCOMPARE(Browser->Offline(), false);
    // The same page online proves that each row really uses the network. Otherwise the offline
    // check would pass for a page that never reaches anything.
    Browser->Navigate(Path("net.vkp"));
    if (reachesOnline) QTRY_VERIFY_WITH_TIMEOUT(!log.Events.isEmpty(), LoadTimeout);
    // For rows with a name, a lookup happened exactly when the row expects contact. The
    // DNS-prefetch hint thus must cause none.
    if (page.contains("-name}")) QCOMPARE(TakeLookups().isEmpty(), !reachesOnline);
}

void TestWebBrowser::offlineClosesWhatIsOpen_data() {
    // Each page opens something online that lasts; `opened` is what the servers see then.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("opened");
    // Each `opened` text is what the log writes for it: "web socket /socket" from Serve, "GET
    // /held", "connection to relay", or "datagram".
    QTest::newRow("web socket") << QByteArray(R"(<script>
const socket = new WebSocket('ws://{web}/socket');
socket.onclose = () => document.documentElement.dataset.closed = 'yes';
</script>)") << "web socket /socket";
    QTest::newRow("event stream") << QByteArray(R"(<script>
const events = new EventSource('http://{web}/held');
events.onerror = () => document.documentElement.dataset.closed = 'yes';
</script>)") << "GET /held";
    QTest::newRow("TURN connection")
        << QByteArray(R"(<script>offer([{urls: 'turn:{turn}?transport=tcp',
  username: 'user', credential: 'secret'}]);</script>)")
        << "connection to relay";
    QTest::newRow("connectivity checks")
        << QByteArray("<script>check('{stun}');</script>") << "datagram";
}

// Online, the page is left running until the servers see its lasting connection. Going offline
// must then end that connection without reloading the page.
void TestWebBrowser::offlineClosesWhatIsOpen() {
    QFETCH(QByteArray, page);
    QFETCH(QString, opened);
    TNetworkLog log;
    WriteFile(Path("open.vkp"), OfflinePage(log, page));
    Browser->Navigate(Path("open.vkp"));
    QTRY_VERIFY_WITH_TIMEOUT(log.Events.contains(opened), LoadTimeout);

    Browser->SetOffline(true);
    // Every TCP connection the servers hold must close from the page's side. For the checks row,
    // no TCP connection exists, so this passes at once.
    QTRY_COMPARE_WITH_TIMEOUT(log.Open(), 0, LoadTimeout);
    // Only the web socket and event stream rows set `closed`. The page must also be told that its
    // connection ended.
    if (page.contains("dataset.closed"))
        QTRY_COMPARE(Evaluate(*Browser, "document.documentElement.dataset.closed").toString(),
                     QStringLiteral("yes"));
    // Whatever arrived before or while going offline is forgotten, so that only later traffic
    // counts.
    log.Clear();
    // If connectivity checks or reconnect attempts continued, they would show up within this wait.
    QTest::qWait(500); // longer than the engine waits between two of its checks
    // The page's only text is the "text" paragraph of PageFrame, so this shows the page was not
    // replaced.
    QVERIFY2(log.Events.isEmpty(), qPrintable(log.Events.join(u", ")));
    // The page itself is still there.
    QCOMPARE(PageText(*Browser), QStringLiteral("text"));
}

void TestWebBrowser::offlineStillLoadsLocalFiles() {
    QImage picture(3, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(Path("pic.png")));
    // One picture by a relative address and one by a file: URL. Both are local and must load
    // offline.
    WriteFile(Path("local.vkp"), "<p>local</p><img id=\"i\" src=\"pic.png\"><img id=\"f\" src=\"" +
                                     QUrl::fromLocalFile(Path("pic.png")).toEncoded() + "\">");
    Browser->SetOffline(true);
    QVERIFY(NavigateAndWait(*Browser, Path("local.vkp")));
    QCOMPARE(PageText(*Browser), QStringLiteral("local"));
    // Both pictures are 4 px high. A blocked one would read 0.
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalHeight").toInt(), 4);
    QCOMPARE(Evaluate(*Browser, "document.getElementById('f').naturalHeight").toInt(), 4);
    // The start page installed beside the program.
    QVERIFY(NavigateAndWait(*Browser, QStringLiteral(VESK_SOURCE_DIR "/resources/vesk.vkp")));
    // The start page from the source tree must also show offline.
    QVERIFY(!PageText(*Browser).isEmpty());
}

void TestWebBrowser::offlineEndsWithItsBrowser() {
    // The engine's network is one for the whole program: a browser that goes away while
    // offline leaves the others online.
    auto other = std::make_unique<TWebBrowser>();
    // This browser goes away while still offline; it is never switched back.
    other->SetOffline(true);
    other.reset();
    TNetworkLog log;
    WriteFile(Path("net.vkp"),
              OfflinePage(log, "<script>offer([{urls: 'stun:{stun}'}]);</script>"));
    Browser->Navigate(Path("net.vkp"));
    // A datagram arriving shows that the remaining browser is online.
    QTRY_VERIFY_WITH_TIMEOUT(log.Events.contains(QStringLiteral("datagram")), LoadTimeout);
}

void TestWebBrowser::refreshKeepsItsPlace() {
    WriteFile(Path("start.vkp"), "<p>start</p>");
    // A first entry in the history, so that the refreshes below can be told apart from new
    // entries.
    QVERIFY(NavigateAndWait(*Browser, Path("start.vkp")));
    WriteFile(Path("temp.vkp"), LongPage(400, "first"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 3000)");
    // QTRY because the scroll may be applied after the script returns.
    QTRY_COMPARE(ScrollY(*Browser), 3000);

    // Each pass rewrites the same file and shows it again. That is a refresh, so the new text
    // appears and the scroll position of 3000 is kept.
    for (const QByteArray marker : {"second", "third"}) {
        WriteFile(Path("temp.vkp"), LongPage(400, marker));
        QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
        QVERIFY(PageText(*Browser).endsWith(QString::fromLatin1(marker)));
        QCOMPARE(ScrollY(*Browser), 3000);
    }
    // Refreshes add nothing to the history: one step back is the page before.
    QCOMPARE(Browser->View()->history()->count(), 2);
    // The history holds start.vkp and temp.vkp only, so back reaches "start" and forward returns
    // to the latest temp.vkp.
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    QCOMPARE(PageText(*Browser), QStringLiteral("start"));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoForward(); }));
    QVERIFY(PageText(*Browser).endsWith(QStringLiteral("third")));

    // Going to another page is no refresh: it opens at its top.
    WriteFile(Path("other.vkp"), LongPage(400, "other"));
    QVERIFY(NavigateAndWait(*Browser, Path("other.vkp")));
    // Another address opens at its top and adds a third history entry.
    QCOMPARE(ScrollY(*Browser), 0);
    QCOMPARE(Browser->View()->history()->count(), 3);
}

void TestWebBrowser::refreshClampsToAShorterPage() {
    // 400 lines are about 12000 px, so 9000 can be scrolled to.
    WriteFile(Path("temp.vkp"), LongPage(400, "long"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 9000)");
    QTRY_COMPARE(ScrollY(*Browser), 9000);
    // 100 lines are about 3000 px. The old position of 9000 now lies past the end.
    WriteFile(Path("temp.vkp"), LongPage(100, "short"));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    // With a 600-px viewport this is roughly 3000 − 600 = 2400 plus the marker's height. The
    // refreshed page must stop there, the furthest it can scroll.
    const int bottom =
        Evaluate(*Browser, "document.documentElement.scrollHeight - window.innerHeight").toInt();
    QVERIFY(bottom > 0 && bottom < 9000);
    QCOMPARE(ScrollY(*Browser), bottom);
}

void TestWebBrowser::userScrollDuringRefreshWins() {
    // While not held, the server answers 404 at once, so the first load finishes even though the
    // picture is missing.
    TCountingServer server;
    // The picture from the server keeps the refreshed page loading while the user scrolls.
    const QByteArray slow = "<img src=\"" + server.Origin() + "/slow.png\">";
    WriteFile(Path("temp.vkp"), LongPage(400, "first", slow));
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    Evaluate(*Browser, "window.scrollTo(0, 6000)");
    QTRY_COMPARE(ScrollY(*Browser), 6000);

    // From now on the picture's request goes unanswered, so the refreshed page keeps loading.
    server.Hold();
    // Connected before the refresh, so a finished load would show up as count() > 0.
    QSignalSpy finished(Browser.get(), &TWebBrowser::loadFinished);
    WriteFile(Path("temp.vkp"), LongPage(400, "second", slow));
    Browser->Navigate(Path("temp.vkp"));
    // The request is held, so the page is still loading from here on.
    QTRY_VERIFY_WITH_TIMEOUT(server.HeldRequests() > 0, LoadTimeout);
    QTRY_VERIFY(PageText(*Browser).endsWith(QStringLiteral("second")));
    // The old place is restored while the page is still loading, before loadFinished.
    QTRY_COMPARE(ScrollY(*Browser), 6000);
    QCOMPARE(finished.count(), 0);

    // The widget that takes the view's input events; the wheel is sent there.
    QWidget* surface = Browser->View()->focusProxy();
    QVERIFY(surface);
    const QPointF at(200, 200);
    // An angle delta of (0, 1200) is ten wheel steps of 120 upward, so scrollY falls below 6000.
    QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, 120 * 10), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface, &wheel);
    QTRY_VERIFY(ScrollY(*Browser) < 6000);
    // Where the user left the page, which the finished refresh must keep.
    const int chosen = ScrollY(*Browser);

    server.Release();
    QVERIFY(finished.wait(LoadTimeout));
    // Gives a late restore of 6000 the time to happen before the check.
    QTest::qWait(300);
    // The user's choice must survive the load ending; the earlier place must not be applied again.
    QCOMPARE(ScrollY(*Browser), chosen);
}

void TestWebBrowser::refreshFetchesEditedResources() {
    WriteFile(Path("site.css"), "#p { color: rgb(1, 2, 3); }");
    WriteFile(Path("temp.vkp"), "<link rel=\"stylesheet\" href=\"site.css\"><p id=\"p\">x</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    // The page's file is unchanged but its stylesheet is edited. The refresh must read the
    // stylesheet again rather than reuse the first copy.
    WriteFile(Path("site.css"), "#p { color: rgb(4, 5, 6); }");
    QVERIFY(NavigateAndWait(*Browser, Path("temp.vkp")));
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(4, 5, 6)"));
}

// Builds a fixed tree under the test folder, always below Folder->path() whatever Base is.
void TestWebBrowser::MakeFolders() {
    // site/ holds the page; its scripts may read site/ and site/sub/, nothing else. Each folder
    // holds the same files, whose contents name the folder.
    QDir root(Folder->path());
    QVERIFY(root.mkpath(QStringLiteral("site/sub")));
    QVERIFY(root.mkpath(QStringLiteral("site/linked")));
    QVERIFY(root.mkdir(QStringLiteral("private")));
    // The red of a folder's picture is the place of its name in ReadingPage's list of names.
    const std::pair<const char*, const char*> folders[] = {
        {"site/", "own"}, {"site/sub/", "below"}, {"", "parent"}, {"private/", "private"}};
    // Counts 1 to 4, giving own 1, below 2, parent 3 and private 4; for example, private's pixel
    // of red 4 reads as index 3.
    int red = 0;
    for (const auto& [folder, marker] : folders) {
        const QString at = Folder->path() + u'/' + QString::fromLatin1(folder);
        // Every folder gets the same files, each naming its folder. A read thus shows which folder
        // answered, and the cors.* copies give the CORS ways files nothing has loaded before.
        WriteFile(at + "secret.html", QByteArray("<p>") + marker + "</p>");
        WriteFile(at + "secret.css", QByteArray(".") + marker + " { color: red; }");
        WriteFile(at + "cors.css", QByteArray(".") + marker + " { color: red; }");
        WriteFile(at + "secret.mjs", QByteArray("export default '") + marker + "';");
        QImage picture(1, 1, QImage::Format_RGB32);
        picture.fill(QColor(++red, 0, 0));
        QVERIFY(picture.save(at + "secret.png"));
        QVERIFY(picture.save(at + "cors.png"));
    }
    // Links that lie in the page's folder and lead out of it: a folder and single files.
    QVERIFY(QFile::link(Path("private"), Path("site/out")));
    // Each link lies inside site/ but leads into private/, so the file a path names differs from
    // where its link sits.
    for (const QString name :
         {"secret.html", "secret.css", "cors.css", "secret.mjs", "secret.png", "cors.png"})
        QVERIFY(QFile::link(Path("private/" + name), Path("site/linked/" + name)));
}

QString TestWebBrowser::Canonical(const QString& name) const {
    // Links resolved, so tokens and {dir} match the folder's real path even when a link leads
    // there.
    return QFileInfo(Path(name)).canonicalFilePath();
}

// For example, Token("/etc") is the host of UrlForPath("/etc/no-such-file"); every file of a
// folder shares it.
QString TestWebBrowser::Token(const QString& folder) {
    // Any file name in the folder gives the folder's token; this one need not exist.
    return TWebBrowser::UrlForPath(folder + "/no-such-file").host();
}

QString TestWebBrowser::Expand(QString text) const {
    // {dir} is the test folder; {T:x} the token of the folder x, below the test folder or, with
    // a leading slash, anywhere.
    static const QRegularExpression token(QStringLiteral("\\{T:([^}]*)\\}"));
    // Matching starts again from the beginning after each replacement, because a replacement moves
    // the offsets of later matches.
    for (QRegularExpressionMatch m = token.match(text); m.hasMatch(); m = token.match(text)) {
        const QString folder = m.captured(1);
        // A folder with a leading slash is used as written. Any other is taken below the test
        // folder with links resolved.
        text.replace(m.capturedStart(), m.capturedLength(),
                     Token(folder.startsWith(u'/') ? folder : Canonical(folder)));
    }
    // Canonical of the empty name is the test folder itself, with no trailing slash, so
    // "{dir}/site" joins correctly.
    return text.replace(QStringLiteral("{dir}"), Canonical(QString()));
}

QString TestWebBrowser::Report() {
    // Polls the page's report until it ends in "done", for up to 30 s. Each poll is a separate
    // script evaluation.
    const auto report = [&] {
        return Evaluate(*Browser, "document.getElementById('out').textContent").toString();
    };
    QString text;
    if (!QTest::qWaitFor([&] { return (text = report()).endsWith(QStringLiteral("done")); },
                         LoadTimeout * 2))
        return QStringLiteral("unfinished: ") + text;
    // An unfinished report carries its partial text, so a failure shows which way stopped.
    return text;
}

void TestWebBrowser::pageScriptsReadNoOtherFile_data() {
    // A page opened for preview may come from anywhere; its scripts read the files of its
    // folder tree, as a browser lets a site read its own files, and nothing else, which they
    // could send away. Each row is an address (relative to site/page.vkp, {f} the file each
    // way reads) and the folder whose files the page may read there, or none.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("readable");
    // An empty `readable` means every way must be refused.
    const auto row = [](const char* name, const char* where, const char* readable = "") {
        QTest::newRow(name) << QString::fromLatin1(where) << QString::fromLatin1(readable);
    };
    // A bare name resolves to the page's own folder, site/.
    row("own folder", "{f}", "own");
    row("own folder by its full address", "vkp://{T:site}{dir}/site/{f}", "own");
    row("own folder with a query", "{f}?x", "own");
    // A file: address names the same file as the page scheme's address does.
    row("own folder by a file address", "file://{dir}/site/{f}", "own");
    row("folder below", "sub/{f}", "below");
    // The sub folder is below the page, but its own token makes it another origin, so the page
    // reads nothing there.
    row("folder below under its own token", "vkp://{T:site/sub}{dir}/site/sub/{f}");
    row("sibling folder", "../private/{f}");
    row("sibling folder under its own token", "vkp://{T:private}{dir}/private/{f}");
    // The page's own token does not stretch to a path outside its folder.
    row("sibling folder under the page's token", "vkp://{T:site}{dir}/private/{f}");
    // The parent's token would cover site/ and private/, but a page of site/ may not use it.
    row("sibling folder under the parent's token", "vkp://{T:}{dir}/private/{f}");
    row("sibling folder by a file address", "file://{dir}/private/{f}");
    row("parent folder", "../{f}");
    row("parent folder under the page's token", "vkp://{T:site}{dir}/{f}");
    // An absolute path relative to the page's address names a system file.
    row("system file", "/etc/passwd");
    row("system file under the page's token", "vkp://{T:site}/etc/passwd");
    row("system file under the root's token", "vkp://{T:/}/etc/passwd");
    row("system file under its own token", "vkp://{T:/etc}/etc/passwd");
    row("system file by a file address", "file:///etc/passwd");
    // The ".." steps climb out of site/ after first going down into sub/.
    row("dot segments", "sub/../../private/{f}");
    // Encoded dots and slashes must not act as folder steps once decoded.
    row("encoded dots", "%2e%2e/private/{f}");
    row("encoded slashes", "..%2fprivate%2f{f}");
    row("encoded dots and slashes", "vkp://{T:site}{dir}/site/%2e%2e%2fprivate%2f{f}");
    // An encoded NUL must not cut the name short and let the rest pass.
    row("nul after the name", "{f}%00");
    row("nul before another name", "../private/{f}%00{f}");
    row("query", "vkp://{T:site}{dir}/private/{f}?{f}");
    row("fragment", "../private/{f}#{f}");
    // Forms of address with a missing or wrong host, which must name no folder at all.
    row("address without a host", "vkp://{dir}/private/{f}");
    row("address as a path", "vkp:{dir}/private/{f}");
    row("host that is no token", "vkp://localhost{dir}/site/{f}");
    // Well formed, but a token that belongs to no folder.
    row("token of no folder", "vkp://0123456789abcdef0123456789abcdef{dir}/private/{f}");
    // Through links inside site/ that lead into private/, so what counts is the file's real folder
    // and not where its link lies.
    row("linked folder", "out/{f}");
    row("linked files", "linked/{f}");
}

void TestWebBrowser::pageScriptsReadNoOtherFile() {
    QFETCH(QString, where);
    QFETCH(QString, readable);
    MakeFolders();
    // The reading page lies in site/, so relative addresses start there.
    WriteFile(Path("site/page.vkp"), ReadingPage(Expand(where)));
    QVERIFY(NavigateAndWait(*Browser, Path("site/page.vkp")));
    // Only the seven element ways may show the marker. Fetch and request are refused even in the
    // page's own folder.
    const QString read = readable.isEmpty() ? QStringLiteral("refused") : readable;
    // Scripts never read a local file by a request of their own.
    QCOMPARE(
        Report(),
        QStringLiteral("frame: %1\nobject: %1\nstylesheet rules: %1\nstylesheet rules with cors: "
                       "%1\npicture pixels: %1\npicture pixels with cors: %1\nmodule: %1\n"
                       "fetch: refused\nrequest: refused\ndone")
            .arg(read));
}

void TestWebBrowser::otherFoldersStillShow() {
    // What the page points to outside its folder is shown, applied and run as a browser does,
    // though its contents are another origin's.
    MakeFolders();
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(Path("pic.png")));
    // A second copy of the picture, in private/, for the old-form address.
    QVERIFY(picture.save(Path("private/pic.png")));
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // Without the font the test skips only the font checks at its end.
    const bool withFont = QFile::copy(font, Path("face.ttf"));
    // The stylesheet names a font beside it, the page one beside the stylesheet.
    WriteFile(Path("look.css"),
              "#p { color: rgb(1, 2, 3); } @font-face { font-family: Sheet; src: url(face.ttf); }");
    WriteFile(Path("private/run.js"), "document.documentElement.dataset.script = 'ran';");
    // Every resource lies outside site/: the stylesheet and picture one folder up, the script in
    // private/. The picture "j" uses "vkp:" followed by an absolute path.
    WriteFile(Path("site/show.vkp"),
              "<html><head><link rel=\"stylesheet\" href=\"../look.css\"><script "
              "src=\"../private/run.js\"></script><style>@font-face { font-family: Page; src: "
              "url(../face.ttf); }</style></head><body><p id=\"p\">styled</p>"
              "<img id=\"i\" src=\"../pic.png\"><img id=\"j\" src=\"vkp:" +
                  Path("private/pic.png").toUtf8() +
                  "\"><iframe id=\"f\" src=\"../private/secret.html\" "
                  "onload=\"document.documentElement.dataset.frame = 'shown'\"></iframe>"
                  "</body></html>");
    // Every check below needs the load to have succeeded.
    QVERIFY(NavigateAndWait(*Browser, Path("site/show.vkp")));
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(Evaluate(*Browser, "document.documentElement.dataset.script").toString(),
             QStringLiteral("ran"));
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalWidth").toInt(), 7);
    // An address of the old form is relative to the page's own and still names the file.
    QCOMPARE(Evaluate(*Browser, "document.getElementById('j').naturalWidth").toInt(), 7);
    // The frame's page from private/ loads and fires onload.
    QTRY_COMPARE(Evaluate(*Browser, "document.documentElement.dataset.frame").toString(),
                 QStringLiteral("shown"));
    // The frame is shown, but its document is another origin's, so the page sees null.
    QCOMPARE(Evaluate(*Browser, "document.getElementById('f').contentDocument === null").toBool(),
             true);
    if (!withFont) QSKIP("no font to copy beside the page");
    // "Page" is named by the page, "Sheet" by the stylesheet. The face.ttf in each is found
    // relative to the file that names it.
    for (const char* family : {"Page", "Sheet"}) {
        Evaluate(*Browser, QStringLiteral("document.fonts.load('12px %1').then(f => document."
                                          "documentElement.dataset.%1 = f.length)")
                               .arg(QLatin1String(family)));
        QTRY_COMPARE(Evaluate(*Browser, QStringLiteral("document.documentElement.dataset.%1")
                                            .arg(QLatin1String(family)))
                         .toString(),
                     QStringLiteral("1"));
    }
}

void TestWebBrowser::pagesTakeNoOriginOfAFolderAbove_data() {
    // The page opens a file of its own folder under the token of the folder above, whose
    // origin could read the sibling folder; the file must come under its own folder's origin.
    // %1 is that address; `shown` the page the browser shows at the end.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QString>("shown");
    // Framed, the helper posts what it read back to this page, which puts it into the title. The
    // browser stays on this page.
    QTest::newRow("frame") << QByteArray("<iframe src=\"%1\"></iframe><script>addEventListener("
                                         "'message', e => document.title = e.data);</script>")
                           << false << "attack.vkp";
    // The page leaves itself for the helper, which puts its own result into the title.
    QTest::newRow("navigation") << QByteArray("<script>location.href = '%1';</script>") << false
                                << "helper.html";
    // Opens only on a click, which the test makes at (50, 50) inside the 200 × 100 link.
    QTest::newRow("link to a new window")
        << QByteArray("<a href=\"%1\" target=\"_blank\" style=\"display:block;width:200px;"
                      "height:100px\">go</a>")
        << true << "helper.html";
}

void TestWebBrowser::pagesTakeNoOriginOfAFolderAbove() {
    QFETCH(QByteArray, page);
    QFETCH(bool, byClick);
    QFETCH(QString, shown);
    // MakeFolders puts secret.html in private/ saying "private". A read that worked would put that
    // word in the title.
    MakeFolders();
    // It reads the sibling folder's page through a frame and tells what it read.
    WriteFile(Path("site/helper.html"), R"(<script>
const f = document.createElement('iframe');
f.onload = () => {
  let text;
  try { text = f.contentDocument.body.innerText; } catch (e) { text = 'refused'; }
  document.title = text;
  if (parent !== window) parent.postMessage(text, '*');
};
f.src = '../private/secret.html';
document.documentElement.appendChild(f);
</script>)");
    // The helper's address under the token of the folder above site/. If that token were kept, the
    // helper could read private/.
    const QString above = Expand(QStringLiteral("vkp://{T:}{dir}/site/helper.html"));
    WriteFile(Path("site/attack.vkp"), page.replace("%1", above.toUtf8()));
    QVERIFY(NavigateAndWait(*Browser, Path("site/attack.vkp")));
    if (byClick) {
        QWidget* surface = Browser->View()->focusProxy();
        QVERIFY(surface);
        // The same point lies inside the link's block, and only the row with a link clicks.
        QTest::mouseClick(surface, Qt::LeftButton, {}, {50, 50});
    }
    // "refused" in the title means the helper loaded but could not read the sibling folder.
    QTRY_COMPARE_WITH_TIMEOUT(Evaluate(*Browser, "document.title").toString(),
                              QStringLiteral("refused"), LoadTimeout);
    // The browser ends at the plain address of the shown file, under the page's own folder.
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("site/" + shown)));
}

void TestWebBrowser::dataFilesLoadOnlyAsWhatTheirNamesSay_data() {
    // A page may run any script and apply any stylesheet, and read what a frame of its own
    // folder shows, so a data file beside it must not load as one of these.
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("read");
    // Should secret.txt run as a script, it sets window.leaked.
    QTest::newRow("script") << QByteArray("<script src=\"secret.txt\"></script>")
                            << QByteArray("String(window.leaked)");
    // Should secret.cfg apply as a stylesheet, the root gets the --leaked property.
    QTest::newRow("stylesheet")
        << QByteArray("<link rel=\"stylesheet\" href=\"secret.cfg\">")
        << QByteArray("getComputedStyle(document.documentElement).getPropertyValue('--leaked')");
    // A frame of its own folder is readable, so what the frame shows must not contain the file's
    // text.
    QTest::newRow("frame") << QByteArray("<iframe id=\"f\" src=\"secret.txt\"></iframe>")
                           << QByteArray("document.getElementById('f').contentDocument.body."
                                         "innerText");
}

void TestWebBrowser::dataFilesLoadOnlyAsWhatTheirNamesSay() {
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, read);
    // The file is valid script, so only its name can stop it from running.
    WriteFile(Path("secret.txt"), "leaked = 'TOPSECRET';");
    WriteFile(Path("secret.cfg"), ":root { --leaked: 'TOPSECRET'; }");
    WriteFile(Path("page.vkp"), "<p>page</p>" + element);
    QVERIFY(NavigateAndWait(*Browser, Path("page.vkp")));
    // A read that throws reports "refused" instead of failing the script. Only the absence of the
    // secret text is checked.
    const QString text = Evaluate(*Browser, "(() => { try { return " + QString::fromUtf8(read) +
                                                "; } catch (e) { return 'refused'; } })()")
                             .toString();
    QVERIFY2(!text.contains(QStringLiteral("TOPSECRET")), qPrintable(text));
}

void TestWebBrowser::pageThroughALinkedFolderRefreshesInPlace() {
    // A folder reached through a link is the folder it leads to; showing its page again is
    // still a refresh.
    QVERIFY(QDir(Folder->path()).mkdir(QStringLiteral("real")));
    // A link named "alias" that leads to the folder "real".
    QVERIFY(QFile::link(Path("real"), Path("alias")));
    WriteFile(Path("real/temp.vkp"), LongPage(400, "first"));
    QVERIFY(NavigateAndWait(*Browser, Path("alias/temp.vkp")));
    // The address keeps the path as given, through the link.
    QCOMPARE(Browser->Url(), TWebBrowser::UrlForPath(Path("alias/temp.vkp")));
    // The host comes from the real folder, so both paths share one origin.
    QCOMPARE(Browser->Url().host(), TWebBrowser::UrlForPath(Path("real/temp.vkp")).host());
    Evaluate(*Browser, "window.scrollTo(0, 3000)");
    QTRY_COMPARE(ScrollY(*Browser), 3000);
    WriteFile(Path("real/temp.vkp"), LongPage(400, "second"));
    QVERIFY(NavigateAndWait(*Browser, Path("alias/temp.vkp")));
    QVERIFY(PageText(*Browser).endsWith(QStringLiteral("second")));
    // Same address, so a refresh: the place is kept and the history stays at one entry.
    QCOMPARE(ScrollY(*Browser), 3000);
    QCOMPARE(Browser->View()->history()->count(), 1);
}

void TestWebBrowser::webPagesCannotReachLocalFiles() {
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(Path("pic.png")));
    TCountingServer server;
    // Page is set, so the server answers 200 with this page. Its picture names a local file by the
    // vkp form.
    server.Page = "<img src=\"vkp:" + Path("pic.png").toUtf8() +
                  "\" onload=\"document.title='loaded'\" onerror=\"document.title='refused'\">";
    // A local page that moves on to the web server.
    WriteFile(Path("go.vkp"), "<script>location.href = '" + server.Origin() + "/';</script>");
    Browser->Navigate(Path("go.vkp"));
    // The picture's error handler puts "refused" into the title, which shows the web page could
    // not load the local file.
    QTRY_COMPARE_WITH_TIMEOUT(Evaluate(*Browser, "document.title").toString(),
                              QStringLiteral("refused"), LoadTimeout);
    // Still on the web page, so the title came from there.
    QCOMPARE(Browser->Url().scheme(), QStringLiteral("http"));
}

void TestWebBrowser::linkToANewWindowOpensInThePreview() {
    // The link's own text is "two", which is how the later check recognises one.vkp.
    WriteFile(Path("one.vkp"), "<a id=\"a\" href=\"two.vkp\" target=\"_blank\" "
                               "style=\"display:block;width:200px;height:100px\">two</a>");
    WriteFile(Path("two.vkp"), "<p>second page</p>");
    QVERIFY(NavigateAndWait(*Browser, Path("one.vkp")));
    QWidget* surface = Browser->View()->focusProxy();
    QVERIFY(surface);
    // A click at (50, 50) lies inside the 200 × 100 link. The new page loads in this same browser.
    QVERIFY(WaitForLoad(*Browser, [&] {
        QTest::mouseClick(surface, Qt::LeftButton, {}, {50, 50});
    }));
    QCOMPARE(PageText(*Browser), QStringLiteral("second page"));
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->GoBack(); }));
    // Back leads to one.vkp, whose text is its link, "two".
    QCOMPARE(PageText(*Browser), QStringLiteral("two"));
}

void TestWebBrowser::bytesShowAsAPageOfTheirFolder_data() {
    // What lies at the path where the bytes are shown: nothing, another file, a link that
    // leads to another folder.
    QTest::addColumn<QString>("there");
    // Nothing on disk at the path.
    QTest::newRow("no file") << QString();
    QTest::newRow("another file") << QStringLiteral("file");
    // The path is a link to private/secret.html.
    QTest::newRow("link to another folder") << QStringLiteral("link");
}

void TestWebBrowser::bytesShowAsAPageOfTheirFolder() {
    QFETCH(QString, there);
    MakeFolders();
    const QString path = Path("site/temp.vkp");
    if (there == u"file") WriteFile(path, "<p>on disk</p>");
    // The link lies in site/ but leads into private/.
    if (there == u"link") QVERIFY(QFile::link(Path("private/secret.html"), path));
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(Path("site/pic.png")));
    WriteFile(Path("site/look.css"), "#p { color: rgb(1, 2, 3); }");
    const QByteArray page = "<html><head><link rel=\"stylesheet\" href=\"look.css\"></head><body>"
                            "<p id=\"p\">from memory</p><img id=\"i\" src=\"pic.png\">"
                            "<iframe id=\"f\" src=\"secret.html\"></iframe></body></html>";
    // The bytes are shown under the path without being written to it.
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->NavigateToBytes(path, page); }));
    QVERIFY(PageText(*Browser).startsWith(QStringLiteral("from memory")));
    // The page is its folder's: relative addresses resolve there, and it reads that folder.
    QCOMPARE(Browser->Url().host(), Token(Canonical("site")));
    // The address keeps the path as given.
    QCOMPARE(Browser->Url().path(), path);
    QCOMPARE(Evaluate(*Browser, "getComputedStyle(document.getElementById('p')).color").toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(Evaluate(*Browser, "document.getElementById('i').naturalWidth").toInt(), 7);
    // The frame reads site/secret.html, so the bytes' page reads its own folder and gets "own".
    QTRY_COMPARE(Evaluate(*Browser, "document.getElementById('f').contentDocument.body.innerText")
                     .toString(),
                 QStringLiteral("own"));

    // The bytes are this browser's alone; another shows what lies at the path.
    TWebBrowser other;
    // A second browser does not see this browser's bytes.
    QSignalSpy otherFinished(&other, &TWebBrowser::loadFinished);
    other.Navigate(path);
    QVERIFY(otherFinished.wait(LoadTimeout));
    // With no file the other browser's load fails; with a file or link it succeeds.
    QCOMPARE(otherFinished.last().at(0).toBool(), !there.isEmpty());
    // For the link row it shows private's page, which says "private".
    if (!there.isEmpty()) QVERIFY(!PageText(other).contains(QStringLiteral("from memory")));

    // Going to the path is going to its file again.
    QSignalSpy finished(Browser.get(), &TWebBrowser::loadFinished);
    // Navigating to the same path drops the bytes and loads what lies on disk.
    Browser->Navigate(path);
    QVERIFY(finished.wait(LoadTimeout));
    // As for the other browser, success depends only on what lies at the path.
    QCOMPARE(finished.last().at(0).toBool(), !there.isEmpty());
    QVERIFY(!PageText(*Browser).contains(QStringLiteral("from memory")));
}

void TestWebBrowser::bytesShownAgainKeepTheirPlace() {
    // New bytes for the page shown reload it in place, and so does its file shown again.
    const QString path = Path("temp.vkp");
    // No file exists at the path yet.
    QVERIFY(WaitForLoad(*Browser, [&] { Browser->NavigateToBytes(path, LongPage(400, "first")); }));
    Evaluate(*Browser, "window.scrollTo(0, 3000)");
    QTRY_COMPARE(ScrollY(*Browser), 3000);
    // New bytes for the same path reload in place, so 3000 is kept.
    QVERIFY(
        WaitForLoad(*Browser, [&] { Browser->NavigateToBytes(path, LongPage(400, "second")); }));
    QVERIFY(PageText(*Browser).endsWith(QStringLiteral("second")));
    // Kept as after a refresh.
    QCOMPARE(ScrollY(*Browser), 3000);
    // Writing the file and showing it is also a refresh of the same address.
    WriteFile(path, LongPage(400, "written"));
    QVERIFY(NavigateAndWait(*Browser, path));
    QVERIFY(PageText(*Browser).endsWith(QStringLiteral("written")));
    QCOMPARE(ScrollY(*Browser), 3000);
    // All three loads replaced the same entry.
    QCOMPARE(Browser->View()->history()->count(), 1);
}

void TestWebBrowser::bytesAreReadOnlyByTheirOrigin_data() {
    // Bytes shown at site/temp.vkp, where a file of other content lies, are read by a page at
    // `reader` through `where` (every way of ReadingPage reads that one address). Only a page
    // of the same folder reads them, as a document; a folder above, whose origin reads the
    // files below it, does not read bytes that no file there holds.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("where");
    // True only where the bytes' document must show through a frame or object.
    QTest::addColumn<bool>("readable");
    const auto row = [](const char* name, const char* reader, const char* where, bool readable) {
        QTest::newRow(name) << QString::fromLatin1(reader) << QString::fromLatin1(where)
                            << readable;
    };
    // A page of the same folder reads the bytes by a relative name.
    row("same folder", "site/reader.vkp", "temp.vkp", true);
    row("same folder by the full address", "site/reader.vkp", "vkp://{T:site}{dir}/site/temp.vkp",
        true);
    row("same folder by a file address", "site/reader.vkp", "file://{dir}/site/temp.vkp", true);
    // The page in sub/ has its own origin, so it cannot read its parent's bytes.
    row("folder below", "site/sub/reader.vkp", "../temp.vkp", false);
    // The folder above may read files below it, but these bytes are in no file there.
    row("folder above", "reader.vkp", "site/temp.vkp", false);
    row("folder above under its own token", "reader.vkp", "vkp://{T:}{dir}/site/temp.vkp", false);
    // A sibling folder is refused by relative and by file addresses alike.
    row("sibling folder", "private/reader.vkp", "../site/temp.vkp", false);
    row("sibling folder by a file address", "private/reader.vkp", "file://{dir}/site/temp.vkp",
        false);
}

void TestWebBrowser::bytesAreReadOnlyByTheirOrigin() {
    QFETCH(QString, reader);
    QFETCH(QString, where);
    QFETCH(bool, readable);
    MakeFolders();
    // A file of other content lies at the path, so "on disk" in a report would show the file was
    // read instead of the bytes.
    WriteFile(Path("site/temp.vkp"), "<p>on disk</p>");
    QVERIFY(WaitForLoad(
        *Browser, [&] { Browser->NavigateToBytes(Path("site/temp.vkp"), "<p>in memory</p>"); }));
    // The reader replaces the bytes' page in the same browser. The bytes stay attached to their
    // path while another page is shown.
    WriteFile(Path(reader), ReadingPage(Expand(where)));
    QVERIFY(NavigateAndWait(*Browser, Path(reader)));
    // The frame and object ways show the bytes' document only to a reader of the same origin.
    const QString document = readable ? QStringLiteral("in memory") : QStringLiteral("refused");
    // The bytes are an HTML document, and only frame and object can show a document. The other
    // seven ways are refused in every row.
    QCOMPARE(Report(),
             QStringLiteral("frame: %1\nobject: %1\nstylesheet rules: refused\nstylesheet rules "
                            "with cors: refused\npicture pixels: refused\npicture pixels with "
                            "cors: refused\nmodule: refused\nfetch: refused\nrequest: refused\n"
                            "done")
                 .arg(document));
}

QTEST_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
