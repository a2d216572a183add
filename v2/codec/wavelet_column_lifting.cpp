#include "codec/wavelet_column_lifting.hpp"

#include <cstring>

#include "codec/floor_shift.hpp"
#include "codec/saturating_conversion.hpp"
#include "codec/wavelet_lifting.hpp"

namespace tesk::v2 {
namespace {

using u64 = std::uint64_t;

// The row steps of the 5/3 scheme, on int64 values viewed as unsigned (wrapping) words.
void predict_subtract(u64* __restrict d, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) d[x] -= floor_shift<1>(a[x] + b[x]);
}
void predict_add(u64* __restrict d, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) d[x] += floor_shift<1>(a[x] + b[x]);
}
void update_add(u64* __restrict s, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) s[x] += floor_shift<2>(a[x] + b[x] + 2);
}
void update_subtract(u64* __restrict s, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) s[x] -= floor_shift<2>(a[x] + b[x] + 2);
}

// The row steps of the 9/7 scheme: the neighbour sum, then the product, then the sum, each
// rounded on its own as in the line lifting.
template <const double& c>
void add_scaled(double* __restrict v, const double* __restrict a, const double* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) v[x] = v[x] + c * (a[x] + b[x]);
}
template <const double& c>
void subtract_scaled(double* __restrict v, const double* __restrict a, const double* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) v[x] = v[x] - c * (a[x] + b[x]);
}

// The scratch holds the region's rows in their line order: row 2i is low value s[i] of every
// column, row 2j + 1 high value d[j].
template <class V>
struct Lines {
    V* base;
    std::size_t width;
    std::size_t ns;  // low rows
    std::size_t nd;  // high rows

    V* row(std::size_t r) const { return base + r * width; }
    V* low(std::size_t i) const { return row(2 * i); }
    V* high(std::size_t j) const { return row(2 * j + 1); }

    // d[j] = step(d[j], s[j], s[min(j + 1, ns - 1)]).
    template <class Step>
    void lift_high(Step step) const {
        for (std::size_t j = 0; j < nd; ++j) step(high(j), low(j), low(j + 1 < ns ? j + 1 : ns - 1), width);
    }

    // s[i] = step(s[i], d[max(i - 1, 0)], d[min(i, nd - 1)]); needs nd > 0.
    template <class Step>
    void lift_low(Step step) const {
        for (std::size_t i = 0; i < ns; ++i) {
            const std::size_t left = i == 0 ? 0 : i - 1;  // i - 1 < nd, since ns <= nd + 1
            const std::size_t right = i < nd ? i : nd - 1;
            step(low(i), high(left), high(right), width);
        }
    }
};

template <class V, class T>
Lines<V> lines_of(LiftingScratch<T>& scratch, std::size_t width, std::size_t height) {
    if (scratch.size() < width * height) scratch.resize(width * height);
    return {reinterpret_cast<V*>(scratch.data()), width, (height + 1) / 2, height / 2};
}

// Destination row of line position r after a forward lifting: lows first, then highs.
std::size_t lifted_row(std::size_t r, std::size_t ns) { return r % 2 == 0 ? r / 2 : ns + r / 2; }

// Moves the region between the plane and the scratch, one row at a time through
// copy(from, to, n, r), r being the line position of the row. Forward: the plane's rows are in
// line order going in and in [low | high] order coming out; inverse: the other way round.
template <class P, class V, class Copy>
void load(const P* plane, std::size_t stride, const Lines<V>& lines, std::size_t height, bool lifted, Copy copy) {
    for (std::size_t r = 0; r < height; ++r)
        copy(plane + (lifted ? lifted_row(r, lines.ns) : r) * stride, lines.row(r), lines.width, r);
}

template <class P, class V, class Copy>
void store(P* plane, std::size_t stride, const Lines<V>& lines, std::size_t height, bool lifted, Copy copy) {
    for (std::size_t r = 0; r < height; ++r)
        copy(lines.row(r), plane + (lifted ? lifted_row(r, lines.ns) : r) * stride, lines.width, r);
}

void to_words(const std::int64_t* from, u64* to, std::size_t n, std::size_t) {
    std::memcpy(to, from, n * sizeof(u64));
}
void to_words(const double* from, u64* to, std::size_t n, std::size_t) {
    for (std::size_t x = 0; x < n; ++x) to[x] = static_cast<u64>(truncate_to_int64(from[x]));
}
void from_words(const u64* from, std::int64_t* to, std::size_t n, std::size_t) {
    std::memcpy(to, from, n * sizeof(u64));
}
void from_words(const u64* from, double* to, std::size_t n, std::size_t) {
    for (std::size_t x = 0; x < n; ++x) to[x] = static_cast<double>(static_cast<std::int64_t>(from[x]));
}

