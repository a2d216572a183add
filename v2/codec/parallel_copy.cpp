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

namespace {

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

void gather_bytes(std::uint8_t* to, const SourceRange* ranges, std::uint64_t count, std::uint32_t threads) {
    std::vector<std::uint64_t> ends;
    std::uint64_t total = 0;
    try {
        ends.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) ends.push_back(total += ranges[i].size);
    } catch (...) {
        // Without room for the table the ranges are copied one after the other.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (ranges[i].size != 0) std::memcpy(to, ranges[i].from, ranges[i].size);
            to += ranges[i].size;
        }
        return;
    }
    const std::uint64_t pieces = piece_count(total);
    if (threads <= 1 || pieces < 2) {
        gather_span(to, ranges, ends, 0, total);
        return;
    }
    try {
        parallel_for_tiles(pieces, threads, [&](std::uint64_t i) {
            gather_span(to, ranges, ends, i * piece_bytes, std::min(total, (i + 1) * piece_bytes));
        });
    } catch (...) {
        gather_span(to, ranges, ends, 0, total);  // as in copy_bytes: the workers have been joined
    }
}

}  // namespace tesk::v2
