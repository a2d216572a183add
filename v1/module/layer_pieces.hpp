#pragma once
// The inflated bytes of a layer as the decompressor gave them: a sequence of bytes objects,
// each used from its start for a given length, read as one run of bytes. Keeping the objects
// themselves spares a copy of the layer and the fresh memory it would need, which costs more
// than the copy. A piece may have any length, so a 2-byte sample may span two pieces.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "python_bytes.hpp"

namespace tesk::v1::module {

class LayerPieces {
public:
    std::size_t size() const noexcept { return size_; }
    std::size_t piece_count() const noexcept { return pieces_.size(); }

    // Keeps the first `length` bytes of `piece` (at most its size) as the next bytes.
    void append(py::bytes piece, std::size_t length) {
        if (length == 0) return;
        starts_.push_back(size_);
        pieces_.push_back(std::move(piece));
        size_ += length;
    }

    // Drops the pieces from the `count`-th on.
    void truncate(std::size_t count) {
        if (count >= pieces_.size()) return;
        size_ = starts_[count];
        pieces_.resize(count);
        starts_.resize(count);
    }

    // Calls visit(pointer, length) for the bytes [begin, begin + count), piece by piece in
    // order; the range lies inside size().
    template <typename Visit>
    void for_each_span(std::size_t begin, std::size_t count, Visit&& visit) const {
        if (count == 0) return;
        // The last piece that starts at or before `begin`.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), begin) -
                                                 starts_.begin()) - 1;
        while (count > 0) {
            const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] : size_;
            const std::size_t offset = begin - starts_[k];
            const std::size_t part = std::min(count, end - begin);
            visit(bytes_data(pieces_[k]) + offset, part);
            begin += part;
            count -= part;
            ++k;
        }
    }

private:
    std::vector<py::bytes> pieces_;
    std::vector<std::size_t> starts_;  // where each piece's bytes begin in the run
    std::size_t size_ = 0;
};

}  // namespace tesk::v1::module
