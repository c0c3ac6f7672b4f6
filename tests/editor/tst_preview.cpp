// The preview refresh as the main window runs it: the one-second one-shot, "Update Preview",
// the "Automatic Preview" gate, where the preview file goes, and a failing write.
#include <QFileInfo>
#include <QMenuBar>

#include "PreviewPaths.h"
#include "Program.h"

namespace {

QString SharedPreview(const Program& p) {
    return p.SharedFolder() + QStringLiteral("temp.vkp");
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
  private slots:
    void refreshWritesTheFileAndShowsIt();
    void eachChangeRestartsTheWait();
    void updatePreviewCancelsThePendingRefresh();
    void automaticPreviewGatesEveryRefresh();
    void namedDocumentPreviewsBesideIt();
    void missingSharedFolderKeepsThePage();
    void previewShowsWhatTheEncodingCannotHold();
    void offlineBoxAndBrowserAgree_data();
    void offlineBoxAndBrowserAgree();
    void browserIsOfflineBeforeTheSettingsAreRead();
    void previewWindowComesForward();
    void newShowsTheStartPage();
};

void TestPreview::refreshWritesTheFileAndShowsIt() {
    Program p;
    p.PlaceCaret(p.Position(1, 0));
    QSignalSpy loaded(p.form4->WebBrowser1, &TWebBrowser::loadFinished);
    p.Type(QStringLiteral("<p>hello vesk</p>"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SharedPreview(p)), 5000);
    QVERIFY(ReadAll(SharedPreview(p)).startsWith("<html>\r\n<p>hello vesk</p>\r\n<head>\r\n"));
    QVERIFY(!p.form1->Timer1->Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(
        p.form4->WebBrowser1->Url() == TWebBrowser::UrlForPath(SharedPreview(p)), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(PageText(p.form4->WebBrowser1).contains(QStringLiteral("hello vesk")),
                             10000);
    QVERIFY(p.errors.isEmpty());
}

void TestPreview::eachChangeRestartsTheWait() {
    Program p;
    for (int i = 0; i < 3; ++i) {
        p.Type(QStringLiteral("x"));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(SharedPreview(p))); // never a second since the last change
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SharedPreview(p)), 5000);
}

void TestPreview::updatePreviewCancelsThePendingRefresh() {
    Program p;
    p.Type(QStringLiteral("y"));
    QVERIFY(p.form1->Timer1->Pending());
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QVERIFY(QFile::exists(SharedPreview(p))); // at once
    QVERIFY(!p.form1->Timer1->Enabled());     // and nothing more pending
}

void TestPreview::automaticPreviewGatesEveryRefresh() {
    Program p;
    p.form1->Check1->setChecked(false);
    p.Type(QStringLiteral("z"));
    QVERIFY(p.form1->Timer1->Enabled()); // changes still arm the timer
    QTRY_VERIFY_WITH_TIMEOUT(!p.form1->Timer1->Enabled(), 5000);
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QVERIFY(!QFile::exists(SharedPreview(p)));
    QVERIFY(p.form4->WebBrowser1->Url() == TWebBrowser::UrlForPath(p.ProgramFolder() + "vesk.vkp"));
}

void TestPreview::namedDocumentPreviewsBesideIt() {
    Program p;
    const QString document = p.Doc(QStringLiteral("index.htm"));
    WriteAll(document, "<p>site</p>\r\n");
    p.Open(document);
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QCOMPARE(ReadAll(p.Doc(QStringLiteral("temp.vkp"))), QByteArray("<p>site</p>\r\n"));
    QCOMPARE(ReadAll(document), QByteArray("<p>site</p>\r\n")); // the document is not touched
    QVERIFY(!QFile::exists(SharedPreview(p)));
}

void TestPreview::missingSharedFolderKeepsThePage() {
    Program p;
    const QUrl shown = p.form4->WebBrowser1->Url();
    QVERIFY(p.sharedDir.remove());
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QCOMPARE(p.errors, QStringList{QStringLiteral("Cannot create file %1.").arg(SharedPreview(p))});
    QCOMPARE(p.form4->WebBrowser1->Url(), shown);
    p.Type(QStringLiteral("w")); // the editor keeps working
    QVERIFY(p.Text().endsWith(u'w'));
}

void TestPreview::previewShowsWhatTheEncodingCannotHold() {
    // A Windows-1252 document (its \xe9 is no UTF-8) with a character that code page lacks.
    Program p;
    const QString document = p.Doc(QStringLiteral("caf\u00e9.htm"));
    WriteAll(document, "<p>caf\xe9</p>\r\n");
    p.Open(document);
    p.PlaceCaret(p.Position(0, 3));
    p.Type(QStringLiteral("\u03a9 "));
    p.form1->dxButton1->click();
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    const QString preview = p.Doc(QStringLiteral("temp.vkp"));
    QCOMPARE(ReadAll(preview), QByteArray("\xEF\xBB\xBF<p>\xCE\xA9 caf\xC3\xA9</p>\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        PageText(p.form4->WebBrowser1).contains(QStringLiteral("\u03a9 caf\u00e9")), 10000);
    // Nothing is asked and nothing saved until the user saves.
    QCOMPARE(ReadAll(document), QByteArray("<p>caf\xe9</p>\r\n"));
}

void TestPreview::offlineBoxAndBrowserAgree_data() {
    QTest::addColumn<QByteArray>("settings"); // null: no settings file
    QTest::addColumn<bool>("offline");
    QTest::newRow("no settings file") << QByteArray() << true;
    QTest::newRow("Working Offline=1")
        << QByteArray("[Vesk options]\r\nWorking Offline=1\r\n") << true;
    QTest::newRow("Working Offline=0")
        << QByteArray("[Vesk options]\r\nWorking Offline=0\r\n") << false;
    QTest::newRow("no such value") << QByteArray("[Vesk options]\r\n") << false;
}

void TestPreview::offlineBoxAndBrowserAgree() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, offline);
    Program p(settings);
    QCOMPARE(p.form1->CheckBox1->isChecked(), offline);
    QCOMPARE(p.form4->WebBrowser1->Offline(), offline);
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(p.form1->CheckBox1, Qt::LeftButton);
        QCOMPARE(p.form4->WebBrowser1->Offline(), p.form1->CheckBox1->isChecked());
    }
}

