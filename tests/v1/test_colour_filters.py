import array

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import tesk_cpp


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def ycocg_model(r, g, b):
    co = wrap32(r - b)
    t = wrap32(b + (co >> 1))
    cg = wrap32(g - t)
    return wrap32(t + (cg >> 1)), co, cg


# ---- ycocg_forward / ycocg_inverse ----

EXAMPLES = [((255, 0, 0), (63, 255, -127)), ((0, 0, 255), (63, -255, -127)), ((1, 2, 3), (2, -2, 0))]


def test_ycocg_examples_and_their_inverse():
    rgb = np.array([[e[0] for e in EXAMPLES]], np.int32)
    tesk_cpp.ycocg_forward(rgb)
    assert rgb.tolist() == [[list(e[1]) for e in EXAMPLES]]
    back = rgb.astype(np.float32)
    tesk_cpp.ycocg_inverse(back)
    assert back.tolist() == [[list(e[0]) for e in EXAMPLES]]


@pytest.mark.parametrize("low, high", [(0, 256), (0, 1024), (-100000, 100000)])
def test_ycocg_round_trips_exactly(low, high):
    rgb = np.random.default_rng(high).integers(low, high, (7, 5, 3)).astype(np.int32)
    ycocg = rgb.copy()
    tesk_cpp.ycocg_forward(ycocg)
    assert [ycocg_model(*p) for p in rgb.reshape(-1, 3).tolist()] == [tuple(p) for p in ycocg.reshape(-1, 3).tolist()]
    back = ycocg.astype(np.float32)
    tesk_cpp.ycocg_inverse(back)
    np.testing.assert_array_equal(back, rgb.astype(np.float32))


def test_ycocg_forward_wraps_in_32_bits():
    extremes = [(2**31 - 1, 0, -(2**31)), (-(2**31), 2**31 - 1, 2**31 - 1), (2**31 - 1, -(2**31), 2**31 - 1)]
    pixels = np.array([extremes], np.int32)
    tesk_cpp.ycocg_forward(pixels)
    assert [tuple(p) for p in pixels[0].tolist()] == [ycocg_model(*p) for p in extremes]


def test_ycocg_forward_on_a_converted_copy_leaves_the_caller_array_alone():
    image = np.array([[[255, 0, 0]]], np.uint8)
    tesk_cpp.ycocg_forward(image)
    assert image.tolist() == [[[255, 0, 0]]]


@pytest.mark.parametrize(
    "make",
    [
        lambda values: np.array(values, np.float32),
        lambda values: array.array("f", values),
        lambda values: memoryview(bytearray(np.array(values, np.float32).tobytes())).cast("f"),
        lambda values: np.array(values, np.float32).reshape(1, 7),
    ],
)
def test_ycocg_inverse_transforms_whole_triples_in_place(make):
    values = [63, 255, -127, 2, -2, 0, 42.5]
    buffer = make(values)
    tesk_cpp.ycocg_inverse(buffer)
    assert list(np.frombuffer(memoryview(buffer).cast("B"), np.float32)) == [255, 0, 0, 1, 2, 3, 42.5]


def test_ycocg_inverse_uses_floor_of_halves():
    # Co and Cg odd and negative: floor(-3 * 0.5) is -2.
    buffer = np.array([10, -3, -5], np.float32)
    tesk_cpp.ycocg_inverse(buffer)
    t = 10 - np.floor(-5 * 0.5)
    b = t - np.floor(-3 * 0.5)
    assert buffer.tolist() == [b - 3, t - 5, b]


@pytest.mark.parametrize(
    "pixels, error, message",
    [
        (np.zeros((2, 3), np.int32), ValueError, "array has incorrect number of dimensions: 2; expected 3"),
        (np.zeros((1, 2, 4), np.int32), ValueError, "pixel array must have 3 values per pixel"),
        (np.zeros((1, 4, 3), np.int32)[:, ::2], ValueError, "pixel array must be C-contiguous"),
        (np.zeros((2, 2, 3), np.int32).transpose(1, 0, 2), ValueError, "pixel array must be C-contiguous"),
    ],
)
def test_ycocg_forward_refusals(pixels, error, message):
    before = pixels.copy()
    with pytest.raises(error) as info:
        tesk_cpp.ycocg_forward(pixels)
    assert str(info.value) == message
    np.testing.assert_array_equal(pixels, before)


def test_ycocg_forward_refuses_read_only_arrays_before_the_layout_checks():
    pixels = np.ones((1, 2, 4), np.int32)
    pixels.flags.writeable = False
    with pytest.raises(ValueError, match="^array is not writeable$"):
        tesk_cpp.ycocg_forward(pixels)


