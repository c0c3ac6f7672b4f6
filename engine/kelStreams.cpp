// Byte streams that the RTF writer appends its document to.
#include "kelStreams.h"

#include <algorithm>



std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    const auto size = static_cast<std::int64_t>(Data.size());
    if (Position == size) {
        Data.append(bytes, static_cast<std::size_t>(count));
    } else {
        if (Position > size) Data.resize(static_cast<std::size_t>(Position), '\0');
        const auto overlap = std::min<std::int64_t>(count, size - Position);
        Data.replace(static_cast<std::size_t>(Position), static_cast<std::size_t>(overlap), bytes,
                     static_cast<std::size_t>(count));
    }
    Position += count;
    return count;
}

namespace {
constexpr std::size_t kFileBuffer = 1 << 16;
}

TFileWriteStream::TFileWriteStream(std::FILE* file) : File(file) { Buffer.reserve(kFileBuffer); }

TFileWriteStream::~TFileWriteStream() { Flush(); }

std::int32_t TFileWriteStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const auto n = static_cast<std::size_t>(count);
    if (Buffer.size() + n > kFileBuffer) {
        Flush();
        if (n >= kFileBuffer) {
            if (std::fwrite(buffer, 1, n, File) != n) Failure = true;
            return Failure ? 0 : count;
        }
    }
    Buffer.append(static_cast<const char*>(buffer), n);
    return count;
}

bool TFileWriteStream::Flush() {
    if (!Buffer.empty()) {
        if (std::fwrite(Buffer.data(), 1, Buffer.size(), File) != Buffer.size()) Failure = true;
        Buffer.clear();
    }
    if (std::fflush(File) != 0) Failure = true;
    return !Failure;
}


