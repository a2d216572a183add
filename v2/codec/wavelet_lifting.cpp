#include "codec/wavelet_lifting.hpp"

#include <cstddef>

#include "codec/floor_shift.hpp"
#include "codec/saturating_conversion.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2 {
namespace {

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// floor((a + b) / 2).
std::int64_t predict53(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(floor_shift<1>(static_cast<std::uint64_t>(wrapping_add(a, b))));
}

// floor((a + b + 2) / 4).
std::int64_t update53(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(floor_shift<2>(static_cast<std::uint64_t>(wrapping_add(wrapping_add(a, b), 2))));
}

struct Halves {
    std::size_t ns;  // low values
    std::size_t nd;  // high values
};

Halves halves_of(std::size_t n) { return {(n + 1) >> 1, n >> 1}; }

template <class T>
void grow(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

std::int64_t to_integer(double v) { return truncate_to_int64(v); }
std::int64_t to_integer(std::int64_t v) { return v; }

// Both 5/3 directions fuse the split or the merge into the adjacent lifting step: the
// forward predicts the high values straight from the interleaved line, and the inverse
// writes the interleaved line while it undoes the predict step. Each value is formed by the
// same operations as with separate passes.
template <class T>
void forward53(std::span<T> x, std::vector<std::int64_t>& high) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(high, nd);
    std::int64_t* d = high.data();
    const T* v = x.data();
    // d[j] = x[2j + 1] - floor((x[2j] + x[min(2j + 2, 2(ns - 1))]) / 2).
    const std::size_t interior = nd < ns - 1 ? nd : ns - 1;
    std::size_t j = 0;
    for (; j < interior; ++j)
        d[j] = wrapping_sub(to_integer(v[2 * j + 1]), predict53(to_integer(v[2 * j]), to_integer(v[2 * j + 2])));
    for (; j < nd; ++j)
        d[j] = wrapping_sub(to_integer(v[2 * j + 1]), predict53(to_integer(v[2 * j]), to_integer(v[2 * (ns - 1)])));
    // s[i] = x[2i] + floor((d[max(i - 1, 0)] + d[min(i, nd - 1)] + 2) / 4), written to x[i]
    // in rising order: x[i] is read before (by the high values, or by step i / 2), and x[2i]
    // is not yet written.
    T* out = x.data();
    if (nd == 0) {
        out[0] = static_cast<T>(to_integer(v[0]));
    } else {
        out[0] = static_cast<T>(wrapping_add(to_integer(v[0]), update53(d[0], d[0])));
        std::size_t i = 1;
        for (; i < nd; ++i) out[i] = static_cast<T>(wrapping_add(to_integer(v[2 * i]), update53(d[i - 1], d[i])));
        for (; i < ns; ++i)
            out[i] = static_cast<T>(wrapping_add(to_integer(v[2 * i]), update53(d[nd - 1], d[nd - 1])));
    }
    for (std::size_t k = 0; k < nd; ++k) out[ns + k] = static_cast<T>(d[k]);
}

template <class T>
void inverse53(std::span<T> x, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(low, ns);
    grow(high, nd);
    std::int64_t* s = low.data();
    std::int64_t* d = high.data();
    T* v = x.data();
    for (std::size_t j = 0; j < nd; ++j) d[j] = to_integer(v[ns + j]);
    // s[i] = x[i] - floor((d[max(i - 1, 0)] + d[min(i, nd - 1)] + 2) / 4).
    if (nd == 0) {
        s[0] = to_integer(v[0]);
    } else {
        s[0] = wrapping_sub(to_integer(v[0]), update53(d[0], d[0]));
        std::size_t i = 1;
        for (; i < nd; ++i) s[i] = wrapping_sub(to_integer(v[i]), update53(d[i - 1], d[i]));
        for (; i < ns; ++i) s[i] = wrapping_sub(to_integer(v[i]), update53(d[nd - 1], d[nd - 1]));
    }
    // x[2j] = s[j], x[2j + 1] = d[j] + floor((s[j] + s[min(j + 1, ns - 1)]) / 2).
    const std::size_t interior = nd < ns - 1 ? nd : ns - 1;
    std::size_t j = 0;
    for (; j < interior; ++j) {
        v[2 * j] = static_cast<T>(s[j]);
        v[2 * j + 1] = static_cast<T>(wrapping_add(d[j], predict53(s[j], s[j + 1])));
    }
    for (; j < nd; ++j) {
        v[2 * j] = static_cast<T>(s[j]);
        v[2 * j + 1] = static_cast<T>(wrapping_add(d[j], predict53(s[j], s[ns - 1])));
    }
    if (ns > nd) v[2 * (ns - 1)] = static_cast<T>(s[ns - 1]);
}

}  // namespace

void lift53_forward(std::span<double> x, std::vector<std::int64_t>&, std::vector<std::int64_t>& high) {
    forward53(x, high);
}

void lift53_inverse(std::span<double> x, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high) {
    inverse53(x, low, high);
}

void lift53_forward(std::span<std::int64_t> x, std::vector<std::int64_t>&, std::vector<std::int64_t>& high) {
    forward53(x, high);
}

void lift53_inverse(std::span<std::int64_t> x, std::vector<std::int64_t>& low, std::vector<std::int64_t>& high) {
    inverse53(x, low, high);
}

// The 9/7 loops are in wavelet_lifting97_loops.inc (a portable and an AVX2 build).
void lift97_forward(std::span<double> x, std::vector<double>& low, std::vector<double>& high) {
    const auto [ns, nd] = halves_of(x.size());
    grow(low, ns);
    grow(high, nd);
    lift97_line_forward(x.data(), x.size(), low.data(), high.data());
}

void lift97_inverse(std::span<double> x, std::vector<double>& low, std::vector<double>& high) {
    const auto [ns, nd] = halves_of(x.size());
    grow(low, ns);
    grow(high, nd);
    lift97_line_inverse(x.data(), x.size(), low.data(), high.data());
}

}  // namespace tesk::v2
