// Byte streams that the RTF writer appends its document to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>



/// An output byte stream. The writer only appends through Write and never
/// looks at the count it returns.
class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete; // a stream owns a position in one destination
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    /// Called for each piece of output; stores `count` bytes and returns how many it stored.
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
};

/// Bytes kept in memory, written at a position that can be moved back to 0.
class TMemoryStream : public TStream {
public:
    std::int32_t Write(const void* buffer, std::int32_t count) override;

    /// Moves the position; a later Write overwrites from there.
    void SetPosition(std::int64_t position) { Position = position; }
    std::int64_t GetPosition() const { return Position; }
    std::int64_t Size() const { return static_cast<std::int64_t>(Data.size()); }

    /// Empties the stream but keeps its buffer, so a caller that writes one document after
    /// another does not allocate again.
    void Clear() { Data.clear(); Position = 0; }
    void Reserve(std::size_t bytes) { Data.reserve(bytes); }

    const std::string& Bytes() const { return Data; }
    std::string TakeBytes() { Position = 0; return std::move(Data); }

private:
    std::string Data;
    std::int64_t Position = 0;
};

/// A memory stream whose content is read back as one string.
class TStringStream : public TMemoryStream {
public:
    const std::string& DataString() const { return Bytes(); }
};

/// Appends to a C stdio file through a buffer of its own, so that a long document goes
/// out in large writes without being held in memory.
class TFileWriteStream : public TStream {
public:
    explicit TFileWriteStream(std::FILE* file);
    ~TFileWriteStream() override;

    std::int32_t Write(const void* buffer, std::int32_t count) override;

    /// Pushes the buffered bytes to the file; false when the file refused them.
    bool Flush();
    bool Failed() const { return Failure; }

private:
    std::FILE* File;
    std::string Buffer;
    bool Failure = false;
};


