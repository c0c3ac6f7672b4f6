// The preview refresh as the main window runs it: the one-second one-shot, "Update Preview",
// the "Automatic Preview" gate, where the preview file goes, and a failing write.
#include <QFileInfo>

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
    p.answers << document;
    p.form1->FileOpen1->trigger();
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
    p.answers << document;
    p.form1->FileOpen1->trigger();
    p.PlaceCaret(p.Position(0, 3));
    p.Type(QStringLiteral("\u03a9 "));
    p.form1->dxButton1->click();
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    const QString preview = p.Doc(QStringLiteral("temp.vkp"));
    QCOMPARE(ReadAll(preview), QByteArray("\xEF\xBB\xBF<p>\xCE\xA9 caf\xC3\xA9</p>\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        PageText(p.form4->WebBrowser1).contains(QStringLiteral("\u03a9 caf\u00e9")), 10000);
    // The document itself is still Windows-1252: Save refuses, as before.
    QCOMPARE(ReadAll(document), QByteArray("<p>caf\xe9</p>\r\n"));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
