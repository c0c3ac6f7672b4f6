// TIniFile: profile-file lookups and single-line key updates on the file's own bytes.
//
// Why a reader of our own and not SimpleIni: SimpleIni (tried in its case-insensitive mode,
// CSimpleIniA) keeps a model of sections and keys and writes the whole file back from that
// model. Loading a hand-edited file and saving it with one changed key already showed:
// CR LF turned into LF, lines without "=" and comments after the last key dropped, blank
// lines between sections doubled, "key = value" rewritten as "key=value", and a repeated key
// either merged away (single-key mode) or given a second copy instead of an update (multi-key
// mode). Comments before sections and keys, and the order of sections and keys, did survive.
// Keeping every other line byte for byte cannot be had through its model, while finding a
// header line and a key line is small: here a write splices one line into the original bytes.
#include "ProfileFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "DocumentText.h"
#include "Errors.h"
#include "FileSystem.h"
#include "FolderHandle.h"
#include "kelBytes.h"

namespace {

using kel::Byte;

// Blanks around names and values. CR and Ctrl-Z count so that a stray CR or an old
// end-of-file mark never becomes part of a value.
constexpr bool IsBlank(unsigned char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0x1A;
}

constexpr unsigned char AsciiLower(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr bool IsQuote(unsigned char c) noexcept {
    return c == '"' || c == '\'';
}

// Names compare with only the ASCII letters folded, as the system's profile functions do.
bool SameName(QByteArrayView a, QByteArrayView b) noexcept {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(Byte(a[i])) != AsciiLower(Byte(b[i]))) return false;
    return true;
}

QByteArrayView Trimmed(QByteArrayView text) noexcept {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlank(Byte(text[start])))
        ++start;
    while (end > start && IsBlank(Byte(text[end - 1])))
        --end;
    return text.sliced(start, end - start);
}

QByteArrayView Unquoted(QByteArrayView value) noexcept {
    if (value.size() >= 2 && IsQuote(Byte(value.front())) && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

enum class LineKind { Other, Section, Key };

// One line of the file: bytes [Start, End) are its text, [End, Next) its line end.
struct Line {
    qsizetype Start = 0;
    qsizetype End = 0;
    qsizetype Next = 0;
};

struct Entry {
    LineKind Kind = LineKind::Other;
    QByteArrayView Name;
    QByteArrayView Value;
    qsizetype ValueStart = 0; // offset into the file of the value's first byte
};

class Profile {
  public:
    explicit Profile(QByteArray bytes) : Bytes(std::move(bytes)), Encoding(DetectEncoding(Bytes)) {
        qsizetype pos = 0;
        while (pos < Bytes.size()) {
            const qsizetype newline = Bytes.indexOf('\n', pos);
            if (newline < 0) {
                Lines.push_back({pos, Bytes.size(), Bytes.size()});
                break;
            }
            const qsizetype end =
                newline > pos && Bytes[newline - 1] == '\r' ? newline - 1 : newline;
            Lines.push_back({pos, end, newline + 1});
            pos = newline + 1;
        }
    }

    const QByteArray& Data() const { return Bytes; }
    const std::vector<Line>& AllLines() const { return Lines; }

    /// A name in the file's encoding; false when it cannot be stored on one line.
    bool Encode(const QString& text, QByteArray& out) const {
        if (!EncodeText(text, Encoding, out, nullptr)) return false;
        return !out.contains('\n') && !out.contains('\r');
    }

    QString Decode(QByteArrayView bytes) const { return DecodeText(bytes.toByteArray(), Encoding); }

    /// The file's own line end, taken from its first line; CR LF for a file without one.
    QByteArray LineEnd() const {
        for (const Line& line : Lines)
            if (line.Next > line.End) return Bytes.sliced(line.End, line.Next - line.End);
        return QByteArrayLiteral("\r\n");
    }

    Entry Parse(const Line& line) const {
        Entry entry;
        qsizetype i = line.Start;
        while (i < line.End && IsBlank(Byte(Bytes[i])))
            ++i;
        if (i == line.End) return entry;
        const QByteArrayView text(Bytes.constData() + i, line.End - i);
        if (text.front() == '[') {
            const qsizetype close = text.lastIndexOf(']');
            if (close <= 0) return entry;
            entry.Kind = LineKind::Section;
            entry.Name = Trimmed(text.sliced(1, close - 1));
            return entry;
        }
        if (text.front() == ';') return entry;
        const qsizetype equals = text.indexOf('=');
        if (equals < 0) return entry;
        entry.Kind = LineKind::Key;
        entry.Name = Trimmed(text.first(equals));
        qsizetype valueStart = i + equals + 1;
        while (valueStart < line.End && IsBlank(Byte(Bytes[valueStart])))
            ++valueStart;
        entry.ValueStart = valueStart;
        entry.Value =
            Trimmed(QByteArrayView(Bytes.constData() + valueStart, line.End - valueStart));
        return entry;
    }

    /// The header line of the first section of that name, or -1.
    qsizetype FindSection(QByteArrayView name) const {
        for (std::size_t i = 0; i < Lines.size(); ++i) {
            const Entry entry = Parse(Lines[i]);
            if (entry.Kind == LineKind::Section && SameName(entry.Name, name))
                return static_cast<qsizetype>(i);
        }
        return -1;
    }

    /// One past the last line of the section that starts at `header`.
    qsizetype SectionEnd(qsizetype header) const {
        auto i = static_cast<std::size_t>(header) + 1;
        while (i < Lines.size() && Parse(Lines[i]).Kind != LineKind::Section)
            ++i;
        return static_cast<qsizetype>(i);
    }

    /// The line of the first key of that name in the section, or -1.
    qsizetype FindKey(qsizetype header, QByteArrayView name) const {
        const qsizetype end = SectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const Entry entry = Parse(LineAt(i));
            if (entry.Kind == LineKind::Key && SameName(entry.Name, name)) return i;
        }
        return -1;
    }

    /// The section's last line that is not blank: a new key goes after it, so that blank
    /// lines before the next section stay where they are.
    qsizetype LastFilledLine(qsizetype header) const {
        qsizetype last = header;
        const qsizetype end = SectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const Line& line = LineAt(i);
            if (!Trimmed(QByteArrayView(Bytes.constData() + line.Start, line.End - line.Start))
                     .isEmpty())
                last = i;
        }
        return last;
    }

    const Line& LineAt(qsizetype index) const { return Lines[static_cast<std::size_t>(index)]; }

  private:
    QByteArray Bytes;
    TextEncoding Encoding;
    std::vector<Line> Lines;
};

