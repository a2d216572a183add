import numpy as np
import pytest

import tesk_cpp


def block_view(block_rows, block_cols, seed=0):
    """A (block_rows, 16, block_cols, 16) view of a row-major plane of distinct values."""
    plane = np.random.default_rng(seed).standard_normal((16 * block_rows, 16 * block_cols)).astype(np.float32)
    return plane.reshape(block_rows, 16, block_cols, 16)


def tile(n, fill=-1.0):
    return np.full((n, 16, n, 16), fill, np.float32)


def test_clipped_window_of_four():
    view = block_view(5, 8)
    t = tile(4)
    tesk_cpp.tile_copy(view, t, 2, 0, 4, 5, 8)
    np.testing.assert_array_equal(t[:3, :, :4], view[2:5, :, 0:4])
    assert (t[3] == -1).all()


@pytest.mark.parametrize(
    "by, bx, n, by_end, bx_end, rows, cols",
    [
        (0, 0, 2, 4, 4, 2, 2),
        (1, 2, 3, 4, 4, 3, 2),  # cut at bx_end
        (3, 3, 3, 4, 4, 1, 1),
        (0, 0, 3, 2, 1, 2, 1),
        (2, 0, 3, 2, 4, 0, 0),  # by >= by_end
        (0, 3, 3, 4, 3, 0, 0),  # bx >= bx_end
        (0, 0, 0, 4, 4, 0, 0),
        (0, 0, -5, 4, 4, 0, 0),
        (9, 9, 3, 1, 1, 0, 0),  # empty window: nothing is checked against the arrays
        (-4, -4, 3, -9, -9, 0, 0),
    ],
)
def test_window_cases_and_round_trip(by, bx, n, by_end, bx_end, rows, cols):
    view = block_view(4, 4, seed=1)
    original = view.copy()
    t = tile(3)
    tesk_cpp.tile_copy(view, t, by, bx, n, by_end, bx_end)
    expected = tile(3)
    if rows and cols:
        expected[:rows, :, :cols] = view[by:by + rows, :, bx:bx + cols]
    np.testing.assert_array_equal(t, expected)

    # Scatter a changed tile back: exactly the window's blocks change.
    t += 100
    tesk_cpp.untile_copy(t, view, by, bx, n, by_end, bx_end)
    expected_view = original.copy()
    if rows and cols:
        expected_view[by:by + rows, :, bx:bx + cols] = t[:rows, :, :cols]
    np.testing.assert_array_equal(view, expected_view)


def test_untile_after_tile_leaves_the_block_view_unchanged():
    view = block_view(3, 5, seed=2)
    before = view.copy()
    t = tile(4)
    tesk_cpp.tile_copy(view, t, 1, 2, 4, 3, 5)
    tesk_cpp.untile_copy(t, view, 1, 2, 4, 3, 5)
    np.testing.assert_array_equal(view, before)


def test_elements_are_copied_as_bits():
    bits = np.array([0x7FC00001, 0x80000000, 0xFF800000, 0x00000001], np.uint32)  # NaN payload, -0.0, -inf, subnormal
    view = np.resize(bits, 16 * 16).view(np.float32).reshape(1, 16, 1, 16)
    t = tile(1)
    tesk_cpp.tile_copy(view, t, 0, 0, 1, 1, 1)
    np.testing.assert_array_equal(t.view(np.uint32), view.view(np.uint32))


def test_non_contiguous_float32_destinations_receive_blocks_through_their_strides():
    wide = np.zeros((2, 16, 6, 16), np.float32)
    every_second = wide[:, :, ::2, :]
    t = tile(2, fill=5.0)
    tesk_cpp.untile_copy(t, every_second, 0, 1, 2, 2, 3)
    assert (wide[:, :, [2, 4]] == 5).all()
    assert not wide[:, :, [0, 1, 3, 5]].any()

    transposed_tile = np.zeros((2, 16, 2, 16), np.float32).transpose(2, 3, 0, 1).copy().transpose(2, 3, 0, 1)
    assert not transposed_tile.flags.c_contiguous
    view = block_view(2, 2, seed=3)
    tesk_cpp.tile_copy(view, transposed_tile, 0, 0, 2, 2, 2)
    np.testing.assert_array_equal(transposed_tile, view)


def test_other_destination_types_are_converted_and_dropped():
    view = block_view(1, 1)
    t = np.zeros((1, 16, 1, 16))
    tesk_cpp.tile_copy(view, t, 0, 0, 1, 1, 1)
    assert not t.any()


@pytest.mark.parametrize("function", [tesk_cpp.tile_copy, tesk_cpp.untile_copy])
@pytest.mark.parametrize(
    "src, dst, message",
    [
        (np.zeros((1, 16, 16)), tile(1), "array has incorrect number of dimensions: 3; expected 4"),
        (tile(1), np.zeros((1, 16, 1, 16, 1)), "array has incorrect number of dimensions: 5; expected 4"),
    ],
)
def test_dimension_refusals_even_with_nothing_to_copy(function, src, dst, message):
    for n in (0, -1, 1):
        with pytest.raises(ValueError) as info:
            function(src, dst, 0, 0, n, 1, 1)
        assert str(info.value) == message


@pytest.mark.parametrize("function", [tesk_cpp.tile_copy, tesk_cpp.untile_copy])
def test_read_only_destinations_are_refused_even_with_nothing_to_copy(function):
    dst = tile(1)
    dst.flags.writeable = False
    with pytest.raises(ValueError, match="^array is not writeable$"):
        function(tile(1), dst, 0, 0, 0, 1, 1)


# (by, bx, n, by_end, bx_end) against a 3 x 4 block view and a tile of 2 x 2 blocks.
OUTSIDE_VIEW = [(-1, 0, 2, 1, 2), (0, -1, 2, 2, 1), (2, 0, 2, 4, 2), (0, 3, 2, 2, 5), (0, 0, 5, 2, 100),
                (2147483647 - 1, 0, 2, 2147483647, 1)]
OUTSIDE_TILE = [(0, 0, 3, 3, 4), (0, 0, 3, 1, 3), (0, 0, 2147483647, 3, 4)]


@pytest.mark.parametrize(
    "window, message",
    [(w, "tile window lies outside the block view") for w in OUTSIDE_VIEW]
    + [(w, "tile window lies outside the tile") for w in OUTSIDE_TILE],
)
def test_windows_outside_the_block_view_or_the_tile_are_refused(window, message):
    view, t = block_view(3, 4), tile(2)
    before_view, before_tile = view.copy(), t.copy()
    with pytest.raises(IndexError, match=f"^{message}$"):
        tesk_cpp.tile_copy(view, t, *window)
    with pytest.raises(IndexError, match=f"^{message}$"):
        tesk_cpp.untile_copy(t, view, *window)
    np.testing.assert_array_equal(view, before_view)
    np.testing.assert_array_equal(t, before_tile)


@pytest.mark.parametrize("short", [(2, 15, 2, 16), (2, 16, 2, 8), (2, 0, 2, 0)])
def test_blocks_shorter_than_16_are_refused(short):
    small = np.zeros(short, np.float32)
    for src, dst in ((small, tile(2)), (block_view(2, 2), small)):
        before = dst.copy()
        with pytest.raises(ValueError, match="^block axes 1 and 3 must hold at least 16 samples$"):
            tesk_cpp.tile_copy(src, dst, 0, 0, 1, 1, 1)
        np.testing.assert_array_equal(dst, before)
    tesk_cpp.tile_copy(small, tile(2), 0, 0, 0, 1, 1)  # nothing to copy: accepted
