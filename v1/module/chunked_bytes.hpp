#pragma once
// A byte buffer kept in fixed chunks of kChunkBytes. Appending never moves what is already
// stored, so a layer inflated piece by piece to tens of megabytes is copied once and touches
// its memory once, whatever its final size, where a contiguous buffer would copy and touch
// about twice as much as it grows. kChunkBytes is even, so no 2-byte sample that starts at an
// even offset spans two chunks.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace tesk::v1::module {

class ChunkedBytes {
public:
    static constexpr std::size_t kChunkBytes = 32 * 1024;

    std::size_t size() const noexcept { return size_; }

    // Appends `count` bytes (std::bad_alloc when no chunk can be had).
    void append(const char* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t used = size_ % kChunkBytes;
            if (used == 0 && size_ / kChunkBytes == chunks_.size())
                chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
            const std::size_t part = std::min(count, kChunkBytes - used);
            std::memcpy(chunks_[size_ / kChunkBytes].get() + used, bytes, part);
            size_ += part;
            bytes += part;
            count -= part;
        }
    }

    // Drops the bytes from `size` on; `size` is at most size(). Their chunks stay allocated.
    void truncate(std::size_t size) noexcept { size_ = size; }

    // Calls visit(pointer, length) for the stored bytes [begin, begin + count), chunk by chunk
    // in order; the range lies inside size().
    template <typename Visit>
    void for_each_span(std::size_t begin, std::size_t count, Visit&& visit) const {
        while (count > 0) {
            const std::size_t offset = begin % kChunkBytes;
            const std::size_t part = std::min(count, kChunkBytes - offset);
            visit(chunks_[begin / kChunkBytes].get() + offset, part);
            begin += part;
            count -= part;
        }
    }

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace tesk::v1::module
