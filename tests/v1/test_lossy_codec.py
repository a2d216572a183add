import lzma as real_lzma
import struct
import sys
import types

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import tesk_cpp
from v1_reference import decode_planes, decode_stream, encode_layers

OUTPUT_PIECE = 32 * 1024  # the most output the decoder asks of one decompress call


def u32(n):
    return struct.pack("<I", n)


def samples_bytes(layer):
    return np.asarray(layer, dtype="<i2").tobytes()


def stream_of(header, raw_layers, preset=2):
    """A lossy stream built by hand from three layers of raw sample bytes."""
    out = bytes([header])
    for raw in raw_layers:
        packed = real_lzma.compress(raw, preset=preset)
        out += u32(len(packed)) + packed
    return out


def packed_layers(stream):
    """The three compressed layers of a stream, as they stand in it."""
    cursor, packed = 1, []
    for _ in range(3):
        (n,) = struct.unpack_from("<I", stream, cursor)
        packed.append(stream[cursor + 4:cursor + 4 + n])
        cursor += 4 + n
    return packed


def layers_of(stream):
    """The decompressed sample layers of a stream, as int16 arrays."""
    return [np.frombuffer(real_lzma.decompress(packed), dtype="<i2") for packed in packed_layers(stream)]


def planes(channels, height, width, low=0, high=256, seed=0):
    rng = np.random.default_rng(seed)
    return rng.uniform(low, high, (channels, height, width)).astype(np.float32)


class RecordingLzma(types.ModuleType):
    """Stands in for the lzma module and records how it is called: compress, and decompress of
    its decompressor objects (the input recorded as bytes)."""

    LZMAError = real_lzma.LZMAError

    def __init__(self, compress_result=None, decompress_result=None):
        super().__init__("lzma")
        self.calls = []
        self.compress_result = compress_result
        module = self

        class LZMADecompressor:
            def __init__(self, *args, **kwargs):
                self._real = real_lzma.LZMADecompressor(*args, **kwargs)

            def __getattr__(self, name):  # eof, needs_input, unused_data
                return getattr(self._real, name)

            def decompress(self, data, **kwargs):
                module.calls.append(("decompress", (bytes(data),), kwargs))
                out = self._real.decompress(data, **kwargs)
                return out if decompress_result is None else decompress_result(out)

        self.LZMADecompressor = LZMADecompressor

    def compress(self, *args, **kwargs):
        self.calls.append(("compress", args, kwargs))
        out = real_lzma.compress(*args, **kwargs)
        return out if self.compress_result is None else self.compress_result(out)


@pytest.fixture
def fake_lzma(monkeypatch):
    def install(**kwargs):
        fake = RecordingLzma(**kwargs)
        monkeypatch.setitem(sys.modules, "lzma", fake)
        return fake

    return install


# ---- encoder ----


@pytest.mark.parametrize(
    "channels, height, width, quality, preset, bit10, low, high",
    [
        (3, 32, 32, 5, "Balanced", False, 0, 256),
        (1, 16, 48, 0, "Extreme", True, -300, 1300),
        (2, 8, 8, 10, "Fast", False, 0, 256),
        (1, 6, 10, 3, "Extreme", False, -50, 50),  # odd band sizes: level-2 bands of 1 x 2
        (2, 32, 16, 15, "Balanced", True, 0, 1024),
        (1, 16, 16, 12, "Balanced", False, 0, 256),  # step floors at 1, dead zone at 0
    ],
)
def test_stream_equals_model_byte_for_byte(channels, height, width, quality, preset, bit10, low, high):
    x = planes(channels, height, width, low, high, seed=quality)
    options = {"bit10": 1} if bit10 else {}
    want_layers = encode_layers(x, channels, quality, bit10)
    want = stream_of((quality * 16 + 9) & 0xFF, [samples_bytes(l) for l in want_layers],
                     preset=9 if preset == "Extreme" else 2)
    assert tesk_cpp.c_encode_lossy(x, channels, quality, preset, options) == want


