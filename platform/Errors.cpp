// The error types that handlers raise, each with the one place its message is built.
#include "Errors.h"

#include <cstring>
#include <limits>

#include "FolderHandle.h"

// Returns empty for 0, so the error box shows no reason line. The GNU strerror_r may leave the
// 256-byte buffer unused and return a static string of its own; either way the text is in the
// locale's 8-bit encoding, hence fromLocal8Bit.
QString SystemReason(int systemError) {
    if (systemError == 0) return {};
    char buffer[256];
    // The GNU strerror_r answers with its text, in buffer or in a string of its own.
    const char* const text = ::strerror_r(systemError, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

// Utf8 is built from ReasonText in this same list, which works only because ReasonText is declared
// before Utf8; reordering the members would read it before it is constructed. With a reason,
// what() gives the message, a newline, then the reason.
EVeskError::EVeskError(QString message, int systemError)
    : MessageText(std::move(message)), ReasonText(SystemReason(systemError)),
      ErrorNumber(systemError),
      Utf8((ReasonText.isEmpty() ? MessageText : MessageText + u'\n' + ReasonText).toUtf8()) {}

EFOpenError::EFOpenError(const QString& fileName, int systemError)
    : EVeskError(QStringLiteral("Cannot open file %1").arg(ShownPath(fileName)), systemError) {}

// The limit is shown in whole mebibytes, rounded down: a limit of 5,000,000 bytes is shown as 4
// MB.
EFileTooLargeError::EFileTooLargeError(const QString& fileName, qint64 limitBytes)
    : EVeskError(
          QStringLiteral("Cannot open file %1: it is larger than %2 MB, more than the editor "
                         "can hold")
              .arg(ShownPath(fileName), QString::number(limitBytes / (1024 * 1024)))) {}

EFCreateError::EFCreateError(const QString& fileName, int systemError)
    : EVeskError(QStringLiteral("Cannot create file %1").arg(ShownPath(fileName)), systemError) {}

EIniFileError::EIniFileError(const QString& fileName, int systemError)
    : EVeskError(QStringLiteral("Unable to write to %1").arg(ShownPath(fileName)), systemError) {}

EConvertError::EConvertError(const QString& text)
    : EVeskError(QStringLiteral("'%1' is not a valid integer value").arg(text)) {}

EOutOfResources::EOutOfResources() : EVeskError(QStringLiteral("Not enough timers available")) {}

namespace {
// Trailing full stops and characters at or below code 32 (blanks, control characters) are chopped
// one at a time. If nothing is left, the code is shown as eight upper-case hex digits, so code
// 0x1F gives "OLE error 0000001F".
QString OleMessage(std::uint32_t code, const QString& description) {
    QString text = description;
    while (!text.isEmpty() && (text.back() == u'.' || text.back().unicode() <= 32))
        text.chop(1);
    if (!text.isEmpty()) return text;
    return QStringLiteral("OLE error %1")
        .arg(QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')));
}
} // namespace

EOleError::EOleError(std::uint32_t code, const QString& description)
    : EVeskError(OleMessage(code, description)), ErrorCode(code) {}

// Line and column arrive counted from 0 and are shown counted from 1.
EEncodingError::EEncodingError(const QString& fileName, const QString& encodingName, int line,
                               int column)
    : EVeskError(QStringLiteral("Cannot save %1: line %2, column %3 holds a character that %4 "
                                "cannot store. Nothing was written")
                     // All at once: a "%2" in a file name is not a place to fill.
                     .arg(ShownPath(fileName), QString::number(line + 1),
                          QString::number(column + 1), encodingName)) {}

// Worked cases: "  $1F" has its blanks skipped, takes the '$' branch and gives 31; "-0x10" reads
// "10" in base 16 and negates it to -16; " 12 " is refused because of its trailing blank.
std::int32_t StrToInt(const QString& text) {
    // Leading blanks are skipped as the framework does; trailing ones make the text invalid.
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QString trimmed = text.mid(start);
    if (trimmed.isEmpty() || trimmed.back().isSpace()) throw EConvertError(text);
    bool ok = false;
    qlonglong value = 0;
    if (trimmed.startsWith(u'$')) {
        value = trimmed.mid(1).toLongLong(&ok, 16);
    } else if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
               trimmed.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive)) {
        const bool negative = trimmed.startsWith(u'-');
        value = trimmed.mid(negative ? 3 : 2).toLongLong(&ok, 16);
        if (negative) value = -value;
        // toLongLong accepts a sign of its own, so "0x-5" would otherwise read as -5; here it is
        // refused.
        if (ok && trimmed.mid(negative ? 3 : 2).startsWith(u'-')) ok = false;
    } else {
        value = trimmed.toLongLong(&ok, 10);
    }
    // Parsing into 64 bits lets "2147483648" parse and then be refused here rather than wrap; the
    // error quotes the text as it was given, blanks included.
    if (!ok || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(text);
    return static_cast<std::int32_t>(value);
}

// Only a conversion failure yields the fallback: "abc" gives `fallback`.
std::int32_t StrToIntDef(const QString& text, std::int32_t fallback) noexcept {
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return fallback;
    }
}
