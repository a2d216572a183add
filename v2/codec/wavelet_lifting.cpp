#include "codec/wavelet_lifting.hpp"

#include <cstddef>

#include "codec/saturating_conversion.hpp"

namespace tesk::v2 {
namespace {

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// floor((a + b) / 2): an arithmetic shift floors for negative sums too.
std::int64_t predict53(std::int64_t a, std::int64_t b) { return wrapping_add(a, b) >> 1; }

// floor((a + b + 2) / 4).
std::int64_t update53(std::int64_t a, std::int64_t b) { return wrapping_add(wrapping_add(a, b), 2) >> 2; }

struct Halves {
    std::size_t ns;  // low values
    std::size_t nd;  // high values
};

Halves halves_of(std::size_t n) { return {(n + 1) >> 1, n >> 1}; }

// Index of the right low neighbour of d[j] and of the left high neighbour of s[i].
std::size_t right_low(std::size_t j, std::size_t ns) { return j + 1 < ns ? j + 1 : ns - 1; }
std::size_t left_high(std::size_t i) { return i > 0 ? i - 1 : 0; }
std::size_t right_high(std::size_t i, std::size_t nd) { return i < nd ? i : nd - 1; }

template <class T>
void grow(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

}  // namespace

void lift53_forward(std::span<double> x, std::vector<std::int64_t>& s, std::vector<std::int64_t>& d) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(s, ns);
    grow(d, nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = truncate_to_int64(x[2 * i]);
    for (std::size_t j = 0; j < nd; ++j) d[j] = truncate_to_int64(x[2 * j + 1]);
    for (std::size_t j = 0; j < nd; ++j) d[j] = wrapping_sub(d[j], predict53(s[j], s[right_low(j, ns)]));
    if (nd > 0) {
        for (std::size_t i = 0; i < ns; ++i)
            s[i] = wrapping_add(s[i], update53(d[left_high(i)], d[right_high(i, nd)]));
    }
    for (std::size_t i = 0; i < ns; ++i) x[i] = static_cast<double>(s[i]);
    for (std::size_t j = 0; j < nd; ++j) x[ns + j] = static_cast<double>(d[j]);
}

void lift53_inverse(std::span<double> x, std::vector<std::int64_t>& s, std::vector<std::int64_t>& d) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(s, ns);
    grow(d, nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = truncate_to_int64(x[i]);
    for (std::size_t j = 0; j < nd; ++j) d[j] = truncate_to_int64(x[ns + j]);
    if (nd > 0) {
        for (std::size_t i = 0; i < ns; ++i)
            s[i] = wrapping_sub(s[i], update53(d[left_high(i)], d[right_high(i, nd)]));
    }
    for (std::size_t j = 0; j < nd; ++j) d[j] = wrapping_add(d[j], predict53(s[j], s[right_low(j, ns)]));
    for (std::size_t i = 0; i < ns; ++i) x[2 * i] = static_cast<double>(s[i]);
    for (std::size_t j = 0; j < nd; ++j) x[2 * j + 1] = static_cast<double>(d[j]);
}

// In the 9/7 steps each neighbour sum is formed first, then multiplied by the constant, then
// added; the build forbids contracting the multiply and add into one fused operation.
void lift97_forward(std::span<double> x, std::vector<double>& s, std::vector<double>& d) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(s, ns);
    grow(d, nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = x[2 * i];
    for (std::size_t j = 0; j < nd; ++j) d[j] = x[2 * j + 1];
    if (nd > 0) {
        for (std::size_t j = 0; j < nd; ++j) d[j] = d[j] + lift97_alpha * (s[j] + s[right_low(j, ns)]);
        for (std::size_t i = 0; i < ns; ++i) s[i] = s[i] + lift97_beta * (d[left_high(i)] + d[right_high(i, nd)]);
        for (std::size_t j = 0; j < nd; ++j) d[j] = d[j] + lift97_gamma * (s[j] + s[right_low(j, ns)]);
        for (std::size_t i = 0; i < ns; ++i) s[i] = s[i] + lift97_delta * (d[left_high(i)] + d[right_high(i, nd)]);
    }
    for (std::size_t i = 0; i < ns; ++i) x[i] = s[i] * lift97_k;
    for (std::size_t j = 0; j < nd; ++j) x[ns + j] = d[j] / lift97_k;
}

void lift97_inverse(std::span<double> x, std::vector<double>& s, std::vector<double>& d) {
    const auto [ns, nd] = halves_of(x.size());
    if (ns == 0) return;
    grow(s, ns);
    grow(d, nd);
    for (std::size_t i = 0; i < ns; ++i) s[i] = x[i] / lift97_k;
    for (std::size_t j = 0; j < nd; ++j) d[j] = x[ns + j] * lift97_k;
    if (nd > 0) {
        for (std::size_t i = 0; i < ns; ++i) s[i] = s[i] - lift97_delta * (d[left_high(i)] + d[right_high(i, nd)]);
        for (std::size_t j = 0; j < nd; ++j) d[j] = d[j] - lift97_gamma * (s[j] + s[right_low(j, ns)]);
        for (std::size_t i = 0; i < ns; ++i) s[i] = s[i] - lift97_beta * (d[left_high(i)] + d[right_high(i, nd)]);
        for (std::size_t j = 0; j < nd; ++j) d[j] = d[j] - lift97_alpha * (s[j] + s[right_low(j, ns)]);
    }
    for (std::size_t i = 0; i < ns; ++i) x[2 * i] = s[i];
    for (std::size_t j = 0; j < nd; ++j) x[2 * j + 1] = d[j];
}

}  // namespace tesk::v2
