// haar_level and ihaar_level: one Haar level over every (i, j) plane of 4-D float32 arrays.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "array_access.hpp"
#include "haar_levels.hpp"
#include "plane_rows.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// Makes a fresh four-axis float32 array in default C order. Its values are set only by the kernels
// that fill it.
ArrayOf<float> new_planes(std::int64_t n0, std::int64_t n1, std::int64_t rows, std::int64_t cols) {
    return ArrayOf<float>(std::vector<py::ssize_t>{n0, n1, rows, cols});
}

// Each band is (rows/2) by (cols/2), rounded down, so a 5 by 7 plane gives four 2 by 3 bands. The
// tuple keeps the order in which haar_forward_level fills its four outputs.
py::tuple haar_level(ArrayOf<float> input) {
    const auto source = read_view<4>(input);
    const auto [n0, n1, rows, cols] = source.extent;
    // The plane size is checked before any band is allocated.
    require_plane_below_index_limit(rows, cols, "plane is too large");

    std::array<ArrayOf<float>, 4> bands{new_planes(n0, n1, rows / 2, cols / 2), new_planes(n0, n1, rows / 2, cols / 2),
                                        new_planes(n0, n1, rows / 2, cols / 2), new_planes(n0, n1, rows / 2, cols / 2)};
    const std::array<View<float, 4>, 4> out{write_view<4>(bands[0]), write_view<4>(bands[1]),
                                            write_view<4>(bands[2]), write_view<4>(bands[3])};
    // Bands without elements (N0 or N1 of 0, or planes of fewer than 2 rows or columns) have
    // nothing to compute: the planes are not walked, however many there are.
    if (element_count(bands[0]) == 0) return py::make_tuple(bands[0], bands[1], bands[2], bands[3]);
    // This one buffer is handed to row_major_plane for every plane in turn.
    std::vector<float> scratch;
    for (std::int64_t i = 0; i < n0; ++i) {
        for (std::int64_t j = 0; j < n1; ++j) {
            const UnalignedPtr<const float> plane =
                row_major_plane(source.at(i, j, 0, 0), rows, cols, source.stride[2], source.stride[3], scratch);
            haar_forward_level(plane, out[0].at(i, j, 0, 0), out[1].at(i, j, 0, 0), out[2].at(i, j, 0, 0),
                               out[3].at(i, j, 0, 0), rows, cols);
        }
    }
    return py::make_tuple(bands[0], bands[1], bands[2], bands[3]);
}

// Needs four bands of identical shape. The result doubles their rows and columns.
ArrayOf<float> ihaar_level(ArrayOf<float> ll, ArrayOf<float> b1, ArrayOf<float> b2, ArrayOf<float> b3) {
    const std::array<View<const float, 4>, 4> bands{read_view<4>(ll), read_view<4>(b1), read_view<4>(b2),
                                                    read_view<4>(b3)};
    const auto [n0, n1, rows, cols] = bands[0].extent;
    for (const auto& band : bands) {
        if (band.extent != bands[0].extent) throw std::invalid_argument("band arrays must all have the same shape");
    }
    // Keeping rows and cols below 2^31 first means the doubling on the next line cannot overflow.
    if (rows >= kIndexLimit || cols >= kIndexLimit) throw std::overflow_error("plane is too large");
    require_plane_below_index_limit(2 * rows, 2 * cols, "plane is too large");

    ArrayOf<float> result = new_planes(n0, n1, 2 * rows, 2 * cols);
    const auto out = write_view<4>(result);
    // Empty bands rebuild an empty array: the planes are not walked, however many there are.
    if (element_count(result) == 0) return result;
    // Each band gets its own buffer, since all four planes from row_major_plane must be usable
    // together in one haar_inverse_level call.
    std::array<std::vector<float>, 4> scratch;
    for (std::int64_t i = 0; i < n0; ++i) {
        for (std::int64_t j = 0; j < n1; ++j) {
            std::array<UnalignedPtr<const float>, 4> planes{};
            for (std::size_t k = 0; k < 4; ++k) {
                planes[k] = row_major_plane(bands[k].at(i, j, 0, 0), rows, cols, bands[k].stride[2],
                                            bands[k].stride[3], scratch[k]);
            }
            haar_inverse_level(planes[0], planes[1], planes[2], planes[3], out.at(i, j, 0, 0), rows, cols);
        }
    }
    return result;
}

}  // namespace

// Exposes haar_level to Python under that name.
void register_haar_level(py::module_& m) { m.def("haar_level", &haar_level); }

void register_ihaar_level(py::module_& m) { m.def("ihaar_level", &ihaar_level); }

}  // namespace tesk::v1::module
