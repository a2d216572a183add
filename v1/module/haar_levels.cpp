// The Haar steps in single precision, each sum in the fixed order encoder and decoder share.
#include "haar_levels.hpp"

namespace tesk::v1 {

// Band element (i, j) comes from plane rows 2i and 2i+1 and columns 2j and 2j+1; every band shares
// the index i * band_cols + j.
void haar_forward_level(UnalignedPtr<const float> plane, UnalignedPtr<float> ll, UnalignedPtr<float> b1,
                        UnalignedPtr<float> b2, UnalignedPtr<float> b3, std::int64_t rows, std::int64_t cols) {
    const std::int64_t band_rows = rows / 2;
    const std::int64_t band_cols = cols / 2;
    for (std::int64_t i = 0; i < band_rows; ++i) {
        // Rows advance by the full cols, so an odd last column still counts in the stride even
        // though it is never read.
        const UnalignedPtr<const float> top = plane + (2 * i) * cols;
        const UnalignedPtr<const float> bottom = top + cols;
        for (std::int64_t j = 0; j < band_cols; ++j) {
            const float a = top.load(2 * j);
            const float b = top.load(2 * j + 1);
            const float c = bottom.load(2 * j);
            const float d = bottom.load(2 * j + 1);
            const std::int64_t at = i * band_cols + j;
            // The 0.25 makes LL the block average: a=10, b=6, c=4, d=0 give LL 5, B1 2, B2 3, B3
            // 0.
            ll.store(at, (((a + b) + c) + d) * 0.25f);
            b1.store(at, (((a - b) + c) - d) * 0.25f);
            b2.store(at, (((a + b) - c) - d) * 0.25f);
            b3.store(at, (((a - b) - c) + d) * 0.25f);
        }
    }
}

// Here rows and cols are the band sizes; the plane is twice as wide, and all of its 2 x 2 blocks
// are written.
void haar_inverse_level(UnalignedPtr<const float> ll, UnalignedPtr<const float> b1, UnalignedPtr<const float> b2,
                        UnalignedPtr<const float> b3, UnalignedPtr<float> plane, std::int64_t rows, std::int64_t cols) {
    const std::int64_t plane_cols = 2 * cols;
    for (std::int64_t i = 0; i < rows; ++i) {
        const UnalignedPtr<float> top = plane + (2 * i) * plane_cols;
        const UnalignedPtr<float> bottom = top + plane_cols;
        for (std::int64_t j = 0; j < cols; ++j) {
            const std::int64_t at = i * cols + j;
            const float l = ll.load(at);
            const float h = b1.load(at);
            const float v = b2.load(at);
            const float d = b3.load(at);
            // There is no 0.25 because the forward step already divided by 4: l=5, h=2, v=3, d=0
            // give back 10, 6, 4, 0.
            top.store(2 * j, ((l + h) + v) + d);
            top.store(2 * j + 1, ((l - h) + v) - d);
            bottom.store(2 * j, ((l + h) - v) - d);
            bottom.store(2 * j + 1, ((l - h) - v) + d);
        }
    }
}

}  // namespace tesk::v1
