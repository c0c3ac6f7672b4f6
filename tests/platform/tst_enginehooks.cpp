// Tests of the engine hooks: system colours follow the application's palette.
#include <QApplication>
#include <QPalette>
#include <QtTest>

#include "EngineHooks.h"
#include "kelSyntax.h"

namespace {

std::string Entry(TColor color) {
    return TkelRTFSyntax().ColorToRTF(color);
}

std::string Entry(const QColor& color) {
    return Entry(RGBColor(color.red(), color.green(), color.blue()));
}

} // namespace

class TestEngineHooks : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        SetSysColorHook(nullptr);
        SetFontMatchHook(nullptr);
    }

    void systemColours_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("role"); // -1: not in the palette, the classic default answers
        QTest::newRow("window") << 5 << int(QPalette::Base);
        QTest::newRow("window text") << 8 << int(QPalette::Text);
        QTest::newRow("button face") << 15 << int(QPalette::Button);
        QTest::newRow("highlight") << 13 << int(QPalette::Highlight);
        QTest::newRow("highlight text") << 14 << int(QPalette::HighlightedText);
        QTest::newRow("button text") << 18 << int(QPalette::ButtonText);
        QTest::newRow("desktop") << 1 << -1;
        QTest::newRow("beyond the table") << 200 << -1;
    }
    void systemColours() {
        QFETCH(int, index);
        QFETCH(int, role);
        // Colours no default palette uses, so that a match cannot be a coincidence.
        QPalette palette;
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            palette.setColor(QPalette::ColorRole(r), QColor(10 + r, 100 + r, 200 - r));
        QApplication::setPalette(palette);
        InstallEngineHooks();
        const std::string expected = role < 0 ? Entry(DefaultSysColor(index))
                                              : Entry(palette.color(QPalette::ColorRole(role)));
        QCOMPARE(Entry(SystemColor(index)), expected);

        // A later palette change is followed.
        palette.setColor(QPalette::Base, QColor(1, 2, 3));
        QApplication::setPalette(palette);
        QCOMPARE(Entry(SystemColor(5)), Entry(QColor(1, 2, 3)));
    }

    void fontsThroughSystemMatching() {
        InstallEngineHooks();
        TkelRTFSyntax writer;
        writer.SetFonts({TFont{"MS Sans Serif"}});
        // Without the hook every face reports the fixed-pitch modern family.
        QVERIFY2(writer.FontTable.find("\\fmodern") == std::string::npos, writer.FontTable.c_str());
    }
};

QTEST_MAIN(TestEngineHooks)
#include "tst_enginehooks.moc"
