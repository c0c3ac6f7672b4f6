// The engine's own machinery behind TkelRTFSyntax::SaveToStream: the registry of direct document
// loops and the short writes into the engine's streams. Only the engine's .cpp files include
// this header; nothing here is for a caller of the engine to use or rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "kelStreams.h"
#include "kelSyntax.h"

/// The document loop of one writer class with that class's token operations called directly,
/// for the two streams of the engine's own callers.
struct TDirectLoop {
    const std::type_info* Type;
    void (*ToMemory)(TkelRTFSyntax& writer, TMemoryStream& stream);
    void (*ToFile)(TkelRTFSyntax& writer, TFileWriteStream& stream);
};

/// Makes SaveToStream run `loop` for objects of exactly `loop->Type` (one class at a time;
/// nullptr removes it). Objects of any other class, including classes derived from that one,
/// keep the loop that calls every operation through its slot.
void RegisterDirectLoop(const TDirectLoop* loop) noexcept;

namespace kel_detail {

/// The bytes a short piece appended in place may take (StreamRoom::ShortRoom): its own and
/// any beyond it.
constexpr std::size_t kSlack = 32;

/// Room in the engine's own streams for a short piece stored in place as whole blocks: the
/// direct loop's fast path puts a fragment together in registers and stores kSlack bytes at
/// once, of which only the fragment's own count as written.
struct StreamRoom {
    /// Where kSlack bytes may be stored at once for a piece appended in place, or nullptr when
    /// the room is not there; CommitShort then counts the piece's own bytes as written.
    static char* ShortRoom(TMemoryStream& stream) noexcept {
        if (stream.Position == stream.Length &&
            static_cast<std::size_t>(stream.Length) + kSlack <= stream.Data.size())
            return stream.Data.data() + stream.Length;
        return nullptr;
    }
    static void CommitShort(TMemoryStream& stream, std::int32_t count) noexcept {
        stream.Length += count;
        stream.Position = stream.Length;
    }

    static char* ShortRoom(TFileWriteStream& stream) noexcept {
        return kSlack <= sizeof stream.Buffer - stream.Used ? stream.Buffer + stream.Used : nullptr;
    }
    static void CommitShort(TFileWriteStream& stream, std::int32_t count) noexcept {
        stream.Used += static_cast<std::size_t>(count);
    }
};

} // namespace kel_detail
