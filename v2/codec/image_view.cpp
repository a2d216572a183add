/*
 * Rejects, with std::invalid_argument, a view whose pointer, sides, channel count or sample width
 * fall outside their ranges, then one whose row stride is shorter than a row.
 */
#include "codec/image_view.hpp"

#include <stdexcept>

namespace tesk::v2 {

void ImageView::validate() const {
    if (data == nullptr || width == 0 || height == 0 || channels < 1 || channels > 16 ||
        bytes_per_sample < 1 || bytes_per_sample > 2)
        throw std::invalid_argument("invalid image view");
    // At most (2^32 - 1) * 16 * 2: cannot overflow 64 bits.
    if (row_stride < row_bytes()) throw std::invalid_argument("row stride is too small");
}

}  // namespace tesk::v2