// Columns are independent, so a block is lifted in strips of at most this many columns: the
// scratch stays strip_width x height values whatever the plane's width, and a strip's rows
// stay in cache through all the steps.
constexpr std::size_t strip_width = 64;

template <class P, class Body>
void in_strips(P* plane, std::size_t width, Body body) {
    for (std::size_t x = 0; x < width; x += strip_width) body(plane + x, width - x < strip_width ? width - x : strip_width);
}

template <class P>
void forward53(P* plane, std::size_t stride, std::size_t width, std::size_t height, LiftingScratch<std::int64_t>& scratch) {
    if (width == 0 || height == 0) return;
    const Lines<u64> lines = lines_of<u64>(scratch, width, height);
    load(plane, stride, lines, height, false, [](const P* f, u64* t, std::size_t n, std::size_t r) { to_words(f, t, n, r); });
    lines.lift_high(predict_subtract);
    if (lines.nd > 0) lines.lift_low(update_add);
    store(plane, stride, lines, height, true, [](const u64* f, P* t, std::size_t n, std::size_t r) { from_words(f, t, n, r); });
}

template <class P>
void inverse53(P* plane, std::size_t stride, std::size_t width, std::size_t height, LiftingScratch<std::int64_t>& scratch) {
    if (width == 0 || height == 0) return;
    const Lines<u64> lines = lines_of<u64>(scratch, width, height);
    load(plane, stride, lines, height, true, [](const P* f, u64* t, std::size_t n, std::size_t r) { to_words(f, t, n, r); });
    if (lines.nd > 0) lines.lift_low(update_subtract);
    lines.lift_high(predict_add);
    store(plane, stride, lines, height, false, [](const u64* f, P* t, std::size_t n, std::size_t r) { from_words(f, t, n, r); });
}

void copy_row(const double* from, double* to, std::size_t n, std::size_t) { std::memcpy(to, from, n * sizeof(double)); }

// Even line positions hold low values, odd ones high values: the 9/7 forward ends by scaling
// the lows by K and the highs by 1 / K, and the inverse starts by undoing that.
void scale_out(const double* from, double* to, std::size_t n, std::size_t r) {
    if (r % 2 == 0) {
        for (std::size_t x = 0; x < n; ++x) to[x] = from[x] * lift97_k;
    } else {
        for (std::size_t x = 0; x < n; ++x) to[x] = from[x] / lift97_k;
    }
}
void scale_in(const double* from, double* to, std::size_t n, std::size_t r) {
    if (r % 2 == 0) {
        for (std::size_t x = 0; x < n; ++x) to[x] = from[x] / lift97_k;
    } else {
        for (std::size_t x = 0; x < n; ++x) to[x] = from[x] * lift97_k;
    }
}

void forward97(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    if (width == 0 || height == 0) return;
    const Lines<double> lines = lines_of<double>(scratch, width, height);
    load(plane, stride, lines, height, false, copy_row);
    if (lines.nd > 0) {
        lines.lift_high(add_scaled<lift97_alpha>);
        lines.lift_low(add_scaled<lift97_beta>);
        lines.lift_high(add_scaled<lift97_gamma>);
        lines.lift_low(add_scaled<lift97_delta>);
    }
    store(plane, stride, lines, height, true, scale_out);
}

void inverse97(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    if (width == 0 || height == 0) return;
    const Lines<double> lines = lines_of<double>(scratch, width, height);
    load(plane, stride, lines, height, true, scale_in);
    if (lines.nd > 0) {
        lines.lift_low(subtract_scaled<lift97_delta>);
        lines.lift_high(subtract_scaled<lift97_gamma>);
        lines.lift_low(subtract_scaled<lift97_beta>);
        lines.lift_high(subtract_scaled<lift97_alpha>);
    }
    store(plane, stride, lines, height, false, copy_row);
}

}  // namespace

void lift53_columns_forward(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](std::int64_t* p, std::size_t n) { forward53(p, stride, n, height, scratch); });
}

void lift53_columns_inverse(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](std::int64_t* p, std::size_t n) { inverse53(p, stride, n, height, scratch); });
}

void lift53_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { forward53(p, stride, n, height, scratch); });
}

void lift53_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { inverse53(p, stride, n, height, scratch); });
}

void lift97_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { forward97(p, stride, n, height, scratch); });
}

void lift97_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { inverse97(p, stride, n, height, scratch); });
}

}  // namespace tesk::v2
