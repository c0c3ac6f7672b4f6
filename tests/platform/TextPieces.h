// Pieces of text that the tests of the rich edit control and of its encoded copy edit with.
#pragma once

#include <QRandomGenerator>
#include <QString>
#include <iterator>

// Lines of markup with CR LF ends.
inline QString ManyLines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<p class=\"c%1\">line &amp; %1</p>\r\n").arg(i);
    return text;
}

// Pieces of text with every kind of line break and characters that take two UTF-16 units.
inline QString RandomPiece(QRandomGenerator& random) {
    static const QString pieces[] = {
        QStringLiteral("x"),
        QStringLiteral("<p class=\"a\">"),
        QStringLiteral("one\r\ntwo\r\n"),
        QStringLiteral("lf\nonly\n"),
        QStringLiteral("cr\ronly\r"),
        QStringLiteral("\r\n"),
        QStringLiteral("caf") + QChar(0x00E9) + QChar(0x20AC),
        QStringLiteral("\U0001F600 face"),
        QStringLiteral("tab\there"),
        QStringLiteral("mixed\r\nends\rand\nmore"),
    };
    return pieces[random.bounded(static_cast<int>(std::size(pieces)))];
}