// The file's bytes; a missing file is empty. `systemError` turns to the system's error number
// when the file is there but cannot be read, which a reader takes as empty and a writer must
// not overwrite; it stays 0 otherwise.
QByteArray ReadProfileBytes(const QString& path, int* systemError) {
    *systemError = 0;
    const OpenFile file{::open(PathBytes(path).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};
    if (file.Descriptor < 0) {
        if (errno != ENOENT) *systemError = errno;
        return {};
    }
    QByteArray bytes;
    // A folder opens like a file and fails only when read, with EISDIR.
    if (const int error =
            ReadFully(file.Descriptor, bytes, std::numeric_limits<qsizetype>::max())) {
        *systemError = error;
        return {};
    }
    return bytes;
}

Profile LoadProfile(const QString& path) {
    int systemError = 0;
    return Profile(ReadProfileBytes(path, &systemError));
}

} // namespace

TIniFile::TIniFile(QString fileName) : Path(std::move(fileName)) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    const Profile profile = LoadProfile(Path);
    QByteArray sectionName;
    QByteArray keyName;
    if (!profile.Encode(section, sectionName) || !profile.Encode(key, keyName)) return defaultValue;
    const qsizetype header = profile.FindSection(sectionName);
    if (header < 0) return defaultValue;
    const qsizetype line = profile.FindKey(header, keyName);
    if (line < 0) return defaultValue;
    return profile.Decode(Unquoted(profile.Parse(profile.LineAt(line)).Value));
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& key,
                                   std::int32_t defaultValue) const {
    return StrToIntDef(ReadString(section, key, QString()), defaultValue);
}

bool TIniFile::SectionExists(const QString& section) const {
    // As the framework answers it: a section counts when it holds at least one key.
    const Profile profile = LoadProfile(Path);
    QByteArray sectionName;
    if (!profile.Encode(section, sectionName)) return false;
    const qsizetype header = profile.FindSection(sectionName);
    if (header < 0) return false;
    const qsizetype end = profile.SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (profile.Parse(profile.LineAt(i)).Kind == LineKind::Key) return true;
    return false;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString fullPath = QFileInfo(Path).absoluteFilePath();
    int readError = 0;
    const Profile profile(ReadProfileBytes(Path, &readError));
    // A file that cannot be read back would be replaced by its one new key: refuse instead.
    if (readError != 0) throw EIniFileError(fullPath, readError);
    QByteArray sectionName;
    QByteArray keyName;
    QByteArray valueBytes;
    if (!profile.Encode(section, sectionName) || !profile.Encode(key, keyName) ||
        !profile.Encode(value, valueBytes))
        throw EIniFileError(fullPath);

    QByteArray bytes = profile.Data();
    const QByteArray lineEnd = profile.LineEnd();
    const qsizetype header = profile.FindSection(sectionName);
    if (header < 0) {
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += lineEnd;
        bytes += '[' + sectionName + ']' + lineEnd + keyName + '=' + valueBytes + lineEnd;
    } else if (const qsizetype keyLine = profile.FindKey(header, keyName); keyLine >= 0) {
        // Only the value's bytes change; the key keeps the file's spelling and spacing.
        const qsizetype valueStart = profile.Parse(profile.LineAt(keyLine)).ValueStart;
        bytes.replace(valueStart, profile.LineAt(keyLine).End - valueStart, valueBytes);
    } else {
        const Line& after = profile.LineAt(profile.LastFilledLine(header));
        QByteArray added;
        if (after.Next == after.End) added += lineEnd; // the file's last line had no line end
        added += keyName + '=' + valueBytes + lineEnd;
        bytes.insert(after.Next, added);
    }

    try {
        WriteFileAtomically(Path, bytes);
    } catch (const EVeskError& error) {
        // The writer's reason is the one the user needs: the folder missing, the disk full.
        throw EIniFileError(fullPath, error.SystemError());
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, std::int32_t value) {
    WriteString(section, key, QString::number(value));
}
