import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import tesk_cpp
from v1_reference import haar_forward, haar_inverse


def reference_level(x):
    """haar_level modelled plane by plane."""
    n0, n1, h, w = x.shape
    bands = [np.zeros((n0, n1, h // 2, w // 2), np.float32) for _ in range(4)]
    for i in range(n0):
        for j in range(n1):
            for band, values in zip(bands, haar_forward(x[i, j])):
                band[i, j] = values
    return bands


def test_two_by_two_example_and_inverse():
    bands = tesk_cpp.haar_level(np.array([[[[1, 2], [3, 4]]]], np.float32))
    assert isinstance(bands, tuple) and len(bands) == 4
    assert [b.item() for b in bands] == [2.5, -0.5, -1.0, 0.0]
    assert all(b.dtype == np.float32 and b.shape == (1, 1, 1, 1) for b in bands)
    assert tesk_cpp.ihaar_level(*bands).tolist() == [[[[1, 2], [3, 4]]]]


def test_forward_matches_single_precision_model_bit_for_bit():
    rng = np.random.default_rng(1)
    x = (rng.standard_normal((2, 3, 10, 12)) * 1000).astype(np.float32)
    for got, want in zip(tesk_cpp.haar_level(x), reference_level(x)):
        assert got.flags.c_contiguous
        np.testing.assert_array_equal(got.view(np.uint32), want.view(np.uint32))


def test_inverse_matches_single_precision_model_bit_for_bit():
    rng = np.random.default_rng(2)
    bands = [(rng.standard_normal((2, 2, 5, 3)) * 100).astype(np.float32) for _ in range(4)]
    got = tesk_cpp.ihaar_level(*bands)
    assert got.shape == (2, 2, 10, 6) and got.dtype == np.float32
    for i in range(2):
        for j in range(2):
            want = haar_inverse(*(b[i, j] for b in bands))
            np.testing.assert_array_equal(got[i, j].view(np.uint32), want.view(np.uint32))


@pytest.mark.parametrize("shape", [(1, 1, 2, 2), (2, 3, 8, 6), (1, 2, 16, 4)])
def test_integer_planes_round_trip_exactly(shape):
    x = np.random.default_rng(3).integers(0, 256, shape).astype(np.float32)
    np.testing.assert_array_equal(tesk_cpp.ihaar_level(*tesk_cpp.haar_level(x)), x)


@pytest.mark.parametrize(
    "shape, band_shape",
    [
        ((1, 1, 3, 5), (1, 1, 1, 2)),  # odd sizes: last row and column ignored
        ((2, 1, 1, 6), (2, 1, 0, 3)),  # below 2 rows: empty bands
        ((1, 2, 4, 1), (1, 2, 2, 0)),
        ((1, 1, 0, 0), (1, 1, 0, 0)),
        ((0, 3, 4, 4), (0, 3, 2, 2)),  # N0 or N1 of 0
        ((3, 0, 4, 4), (3, 0, 2, 2)),
    ],
)
def test_odd_tiny_and_empty_shapes(shape, band_shape):
    x = np.random.default_rng(4).integers(0, 256, shape).astype(np.float32)
    bands = tesk_cpp.haar_level(x)
    assert all(b.shape == band_shape for b in bands)
    rebuilt = tesk_cpp.ihaar_level(*bands)
    n0, n1, h, w = band_shape
    assert rebuilt.shape == (n0, n1, 2 * h, 2 * w)
    np.testing.assert_array_equal(rebuilt, x[:, :, : 2 * h, : 2 * w])


def test_other_element_types_are_converted_to_float32():
    x64 = np.arange(16, dtype=np.float64).reshape(1, 1, 4, 4) + 0.1
    bands = tesk_cpp.haar_level(x64)
    want = reference_level(x64.astype(np.float32))
    assert all(b.dtype == np.float32 for b in bands)
    for got, w in zip(bands, want):
        np.testing.assert_array_equal(got, w)
    from_list = tesk_cpp.haar_level([[[[1, 2], [3, 4]]]])
    assert [b.item() for b in from_list] == [2.5, -0.5, -1.0, 0.0]
    assert tesk_cpp.ihaar_level(*(b.astype(np.float64) for b in from_list)).dtype == np.float32


def test_read_only_arguments_are_accepted():
    x = np.arange(16, dtype=np.float32).reshape(1, 1, 4, 4)
    x.flags.writeable = False
    bands = tesk_cpp.haar_level(x)
    for b in bands:
        b.flags.writeable = False
    np.testing.assert_array_equal(tesk_cpp.ihaar_level(*bands), x)


def test_planes_are_read_through_their_strides():
    rng = np.random.default_rng(5)
    base = rng.integers(0, 256, (2, 3, 12, 16)).astype(np.float32)
    for view in (base[:, :, :, ::2], base[:, :, ::-1, :], base.transpose(0, 1, 3, 2), base[::2, 1:]):
        want = reference_level(np.ascontiguousarray(view))
        bands = tesk_cpp.haar_level(view)
        for got, w in zip(bands, want):
            np.testing.assert_array_equal(got, w)
        strided_bands = [b.transpose(0, 1, 3, 2).copy().transpose(0, 1, 3, 2) for b in bands]
        np.testing.assert_array_equal(tesk_cpp.ihaar_level(*strided_bands), np.ascontiguousarray(view))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: tesk_cpp.haar_level(np.zeros((2, 2, 2), np.float32)),
         "array has incorrect number of dimensions: 3; expected 4"),
        (lambda: tesk_cpp.haar_level(np.float32(1)), "array has incorrect number of dimensions: 0; expected 4"),
        (lambda: tesk_cpp.ihaar_level(np.zeros((1, 1, 1, 1, 1)), np.zeros(1), np.zeros(1), np.zeros(1)),
         "array has incorrect number of dimensions: 5; expected 4"),
        (lambda: tesk_cpp.ihaar_level(np.zeros((1, 1, 1, 1)), np.zeros((1, 1, 1, 1)), np.zeros((1, 1)),
                                      np.zeros(1)),
         "array has incorrect number of dimensions: 2; expected 4"),
    ],
)
def test_dimension_refusals(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("position", [1, 2, 3])
@pytest.mark.parametrize("other_shape", [(1, 1, 2, 1), (1, 1, 1, 3), (2, 1, 2, 2), (1, 1, 3, 3)])
def test_ihaar_refuses_bands_of_another_shape(position, other_shape):
    bands = [np.zeros((1, 1, 2, 2), np.float32) for _ in range(4)]
    bands[position] = np.zeros(other_shape, np.float32)
    with pytest.raises(ValueError, match="^band arrays must all have the same shape$"):
        tesk_cpp.ihaar_level(*bands)


def zero_strided(shape):
    """A read-only float32 array of the given shape over a single value."""
    return as_strided(np.zeros(1, np.float32), shape=shape, strides=(0,) * len(shape), writeable=False)


@pytest.mark.parametrize(
    "call",
    [
        lambda: tesk_cpp.haar_level(zero_strided((1, 1, 1 << 16, 1 << 15))),
        lambda: tesk_cpp.ihaar_level(*[zero_strided((1, 1, 1 << 15, 1 << 14))] * 4),
    ],
)
def test_planes_of_two_to_the_31_values_are_refused(call):
    with pytest.raises(OverflowError, match="^plane is too large$"):
        call()