@pytest.mark.parametrize(
    "quality, header",
    [(5, 0x59), (16, 0x09), (0, 0x09), (15, 0xF9), (-1, 0xF9), (31, 0xF9),
     (2147483647, 0xF9), (-2147483648, 0x09)],
)
def test_header_byte_holds_low_four_bits_of_quality(quality, header):
    stream = tesk_cpp.c_encode_lossy(np.zeros((1, 4, 4), np.float32), 1, quality, "Fast", {})
    assert stream[0] == header


def test_quality_sixteen_decodes_with_quality_zero():
    x = planes(1, 16, 16, seed=7)
    stream = tesk_cpp.c_encode_lossy(x, 1, 16, "Fast", {})
    layers = layers_of(stream)
    np.testing.assert_array_equal(layers[1], encode_layers(x, 1, 16, False)[1])
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {}),
                                  decode_planes(layers, 16, 16, 1, 0, False))


@pytest.mark.parametrize("options", [{"bit10": False}, {"bit10": None}, {"bit10": 0, "other": 1}])
def test_bit10_counts_by_key_presence(options):
    x = planes(1, 16, 16, 0, 1024, seed=3)
    with_key = tesk_cpp.c_encode_lossy(x, 1, 4, "Fast", options)
    assert with_key == tesk_cpp.c_encode_lossy(x, 1, 4, "Fast", {"bit10": True})
    assert with_key != tesk_cpp.c_encode_lossy(x, 1, 4, "Fast", {"bit": True})
    decoded = tesk_cpp.c_decode_lossy(with_key, 16, 16, 1, options)
    np.testing.assert_array_equal(decoded, tesk_cpp.c_decode_lossy(with_key, 16, 16, 1, {"bit10": True}))
    np.testing.assert_array_equal(decoded, decode_planes(layers_of(with_key), 16, 16, 1, 4, True))


@pytest.mark.parametrize(
    "preset, number",
    [("Extreme", 9), ("extreme", 2), ("Extreme ", 2), ("Balanced", 2), ("", 2),
     (b"Extreme", 9), (bytearray(b"Extreme"), 9), ("Extreme\0", 2)],
)
def test_preset_text_selects_lzma_preset(fake_lzma, preset, number):
    fake = fake_lzma()
    tesk_cpp.c_encode_lossy(planes(2, 8, 8), 2, 5, preset, {})
    assert [c[0] for c in fake.calls] == ["compress"] * 3
    for _, args, kwargs in fake.calls:
        assert len(args) == 1 and type(args[0]) is bytes
        assert kwargs == {"preset": number} and type(kwargs["preset"]) is int


def test_compress_receives_little_endian_samples_of_each_layer(fake_lzma):
    x = planes(2, 16, 8, seed=9)
    fake = fake_lzma()
    tesk_cpp.c_encode_lossy(x, 2, 6, "Fast", {})
    given = [args[0] for _, args, _ in fake.calls]
    assert given == [samples_bytes(l) for l in encode_layers(x, 2, 6, False)]


def test_lzma_is_imported_on_every_call(fake_lzma):
    first = fake_lzma()
    stream = tesk_cpp.c_encode_lossy(planes(1, 16, 16), 1, 5, "Fast", {})
    second = fake_lzma()
    tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {})
    assert [c[0] for c in first.calls] == ["compress"] * 3
    # One call per layer: each is shorter than an input piece and inflates to less than an
    # output piece.
    assert second.calls == [("decompress", (packed,), {"max_length": OUTPUT_PIECE})
                            for packed in packed_layers(stream)]


def test_lzma_is_imported_after_the_array_checks(monkeypatch):
    monkeypatch.setitem(sys.modules, "lzma", None)
    with pytest.raises(ValueError, match="expected 3"):
        tesk_cpp.c_encode_lossy(np.zeros((4, 4), np.float32), 1, 5, "Fast", {})
    with pytest.raises(ImportError):
        tesk_cpp.c_encode_lossy(np.zeros((1, 4, 4), np.float32), 1, 5, "Fast", {})
    with pytest.raises(ImportError):
        tesk_cpp.c_decode_lossy(b"\x59", 16, 16, 1, {})


