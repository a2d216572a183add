#include "codec/parallel_copy.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/tile_threads.hpp"

namespace tesk::v2 {
namespace {

constexpr std::uint64_t piece_bytes = std::uint64_t{1} << 20;

std::uint64_t piece_count(std::uint64_t n) { return (n + piece_bytes - 1) / piece_bytes; }

}  // namespace

std::uint32_t copy_thread_count(std::uint32_t requested, bool threaded, std::uint64_t n) {
    return effective_thread_count(requested, threaded, piece_count(n));
}

namespace {

// Runs copy_piece(i) for every piece on the threads, or serial() alone on the calling thread
// when that is all there is to do, or when a worker cannot be started (every started one has
// been joined by then, and pieces already copied are written again with the same bytes).
template <class Piece, class Serial>
void run_pieces(std::uint64_t pieces, std::uint32_t threads, const Piece& copy_piece, const Serial& serial) {
    if (threads <= 1 || pieces < 2) return serial();
    try {
        parallel_for_tiles(pieces, threads, copy_piece);
    } catch (...) {
        serial();
    }
}

// Copies the part of the gathered ranges that falls into [start, end) of the destination;
// `ends` holds each range's end offset in the destination.
void gather_span(std::uint8_t* to, const SourceRange* ranges, const std::vector<std::uint64_t>& ends,
                 std::uint64_t start, std::uint64_t end) {
    std::uint64_t r = static_cast<std::uint64_t>(std::upper_bound(ends.begin(), ends.end(), start) - ends.begin());
    for (; r < ends.size() && start < end; ++r) {
        const std::uint64_t range_start = ends[r] - ranges[r].size;
        const std::uint64_t stop = std::min(end, ends[r]);
        if (stop > start) std::memcpy(to + start, ranges[r].from + (start - range_start), stop - start);
        start = stop;
    }
}

}  // namespace

void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n, std::uint32_t threads) {
    if (n == 0) return;
    run_pieces(
        piece_count(n), threads,
        [=](std::uint64_t i) {
            const std::uint64_t start = i * piece_bytes;
            std::memcpy(to + start, from + start, std::min(piece_bytes, n - start));
        },
        [=] { std::memcpy(to, from, n); });
}

void gather_bytes(std::uint8_t* to, const SourceRange* ranges, std::uint64_t count, std::uint32_t threads) {
    std::vector<std::uint64_t> ends;
    ends.reserve(count);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) ends.push_back(total += ranges[i].size);
    run_pieces(
        piece_count(total), threads,
        [&](std::uint64_t i) { gather_span(to, ranges, ends, i * piece_bytes, std::min(total, (i + 1) * piece_bytes)); },
        [&] { gather_span(to, ranges, ends, 0, total); });
}

}  // namespace tesk::v2
