"""classify, encode_predictive, decode_predictive, encode_palette and decode_palette."""

import decimal
import fractions

import numpy as np
import pytest

import tesk_v2_cpp as m

rng = np.random.default_rng(1234)


def noise(height, width, channels, dtype=np.uint8):
    info = np.iinfo(dtype)
    return rng.integers(0, info.max + 1, size=(height, width, channels), dtype=dtype)


def args(image):
    """Buffer, width, height, channels and bytes per sample of an (h, w, c) array."""
    height, width, channels = image.shape
    return image, width, height, channels, image.dtype.itemsize


# ---------------------------------------------------------------- registration


def test_functions_are_registered_in_table_order():
    order = ["runtime_info", "classify", "encode_predictive", "decode_predictive",
             "encode_palette", "decode_palette", "wavelet_forward", "wavelet_inverse", "crc32"]
    names = [name for name in vars(m) if name in order]
    assert names == [name for name in order if name in names]
    assert names[1:6] == order[1:6]


@pytest.mark.parametrize("name", ["classify", "encode_predictive", "decode_predictive", "encode_palette",
                                  "decode_palette"])
def test_functions_take_positional_arguments_only(name):
    function = getattr(m, name)
    with pytest.raises(TypeError):
        function(pixels=bytes(2), width=1, height=1, channels=1, bytes_per_sample=1)
    with pytest.raises(TypeError):
        function(bytes(2), 1, 1, 1, bytes_per_sample=1)
    with pytest.raises(TypeError):
        function(bytes(2), 1, 1, 1)


# ---------------------------------------------------------------- predictive


@pytest.mark.parametrize("bps", [1, 2])
@pytest.mark.parametrize("channels", [1, 2, 3, 4, 16])
@pytest.mark.parametrize("width, height", [(1, 1), (7, 5), (33, 2), (64, 65)])
def test_predictive_round_trip(bps, channels, width, height):
    image = noise(height, width, channels, np.uint8 if bps == 1 else np.dtype("<u2"))
    payload = m.encode_predictive(*args(image))
    assert isinstance(payload, bytes)
    assert len(payload) == channels * height * (1 + width * bps)
    assert m.decode_predictive(payload, width, height, channels, bps) == image.tobytes()


def test_predictive_same_payload_from_array_and_bytes():
    image8 = noise(9, 11, 3)
    assert m.encode_predictive(*args(image8)) == m.encode_predictive(image8.tobytes(), 11, 9, 3, 1)
    assert m.encode_predictive(bytearray(image8.tobytes()), 11, 9, 3, 1) == m.encode_predictive(*args(image8))
    image16 = noise(9, 11, 2, np.dtype("<u2"))
    assert m.encode_predictive(*args(image16)) == m.encode_predictive(image16.tobytes(), 11, 9, 2, 2)


def test_predictive_known_payloads():
    assert m.encode_predictive(bytes([200]), 1, 1, 1, 1) == bytes([0, 200])
    assert m.encode_predictive(bytes([10, 20, 30]), 3, 1, 1, 1) == bytes([1, 10, 10, 10])
    assert m.encode_predictive(bytes([10, 20, 30]), 1, 3, 1, 1) == bytes([0, 10, 2, 10, 2, 10])
    assert m.encode_predictive(bytes([0x02, 0x01]), 1, 1, 1, 2) == bytes([0, 0x02, 0x01])


@pytest.mark.parametrize("payload, width, height, channels, bps, error, message", [
    (bytes(9), 3, 1, 2, 1, RuntimeError, "invalid predictive payload"),    # one byte long
    (bytes(11), 1, 2, 2, 2, RuntimeError, "invalid predictive payload"),   # one byte short
    (bytes([4, 0]), 1, 1, 1, 1, RuntimeError, "invalid predictor"),
    (b"", 0, 1, 1, 1, ValueError, "invalid image view"),
    (b"", 1, 0, 1, 1, ValueError, "invalid image view"),
    (bytes(2), 1, 1, 0, 1, ValueError, "invalid image view"),
    (bytes(2), 1, 1, 17, 1, ValueError, "invalid image view"),
    (bytes(2), 1, 1, 1, 3, ValueError, "invalid image view"),
    (bytes(2), 2**31, 2**28, 16, 2, RuntimeError, "invalid predictive payload"),
    (b"", 2**30 - 1, 2**30, 16, 1, RuntimeError, "invalid predictive payload"),
])
def test_decode_predictive_errors(payload, width, height, channels, bps, error, message):
    with pytest.raises(error) as caught:
        m.decode_predictive(payload, width, height, channels, bps)
    assert str(caught.value) == message
    assert type(caught.value) is error


# ---------------------------------------------------------------- palette