@pytest.mark.parametrize("channels", [0, -1, -2147483648])
def test_no_channels_gives_three_empty_layers(channels):
    stream = tesk_cpp.c_encode_lossy(planes(2, 16, 16), channels, 5, "Fast", {})
    assert stream == stream_of(0x59, [b"", b"", b""])
    decoded = tesk_cpp.c_decode_lossy(stream, 7, 3, 0, {})
    assert decoded.shape == (3, 7, 0) and decoded.dtype == np.uint8


@pytest.mark.parametrize(
    "value, sample",
    [(2.5, 3), (-2.5, -3), (0.5, 1), (-0.5, -1), (1.4999999, 1), (32773.0, -32763), (-32769.0, 32767),
     (1e9, -13824), (3e9, 0), (-3e9, 0), (np.inf, 0), (-np.inf, 0), (np.nan, 0)],
)
def test_ll2_is_rounded_half_away_from_zero_and_wrapped(value, sample):
    stream = tesk_cpp.c_encode_lossy(np.full((1, 8, 8), value, np.float32), 1, 5, "Fast", {})
    ll2 = layers_of(stream)[0]
    assert ll2.tolist() == [sample] * 4


def test_details_inside_the_dead_zone_are_zero():
    # Quality 0: dead zone 2, level-1 step 16. The top-left block gives B2 = v / 2.
    x = np.zeros((1, 4, 4), np.float32)
    x[0, 0, :2] = [3.9, 3.9]
    assert layers_of(tesk_cpp.c_encode_lossy(x, 1, 0, "Fast", {}))[2][4] == 0
    x[0, 0, :2] = [-48.0, -48.0]  # B2 = -24, -24 / 16 = -1.5 -> -2
    assert layers_of(tesk_cpp.c_encode_lossy(x, 1, 0, "Fast", {}))[2][4] == -2


def test_small_planes_give_empty_level_two_bands():
    layers = layers_of(tesk_cpp.c_encode_lossy(planes(2, 2, 3), 2, 5, "Fast", {}))
    assert [len(l) for l in layers] == [0, 0, 6]


def test_encoder_reads_planes_through_their_strides():
    base = planes(3, 32, 32, seed=4)
    for view in (base[::2], base[:, ::2, :], base[:, :, ::-2], base.transpose(0, 2, 1)):
        want = tesk_cpp.c_encode_lossy(np.ascontiguousarray(view), view.shape[0], 5, "Fast", {})
        assert tesk_cpp.c_encode_lossy(view, view.shape[0], 5, "Fast", {}) == want


def test_encoder_converts_other_element_types():
    x = planes(1, 16, 16, seed=5)
    assert tesk_cpp.c_encode_lossy(x.astype(np.float64), 1, 5, "Fast", {}) == \
        tesk_cpp.c_encode_lossy(x, 1, 5, "Fast", {})


def test_encoder_may_encode_fewer_channels_than_planes():
    x = planes(3, 16, 16, seed=6)
    assert tesk_cpp.c_encode_lossy(x, 2, 5, "Fast", {}) == tesk_cpp.c_encode_lossy(x[:2], 2, 5, "Fast", {})


def zero_strided(shape):
    return as_strided(np.zeros(1, np.float32), shape=shape, strides=(0,) * len(shape), writeable=False)


@pytest.mark.parametrize(
    "array, channels, error, message",
    [
        (np.zeros((4, 4), np.float32), 1, ValueError, "array has incorrect number of dimensions: 2; expected 3"),
        (np.zeros((1, 1, 4, 4), np.float32), 0, ValueError, "array has incorrect number of dimensions: 4; expected 3"),
        (np.zeros((2, 4, 4), np.float32), 3, ValueError, "channel count exceeds the number of planes"),
        (np.zeros((0, 4, 4), np.float32), 1, ValueError, "channel count exceeds the number of planes"),
        (zero_strided((1, 1 << 16, 1 << 15)), 1, OverflowError, "plane is too large"),
    ],
)
def test_encoder_refusals(array, channels, error, message):
    with pytest.raises(error) as info:
        tesk_cpp.c_encode_lossy(array, channels, 5, "Fast", {})
    assert str(info.value) == message


