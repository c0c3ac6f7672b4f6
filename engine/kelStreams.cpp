// Byte streams that the RTF writer appends its document to.
#include "kelStreams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {
// Contents from this size on give their pages back; huge pages are 2 MB.
constexpr std::int64_t kReleaseFrom = 8 << 20;
} // namespace

std::int32_t TMemoryStream::WriteElsewhere(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const auto n = static_cast<std::size_t>(count);
    if (Position < 0) Position = 0;
    const auto at = static_cast<std::size_t>(Position);
    const std::size_t end = at + n;
    if (end > Data.size()) Grow(end);
    char* data = Data.data();
    // A position moved beyond the content leaves a gap of zero bytes.
    if (at > static_cast<std::size_t>(Length))
        std::memset(data + Length, 0, at - static_cast<std::size_t>(Length));
    std::memcpy(data + at, buffer, n);
    Position = static_cast<std::int64_t>(end);
    if (Position > Length) Length = Position;
    return count;
}

void TMemoryStream::Grow(std::size_t needed) {
    // Within the buffer's capacity, grow in bounded steps: Bytes() may cut the string back
    // between writes, and each step here fills the new room.
    constexpr std::size_t kStep = 1 << 16;
    const std::size_t capacity = Data.capacity();
    std::size_t size = needed;
    if (needed <= capacity)
        size = std::min(capacity, needed + kStep);
    else
        size = std::max(needed, 2 * capacity);
    Data.resize(size);
}

void TMemoryStream::ReleaseMemory() {
    if (Length >= kReleaseFrom) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto data = reinterpret_cast<std::uintptr_t>(Data.data());
        const auto begin = (data + page - 1) / page * page;
        const auto end = (data + static_cast<std::uintptr_t>(Length)) / page * page;
        // Whole pages strictly inside the buffer: the allocator's own bookkeeping lies outside.
        if (end > begin) {
            void* const range = reinterpret_cast<void*>(begin);
            madvise(range, end - begin, MADV_HUGEPAGE);
            madvise(range, end - begin, MADV_DONTNEED);
        }
    }
    Clear();
}

TFileWriteStream::TFileWriteStream(std::FILE* file) : File(file) {}

TFileWriteStream::~TFileWriteStream() {
    Flush();
}

std::int32_t TFileWriteStream::WriteThrough(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const auto n = static_cast<std::size_t>(count);
    Flush();
    if (n >= sizeof Buffer) {
        if (std::fwrite(buffer, 1, n, File) != n) Failure = true;
        return Failure ? 0 : count;
    }
    std::memcpy(Buffer, buffer, n);
    Used = n;
    return count;
}

bool TFileWriteStream::Flush() {
    if (Used != 0) {
        if (std::fwrite(Buffer, 1, Used, File) != Used) Failure = true;
        Used = 0;
    }
    if (std::fflush(File) != 0) Failure = true;
    return !Failure;
}