def distinct_pixels(count, height=16, width=17, channels=3):
    """An image whose first `count` pixels are distinct and whose others repeat pixel 0."""
    flat = np.zeros((height * width, channels), dtype=np.uint8)
    flat[:count, 0] = np.arange(count) % 256
    flat[:count, 1] = np.arange(count) // 256
    return flat.reshape(height, width, channels)


def test_palette_single_colour():
    image = np.full((16, 16, 3), 7, dtype=np.uint8)
    payload = m.encode_palette(*args(image))
    assert payload == bytes([1, 0, 7, 7, 7]) + bytes(256)
    assert m.decode_palette(payload, 16, 16, 3, 1) == image.tobytes()


def test_palette_limit():
    image = distinct_pixels(256)
    payload = m.encode_palette(*args(image))
    assert len(payload) == 2 + 256 * 3 + 16 * 17
    assert payload[:2] == bytes([0x00, 0x01])
    assert m.decode_palette(payload, 17, 16, 3, 1) == image.tobytes()
    assert m.encode_palette(*args(distinct_pixels(257))) == b""


@pytest.mark.parametrize("bps", [1, 2])
@pytest.mark.parametrize("channels", [1, 2, 5, 16])
def test_palette_round_trip(bps, channels):
    dtype = np.uint8 if bps == 1 else np.dtype("<u2")
    values = noise(1, 6, channels, dtype)[0]
    image = values[rng.integers(0, 6, size=(13, 11))]
    payload = m.encode_palette(*args(image))
    assert len(payload) == 2 + 6 * channels * bps + 13 * 11
    assert m.decode_palette(payload, 11, 13, channels, bps) == image.tobytes()


@pytest.mark.parametrize("payload, width, channels, message", [
    (b"\x01", 1, 1, "truncated palette"),
    (b"", 1, 1, "truncated palette"),
    (bytes([0, 0, 0]), 1, 1, "invalid palette"),
    (bytes([1, 1]) + bytes(258), 1, 1, "invalid palette"),
    (bytes([1, 0, 9, 0, 0]), 1, 1, "invalid palette payload"),
    (bytes([1, 0, 9]), 1, 1, "invalid palette payload"),
    (bytes([1, 0, 9, 1]), 1, 1, "palette index out of range"),
])
def test_decode_palette_errors(payload, width, channels, message):
    with pytest.raises(RuntimeError) as caught:
        m.decode_palette(payload, width, 1, channels, 1)
    assert str(caught.value) == message


@pytest.mark.parametrize("width, height, channels, bps", [(0, 1, 1, 1), (1, 1, 17, 1), (1, 1, 1, 0), (1, 1, 1, 3)])
def test_decode_palette_refuses_shapes_it_is_not_made_for(width, height, channels, bps):
    with pytest.raises(ValueError, match="^invalid image view$"):
        m.decode_palette(bytes([1, 0, 9, 0]), width, height, channels, bps)


@pytest.mark.parametrize("decoder", [m.decode_predictive, m.decode_palette])
@pytest.mark.parametrize("payload", [bytearray(b"\x00\x05"), memoryview(b"\x00\x05"), "ab", None])
def test_decoders_take_bytes_only(decoder, payload):
    with pytest.raises(TypeError):
        decoder(payload, 1, 1, 1, 1)


def test_decoders_accept_bytes_subclass():
    class Payload(bytes):
        pass

    assert m.decode_predictive(Payload(b"\x00\x05"), 1, 1, 1, 1) == b"\x05"
    assert m.decode_palette(Payload(b"\x01\x00\x05\x00"), 1, 1, 1, 1) == b"\x05"


# ---------------------------------------------------------------- classify


def test_classify_cases():
    assert m.classify(bytes(256), 16, 16, 1, 1) == 2
    ys, xs = np.mgrid[0:64, 0:64]
    ramp = (16 * (xs + 64 * ys)).astype("<u2")[:, :, None]
    assert m.classify(*args(ramp)) == 3
    rgba = np.stack([xs + ys, xs + ys + xs % 3, ys, (xs % 2) * 255], axis=-1).astype(np.uint8)
    assert m.classify(*args(rgba)) == 1
    rgba[:, :, 3] = 255
    assert m.classify(*args(rgba)) == 3
    assert m.classify(*args(noise(128, 128, 3))) == 1


@pytest.mark.parametrize("function", [m.classify, m.encode_predictive, m.encode_palette])
@pytest.mark.parametrize("width, channels, bps", [(0, 1, 1), (4, 0, 1), (4, 17, 1), (4, 1, 3), (4, 1, 0)])
def test_view_functions_refuse_invalid_views(function, width, channels, bps):
    with pytest.raises(ValueError, match="^invalid image view$"):
        function(bytes(16), width, 4, channels, bps)


