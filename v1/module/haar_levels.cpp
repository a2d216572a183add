// The Haar steps in single precision, each sum in the fixed order encoder and decoder share.
#include "haar_levels.hpp"

namespace tesk::v1 {

void haar_forward_level(const float* plane, float* ll, float* b1, float* b2, float* b3, std::int64_t rows,
                        std::int64_t cols) {
    const std::int64_t band_rows = rows / 2;
    const std::int64_t band_cols = cols / 2;
    for (std::int64_t i = 0; i < band_rows; ++i) {
        const float* top = plane + (2 * i) * cols;
        const float* bottom = top + cols;
        for (std::int64_t j = 0; j < band_cols; ++j) {
            const float a = top[2 * j];
            const float b = top[2 * j + 1];
            const float c = bottom[2 * j];
            const float d = bottom[2 * j + 1];
            const std::int64_t at = i * band_cols + j;
            ll[at] = (((a + b) + c) + d) * 0.25f;
            b1[at] = (((a - b) + c) - d) * 0.25f;
            b2[at] = (((a + b) - c) - d) * 0.25f;
            b3[at] = (((a - b) - c) + d) * 0.25f;
        }
    }
}

void haar_inverse_level(const float* ll, const float* b1, const float* b2, const float* b3, float* plane,
                        std::int64_t rows, std::int64_t cols) {
    const std::int64_t plane_cols = 2 * cols;
    for (std::int64_t i = 0; i < rows; ++i) {
        float* top = plane + (2 * i) * plane_cols;
        float* bottom = top + plane_cols;
        for (std::int64_t j = 0; j < cols; ++j) {
            const std::int64_t at = i * cols + j;
            const float l = ll[at];
            const float h = b1[at];
            const float v = b2[at];
            const float d = b3[at];
            top[2 * j] = ((l + h) + v) + d;
            top[2 * j + 1] = ((l - h) + v) - d;
            bottom[2 * j] = ((l + h) - v) - d;
            bottom[2 * j + 1] = ((l - h) - v) + d;
        }
    }
}

}  // namespace tesk::v1