void TestPreview::browserIsOfflineBeforeTheSettingsAreRead() {
    // From the moment the windows know each other, before the start page is shown.
    QTemporaryDir program, shared;
    TForm1 form1(program.path() + u'/', shared.path() + u'/');
    TForm4 form4([] {});
    QVERIFY(!form4.WebBrowser1->Offline()); // the control alone starts online
    form1.SetForms(nullptr, nullptr, &form4, nullptr);
    QVERIFY(form4.WebBrowser1->Offline());
}

void TestPreview::previewWindowComesForward() {
    // F1 in the editor and the menu's "Show Preview Window - F1" both bring the preview up.
    Program p;
    for (const bool key : {true, false}) {
        p.form4->hide();
        if (key) {
            p.form1->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(p.form1.get()));
            QTest::keyClick(p.form1->Edit1, Qt::Key_F1);
        } else {
            QAction* item = nullptr;
            for (QAction* action : p.form1->ActionMainMenuBar1->actions())
                if (action->text() == QStringLiteral("Sh&ow Preview Window - F1")) item = action;
            QVERIFY(item);
            item->trigger();
        }
        QVERIFY(p.form4->isVisible());
    }
    QVERIFY(p.errors.isEmpty());
}

void TestPreview::newShowsTheStartPage() {
    Program p;
    const QUrl start = TWebBrowser::UrlForPath(StartPagePath(p.ProgramFolder()));
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(), start, 10000);
    p.form1->dxButton1->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(),
                              TWebBrowser::UrlForPath(SharedPreview(p)), 10000);
    p.New();
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(), start, 10000);
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