def test_encoder_refuses_a_compress_result_that_is_not_bytes(fake_lzma):
    fake_lzma(compress_result=bytearray)
    with pytest.raises(ValueError, match="^compressed lossy layer is not bytes$"):
        tesk_cpp.c_encode_lossy(planes(1, 8, 8), 1, 5, "Fast", {})


def test_errors_of_compress_propagate_unchanged(fake_lzma):
    fake = fake_lzma()
    fake.compress = lambda data, preset: (_ for _ in ()).throw(KeyError("boom"))
    with pytest.raises(KeyError, match="boom"):
        tesk_cpp.c_encode_lossy(planes(1, 8, 8), 1, 5, "Fast", {})


# ---- decoder ----


@pytest.mark.parametrize(
    "channels, size, quality, bit10, high",
    [(3, 32, 5, False, 256), (1, 16, 0, False, 256), (2, 48, 10, True, 1024), (1, 16, 3, True, 4000)],
)
def test_decoder_equals_model(channels, size, quality, bit10, high):
    options = {"bit10": 1} if bit10 else {}
    stream = tesk_cpp.c_encode_lossy(planes(channels, size, size, 0, high, seed=size), channels, quality,
                                     "Fast", options)
    decoded = tesk_cpp.c_decode_lossy(stream, size, size, channels, options)
    assert decoded.dtype == np.uint8 and decoded.shape == (size, size, channels) and decoded.flags.c_contiguous
    np.testing.assert_array_equal(decoded, decode_planes(layers_of(stream), size, size, channels, quality, bit10))


def test_decoder_clamps_and_truncates():
    # Layer 0 values become the plane values directly (all details 0).
    m2 = 16  # 16 x 16 planes: LL2 is 4 x 4
    for value, pixel in [(-3, 0), (0, 0), (254, 254), (255, 255), (300, 255), (32767, 255), (-32768, 0)]:
        stream = stream_of(0x09, [samples_bytes([value] * m2), samples_bytes([0] * 3 * m2),
                                  samples_bytes([0] * 3 * 64)])
        assert np.all(tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {}) == pixel)
    # B1 of level-1 block 0 set to 1 (step 16): its left column 250 + 16, its right 250 - 16.
    l2 = np.zeros(3 * 64, np.int16)
    l2[0] = 1
    stream = stream_of(0x09, [samples_bytes([250] * m2), samples_bytes([0] * 3 * m2), samples_bytes(l2)])
    assert tesk_cpp.c_decode_lossy(stream, 2, 2, 1, {})[:, :, 0].tolist() == [[255, 234], [255, 234]]


def test_twenty_by_twenty_decode_of_thirty_two_square_planes():
    stream = tesk_cpp.c_encode_lossy(planes(2, 32, 32, seed=8), 2, 7, "Fast", {})
    full = tesk_cpp.c_decode_lossy(stream, 32, 32, 2, {})
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(stream, 20, 20, 2, {}), full[:20, :20])
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(stream, 17, 30, 2, {}), full[:30, :17])


def test_trailing_bytes_and_surplus_samples_are_ignored():
    stream = tesk_cpp.c_encode_lossy(planes(1, 16, 16, seed=2), 1, 5, "Fast", {})
    want = tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {})
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(stream + b"\x00\xff junk", 16, 16, 1, {}), want)
    odd = stream_of(stream[0], [samples_bytes(l) + extra for l, extra in
                                zip(layers_of(stream), (b"\x7f", b"\x01\x02\x03", b"\xff\xff\xff\xff\x01"))])
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(odd, 16, 16, 1, {}), want)


def test_decoder_output_does_not_depend_on_low_header_bits():
    stream = tesk_cpp.c_encode_lossy(planes(1, 16, 16, seed=1), 1, 5, "Fast", {})
    changed = bytes([stream[0] & 0xF0]) + stream[1:]
    np.testing.assert_array_equal(tesk_cpp.c_decode_lossy(changed, 16, 16, 1, {}),
                                  tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {}))


