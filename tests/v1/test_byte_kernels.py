import numpy as np
import pytest

import tesk_cpp


def read_only(a):
    a = np.array(a, np.uint8)
    a.flags.writeable = False
    return a


# ---- calculate_checksum ----


@pytest.mark.parametrize(
    "data, checksum",
    [
        (np.array([1, 2, 3], np.uint8), 6),
        (np.zeros((3, 0), np.uint8), 0),
        (np.full((2, 3, 4), 200, np.uint8), 4800),
        (np.full(16_843_009, 255, np.uint8), 0),  # sums to 0xFFFFFFFF
        (np.full(16_843_010, 255, np.uint8), 255),
        (read_only([9, 9]), 18),
        ([1.9, 2.9, 3.5], 6),  # converted with lossy casts
    ],
)
def test_checksum(data, checksum):
    assert tesk_cpp.calculate_checksum(data) == checksum


@pytest.mark.parametrize(
    "data, error, message",
    [
        (np.zeros(0, np.uint8), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        (np.zeros((0, 4), np.uint8), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        (np.uint8(5), IndexError, "too many indices for an array: 1 (ndim = 0)"),
        (np.arange(10, dtype=np.uint8)[::2], ValueError, "array must be C-contiguous"),
        (np.arange(10, dtype=np.uint8)[::-1], ValueError, "array must be C-contiguous"),
    ],
)
def test_checksum_refusals(data, error, message):
    with pytest.raises(error) as info:
        tesk_cpp.calculate_checksum(data)
    assert str(info.value) == message


# ---- block_xor ----


def test_block_xor_in_place():
    a = np.array([[0xF0, 0x0F], [0xAA, 0x00]], np.uint8)
    tesk_cpp.block_xor(a, np.array([0xFF, 0xFF, 0x55, 0x01, 0x99], np.uint8))  # longer b is fine
    assert a.tolist() == [[0x0F, 0xF0], [0xFF, 0x01]]


def test_block_xor_of_an_array_with_itself_clears_it():
    a = np.arange(1, 200, dtype=np.uint8)
    tesk_cpp.block_xor(a, a)
    assert not a.any()


@pytest.mark.parametrize("shift", [1, -1, 3, -16])
def test_block_xor_over_shared_memory_follows_the_byte_order(shift):
    buffer = np.random.default_rng(abs(shift)).integers(0, 256, 300, dtype=np.uint8)
    want = buffer.copy()
    n = len(buffer) - abs(shift)
    a_at, b_at = (shift, 0) if shift > 0 else (0, -shift)
    for i in range(n):  # byte i of a is XORed with byte i of b, in increasing order
        want[a_at + i] ^= want[b_at + i]
    tesk_cpp.block_xor(buffer[a_at:a_at + n], buffer[b_at:b_at + n])
    np.testing.assert_array_equal(buffer, want)


def test_block_xor_accepts_a_read_only_b_and_converts_other_types_silently():
    a = np.array([1, 2], np.uint8)
    tesk_cpp.block_xor(a, read_only([3, 3]))
    assert a.tolist() == [2, 1]
    c = np.array([1, 2], np.int32)
    tesk_cpp.block_xor(c, np.array([3, 3], np.uint8))
    assert c.tolist() == [1, 2]


@pytest.mark.parametrize(
    "a, b, error, message",
    [
        (read_only([1]), np.zeros(0, np.uint8), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        (read_only([1]), np.zeros(1, np.uint8), ValueError, "array is not writeable"),
        (np.zeros(0, np.uint8), np.zeros(1, np.uint8), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        (np.ones(3, np.uint8), np.ones(2, np.uint8), ValueError, "b must hold at least as many bytes as a"),
        (np.ones((2, 3), np.uint8), np.ones((5,), np.uint8), ValueError, "b must hold at least as many bytes as a"),
        (np.ones(6, np.uint8)[::2], np.ones(3, np.uint8), ValueError, "arrays must be C-contiguous"),
        (np.ones(3, np.uint8), np.ones(6, np.uint8)[::2], ValueError, "arrays must be C-contiguous"),
    ],
)
def test_block_xor_refusals_come_before_any_write(a, b, error, message):
    before = a.copy()
    with pytest.raises(error) as info:
        tesk_cpp.block_xor(a, b)
    assert str(info.value) == message
    np.testing.assert_array_equal(a, before)


# ---- calculate_frame_diff ----


def test_frame_diff_is_second_minus_first():
    out = np.zeros(4, np.float32)
    tesk_cpp.calculate_frame_diff(np.array([200, 0, 255, 7], np.uint8), np.array([10, 255, 0, 7], np.uint8), out)
    assert out.tolist() == [-190.0, 255.0, -255.0, 0.0]


def test_frame_diff_over_multi_dimensional_frames_and_longer_outputs():
    a = np.full((2, 2), 5, np.uint8)
    b = np.arange(4, dtype=np.uint8).reshape(2, 2)
    out = np.full((2, 3), 99, np.float32)
    tesk_cpp.calculate_frame_diff(a, b, out)
    assert out.reshape(-1).tolist() == [-5, -4, -3, -2, 99, 99]


def test_frame_diff_into_a_float64_out_leaves_the_caller_array_alone():
    out = np.zeros(1)
    tesk_cpp.calculate_frame_diff(np.array([200], np.uint8), np.array([10], np.uint8), out)
    assert out.tolist() == [0.0]


def f32(n, writeable=True):
    out = np.zeros(n, np.float32)
    out.flags.writeable = writeable
    return out


@pytest.mark.parametrize(
    "a, b, out, error, message",
    [
        (np.ones(2, np.uint8), np.ones(2, np.uint8), f32(2, False), ValueError, "array is not writeable"),
        (np.ones(2, np.uint8), np.ones(2, np.uint8), f32(0), IndexError,
         "index 0 is out of bounds for axis 0 with size 0"),
        (np.ones(2, np.uint8), np.zeros(0, np.uint8), f32(2), IndexError,
         "index 0 is out of bounds for axis 0 with size 0"),
        (np.zeros(0, np.uint8), np.ones(2, np.uint8), f32(2), IndexError,
         "index 0 is out of bounds for axis 0 with size 0"),
        (np.ones(3, np.uint8), np.ones(2, np.uint8), f32(3), ValueError, "b must hold at least as many bytes as a"),
        (np.ones(3, np.uint8), np.ones(3, np.uint8), f32(2), ValueError,
         "out must hold at least as many values as a has bytes"),
        (np.ones(6, np.uint8)[::2], np.ones(3, np.uint8), f32(3), ValueError, "arrays must be C-contiguous"),
        (np.ones(3, np.uint8), np.ones(3, np.uint8), f32(6)[::2], ValueError, "arrays must be C-contiguous"),
    ],
)
def test_frame_diff_refusals_come_before_any_write(a, b, out, error, message):
    before = out.copy()
    with pytest.raises(error) as info:
        tesk_cpp.calculate_frame_diff(a, b, out)
    assert str(info.value) == message
    np.testing.assert_array_equal(out, before)


# ---- parse_header ----


def test_parse_header_example():
    header = np.array([0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 0, 0, 0], np.uint8)
    result = tesk_cpp.parse_header(header)
    assert type(result) is tuple and result == (1, 2, 3, 4)


def test_parse_header_fields_are_unsigned_little_endian_and_ignore_the_rest():
    header = np.array([9, 9, 9, 9] + [0xFF] * 4 + [0x78, 0x56, 0x34, 0x12] + [0xFE] + [0xFF] * 4 + [7] * 10,
                      np.uint8).reshape(3, 9)
    assert tesk_cpp.parse_header(header) == (4_294_967_295, 0x12345678, 254, 4_294_967_295)


@pytest.mark.parametrize(
    "data, error, message",
    [
        (np.zeros(16, np.uint8), ValueError, "header array must hold at least 17 bytes"),
        (np.zeros(0, np.uint8), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
        (np.uint8(0), IndexError, "too many indices for an array: 1 (ndim = 0)"),
        (np.zeros(40, np.uint8)[::-2], ValueError, "header array must be C-contiguous"),
    ],
)
def test_parse_header_refusals(data, error, message):
    with pytest.raises(error) as info:
        tesk_cpp.parse_header(data)
    assert str(info.value) == message
