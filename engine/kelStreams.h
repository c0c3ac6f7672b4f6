// Byte streams that the RTF writer appends its document to.
//
// What the writer does with a stream (TkelRTFSyntax::SaveToStream): it calls Write with the
// document's pieces in order, each piece once and with a count above zero, and nothing else;
// it never reads the stream back, never moves its position and ignores the count Write
// returns. A piece of 2 GiB or more arrives in several writes.
//
// What a stream of the caller's own must provide: a TStream whose Write stores the bytes in
// the order they come. A failure is the stream's to report, in its own way.
//
// What a caller may rely on with the engine's two streams:
//  - TMemoryStream holds the bytes in memory. Write stores at the position and moves it past
//    them; a position moved beyond the content leaves a gap of zero bytes. Clear empties it but
//    keeps its buffer, so a stream reused for document after document stops allocating.
//  - TFileWriteStream appends to a C stdio file that the caller opened, keeps open for the
//    stream's life and closes itself. The bytes go through a 64 KiB buffer of the stream's own;
//    Flush, and the destructor, push them to the file; Flush tells whether it refused any.
//  - Both have a final Write, so that a caller holding the class itself gets an inline append;
//    TkelRTFSyntax::SaveToStream recognises them, and classes derived from them, and appends
//    to them without a call through the stream's table, at times storing a short piece in
//    place instead of through Write. The bytes and the position that result are the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kel_detail {
struct StreamRoom; // the engine's short writes in place (kelSyntaxInternal.h)
}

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
    /// Stores `count` bytes at the position and moves the position past them.
    std::int32_t Write(const void* buffer, std::int32_t count) final;

    /// Moves the position; a later Write overwrites from there.
    void SetPosition(std::int64_t position) { Position = position; }
    std::int64_t GetPosition() const { return Position; }
    std::int64_t Size() const { return Length; }

    /// Empties the stream but keeps its buffer, so a caller that writes one document after
    /// another does not allocate again.
    void Clear() {
        Length = 0;
        Position = 0;
    }
    void Reserve(std::size_t bytes) {
        if (bytes > Data.capacity()) Data.reserve(bytes);
    }
    /// Room for `bytes` up front, so that writing them never moves the buffer: a buffer that
    /// doubles as it goes fills the new one at once and holds up to twice the content. When it
    /// must grow, the buffer takes a quarter to spare, so that a document growing a few bytes
    /// at a time does not move it (and fault in its pages afresh) at every pass. Room not
    /// written to costs no memory.
    void ReserveAhead(std::size_t bytes) {
        if (bytes > Data.capacity()) Data.reserve(bytes + bytes / 4);
    }
    /// Empties the stream and, for a large content, hands its pages back to the system while
    /// the buffer stays where it is: the next write faults them in again, as huge pages where
    /// the system has them, a few faults instead of thousands. Small contents keep their pages,
    /// whose 4 KB faults would cost more than they save.
    void ReleaseMemory();

    /// The content, without cutting the buffer back; valid until the next write.
    std::string_view View() const noexcept {
        return {Data.data(), static_cast<std::size_t>(Length)};
    }
    /// The content, with the buffer cut back to it; valid until the next write.
    const std::string& Bytes() const {
        Data.resize(static_cast<std::size_t>(Length));
        return Data;
    }
    /// Hands the content over and leaves the stream empty.
    std::string TakeBytes() {
        Data.resize(static_cast<std::size_t>(Length));
        Length = 0;
        Position = 0;
        return std::move(Data);
    }

  private:
    friend kel_detail::StreamRoom;

    std::int32_t WriteElsewhere(const void* buffer, std::int32_t count);
    void Grow(std::size_t needed);

    // The writer appends many small pieces; Data runs ahead of the content (Length bytes) so
    // that an append is a plain copy, and is cut back to the content when it is read.
    mutable std::string Data;
    std::int64_t Length = 0;
    std::int64_t Position = 0;
};

/// Appends to a C stdio file through a buffer of its own, so that a long document goes
/// out in large writes without being held in memory.
class TFileWriteStream : public TStream {
  public:
    /// `file` stays the caller's: it must stay open while the stream lives, and is not closed.
    explicit TFileWriteStream(std::FILE* file);
    /// Flushes what is left.
    ~TFileWriteStream() override;

    /// Appends `count` bytes, to the buffer while they fit, else through to the file.
    std::int32_t Write(const void* buffer, std::int32_t count) final;

    /// Pushes the buffered bytes to the file; false when the file refused them.
    bool Flush();

  private:
    friend kel_detail::StreamRoom;

    std::int32_t WriteThrough(const void* buffer, std::int32_t count);

    std::FILE* File;
    std::size_t Used = 0;
    bool Failure = false;
    char Buffer[1 << 16];
};

// ---------------------------------------------------------------------------------------------
// The inline appends. Nothing below adds to what the declarations above promise.

namespace kel_detail {

/// Copies n bytes, n at most 16, in two fixed-size moves that may overlap: the writer's
/// pieces are mostly a few bytes long, and this is cheaper than a call into the C library.
/// Tokens of one character are the most common, so their test comes first.
inline void CopyShortBytes(char* to, const char* from, std::size_t n) noexcept {
    const auto pair = [to, from, n](auto word) {
        decltype(word) head, tail;
        std::memcpy(&head, from, sizeof word);
        std::memcpy(&tail, from + n - sizeof word, sizeof word);
        std::memcpy(to, &head, sizeof word);
        std::memcpy(to + n - sizeof word, &tail, sizeof word);
    };
    if (n < 4) {
        if (n >= 2)
            pair(std::uint16_t{});
        else if (n == 1)
            *to = *from;
    } else if (n < 8) {
        pair(std::uint32_t{});
    } else {
        pair(std::uint64_t{});
    }
}

/// Copies n bytes of any count; up to 32 of them without a call.
inline void CopyBytes(char* to, const char* from, std::size_t n) noexcept {
    if (n <= 16) {
        CopyShortBytes(to, from, n);
    } else if (n <= 32) {
        char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace kel_detail

inline std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    // The writer's case: an append that fits in the room already there.
    if (Position == Length && count > 0 &&
        static_cast<std::size_t>(Length) + static_cast<std::size_t>(count) <= Data.size()) {
        kel_detail::CopyBytes(Data.data() + Length, static_cast<const char*>(buffer),
                              static_cast<std::size_t>(count));
        Length += count;
        Position = Length;
        return count;
    }
    return WriteElsewhere(buffer, count);
}

inline std::int32_t TFileWriteStream::Write(const void* buffer, std::int32_t count) {
    if (count > 0 && static_cast<std::size_t>(count) <= sizeof Buffer - Used) {
        kel_detail::CopyBytes(Buffer + Used, static_cast<const char*>(buffer),
                              static_cast<std::size_t>(count));
        Used += static_cast<std::size_t>(count);
        return count;
    }
    return WriteThrough(buffer, count);
}