@pytest.mark.parametrize(
    "buffer, error, message",
    [
        (np.arange(6, dtype=np.float32).tobytes(), BufferError, "Object is not writable."),
        (np.arange(12, dtype=np.float32)[::2], ValueError, "pixel buffer must be C-contiguous"),
        (np.arange(6, dtype=np.float64), ValueError, "pixel buffer must hold 4-byte floats"),
        (np.arange(6, dtype=np.int32), ValueError, "pixel buffer must hold 4-byte floats"),
        (np.arange(6, dtype=">f4"), ValueError, "pixel buffer must hold 4-byte floats"),
        (bytearray(24), ValueError, "pixel buffer must hold 4-byte floats"),
        ([1.0, 2.0, 3.0], TypeError, None),
    ],
)
def test_ycocg_inverse_refusals(buffer, error, message):
    before = bytes(memoryview(buffer).tobytes()) if not isinstance(buffer, list) else None
    with pytest.raises(error) as info:
        tesk_cpp.ycocg_inverse(buffer)
    if message is not None:
        assert str(info.value) == message
    if before is not None:
        assert memoryview(buffer).tobytes() == before


def test_ycocg_inverse_raises_the_exporters_own_error_for_read_only_arrays():
    pixels = np.zeros(3, np.float32)
    pixels.flags.writeable = False
    with pytest.raises(ValueError, match="^buffer source array is read-only$"):
        tesk_cpp.ycocg_inverse(pixels)


# ---- paeth_filter ----


def paeth_model(x, a, b, c):
    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
    prediction = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
    return ((x - prediction + 32768) & 0xFFFF) - 32768


def paeth(x, a, b, c):
    out = np.zeros(np.shape(x), np.int16)
    tesk_cpp.paeth_filter(np.asarray(x, np.int16), np.asarray(a, np.int16), np.asarray(b, np.int16),
                          np.asarray(c, np.int16), out)
    return out


@pytest.mark.parametrize(
    "a, b, c, prediction",
    [(5, 5, 5, 5), (1, 3, 2, 2), (10, 20, 10, 20), (20, 10, 10, 20), (0, 0, 100, 0), (-7, 3, -7, 3)],
)
def test_paeth_predictions_and_tie_order(a, b, c, prediction):
    assert paeth([[100]], [[a]], [[b]], [[c]]).item() == 100 - prediction


@pytest.mark.parametrize("x, a, b, c, residual", [(-32768, 1, 1, 1, 32767), (32767, -1, -1, -1, -32768)])
def test_paeth_residual_wraps_to_16_bits(x, a, b, c, residual):
    assert paeth([[x]], [[a]], [[b]], [[c]]).item() == residual


def test_paeth_matches_model_over_the_int16_range():
    planes = np.random.default_rng(0).integers(-32768, 32768, (4, 9, 11)).astype(np.int16)
    got = paeth(*planes)
    want = [[paeth_model(*(int(p[r, s]) for p in planes)) for s in range(11)] for r in range(9)]
    assert got.tolist() == want


def test_paeth_reads_and_writes_every_array_through_its_own_strides():
    rng = np.random.default_rng(1)
    x, a, b, c = (rng.integers(-500, 500, (6, 8)).astype(np.int16) for _ in range(4))
    want = paeth(x, a, b, c)
    big = np.full((12, 24), 7, np.int16)
    out = big[::2, ::3]
    tesk_cpp.paeth_filter(x.T.copy().T, a[::-1].copy()[::-1], np.asfortranarray(b), c, out)
    np.testing.assert_array_equal(out, want)
    assert (big[1::2] == 7).all()


def test_paeth_reads_the_top_left_of_larger_planes():
    x = np.array([[1, 2], [3, 4]], np.int16)
    zeros = np.zeros((3, 5), np.int16)
    out = np.zeros((4, 4), np.int16)
    tesk_cpp.paeth_filter(x, zeros, zeros, zeros, out)
    assert out[:2, :2].tolist() == [[1, 2], [3, 4]] and not out[2:].any() and not out[:, 2:].any()


def test_paeth_into_a_converted_out_leaves_the_caller_array_alone():
    out = np.zeros((1, 1), np.int32)
    tesk_cpp.paeth_filter([[9]], [[0]], [[0]], [[0]], out)
    assert out.item() == 0


def two_d(shape=(2, 2)):
    return np.ones(shape, np.int16)


@pytest.mark.parametrize(
    "args, message",
    [
        ((two_d((2,)), two_d((1, 2, 3)), two_d(), two_d(), two_d()),
         "array has incorrect number of dimensions: 1; expected 2"),
        ((two_d(), two_d(), two_d(), np.int16(1), two_d()), "array has incorrect number of dimensions: 0; expected 2"),
        ((two_d(), two_d(), two_d(), two_d(), two_d((2, 2, 1))),
         "array has incorrect number of dimensions: 3; expected 2"),
        ((two_d(), two_d((1, 2)), two_d(), two_d(), two_d()), "planes a, b, c and out must be at least as large as x"),
        ((two_d(), two_d(), two_d((2, 1)), two_d(), two_d()), "planes a, b, c and out must be at least as large as x"),
        ((two_d(), two_d(), two_d(), two_d((0, 0)), two_d()), "planes a, b, c and out must be at least as large as x"),
        ((two_d((3, 3)), two_d((3, 3)), two_d((3, 3)), two_d((3, 3)), two_d((3, 2))),
         "planes a, b, c and out must be at least as large as x"),
    ],
)
def test_paeth_refusals_come_before_any_write(args, message):
    out = args[4]
    before = out.copy()
    with pytest.raises(ValueError) as info:
        tesk_cpp.paeth_filter(*args)
    assert str(info.value) == message
    np.testing.assert_array_equal(out, before)