EMPTY = stream_of(0x59, [b"", b"", b""])
ONE_16 = stream_of(0x59, [samples_bytes([0] * 16), samples_bytes([0] * 48), samples_bytes([0] * 192)])
LAYER0 = ONE_16[:ONE_16.index(b"\xfd7zXZ", 6) - 4]  # header, layer 0 and nothing more


@pytest.mark.parametrize(
    "stream, width, height, channels, message",
    [
        (b"", 16, 16, 1, "truncated lossy stream header"),
        (b"", 0, 0, 0, "truncated lossy stream header"),
        (b"\x59", 16, 16, 1, "truncated lossy layer length"),
        (b"\x59\x00\x00\x00", 16, 16, 1, "truncated lossy layer length"),
        (b"\x59" + u32(10) + b"123456789", 16, 16, 1, "truncated lossy layer"),
        (b"\x59" + u32(0xFFFFFFFF) + b"1234", 16, 16, 1, "truncated lossy layer"),
        (LAYER0, 16, 16, 1, "truncated lossy layer length"),
        (LAYER0 + u32(5) + b"\x00", 16, 16, 1, "truncated lossy layer"),
        (ONE_16[:-1], 16, 16, 1, "truncated lossy layer"),
        (ONE_16, 16, 16, 2, "lossy layer 0 holds too few samples"),
        (ONE_16, 17, 16, 1, "lossy layer 0 holds too few samples"),
        (stream_of(0x59, [samples_bytes([0] * 16), samples_bytes([0] * 47), samples_bytes([0] * 192)]),
         16, 16, 1, "lossy layer 1 holds too few samples"),
        (stream_of(0x59, [samples_bytes([0] * 16), samples_bytes([0] * 48), samples_bytes([0] * 191) + b"\0"]),
         16, 16, 1, "lossy layer 2 holds too few samples"),
        (EMPTY, 1, 1, 1, "lossy layer 0 holds too few samples"),
        # 3 x channels reaches 2^31: the layer sizes are compared in 64 bits.
        (ONE_16, 16, 16, 715827883, "lossy layer 0 holds too few samples"),
        (ONE_16, 16, 16, 2147483647, "lossy layer 0 holds too few samples"),
        (ONE_16, -1, 16, 1, "width, height and channels must not be negative"),
        (ONE_16, 16, -16, 1, "width, height and channels must not be negative"),
        (ONE_16, 16, 16, -1, "width, height and channels must not be negative"),
    ],
)
def test_bad_streams_are_refused(fake_lzma, stream, width, height, channels, message):
    fake = fake_lzma()
    with pytest.raises(ValueError) as info:
        tesk_cpp.c_decode_lossy(stream, width, height, channels, {})
    assert str(info.value) == message
    if "negative" in message:
        assert fake.calls == []


def test_zero_sized_layers_are_handed_to_decompress(fake_lzma):
    fake = fake_lzma()
    with pytest.raises(real_lzma.LZMAError, match="^Compressed data ended before the end-of-stream marker"):
        tesk_cpp.c_decode_lossy(b"\x59" + u32(0) * 3, 0, 0, 0, {})
    assert fake.calls == [("decompress", (b"",), {"max_length": OUTPUT_PIECE})]


def test_damaged_layer_raises_the_lzma_error_unchanged():
    stream = bytearray(ONE_16)
    stream[20] ^= 0xFF
    with pytest.raises(real_lzma.LZMAError):
        tesk_cpp.c_decode_lossy(bytes(stream), 16, 16, 1, {})


# ---- layers checked within a budget, kept only as far as the image needs ----

# A 16 x 16 plane needs 16 samples in layer 0 (32 bytes), 48 in layer 1 and 192 in layer 2.
NEED0 = samples_bytes(np.arange(16) * 7 - 50)
LAYERS12 = [real_lzma.compress(samples_bytes([3] * 48)), real_lzma.compress(samples_bytes([-2] * 192))]
SURPLUS = np.random.default_rng(4).integers(0, 256, 256 * 1024, dtype=np.uint8).tobytes()
WITH_SURPLUS = real_lzma.compress(NEED0 + SURPLUS)
# Layer 0 of a 16 x 16 x 1 decode is read to its end while it inflates to at most this.
BUDGET0 = 16 * len(NEED0) + (1 << 20)


