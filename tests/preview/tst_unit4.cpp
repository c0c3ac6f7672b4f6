// The preview window: its design, its three menu commands, hiding on close, and the start
// page installed beside the program.
#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

#include "Application.h"
#include "PreviewPaths.h"
#include "Unit4.h"

namespace {

// The number of milliseconds allowed both for a page load and for a script to return its result.
constexpr int LoadTimeout = 15000;

// One error box as captured by the hook that initTestCase sets, recorded instead of a dialog being
// shown.
struct TBoxRecord {
    QString Title;
    QString Text;
};

// When a QVERIFY or QCOMPARE fails inside this void helper, it returns only from the helper. The
// failure is recorded, but the calling test carries on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The spy is created before start runs, so a loadFinished emitted during start itself is still
// caught. The result is true only if a load finishes within the timeout and reports success.
bool WaitForLoad(TWebBrowser* browser, const std::function<void()>& start) {
    QSignalSpy finished(browser, &TWebBrowser::loadFinished);
    start();
    return finished.wait(LoadTimeout) && finished.last().at(0).toBool();
}

// Waits in a local event loop until the script's callback delivers a value or the timeout passes;
// in the second case an invalid QVariant is returned. The done flag covers a callback that runs
// before exec, which would otherwise wait out the whole timeout.
QVariant Evaluate(TWebBrowser* browser, const QString& script) {
    QVariant result;
    bool done = false;
    QEventLoop loop;
    browser->RunJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(LoadTimeout, &loop, &QEventLoop::quit);
    if (!done) loop.exec();
    return result;
}

// Returns the visible text of the page body, which tells the tests which file is on screen.
QString PageText(TWebBrowser* browser) {
    return Evaluate(browser, QStringLiteral("document.body.innerText")).toString();
}

} // namespace

class TestUnit4 : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void designedWindow();
    void menuBarItems();
    void browserFillsTheClientArea();
    void f1ShowsTheCodeWindow();
    void backAndForwardWithNoPageThereShowTheErrorBox_data();
    void backAndForwardWithNoPageThereShowTheErrorBox();
    void backAndForwardFromTheMenuBar();
    void closingOnlyHides();
    void startPageShows();

  private:
    void ClickOnBar(QAction* item);
    // Returns a path inside the current test's temporary folder. It is valid only between init and
    // cleanup.
    QString Path(const QString& name) const { return Folder->filePath(name); }

    std::unique_ptr<QTemporaryDir> Folder;
    std::unique_ptr<TForm4> Form4;
    // Counts the calls TForm4 makes to the callback it receives for showing the code window.
    int CodeWindowShown = 0;
    QList<TBoxRecord> Boxes;
};

// The error box hook is set once for the whole run. It appends to Boxes, which init clears before
// each test.
void TestUnit4::initTestCase() {
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    Application().SetErrorBox([this](const QString& title, const QString& text) {
        Boxes.append({title, text});
    });
}

void TestUnit4::init() {
    Folder = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder->isValid());
    CodeWindowShown = 0;
    Boxes.clear();
    // The window is built after the resets, so any box or callback raised during its construction
    // counts against this test.
    Form4 = std::make_unique<TForm4>([this] { ++CodeWindowShown; });
}

void TestUnit4::cleanup() {
    // The objects are destroyed in reverse order of creation: the window first, then the folder
    // its pages came from.
    Form4.reset();
    Folder.reset();
}

// Clicks at the item's place on the menu bar, so the bar's own mouse handling runs rather than
// QAction::trigger. An invalid geometry means the item is not on the bar.
void TestUnit4::ClickOnBar(QAction* item) {
    const QRect place = Form4->MainMenu1->actionGeometry(item);
    QVERIFY(place.isValid());
    QTest::mouseClick(Form4->MainMenu1, Qt::LeftButton, {}, place.center());
}

void TestUnit4::designedWindow() {
    QCOMPARE(Form4->windowTitle(), QStringLiteral("Preview"));
    QVERIFY(Form4->isWindow());
    QVERIFY(!Form4->isVisible());
    // The offscreen platform draws no frame, so the outer rectangle is the window's own.
    QCOMPARE(Form4->frameGeometry(), QRect(86, 341, 868, 389));
    QCOMPARE(Form4->centralWidget(), Form4->WebBrowser1);
    QCOMPARE(Form4->menuBar(), Form4->MainMenu1);
}

void TestUnit4::menuBarItems() {
    const QList<QAction*> items = Form4->MainMenu1->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), Form4->ShowCodeWindow1);
    QCOMPARE(items.at(1), Form4->Back1);
    QCOMPARE(items.at(2), Form4->Forward1);
    QCOMPARE(Form4->ShowCodeWindow1->text(), QStringLiteral("Show Code Window - F1"));
    QCOMPARE(Form4->Back1->text(), QStringLiteral("< Back"));
    QCOMPARE(Form4->Forward1->text(), QStringLiteral("Forward >"));
    QCOMPARE(Form4->ShowCodeWindow1->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(Form4->Back1->shortcut().isEmpty());
    QVERIFY(Form4->Forward1->shortcut().isEmpty());
    for (QAction* item : items) {
        QVERIFY(!item->menu());
        QVERIFY(item->isEnabled());
    }
}

void TestUnit4::browserFillsTheClientArea() {
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4.get()));
    // For each size, the browser must take the full width and the height left under the menu bar;
    // for 500 x 300 that is 500 by 300 minus the bar's height. QTRY_COMPARE is used because the
    // layout catches up on a later event.
    for (const QSize size : {QSize(868, 389), QSize(500, 300), QSize(1000, 700)}) {
        Form4->resize(size);
        QTRY_COMPARE(Form4->WebBrowser1->size(),
                     QSize(size.width(), size.height() - Form4->MainMenu1->height()));
        // QRect::bottom() is inclusive, so adding 1 places the browser on the first line below the
        // bar.
        QCOMPARE(Form4->WebBrowser1->geometry().top(), Form4->MainMenu1->geometry().bottom() + 1);
    }
}

