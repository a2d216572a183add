#include "codec/wavelet_column_lifting.hpp"

#include <cstring>

#include "codec/floor_shift.hpp"
#include "codec/saturating_conversion.hpp"
#include "codec/wavelet_lifting.hpp"
#include "codec/wavelet_lifting97_kernels.hpp"

namespace tesk::v2 {
namespace {

using u64 = std::uint64_t;

// The row steps of the 5/3 scheme, on int64 values viewed as unsigned (wrapping) words.
void update_add(u64* __restrict s, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) s[x] += floor_shift<2>(a[x] + b[x] + 2);
}
void update_subtract(u64* __restrict s, const u64* __restrict a, const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) s[x] -= floor_shift<2>(a[x] + b[x] + 2);
}

template <class P, class Body>
void in_strips(P* plane, std::size_t width, Body body) {
    for (std::size_t x = 0; x < width; x += column_strip_width)
        body(plane + x, width - x < column_strip_width ? width - x : column_strip_width);
}

// Grows the 9/7 scratch to one strip's high rows.
double* strip_scratch(LiftingScratch<double>& scratch, std::size_t width, std::size_t height) {
    const std::size_t need = (width < column_strip_width ? width : column_strip_width) * (height / 2);
    if (scratch.size() < need) scratch.resize(need);
    return scratch.data();
}

// The in-place forms work on the plane's rows themselves: row r of the block is plane + r *
// stride. Only the high rows pass through the scratch, since the forward leaves them behind
// the lows and the inverse reads them from there.
template <class V>
struct PlaneRows {
    V* plane;
    std::size_t stride;
    std::size_t ns;  // low rows
    std::size_t nd;  // high rows

    V* row(std::size_t r) const { return plane + r * stride; }
    // Line position of the right-hand low neighbour of high value j: s[min(j + 1, ns - 1)].
    std::size_t right_low(std::size_t j) const { return 2 * (j + 1 < ns ? j + 1 : ns - 1); }
    std::size_t left_high(std::size_t i) const { return i == 0 ? 0 : i - 1; }
    std::size_t right_high(std::size_t i) const { return i < nd ? i : nd - 1; }
};

void predict_into(u64* __restrict d, const u64* __restrict odd, const u64* __restrict a, const u64* __restrict b,
                  std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) d[x] = odd[x] - floor_shift<1>(a[x] + b[x]);
}
void predict_add_into(u64* __restrict odd, const u64* __restrict d, const u64* __restrict a, const u64* __restrict b,
                      std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) odd[x] = d[x] + floor_shift<1>(a[x] + b[x]);
}
void update_into(u64* __restrict s, const u64* __restrict even, const u64* __restrict a, const u64* __restrict b,
                 std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) s[x] = even[x] + floor_shift<2>(a[x] + b[x] + 2);
}
void update_subtract_into(u64* __restrict even, const u64* __restrict s, const u64* __restrict a,
                          const u64* __restrict b, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) even[x] = s[x] - floor_shift<2>(a[x] + b[x] + 2);
}

// Forward: the highs d[j] are predicted into `highs` (nd rows of `width`); the lows are
// updated from line row 2i into row i, in rising order, so each write lands on a row already
// read (row i > 0 held line value i, needed only by step i / 2 if at all); then the highs go
// behind the lows. Needs height >= 2.
void forward53_rows(const PlaneRows<u64>& rows, std::size_t width, u64* highs) {
    auto high = [&](std::size_t j) { return highs + j * width; };
    for (std::size_t j = 0; j < rows.nd; ++j)
        predict_into(high(j), rows.row(2 * j + 1), rows.row(2 * j), rows.row(rows.right_low(j)), width);
    update_add(rows.row(0), high(0), high(0), width);
    for (std::size_t i = 1; i < rows.ns; ++i)
        update_into(rows.row(i), rows.row(2 * i), high(rows.left_high(i)), high(rows.right_high(i)), width);
    for (std::size_t j = 0; j < rows.nd; ++j) std::memcpy(rows.row(rows.ns + j), high(j), width * sizeof(u64));
}

// Inverse: the highs are read out into `highs`; the lows are written from row i to line row
// 2i in falling order, so no row is written before it is read (row 2i held low value 2i,
// already done, or a high value, already saved); then the highs are rebuilt between them.
void inverse53_rows(const PlaneRows<u64>& rows, std::size_t width, u64* highs) {
    auto high = [&](std::size_t j) { return highs + j * width; };
    for (std::size_t j = 0; j < rows.nd; ++j) std::memcpy(high(j), rows.row(rows.ns + j), width * sizeof(u64));
    for (std::size_t i = rows.ns; i-- > 1;)
        update_subtract_into(rows.row(2 * i), rows.row(i), high(rows.left_high(i)), high(rows.right_high(i)), width);
    update_subtract(rows.row(0), high(0), high(0), width);
    for (std::size_t j = 0; j < rows.nd; ++j)
        predict_add_into(rows.row(2 * j + 1), high(j), rows.row(2 * j), rows.row(rows.right_low(j)), width);
}

using Rows53 = void (*)(const PlaneRows<u64>&, std::size_t, u64*);

// One row is its own low value: nothing to lift.
void lift53_block(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                  LiftingScratch<std::int64_t>& scratch, Rows53 lift) {
    if (width == 0 || height < 2) return;
    const PlaneRows<u64> rows{reinterpret_cast<u64*>(plane), stride, (height + 1) / 2, height / 2};
    if (scratch.size() < width * rows.nd) scratch.resize(width * rows.nd);
    lift(rows, width, reinterpret_cast<u64*>(scratch.data()));
}

// The same on a plane of doubles: the block is truncated into int64 words in the scratch,
// lifted there, and converted back (a single row too: it comes back truncated).
void lift53_block(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                  LiftingScratch<std::int64_t>& scratch, Rows53 lift) {
    if (width == 0 || height == 0) return;
    const std::size_t nd = height / 2;
    if (scratch.size() < width * (height + nd)) scratch.resize(width * (height + nd));
    u64* const words = reinterpret_cast<u64*>(scratch.data());
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t x = 0; x < width; ++x)
            words[r * width + x] = static_cast<u64>(truncate_to_int64(plane[r * stride + x]));
    if (nd > 0) lift(PlaneRows<u64>{words, width, (height + 1) / 2, nd}, width, words + width * height);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t x = 0; x < width; ++x)
            plane[r * stride + x] = static_cast<double>(static_cast<std::int64_t>(words[r * width + x]));
}

}  // namespace

void lift53_columns_forward(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](std::int64_t* p, std::size_t n) { lift53_block(p, stride, n, height, scratch, forward53_rows); });
}

void lift53_columns_inverse(std::int64_t* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](std::int64_t* p, std::size_t n) { lift53_block(p, stride, n, height, scratch, inverse53_rows); });
}

void lift53_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { lift53_block(p, stride, n, height, scratch, forward53_rows); });
}

void lift53_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<std::int64_t>& scratch) {
    in_strips(plane, width, [&](double* p, std::size_t n) { lift53_block(p, stride, n, height, scratch, inverse53_rows); });
}

void lift97_columns_forward(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    lift97_columns_forward_kernel(plane, stride, width, height, strip_scratch(scratch, width, height));
}

void lift97_columns_inverse(double* plane, std::size_t stride, std::size_t width, std::size_t height,
                            LiftingScratch<double>& scratch) {
    lift97_columns_inverse_kernel(plane, stride, width, height, strip_scratch(scratch, width, height));
}

}  // namespace tesk::v2