def with_layer0(packed):
    """A stream for a 16 x 16 x 1 decode whose layer 0 is `packed`."""
    return b"\x59" + b"".join(u32(len(p)) + p for p in [packed] + LAYERS12)


def flipped(data, at, bit=0):
    out = bytearray(data)
    out[at] ^= 1 << bit
    return bytes(out)


def xz_index_start(packed):
    """Where the index of a one-stream XZ layer starts (after the blocks and their checks)."""
    backward = (struct.unpack_from("<I", packed, len(packed) - 8)[0] + 1) * 4
    return len(packed) - 12 - backward


def outcome(decode, stream, width, height, channels):
    """What a decode gives: ("image", the array), or the exception's type and text."""
    try:
        return "image", decode(stream, width, height, channels)
    except (ValueError, real_lzma.LZMAError) as error:
        return type(error), str(error)


def decoded_as_by_lzma_decompress(stream, width=16, height=16, channels=1):
    """Asserts that c_decode_lossy gives what a decoder built on lzma.decompress gives;
    returns the kind of outcome ("image" or the exception type)."""
    got = outcome(lambda *a: tesk_cpp.c_decode_lossy(*a, {}), stream, width, height, channels)
    want = outcome(decode_stream, stream, width, height, channels)
    assert got[0] == want[0], (got, want)
    if want[0] == "image":
        np.testing.assert_array_equal(got[1], want[1])
    else:
        assert got[1] == want[1]
    return want[0]


@pytest.mark.parametrize(
    "packed, kind",
    [
        pytest.param(real_lzma.compress(NEED0), "image", id="one stream"),
        pytest.param(real_lzma.compress(NEED0[:10]) + real_lzma.compress(NEED0[10:]), "image", id="two streams"),
        pytest.param(real_lzma.compress(NEED0, format=real_lzma.FORMAT_ALONE), "image", id="legacy format"),
        # A later stream that fails counts as trailing bytes.
        pytest.param(real_lzma.compress(NEED0) + b"\x00\xff junk", "image", id="trailing junk"),
        pytest.param(WITH_SURPLUS, "image", id="surplus"),
        pytest.param(real_lzma.compress(NEED0) + real_lzma.compress(SURPLUS), "image", id="surplus stream"),
        # Within the budget, damage is seen wherever it lies, also behind the needed samples.
        pytest.param(flipped(WITH_SURPLUS, 40), real_lzma.LZMAError, id="surplus, damaged inside the need"),
        pytest.param(flipped(WITH_SURPLUS, -1), real_lzma.LZMAError, id="surplus, damaged footer"),
        pytest.param(real_lzma.compress(NEED0[:10]) + flipped(real_lzma.compress(NEED0[10:] + SURPLUS), 40),
                     ValueError, id="surplus, the second of two streams damaged"),
        pytest.param(flipped(real_lzma.compress(NEED0 + SURPLUS, format=real_lzma.FORMAT_ALONE), 16),
                     real_lzma.LZMAError, id="surplus, legacy format damaged"),
        pytest.param(real_lzma.compress(NEED0[:8]) + flipped(real_lzma.compress(NEED0[8:] + SURPLUS), -1),
                     ValueError, id="later stream failing past the need"),
        pytest.param(WITH_SURPLUS + bytes(4), real_lzma.LZMAError, id="zero padding after a surplus stream"),
        pytest.param(real_lzma.compress(NEED0) + real_lzma.compress(SURPLUS)[:-1], real_lzma.LZMAError,
                     id="surplus stream cut short"),
    ],
)
def test_layer_forms_decode_as_by_lzma_decompress(packed, kind):
    assert decoded_as_by_lzma_decompress(with_layer0(packed)) == kind


