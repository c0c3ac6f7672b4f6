// The error types that handlers raise, each with the one place its message is built. A file
// name in a message is shown as users read it (ShownPath).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

/// The system's own words for an error number (errno), "Permission denied"; empty for 0.
QString SystemReason(int systemError);

/// Base of every error the program shows in the standard error box. The box shows the message
/// and, on a line of its own below, the system's reason when the error came with one.
class EVeskError : public std::exception {
  public:
    explicit EVeskError(QString message, int systemError = 0);
    const QString& Message() const noexcept { return MessageText; }
    /// The system's reason (see SystemReason), or empty.
    const QString& Reason() const noexcept { return ReasonText; }
    int SystemError() const noexcept { return ErrorNumber; }
    const char* what() const noexcept override { return Utf8.constData(); }

  private:
    QString MessageText;
    QString ReasonText;
    int ErrorNumber;
    QByteArray Utf8;
};

/// "Cannot open file %s"
class EFOpenError : public EVeskError {
  public:
    explicit EFOpenError(const QString& fileName, int systemError = 0);
};

/// A document too large for the editor to hold; refused before anything changes.
class EFileTooLargeError : public EVeskError {
  public:
    EFileTooLargeError(const QString& fileName, qint64 limitBytes);
};

/// "Cannot create file %s"
class EFCreateError : public EVeskError {
  public:
    explicit EFCreateError(const QString& fileName, int systemError = 0);
};

/// "Unable to write to %s"
class EIniFileError : public EVeskError {
  public:
    explicit EIniFileError(const QString& fileName, int systemError = 0);
};

/// "'%s' is not a valid integer value"
class EConvertError : public EVeskError {
  public:
    explicit EConvertError(const QString& text);
};

/// "Not enough timers available"
class EOutOfResources : public EVeskError {
  public:
    EOutOfResources();
};

/// A failure reported by the browser control: its own description with trailing full
/// stops, blanks and control characters removed, else "OLE error %.8x".
class EOleError : public EVeskError {
  public:
    EOleError(std::uint32_t code, const QString& description);
    std::uint32_t Code() const noexcept { return ErrorCode; }

  private:
    std::uint32_t ErrorCode;
};

/// Text that the document's encoding cannot hold; raised before anything is written.
class EEncodingError : public EVeskError {
  public:
    EEncodingError(const QString& fileName, const QString& encodingName, int line, int column);
};

/// Converts text to a signed 32-bit integer as the framework does (decimal, or hexadecimal
/// after "0x", "0X" or "$"; surrounding blanks allowed); raises EConvertError otherwise.
std::int32_t StrToInt(const QString& text);
/// The same conversion, answering `fallback` instead of raising.
std::int32_t StrToIntDef(const QString& text, std::int32_t fallback) noexcept;
