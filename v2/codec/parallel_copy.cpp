#include "codec/parallel_copy.hpp"

#include <algorithm>
#include <cstring>

#include "codec/tile_threads.hpp"

namespace tesk::v2 {
namespace {

constexpr std::uint64_t piece_bytes = std::uint64_t{1} << 20;

std::uint64_t piece_count(std::uint64_t n) { return (n + piece_bytes - 1) / piece_bytes; }

}  // namespace

std::uint32_t copy_thread_count(std::uint32_t requested, bool threaded, std::uint64_t n) {
    return effective_thread_count(requested, threaded, piece_count(n));
}

void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n, std::uint32_t threads) {
    if (n == 0) return;
    const std::uint64_t pieces = piece_count(n);
    if (threads <= 1 || pieces < 2) {
        std::memcpy(to, from, n);
        return;
    }
    try {
        parallel_for_tiles(pieces, threads, [=](std::uint64_t i) {
            const std::uint64_t start = i * piece_bytes;
            std::memcpy(to + start, from + start, std::min(piece_bytes, n - start));
        });
    } catch (...) {
        // Only starting a worker can fail, and every started one has been joined: copy it
        // all here instead (pieces already copied are written again with the same bytes).
        std::memcpy(to, from, n);
    }
}

}  // namespace tesk::v2
