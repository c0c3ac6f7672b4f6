// The fonts of the windows' designs, realised by the same faces on every machine.
#include "Fonts.h"

#include <QApplication>
#include <QStringList>
#include <cmath>

#include "kelFonts.h"

QFont DesignFont(const QString& family, int pixelHeight, bool bold) {
    QFont font;
    const QByteArray name = family.toUtf8();
    if (const TFontStandIn* standIn =
            FontStandIn(std::string_view(name.constData(), name.size()))) {
        // The face by its own name first: a machine may have a face called like the design's,
        // with other metrics, and the designed size is meant for the stand-in.
        font.setFamilies({QString::fromLatin1(standIn->Face), family});
        pixelHeight = static_cast<int>(std::lround(pixelHeight * standIn->SizePercent / 100.0));
    } else {
        font.setFamily(family);
    }
    font.setPixelSize(std::max(1, pixelHeight));
    font.setBold(bold);
    return font;
}

QFont WindowFont() {
    return DesignFont(QStringLiteral("MS Sans Serif"), 11);
}

void UseDesignFonts() {
    InstallFontStandIns();
    QApplication::setFont(WindowFont());
}
