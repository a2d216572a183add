/*
 * Computes the per-sample absolute difference of two equally shaped images, with its mean squared
 * error, maximum and PSNR. compare_images_core validates both views and sizes the difference
 * buffer exactly, then one pass, instantiated for the sample width, fills the buffer and the
 * maximum and returns the sum of squares, from which the mean and PSNR follow. Errors are thrown
 * inside the lambda handed to run_pipeline.
 */
#include "codec/compare_pipeline.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "codec/little_endian.hpp"

namespace tesk::v2 {
namespace {

bool comparable(const ImageView& a, const ImageView& b, std::uint8_t bit_depth) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
        a.bytes_per_sample != b.bytes_per_sample)
        return false;
    if (bit_depth != 8 && bit_depth != 10 && bit_depth != 16) return false;
    // Depth 8 needs 1-byte samples, while depths 10 and 16 both need 2-byte samples, so 10-bit
    // data stored in 16-bit samples is accepted.
    return a.bytes_per_sample == (bit_depth == 8 ? 1 : 2);
}

template <int BytesPerSample>
std::uint32_t load_sample(const std::uint8_t* p) {
    if constexpr (BytesPerSample == 1) {
        return p[0];
    } else {
        return load_u16_le(p);
    }
}

// One pass over both views in row, column, channel order; returns the sum of squares.
template <int BytesPerSample>
double difference_pass(const ImageView& first, const ImageView& second, ComparisonResult& out) {
    const std::uint64_t row_samples = std::uint64_t{first.width} * first.channels;
    std::uint8_t* dst = out.difference.data();
    double sum = 0.0;
    for (std::uint32_t y = 0; y < first.height; ++y) {
        const std::uint8_t* a = first.data + y * first.row_stride;
        const std::uint8_t* b = second.data + y * second.row_stride;
        for (std::uint64_t s = 0; s < row_samples; ++s) {
            const std::uint32_t va = load_sample<BytesPerSample>(a + s * BytesPerSample);
            const std::uint32_t vb = load_sample<BytesPerSample>(b + s * BytesPerSample);
            // Subtracts the smaller from the larger, so the unsigned difference never wraps.
            const std::uint32_t d = va > vb ? va - vb : vb - va;
            if (d > out.maximum_error) out.maximum_error = d;
            dst[0] = static_cast<std::uint8_t>(d);
            // Stores the low byte first, so 2-byte differences are little-endian like the input
            // samples.
            if constexpr (BytesPerSample == 2) dst[1] = static_cast<std::uint8_t>(d >> 8);
            dst += BytesPerSample;
            // The square is taken in 64 bits: at most 65535 squared, about 4.29e9, before it is
            // added to the double sum.
            sum += static_cast<double>(std::uint64_t{d} * d);
        }
    }
    return sum;
}

}  // namespace

OperationStatus compare_images_core(const ImageView& first, const ImageView& second, std::uint8_t bit_depth,
                                    ComparisonResult& out) {
    return run_pipeline(Pipeline::compare, [&] {
        first.validate();
        second.validate();
        if (!comparable(first, second, bit_depth)) throw std::invalid_argument("images are not comparable");

        // Exact sample and byte counts; a count beyond 64 bits, or beyond what a byte vector
        // can hold, is an allocation failure raised before anything is read.
        std::uint64_t samples = 0;
        std::uint64_t bytes = 0;
        // Multiplies channels, height, width and then bytes per sample, each step checked. The
        // sample count is kept separately because it is the divisor of the mean.
        if (__builtin_mul_overflow(std::uint64_t{first.channels}, std::uint64_t{first.height}, &samples) ||
            __builtin_mul_overflow(samples, std::uint64_t{first.width}, &samples) ||
            __builtin_mul_overflow(samples, std::uint64_t{first.bytes_per_sample}, &bytes) ||
            bytes > out.difference.max_size())
            throw BadAllocation();

        // `out` is reset only here, after every check that can refuse the views or the size, so a
        // refused call leaves it as it was.
        out.difference.clear();
        out.mse = 0.0;
        out.maximum_error = 0;
        out.psnr = 0.0;
        out.difference.assign(bytes, 0);

        const double sum = first.bytes_per_sample == 1 ? difference_pass<1>(first, second, out)
                                                       : difference_pass<2>(first, second, out);
        out.mse = sum / static_cast<double>(samples);
        // Identical images give a mean of 0, and the PSNR is set to infinity instead of dividing
        // by zero.
        if (out.mse == 0.0) {
            out.psnr = std::numeric_limits<double>::infinity();
        } else {
            // With bit_depth 8 the peak is 255, so a mean of 1 gives 10 * log10(65025), about
            // 48.13 dB; with depth 10 the peak is 1023.
            const double peak = static_cast<double>((1u << bit_depth) - 1u);
            out.psnr = 10.0 * std::log10(peak * peak / out.mse);
        }
    });
}

}  // namespace tesk::v2
