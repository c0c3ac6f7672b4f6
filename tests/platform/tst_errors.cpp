// The error types' messages, the integer conversion and the application's one guard.
#include <QTest>

#include "Application.h"
#include "Errors.h"

class TestErrors : public QObject {
    Q_OBJECT
  private slots:
    void messages_data();
    void messages();
    void strToInt_data();
    void strToInt();
    void guardShowsTheBoxAndSwallows();
};

void TestErrors::messages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("open") << EFOpenError(QStringLiteral("/tmp/a b.htm")).Message()
                          << QStringLiteral("Cannot open file /tmp/a b.htm");
    QTest::newRow("create") << EFCreateError(QStringLiteral("/x/temp.vkp")).Message()
                            << QStringLiteral("Cannot create file /x/temp.vkp");
    QTest::newRow("settings") << EIniFileError(QStringLiteral("/p/vesk.ini")).Message()
                              << QStringLiteral("Unable to write to /p/vesk.ini");
    QTest::newRow("conversion") << EConvertError(QStringLiteral("12a")).Message()
                                << QStringLiteral("'12a' is not a valid integer value");
    QTest::newRow("timers") << EOutOfResources().Message()
                            << QStringLiteral("Not enough timers available");
    QTest::newRow("ole without description")
        << EOleError(0x80004005u, QString()).Message() << QStringLiteral("OLE error 80004005");
    QTest::newRow("ole description trimmed")
        << EOleError(0x80004005u, QStringLiteral("Unspecified error. \r\n")).Message()
        << QStringLiteral("Unspecified error");
    QTest::newRow("a percent sign in a name stays")
        << EFOpenError(QStringLiteral("/tmp/%1 %s.htm")).Message()
        << QStringLiteral("Cannot open file /tmp/%1 %s.htm");
}

void TestErrors::messages() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(message, expected);
}

void TestErrors::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << QStringLiteral("0") << true << 0;
    QTest::newRow("negative") << QStringLiteral("-12") << true << -12;
    QTest::newRow("leading blanks") << QStringLiteral("  7") << true << 7;
    QTest::newRow("hexadecimal") << QStringLiteral("0x64") << true << 100;
    QTest::newRow("hexadecimal capital") << QStringLiteral("0X1F") << true << 31;
    QTest::newRow("dollar hexadecimal") << QStringLiteral("$10") << true << 16;
    QTest::newRow("largest") << QStringLiteral("2147483647") << true << 2147483647;
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("beyond 32 bits") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("trailing blank") << QStringLiteral("5 ") << false << 0;
    QTest::newRow("decimal point") << QStringLiteral("1.5") << false << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0;
    QTest::newRow("bare prefix") << QStringLiteral("0x") << false << 0;
}

void TestErrors::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(StrToInt(text), value);
    } else {
        try {
            StrToInt(text);
            QFAIL("no error raised");
        } catch (const EConvertError& error) {
            QCOMPARE(error.Message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
        QCOMPARE(StrToIntDef(text, -7), -7);
    }
}

void TestErrors::guardShowsTheBoxAndSwallows() {
    QStringList boxes;
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    Application().SetErrorBox(
        [&](const QString& title, const QString& text) { boxes << title << text; });
    bool after = false;
    const bool ok = Application().Guard([&] {
        throw EFCreateError(QStringLiteral("/nowhere/temp.vkp"));
        after = true;
    });
    QVERIFY(!ok);
    QVERIFY(!after);
    QCOMPARE(boxes, (QStringList{QStringLiteral("Vesk Web Editor Basic"),
                                 QStringLiteral("Cannot create file /nowhere/temp.vkp.")}));
    boxes.clear();
    // A message that already ends in a full stop gets no second one.
    Application().Guard([] { throw EVeskError(QStringLiteral("Done.")); });
    QCOMPARE(boxes.value(1), QStringLiteral("Done."));
    QVERIFY(Application().Guard([] {}));
    Application().SetErrorBox({});
}

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