# ---------------------------------------------------------------- caller buffers


@pytest.mark.parametrize("function", [m.classify, m.encode_predictive, m.encode_palette])
def test_view_functions_refuse_buffers_they_cannot_read_whole(function):
    base = np.arange(4 * 8 * 3, dtype=np.uint8).reshape(4, 8, 3)
    with pytest.raises(ValueError, match="^pixels must be a contiguous buffer$"):
        function(base[:, ::2], 4, 4, 3, 1)
    with pytest.raises(ValueError, match="^pixels must be a contiguous buffer$"):
        function(np.asfortranarray(base[:, :, 0]), 8, 4, 1, 1)
    with pytest.raises(ValueError, match="^pixels must be a contiguous buffer$"):
        function(base[::-1], 8, 4, 3, 1)
    with pytest.raises(ValueError, match="^pixels must be a contiguous buffer$"):
        function(np.array(5, dtype=np.uint8), 1, 1, 1, 1)
    # A broadcast array counts 96 items but holds one byte.
    with pytest.raises(ValueError, match="^pixels must be a contiguous buffer$"):
        function(np.broadcast_to(np.uint8(3), (96,)), 8, 4, 3, 1)
    with pytest.raises(ValueError, match="^pixel buffer length does not match image properties$"):
        function(base.tobytes()[:-1], 8, 4, 3, 1)
    with pytest.raises(ValueError, match="^pixel buffer length does not match image properties$"):
        function(base, 8, 4, 3, 2)
    # The needed length does not fit 64 bits.
    with pytest.raises(ValueError, match="^pixel buffer length does not match image properties$"):
        function(base, 2**32 - 1, 2**32 - 1, 16, 2)


@pytest.mark.parametrize("function", [m.classify, m.encode_predictive, m.encode_palette])
def test_view_functions_accept_dense_layouts(function):
    image = noise(4, 6, 1)
    expected = function(image.tobytes(), 6, 4, 1, 1)
    # A dimension of extent 1 may have any stride.
    strided = np.lib.stride_tricks.as_strided(image.reshape(-1), shape=(1, 24), strides=(1000, 1))
    assert function(strided, 6, 4, 1, 1) == expected
    # A longer buffer is read from its start.
    assert function(image.tobytes() + b"\xff" * 5, 6, 4, 1, 1) == expected
    # Item size and format are not consulted.
    assert function(image.reshape(4, 6).view(np.uint16), 6, 4, 1, 1) == expected
    assert function(memoryview(image.tobytes()).cast("B", (4, 6)), 6, 4, 1, 1) == expected


def test_view_functions_refuse_objects_without_buffer():
    for value in (16, "abcd", None, [0] * 16):
        with pytest.raises(TypeError):
            m.classify(value, 4, 4, 1, 1)


# ---------------------------------------------------------------- parameter kinds


@pytest.mark.parametrize("channels, value", [(3, 3), (True, 1), (np.uint8(3), 3), (np.int64(3), 3),
                                             (decimal.Decimal("3.7"), 3), (fractions.Fraction(7, 2), 3)])
def test_unsigned_8bit_accepts_ints_and_numeric_objects(channels, value):
    # One pixel of `value` samples of 200: one predictor byte and one residual per channel.
    assert m.encode_predictive(bytes([200] * 3), 1, 1, channels, 1) == bytes([0, 200] * value)


@pytest.mark.parametrize("channels", [256, -1, 3.0, 1.0, np.float64(1.0), "3", b"3", None, 2**70])
def test_unsigned_8bit_refuses(channels):
    with pytest.raises(TypeError):
        m.classify(bytes(16), 4, 4, channels, 1)
    with pytest.raises(TypeError):
        m.decode_palette(bytes([1, 0, 9, 0]), 1, 1, channels, 1)


def test_unsigned_8bit_upper_end_converts():
    # 255 converts; the core then refuses it as a channel count.
    with pytest.raises(ValueError, match="^invalid image view$"):
        m.classify(bytes(16), 4, 4, 255, 1)


@pytest.mark.parametrize("width", [-1, 2**32, 4.0, "4"])
def test_unsigned_32bit_refuses(width):
    with pytest.raises(TypeError):
        m.encode_palette(bytes(16), width, 4, 1, 1)
    with pytest.raises(TypeError):
        m.decode_predictive(bytes(2), width, 1, 1, 1)


def test_unsigned_32bit_upper_end_converts():
    with pytest.raises(ValueError, match="^pixel buffer length does not match image properties$"):
        m.encode_palette(bytes(16), 2**32 - 1, 4, 1, 1)
