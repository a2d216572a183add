#include "codec/wavelet_plane_transform.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "codec/saturating_conversion.hpp"
#include "codec/tile_scratch_limit.hpp"
#include "codec/uninitialised_bytes.hpp"
#include "codec/wavelet_column_lifting.hpp"
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_quantisation.hpp"

namespace tesk::v2 {
namespace {

// The scratch of both schemes, allocated by each plane transform and freed when it returns.
struct LiftingBuffers {
    std::vector<std::int64_t> low53, high53;
    std::vector<double> low97, high97;
    LiftingScratch<std::int64_t> lines53;
    LiftingScratch<double> lines97;
};

// One plane transform: every line and level lifted with the same scratch. T is double, or
// std::int64_t for the reversible scheme on a plane of integers that stay below 2^53 in
// magnitude, where it gives the same values as the double plane without converting every line.
template <class T>
class PlaneLifter {
public:
    PlaneLifter(T* plane, std::size_t width, bool reversible) : plane_(plane), width_(width), reversible_(reversible) {}

    void forward_level(std::size_t cw, std::size_t ch) {
        for (std::size_t y = 0; y < ch; ++y) forward(row(y, cw));
        forward_columns(cw, ch);
    }

    void inverse_level(std::size_t cw, std::size_t ch) {
        inverse_columns(cw, ch);
        for (std::size_t y = 0; y < ch; ++y) inverse(row(y, cw));
    }

private:
    // Row segments are contiguous, so they are lifted where they lie.
    std::span<T> row(std::size_t y, std::size_t cw) { return {plane_ + y * width_, cw}; }

    void forward(std::span<T> line) {
        if constexpr (std::is_same_v<T, double>) {
            if (!reversible_) return lift97_forward(line, b_.low97, b_.high97);
        }
        lift53_forward(line, b_.low53, b_.high53);
    }

    void inverse(std::span<T> line) {
        if constexpr (std::is_same_v<T, double>) {
            if (!reversible_) return lift97_inverse(line, b_.low97, b_.high97);
        }
        lift53_inverse(line, b_.low53, b_.high53);
    }

    // Columns are lifted all at once, a row of the block at a time.
    void forward_columns(std::size_t cw, std::size_t ch) {
        if constexpr (std::is_same_v<T, double>) {
            if (!reversible_) return lift97_columns_forward(plane_, width_, cw, ch, b_.lines97);
        }
        lift53_columns_forward(plane_, width_, cw, ch, b_.lines53);
    }

    void inverse_columns(std::size_t cw, std::size_t ch) {
        if constexpr (std::is_same_v<T, double>) {
            if (!reversible_) return lift97_columns_inverse(plane_, width_, cw, ch, b_.lines97);
        }
        lift53_columns_inverse(plane_, width_, cw, ch, b_.lines53);
    }

