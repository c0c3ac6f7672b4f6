// The program's fonts are the same faces on every machine: the stand-ins it names itself, for
// the windows and for the colouring engine's font table alike. The test runs once with the
// machine's fonts and once with nothing but the stand-ins' package, as on a fresh machine.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

#include "EngineHooks.h"
#include "Fonts.h"
#include "kelFonts.h"
#include "kelSyntax.h"

class TestFonts : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { UseDesignFonts(); }

    void windowFaces_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("designed");
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("pixels");
        // "MS Sans Serif" is drawn at 92% of its designed height, where its stand-in's text
        // is as wide as the designs allow.
        QTest::newRow("window font") << "MS Sans Serif" << 11 << "Liberation Sans" << 10;
        QTest::newRow("prompt text") << "MS Sans Serif" << 20 << "Liberation Sans" << 18;
        QTest::newRow("splash text") << "MS Sans Serif" << 19 << "Liberation Sans" << 17;
        QTest::newRow("About title") << "Times New Roman" << 32 << "Liberation Serif" << 32;
        QTest::newRow("editor") << "Courier New" << 13 << "Liberation Mono" << 13;
        QTest::newRow("no stand-in")
            << "Liberation Sans Narrow" << 12 << "Liberation Sans Narrow" << 12;
    }
    void windowFaces() {
        QFETCH(QString, family);
        QFETCH(int, designed);
        QFETCH(QString, face);
        QFETCH(int, pixels);
        const QFont font = DesignFont(family, designed);
        const QFontInfo realised(font);
        QCOMPARE(realised.family(), face);
        QCOMPARE(realised.pixelSize(), pixels);
    }

    // Fonts asked for by name only (a help text's font table, a style's default) meet the same
    // faces through the system's font matching.
    void namesResolveToStandIns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("face");
        for (const TFontStandIn& standIn : kFontStandIns)
            QTest::newRow(standIn.Name)
                << QString::fromLatin1(standIn.Name) << QString::fromLatin1(standIn.Face);
    }
    void namesResolveToStandIns() {
        QFETCH(QString, name);
        QFETCH(QString, face);
        QCOMPARE(QFontInfo(QFont(name)).family(), face);
    }

    void applicationFontIsTheWindowFont() {
        QCOMPARE(QApplication::font(), WindowFont());
        // The widths the main window's layout was made for: "Please wait.." in 60 pixels,
        // "Goto line" inside a 49-pixel button.
        const QFontMetrics metrics(WindowFont());
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("Please wait..")) <= 60);
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("Goto line")) <= 43);
    }

    void engineFontTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entry");
        QTest::newRow("editor") << "Courier New"
                                << "{\\f0\\fmodern\\fcharset0 Courier New;}";
        QTest::newRow("window") << "MS Sans Serif"
                                << "{\\f0\\fswiss\\fcharset0 MS Sans Serif;}";
        QTest::newRow("serif") << "Times New Roman"
                               << "{\\f0\\froman\\fcharset0 Times New Roman;}";
    }
    void engineFontTable() {
        QFETCH(QString, name);
        QFETCH(QString, entry);
        InstallEngineHooks();
        TkelRTFSyntax writer;
        writer.SetFonts({TFont{name.toStdString()}});
        QCOMPARE(QString::fromStdString(writer.FontTable), entry);
        SetFontMatchHook(nullptr);
        SetSysColorHook(nullptr);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
