// tile_copy and untile_copy: windows of 16 x 16 blocks moved between a block view
// (block row, row, block column, column) and a tile of the same axes, through both arrays'
// strides. The clipped window is checked against both arrays before anything is copied.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "array_access.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

inline constexpr std::int64_t kBlock = 16;

// Blocks of the window actually copied: block rows and block columns, both 0 when either is,
// so that no loop walks the rows of a window without columns.
struct Window {
    std::int64_t block_rows;
    std::int64_t block_cols;
};

Window clipped_window(int by, int bx, int n, int by_end, int bx_end) {
    const auto rows = std::min<std::int64_t>(n, std::int64_t{by_end} - by);
    const auto cols = std::min<std::int64_t>(n, std::int64_t{bx_end} - bx);
    if (rows <= 0 || cols <= 0) return {0, 0};
    return {rows, cols};
}

// Refuses a non-empty window that would leave the block view or the tile.
void check_window(const View<const float, 4>& src, const View<float, 4>& dst, bool src_is_block_view,
                  std::int64_t by, std::int64_t bx, const Window& w) {
    if (w.block_rows == 0 || w.block_cols == 0) return;
    for (const auto& extent : {src.extent, dst.extent}) {
        if (extent[1] < kBlock || extent[3] < kBlock)
            throw std::invalid_argument("block axes 1 and 3 must hold at least 16 samples");
    }
    const auto& view = src_is_block_view ? src.extent : dst.extent;
    const auto& tile = src_is_block_view ? dst.extent : src.extent;
    if (by < 0 || bx < 0 || by + w.block_rows > view[0] || bx + w.block_cols > view[2])
        throw py::index_error("tile window lies outside the block view");
    if (w.block_rows > tile[0] || w.block_cols > tile[2]) throw py::index_error("tile window lies outside the tile");
}

// Copies element (si, r, sj, k) of src to (di, r, dj, k) of dst for a whole block, as bytes
// (no floating-point load, so NaN payloads pass unchanged).
void copy_block(const View<const float, 4>& src, std::int64_t si, std::int64_t sj, const View<float, 4>& dst,
                std::int64_t di, std::int64_t dj) {
    for (std::int64_t r = 0; r < kBlock; ++r) {
        for (std::int64_t k = 0; k < kBlock; ++k) std::memcpy(dst.at(di, r, dj, k).bytes(), src.at(si, r, sj, k).bytes(), sizeof(float));
    }
}

void tile_copy(ArrayOf<float> src, ArrayOf<float> dst, int by, int bx, int n, int by_end, int bx_end) {
    const auto view = read_view<4>(src);
    const auto tile = write_view<4>(dst);
    const Window w = clipped_window(by, bx, n, by_end, bx_end);
    check_window(view, tile, /*src_is_block_view=*/true, by, bx, w);
    for (std::int64_t i = 0; i < w.block_rows; ++i) {
        for (std::int64_t j = 0; j < w.block_cols; ++j) copy_block(view, by + i, bx + j, tile, i, j);
    }
}

void untile_copy(ArrayOf<float> src, ArrayOf<float> dst, int by, int bx, int n, int by_end, int bx_end) {
    const auto tile = read_view<4>(src);
    const auto view = write_view<4>(dst);
    const Window w = clipped_window(by, bx, n, by_end, bx_end);
    check_window(tile, view, /*src_is_block_view=*/false, by, bx, w);
    for (std::int64_t i = 0; i < w.block_rows; ++i) {
        for (std::int64_t j = 0; j < w.block_cols; ++j) copy_block(tile, i, j, view, by + i, bx + j);
    }
}

}  // namespace

void register_tile_copy(py::module_& m) { m.def("tile_copy", &tile_copy); }

void register_untile_copy(py::module_& m) { m.def("untile_copy", &untile_copy); }

}  // namespace tesk::v1::module