def test_paeth_refuses_a_read_only_out():
    out = two_d()
    out.flags.writeable = False
    with pytest.raises(ValueError, match="^array is not writeable$"):
        tesk_cpp.paeth_filter(two_d(), two_d(), two_d(), two_d(), out)


# ---- select_best_filters ----


def cost(v):
    s = v & 0xFF
    return abs(s - 256 if s >= 128 else s)


@pytest.mark.parametrize("value, expected", [(255, 1), (128, 128), (256, 0), (-1, 1), (-129, 127), (127, 127),
                                             (-128, 128), (32767, 1), (-32768, 0)])
def test_residual_costs(value, expected):
    assert cost(value) == expected
    plane = np.array([[value]], np.int16)
    cheaper = np.array([[max(expected - 1, 0)]], np.int16)
    equal = np.array([[expected]], np.int16) if expected < 128 else np.array([[128]], np.int16)
    assert tesk_cpp.select_best_filters(plane, equal, equal, equal).item() == 0
    assert tesk_cpp.select_best_filters(plane, cheaper, plane, plane).item() == (1 if expected > 0 else 0)


@pytest.mark.parametrize(
    "costs, best",
    [((5, 5, 5, 5), 0), ((3, 2, 2, 5), 1), ((3, 3, 2, 2), 2), ((9, 8, 7, 6), 3), ((0, 1, 0, 0), 0), ((4, 4, 4, 3), 3)],
)
def test_ties_keep_the_lower_position(costs, best):
    planes = [np.array([[c, 0]], np.int16) for c in costs]
    assert tesk_cpp.select_best_filters(*planes).tolist() == [best]


def test_select_best_filters_matches_model():
    planes = np.random.default_rng(2).integers(-300, 300, (4, 12, 9)).astype(np.int16)
    got = tesk_cpp.select_best_filters(*planes)
    assert got.dtype == np.uint8 and got.shape == (12,)
    sums = [[sum(cost(int(v)) for v in p[r]) for p in planes] for r in range(12)]
    assert got.tolist() == [min(range(4), key=lambda k: (row[k], k)) for row in sums]


def test_select_best_filters_reads_rows_times_cols_values_of_higher_dimensional_arrays():
    planes = [np.zeros((2, 3, 2), np.int16) for _ in range(4)]
    planes[0].reshape(-1)[3:6] = 50  # second row of 3 values
    planes[2].reshape(-1)[6:] = 99  # beyond rows x cols: never read
    assert tesk_cpp.select_best_filters(*planes).tolist() == [0, 1]


def big(shape):
    return as_strided(np.zeros(1, np.int16), shape=shape, strides=(0,) * len(shape), writeable=False)


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((np.int16(1),) * 4, IndexError, "invalid axis: 0 (ndim = 0)"),
        ((np.zeros(3, np.int16),) * 4, IndexError, "invalid axis: 1 (ndim = 1)"),
        ((np.zeros((0, 3), np.int16),) * 4, IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        ((np.zeros((3, 0), np.int16),) * 4, IndexError, "index 0 is out of bounds for axis 1 with size 0"),
        ((np.zeros((0, 3), np.int16), two_d(), two_d(), np.zeros(3, np.int16)), IndexError,
         "too many indices for an array: 2 (ndim = 1)"),
        ((two_d(), two_d(), two_d(), np.zeros((2, 0), np.int16)), IndexError,
         "index 0 is out of bounds for axis 1 with size 0"),
        ((big((1 << 31, 1)),) * 4, OverflowError, "filter input is too large"),
        ((big((1, 1 << 31)),) * 4, OverflowError, "filter input is too large"),
        ((two_d(), two_d((2, 3)), two_d(), two_d()), ValueError, "filter inputs must all have the same shape"),
        ((two_d(), two_d(), two_d(), two_d((2, 2, 1))), ValueError, "filter inputs must all have the same shape"),
        ((two_d(), two_d(), two_d((2, 4))[:, ::2], two_d()), ValueError, "filter inputs must be C-contiguous"),
        ((two_d((4, 2))[::2],) * 4, ValueError, "filter inputs must be C-contiguous"),
        ((np.zeros((2, 3, 0), np.int16),) * 4, ValueError, "filter inputs must hold rows x cols values"),
    ],
)
def test_select_best_filters_refusals(args, error, message):
    with pytest.raises(error) as info:
        tesk_cpp.select_best_filters(*args)
    assert str(info.value) == message