def resplit(stream, cuts):
    """`stream` with each layer inflated and compressed again as several XZ streams, cut at the
    given byte offsets of its samples."""
    out = stream[:1]
    for packed in packed_layers(stream):
        raw = real_lzma.decompress(packed)
        bounds = [0] + [c for c in cuts if c < len(raw)] + [len(raw)]
        layer = b"".join(real_lzma.compress(raw[a:b]) for a, b in zip(bounds, bounds[1:]))
        out += u32(len(layer)) + layer
    return out


@pytest.mark.parametrize(
    "cuts, channels, damaged_kind",
    [
        pytest.param([], 3, real_lzma.LZMAError, id="as encoded"),
        pytest.param([], 1, real_lzma.LZMAError, id="as encoded, one channel"),
        # The damaged last stream of layer 2 counts as trailing bytes: too few samples remain
        # for three channels, and those of one channel all lie before it.
        pytest.param([12345, 40001, 99999], 3, ValueError, id="streams cut at odd bytes"),
        pytest.param([12345, 40001, 99999], 1, "image", id="streams cut at odd bytes, one channel"),
    ],
)
def test_layers_of_many_chunks_decode_as_by_lzma_decompress(cuts, channels, damaged_kind):
    # Layer 2 of a 208 x 240 x 3 stream holds 219 KiB: it is kept in seven chunks of 32 KiB,
    # its bands of 24,960 bytes cross from one chunk into the next, and a one-channel decode
    # reads a third of it.
    stream = resplit(tesk_cpp.c_encode_lossy(planes(3, 208, 240, seed=22), 3, 7, "Fast", {}), cuts)
    assert decoded_as_by_lzma_decompress(stream, 240, 208, channels) == "image"
    damaged = flipped(stream, len(stream) - 7)  # the last stream's footer
    assert decoded_as_by_lzma_decompress(damaged, 240, 208, channels) == damaged_kind


def test_single_bit_flips_decode_as_by_lzma_decompress():
    # An encoder-made stream of three channels decoded as one: its layers hold three times the
    # needed samples, so every flip is within the budget.
    stream = tesk_cpp.c_encode_lossy(planes(3, 16, 32, seed=21), 3, 6, "Fast", {})
    kinds = {decoded_as_by_lzma_decompress(flipped(stream, at, bit), 32, 16, 1)
             for at in range(len(stream)) for bit in range(8)}
    assert kinds == {"image", ValueError, real_lzma.LZMAError}


# Reading stops once one byte more than the budget has come out; a layer that holds one more
# still is not read to its end.
@pytest.mark.parametrize("inflated, kind", [(BUDGET0, real_lzma.LZMAError), (BUDGET0 + 2, "image")])
def test_a_layer_is_checked_to_its_end_within_the_budget_only(inflated, kind):
    # A damaged footer behind zeros: seen when the layer inflates to the budget, not beyond it.
    packed = flipped(real_lzma.compress(NEED0 + bytes(inflated - len(NEED0))), -1)
    assert outcome(lambda *a: tesk_cpp.c_decode_lossy(*a, {}), with_layer0(packed), 16, 16, 1)[0] == kind


@pytest.mark.parametrize("where", ["block", "check", "index", "footer"])
def test_a_layer_of_exactly_the_needed_size_is_checked_to_its_end(where):
    packed = real_lzma.compress(NEED0)
    at = {"block": 30, "check": xz_index_start(packed) - 1, "index": len(packed) - 13, "footer": len(packed) - 1}
    with pytest.raises(real_lzma.LZMAError):
        tesk_cpp.c_decode_lossy(with_layer0(flipped(packed, at[where])), 16, 16, 1, {})


@pytest.mark.parametrize(
    "packed",
    [
        pytest.param(real_lzma.compress(NEED0)[:-1], id="needed stream"),
        pytest.param(real_lzma.compress(NEED0) + real_lzma.compress(NEED0)[:5], id="later stream"),
        pytest.param(real_lzma.compress(NEED0) + bytes(4), id="stream padding"),  # a stream too short to tell
    ],
)
def test_a_stream_cut_short_raises_as_lzma_decompress(packed):
    with pytest.raises(real_lzma.LZMAError, match="^Compressed data ended before the end-of-stream marker was reached$"):
        tesk_cpp.c_decode_lossy(with_layer0(packed), 16, 16, 1, {})


