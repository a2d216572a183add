#pragma once
// Copying a large byte range on several threads.
//
// The copies into and out of a call (the caller's pixels or container in, the result out)
// mostly go to fresh memory, where the page faults cost more than the copying: one thread
// alone takes them all. Split into pieces of 1 MiB (so that a container of a few MiB reaches every worker), the pieces and their faults are spread
// over the workers of parallel_for_tiles.

#include <cstdint>

namespace tesk::v2 {

// Copies n bytes from `from` to `to` (not overlapping) on at most `threads` threads; a range
// of fewer than two pieces, or one thread, is copied on the calling thread. Never throws: when
// no worker can be started the calling thread copies it all.
void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n, std::uint32_t threads);

// One source range of a gather: `size` bytes from `from`.
struct SourceRange {
    const std::uint8_t* from;
    std::uint64_t size;
};

// Copies the ranges back to back to `to` (which must not overlap them), the destination split
// into the same pieces as copy_bytes, on at most `threads` threads. Throws only std::bad_alloc,
// when its table of count offsets cannot be allocated (before copying anything).
void gather_bytes(std::uint8_t* to, const SourceRange* ranges, std::uint64_t count, std::uint32_t threads);

// The thread count copy_bytes uses for a call with this threads option (0: automatic) and
// mode (threaded false: the calling thread only).
std::uint32_t copy_thread_count(std::uint32_t requested, bool threaded, std::uint64_t n);

}  // namespace tesk::v2
