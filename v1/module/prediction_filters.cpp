// paeth_filter (PNG's Paeth predictor and tie order) and select_best_filters (per row, the
// candidate residual plane whose bytes, taken as signed, have the least absolute sum).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "array_access.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

std::int32_t paeth_prediction(std::int32_t a, std::int32_t b, std::int32_t c) {
    const std::int32_t pa = std::abs(b - c);
    const std::int32_t pb = std::abs(a - c);
    const std::int32_t pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

void paeth_filter(ArrayOf<std::int16_t> x, ArrayOf<std::int16_t> a, ArrayOf<std::int16_t> b,
                  ArrayOf<std::int16_t> c, ArrayOf<std::int16_t> out) {
    const auto xv = read_view<2>(x);
    const auto av = read_view<2>(a);
    const auto bv = read_view<2>(b);
    const auto cv = read_view<2>(c);
    const auto ov = write_view<2>(out);
    for (const auto& extent : {av.extent, bv.extent, cv.extent, ov.extent}) {
        if (extent[0] < xv.extent[0] || extent[1] < xv.extent[1])
            throw std::invalid_argument("planes a, b, c and out must be at least as large as x");
    }
    // An x without samples has no residual to write: its rows are not walked when it has no
    // columns.
    if (element_count(x) == 0) return;
    for (std::int64_t r = 0; r < xv.extent[0]; ++r) {
        for (std::int64_t s = 0; s < xv.extent[1]; ++s) {
            const std::int32_t prediction = paeth_prediction(av.load(r, s), bv.load(r, s), cv.load(r, s));
            const auto residual = static_cast<std::uint32_t>(xv.load(r, s) - prediction);
            ov.store(static_cast<std::int16_t>(static_cast<std::uint16_t>(residual)), r, s);
        }
    }
}

// |s| for the low 8 bits of a residual read as a signed byte s.
std::int64_t residual_cost(std::int16_t v) {
    const auto low = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v)));
    return low < 0 ? -static_cast<std::int64_t>(low) : low;
}

ArrayOf<std::uint8_t> select_best_filters(ArrayOf<std::int16_t> f0, ArrayOf<std::int16_t> f1,
                                          ArrayOf<std::int16_t> f2, ArrayOf<std::int16_t> f3) {
    const std::int64_t rows = axis_extent(f0, 0);
    if (rows > 0x7FFFFFFF) throw std::overflow_error("filter input is too large");
    const std::int64_t cols = axis_extent(f0, 1);
    if (cols > 0x7FFFFFFF) throw std::overflow_error("filter input is too large");
    UnalignedPtr<const std::int16_t> candidates[4];
    candidates[3] = first_element(f3, 2);
    candidates[2] = first_element(f2, 2);
    candidates[1] = first_element(f1, 2);
    candidates[0] = first_element(f0, 2);
    // Each candidate is read as rows x cols contiguous values from its first element.
    for (const ArrayOf<std::int16_t>* f : {&f1, &f2, &f3}) {
        if (!same_shape(*f, f0)) throw std::invalid_argument("filter inputs must all have the same shape");
    }
    for (const ArrayOf<std::int16_t>* f : {&f0, &f1, &f2, &f3})
        require_c_contiguous(*f, "filter inputs must be C-contiguous");
    // A later axis of extent 0 leaves an array with rows and columns but no values; the shapes
    // are equal, so one count covers all four.
    require_elements(f0, rows * cols, "filter inputs must hold rows x cols values");

    ArrayOf<std::uint8_t> best(rows);
    const auto out = write_view<1>(best);
    for (std::int64_t r = 0; r < rows; ++r) {
        std::int64_t costs[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const UnalignedPtr<const std::int16_t> row = candidates[k] + r * cols;
            for (std::int64_t s = 0; s < cols; ++s) costs[k] += residual_cost(row.load(s));
        }
        std::uint8_t choice = 0;
        for (std::uint8_t k = 1; k < 4; ++k) {
            if (costs[k] < costs[choice]) choice = k;
        }
        out.store(choice, r);
    }
    return best;
}

}  // namespace

void register_select_best_filters(py::module_& m) { m.def("select_best_filters", &select_best_filters); }

void register_paeth_filter(py::module_& m) { m.def("paeth_filter", &paeth_filter); }

}  // namespace tesk::v1::module