@pytest.mark.parametrize(
    "packed",
    [
        pytest.param(real_lzma.compress(NEED0[:30]), id="one stream"),
        pytest.param(real_lzma.compress(NEED0[:30]) + b"junk", id="trailing junk"),
        # A later stream that fails within the need adds nothing, not even the samples before
        # its damage.
        pytest.param(real_lzma.compress(NEED0[:16]) + flipped(real_lzma.compress(NEED0[16:]), -1), id="failing stream"),
    ],
)
def test_a_layer_short_of_the_needed_samples_is_refused(packed):
    with pytest.raises(ValueError, match="^lossy layer 0 holds too few samples$"):
        tesk_cpp.c_decode_lossy(with_layer0(packed), 16, 16, 1, {})


@pytest.mark.not_under_asan(reason="the sanitizer's allocator keeps freed memory, which the peak would count")
def test_surplus_samples_cost_no_memory(run_python, proc_status):
    # 256 MiB of zeros in one XZ stream, and 1 GiB in 64 streams behind the needed samples:
    # the decode of a 16 x 16 plane inflates no more of them than its budget of 1 MiB + 512 bytes.
    result = run_python(proc_status + r"""
import lzma, struct
import numpy as np
import tesk_cpp

def zeros_xz(mib):
    compressor = lzma.LZMACompressor(preset=0)
    return b"".join([compressor.compress(bytes(1 << 20)) for _ in range(mib)] + [compressor.flush()])

def stream(layer0):
    rest = [lzma.compress(bytes(96)), lzma.compress(bytes(384))]
    return b"Y" + b"".join(struct.pack("<I", len(p)) + p for p in [layer0] + rest)

want = tesk_cpp.c_decode_lossy(stream(lzma.compress(bytes(32))), 16, 16, 1, {})
hostile = [stream(zeros_xz(256)), stream(lzma.compress(bytes(32)) + zeros_xz(16) * 64)]
base = proc_status("VmHWM")
for s in hostile:
    assert np.array_equal(tesk_cpp.c_decode_lossy(s, 16, 16, 1, {}), want)
print(proc_status("VmHWM") - base)
""")
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) < 32 << 20


def test_input_kept_by_a_decompressor_stays_valid_after_the_call(monkeypatch):
    kept = []

    class KeepingDecompressor:
        def __init__(self):
            self._real = real_lzma.LZMADecompressor()

        def __getattr__(self, name):
            return getattr(self._real, name)

        def decompress(self, data, **kwargs):
            kept.append(data)
            return self._real.decompress(data, **kwargs)

    fake = types.ModuleType("lzma")
    fake.LZMADecompressor, fake.LZMAError = KeepingDecompressor, real_lzma.LZMAError
    monkeypatch.setitem(sys.modules, "lzma", fake)
    stream = ONE_16[:1] + ONE_16[1:]  # a new object: only the call and the kept pieces refer to it
    tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {})
    del stream
    assert [bytes(piece) for piece in kept] == packed_layers(ONE_16)


def test_decoder_refuses_a_decompress_result_that_is_not_bytes(fake_lzma):
    fake_lzma(decompress_result=bytearray)
    with pytest.raises(ValueError, match="^decompressed lossy layer is not bytes$"):
        tesk_cpp.c_decode_lossy(ONE_16, 16, 16, 1, {})


@pytest.mark.parametrize("width, height", [(2147483647, 16), (16, 2147483647), (2147483647, 2147483647),
                                           (65536, 32768)])
def test_decoder_refuses_planes_of_two_to_the_31_samples(fake_lzma, width, height):
    fake = fake_lzma()
    with pytest.raises(OverflowError, match="^plane is too large$"):
        tesk_cpp.c_decode_lossy(ONE_16, width, height, 1, {})
    assert fake.calls == []


def test_decoder_sizes_are_computed_in_64_bits_without_channels():
    decoded = tesk_cpp.c_decode_lossy(EMPTY, 2147483647, 1, 0, {})
    assert decoded.shape == (1, 2147483647, 0)