    T* plane_;
    std::size_t width_;
    bool reversible_;
    LiftingBuffers b_;
};

// ceil(n / 2^lev) for lev below 64.
std::size_t band_side(std::uint32_t n, std::uint32_t lev) {
    const std::uint64_t unit = std::uint64_t{1} << lev;
    return static_cast<std::size_t>((std::uint64_t{n} + unit - 1) >> lev);
}

// The levels of a forward transform, on the whole plane and then on each low band.
template <class T>
void forward_levels(T* plane, std::uint32_t width, std::uint32_t height, bool reversible,
                    std::uint32_t levels) {
    PlaneLifter<T> lifter(plane, width, reversible);
    std::size_t cw = width;
    std::size_t ch = height;
    for (std::uint32_t lev = 0; lev < levels; ++lev) {
        lifter.forward_level(cw, ch);
        cw = (cw + 1) >> 1;
        ch = (ch + 1) >> 1;
    }
}

template <class T>
void inverse_levels(T* plane, std::uint32_t width, std::uint32_t height, bool reversible,
                    std::uint32_t levels) {
    PlaneLifter<T> lifter(plane, width, reversible);
    for (std::uint32_t lev = levels; lev-- > 0;) lifter.inverse_level(band_side(width, lev), band_side(height, lev));
}

// Resizes `plane` to count values and overwrites them all with the samples.
template <class T>
void load_samples_into(const std::uint8_t* samples, std::size_t count, std::uint8_t bytes_per_sample,
                       std::vector<T>& plane) {
    plane.resize(count);
    T* const out = plane.data();
    if (bytes_per_sample == 1) {
        for (std::size_t i = 0; i < count; ++i) out[i] = samples[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<T>(samples[2 * i] | (samples[2 * i + 1] << 8));
    }
}

template <class T>
std::vector<T> load_samples(const std::uint8_t* samples, std::size_t count, std::uint8_t bytes_per_sample) {
    std::vector<T> plane;
    load_samples_into(samples, count, bytes_per_sample, plane);
    return plane;
}

// Writes the samples of the plane, each given by sample(i) already clamped to the range.
template <class Sample>
std::vector<std::uint8_t> store_samples(std::size_t n, std::uint8_t bytes_per_sample, Sample&& sample) {
    std::vector<std::uint8_t> out(n * bytes_per_sample);
    // Through a local pointer: a byte store may alias anything, so stores through out[i]
    // would make the compiler reload the vector's data pointer on every sample.
    std::uint8_t* const o = out.data();
    if (bytes_per_sample == 1) {
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(sample(i, 255u));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = sample(i, 65535u);
            o[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            o[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return out;
}

// True when every coefficient lies in -2^30 .. 2^30 - 1. An inverse level at most multiplies
// the largest magnitude by 6.25 and adds a few units, so after eight levels such a plane stays
// below 2^52: its values are exact integers in double precision, and the reversible inverse
// gives the same values on an integer plane. (Any plane may take the double inverse; the test
// only has to be sure.) c + 2^30 is below 2^31 exactly for those values, read as an unsigned
// word: one OR of shifted words, which vectorises where 64-bit compares would not.
bool fits_integer_inverse(const std::int64_t* coefficients, std::size_t n) {
    constexpr std::uint64_t offset = std::uint64_t{1} << 30;
    std::uint64_t above = 0;
    for (std::size_t i = 0; i < n; ++i) above |= (static_cast<std::uint64_t>(coefficients[i]) + offset) >> 31;
    return above == 0;
}

}  // namespace

std::vector<std::int64_t> wavelet_forward_plane(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                                std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels,
                                                double step) {
    if (samples == nullptr || width == 0 || height == 0 || step == 0.0 || levels > max_wavelet_levels)
        throw std::invalid_argument("invalid wavelet input");
    const std::size_t count = std::size_t{width} * height;
    if (reversible) {
        // Samples are below 2^16 and a forward level at most quadruples the largest magnitude
        // (plus a few units), so after at most eight levels every value is an integer below
        // 2^33: the integer plane gives exactly the double plane's values, with no conversion
        // per line.
        std::vector<std::int64_t> plane;
        wavelet_forward_lossless_into(samples, width, height, bytes_per_sample, levels, plane);
        // Dividing such an integer by 1 and rounding gives the integer itself.
        if (step == 1.0) return plane;
        std::vector<std::int64_t> coefficients(count);
        for (std::size_t i = 0; i < count; ++i) coefficients[i] = round_to_int64(static_cast<double>(plane[i]) / step);
        return coefficients;
    }
    return wavelet_quantise_plane(wavelet_lift_plane(samples, width, height, bytes_per_sample, levels), step);
}

void wavelet_forward_lossless_into(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                   std::uint8_t bytes_per_sample, std::uint32_t levels,
                                   std::vector<std::int64_t>& coefficients) {
    if (samples == nullptr || width == 0 || height == 0 || levels > max_wavelet_levels)
        throw std::invalid_argument("invalid wavelet input");
    // The integer plane of wavelet_forward_plane's reversible form, whose values a step of 1
    // leaves as they are.
    load_samples_into(samples, std::size_t{width} * height, bytes_per_sample, coefficients);
    forward_levels(coefficients.data(), width, height, true, levels);
}

std::vector<double> wavelet_lift_plane(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height,
                                       std::uint8_t bytes_per_sample, std::uint32_t levels) {
    if (samples == nullptr || width == 0 || height == 0 || levels > max_wavelet_levels)
        throw std::invalid_argument("invalid wavelet input");
    std::vector<double> plane = load_samples<double>(samples, std::size_t{width} * height, bytes_per_sample);
    forward_levels(plane.data(), width, height, false, levels);
    return plane;
}

std::vector<std::int64_t> wavelet_quantise_plane(const std::vector<double>& lifted, double step) {
    std::vector<std::int64_t> coefficients;
    wavelet_quantise_plane_into(lifted, step, coefficients);
    return coefficients;
}

void wavelet_quantise_plane_into(const std::vector<double>& lifted, double step,
                                 std::vector<std::int64_t>& coefficients) {
    if (step == 0.0) throw std::invalid_argument("invalid wavelet input");
    coefficients.resize(lifted.size());
    quantise_values(lifted.data(), lifted.size(), step, coefficients.data());
}

namespace {

void check_inverse_input(std::uint64_t count, std::uint32_t width, std::uint32_t height, std::uint8_t bytes_per_sample,
                         std::uint32_t levels) {
    if (count != std::uint64_t{width} * height) throw std::invalid_argument("invalid coefficient count");
    if (levels > max_wavelet_levels || (bytes_per_sample != 1 && bytes_per_sample != 2))
        throw std::invalid_argument("invalid wavelet input");
}

// Multiplying by a step of 1 changes nothing, and rounding an integer is the integer: the
// reversible inverse of coefficients that fit runs on the integer plane itself.
bool inverts_as_integers(const std::int64_t* coefficients, std::size_t n, bool reversible, double step) {
    return reversible && step == 1.0 && fits_integer_inverse(coefficients, n);
}

std::vector<std::uint8_t> integer_inverse(std::vector<std::int64_t>& plane, std::uint32_t width, std::uint32_t height,
                                          std::uint8_t bytes_per_sample, std::uint32_t levels) {
    inverse_levels(plane.data(), width, height, true, levels);
    const std::int64_t* const values = plane.data();
    return store_samples(plane.size(), bytes_per_sample, [values](std::size_t i, std::uint32_t top) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(values[i], 0, top));
    });
}

// The general inverse, on a plane of doubles: coefficients times step.
std::vector<std::uint8_t> double_inverse(const std::int64_t* coefficients, std::size_t n, std::uint32_t width,
                                         std::uint32_t height, std::uint8_t bytes_per_sample, bool reversible,
                                         std::uint32_t levels, double step) {
    // Every value is written before it is read. A tile's plane goes to this thread's buffer,
    // whose pages stay mapped from plane to plane; a larger plane (wavelet_inverse of a whole
    // image) to a buffer of its own, freed on return (tile_scratch_limit.hpp).
    using PlaneBuffer = std::vector<double, DefaultInitAllocator<double>>;
    thread_local PlaneBuffer tile_plane;
    PlaneBuffer own_plane;
    PlaneBuffer& plane = n <= kLargestTilePixels ? tile_plane : own_plane;
    plane.resize(n);
    dequantise_values(coefficients, n, step, plane.data());
    inverse_levels(plane.data(), width, height, reversible, levels);
    const double* const values = plane.data();
    if (bytes_per_sample == 1) {
        std::vector<std::uint8_t> out(n);
        round_to_bytes(values, n, out.data());
        return out;
    }
    return store_samples(n, bytes_per_sample, [values](std::size_t i, std::uint32_t) {
        return round_and_clamp<65535>(values[i]);
    });
}

}  // namespace

std::vector<std::uint8_t> wavelet_inverse_plane(const std::int64_t* coefficients, std::uint64_t count,
                                                std::uint32_t width, std::uint32_t height,
                                                std::uint8_t bytes_per_sample, bool reversible, std::uint32_t levels,
                                                double step) {
    check_inverse_input(count, width, height, bytes_per_sample, levels);
    const std::size_t n = static_cast<std::size_t>(count);
    // An empty plane has nothing to lift; without this a zero side paired with a huge other
    // side would run billions of empty line passes.
    if (n == 0) return {};
    if (inverts_as_integers(coefficients, n, reversible, step)) {
        std::vector<std::int64_t> plane(coefficients, coefficients + n);
        return integer_inverse(plane, width, height, bytes_per_sample, levels);
    }
    return double_inverse(coefficients, n, width, height, bytes_per_sample, reversible, levels, step);
}

std::vector<std::uint8_t> wavelet_inverse_plane(std::vector<std::int64_t>& coefficients, std::uint32_t width,
                                                std::uint32_t height, std::uint8_t bytes_per_sample, bool reversible,
                                                std::uint32_t levels, double step) {
    check_inverse_input(coefficients.size(), width, height, bytes_per_sample, levels);
    const std::size_t n = coefficients.size();
    if (n == 0) return {};
    if (inverts_as_integers(coefficients.data(), n, reversible, step))
        return integer_inverse(coefficients, width, height, bytes_per_sample, levels);
    return double_inverse(coefficients.data(), n, width, height, bytes_per_sample, reversible, levels, step);
}

}  // namespace tesk::v2
