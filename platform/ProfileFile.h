// TIniFile: a settings (INI) file read and written with the system's profile-file semantics.
#pragma once

#include <QString>
#include <cstdint>

/// A profile file: "[Section]" header lines, each followed by "key=value" lines.
///
/// Sections and keys are found regardless of ASCII letter case; when a name occurs twice the
/// first one counts. Every call reads the file afresh, and every write updates the file on
/// disk at once, rewriting only the line of its key: comments, unknown keys and sections,
/// blank lines, the order of lines and their bytes and line ends all stay. A missing key is
/// added at the end of its section, a missing section at the end of the file; a new file
/// gets CR LF line ends.
class TIniFile {
  public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return Path; }

    /// The stored value (blanks around it and one pair of enclosing quotes removed), or
    /// `defaultValue` when the section or key is missing. Never fails: a missing or
    /// unreadable file reads as empty.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    /// The stored integer: decimal, or hexadecimal after "0x", "0X" or "$"; `defaultValue`
    /// when the key is missing or its value is no 32-bit integer.
    std::int32_t ReadInteger(const QString& section, const QString& key,
                             std::int32_t defaultValue) const;
    /// True when the section is present and holds at least one key, as the framework answers.
    bool SectionExists(const QString& section) const;

    /// Sets one key and writes the file at once, replacing it whole through a temporary file.
    /// Raises EIniFileError ("Unable to write to <full path>") when the file cannot be read
    /// back or written, with the system's reason for the failed read or write, or when a name
    /// or the value holds a line break or a character the file's encoding cannot store; the
    /// file is then left as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);
    /// Writes the integer in decimal.
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);

  private:
    QString Path;
};