void TestUnit4::f1ShowsTheCodeWindow() {
    Form4->show();
    Form4->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form4.get()));
    // The F1 key and the bar item each call the callback once, so the count goes to 1 and then to
    // 2, and the window stays shown throughout.
    QTest::keyClick(Form4.get(), Qt::Key_F1);
    QCOMPARE(CodeWindowShown, 1);
    ClickOnBar(Form4->ShowCodeWindow1);
    QCOMPARE(CodeWindowShown, 2);
    QVERIFY(Form4->isVisible());
    QVERIFY(Boxes.isEmpty());
}

// With 0 pages the history is empty; with 1 page only the start page is in it. Either way, Back
// and Forward have no page to go to.
void TestUnit4::backAndForwardWithNoPageThereShowTheErrorBox_data() {
    QTest::addColumn<int>("pages");
    QTest::newRow("before any page") << 0;
    QTest::newRow("with only the start page") << 1;
}

void TestUnit4::backAndForwardWithNoPageThereShowTheErrorBox() {
    QFETCH(int, pages);
    WriteFile(Path("start.vkp"), "<p>start</p>");
    if (pages > 0)
        QVERIFY(WaitForLoad(Form4->WebBrowser1,
                            [&] { Form4->WebBrowser1->Navigate(Path("start.vkp")); }));
    const QUrl before = Form4->WebBrowser1->Url();
    // Each trigger that has no page in its direction raises one error box and leaves the page and
    // the history unchanged, so the two triggers make exactly two boxes.
    Form4->Back1->trigger();
    Form4->Forward1->trigger();
    QCOMPARE(Boxes.size(), 2);
    for (const TBoxRecord& box : Boxes) {
        QCOMPARE(box.Title, QStringLiteral("Vesk Web Editor Basic"));
        QCOMPARE(box.Text, QStringLiteral("Unspecified error."));
    }
    QCOMPARE(Form4->WebBrowser1->Url(), before);
    QCOMPARE(Form4->WebBrowser1->View()->history()->count(), pages);
}

void TestUnit4::backAndForwardFromTheMenuBar() {
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4.get()));
    TWebBrowser* browser = Form4->WebBrowser1;
    WriteFile(Path("one.vkp"), "<p>one</p>");
    WriteFile(Path("two.vkp"), "<p>two</p>");
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(Path("one.vkp")); }));
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(Path("two.vkp")); }));
    // Back and Forward reach their pages by loading them, so each is wrapped in WaitForLoad before
    // the page text is read.
    QVERIFY(WaitForLoad(browser, [&] { ClickOnBar(Form4->Back1); }));
    QCOMPARE(PageText(browser), QStringLiteral("one"));
    QVERIFY(WaitForLoad(browser, [&] { ClickOnBar(Form4->Forward1); }));
    QCOMPARE(PageText(browser), QStringLiteral("two"));
    QVERIFY(Boxes.isEmpty());
}

void TestUnit4::closingOnlyHides() {
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4.get()));
    TWebBrowser* browser = Form4->WebBrowser1;
    WriteFile(Path("one.vkp"), "<p>one</p>");
    WriteFile(Path("two.vkp"), "<p>two</p>");
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(Path("one.vkp")); }));
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(Path("two.vkp")); }));

    // A QPointer becomes null if the form is deleted. close returning false, and the pointer
    // surviving a pass over pending events, show that closing only hid the window.
    QPointer<TForm4> alive(Form4.get());
    QVERIFY(!Form4->close());
    QVERIFY(!Form4->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(alive);

    // A refresh while hidden still reaches the browser.
    WriteFile(Path("two.vkp"), "<p>two, edited</p>");
    // Back afterwards must still lead to one, so hiding the window and reloading kept the history.
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(Path("two.vkp")); }));
    Form4->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4.get()));
    QCOMPARE(PageText(browser), QStringLiteral("two, edited"));
    QVERIFY(WaitForLoad(browser, [&] { Form4->Back1->trigger(); }));
    QCOMPARE(PageText(browser), QStringLiteral("one"));
    QVERIFY(Boxes.isEmpty());
}

void TestUnit4::startPageShows() {
    // The macro is a string literal joined with "/bin/" at compile time. The start page must
    // already exist there before the test runs.
    const QString startPage = StartPagePath(QStringLiteral(VESK_BINARY_DIR "/bin/"));
    QVERIFY2(QFile::exists(startPage), qPrintable(startPage));
    TWebBrowser* browser = Form4->WebBrowser1;
    Form4->show();
    QVERIFY(WaitForLoad(browser, [&] { browser->Navigate(startPage); }));
    QCOMPARE(Evaluate(browser, QStringLiteral("document.title")).toString(),
             QStringLiteral("Vesk Web Editor Basic - Preview"));
    // The title and the text together confirm that the start page itself loaded, not some other
    // page.
    QVERIFY(PageText(browser).contains(QStringLiteral("Working offline")));
    // Its stylesheet applies: the heading band is coloured.
    QCOMPARE(
        Evaluate(browser, QStringLiteral("getComputedStyle(document.querySelector('h2')).color"))
            .toString(),
        QStringLiteral("rgb(21, 101, 192)"));
}

// QTEST_MAIN creates a full application, which the widgets and the web view need.
QTEST_MAIN(TestUnit4)
#include "tst_unit4.moc"
