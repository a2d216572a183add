import math
import struct
import zlib

import numpy as np
import pytest

import tesk_v2_cpp as m

MISMATCH = "^comparison buffers do not match image properties$"


def test_equal_images():
    pixels = bytes(range(24))
    result = m.compare_images(pixels, pixels, 4, 2, 3, 8)
    assert list(result) == ["difference", "mse", "maximum_error", "psnr"]
    assert result == {"difference": bytes(24), "mse": 0.0, "maximum_error": 0, "psnr": math.inf}
    assert type(result["mse"]) is float and type(result["maximum_error"]) is int


@pytest.mark.parametrize(
    ("bit_depth", "first", "second", "difference", "psnr"),
    [
        (8, b"\x0a\x14\x1e\x28", b"\x0a\x17\x1e\x28", b"\x00\x03\x00\x00", 44.609),
        (16, struct.pack("<4H", 10, 20, 30, 40), struct.pack("<4H", 10, 23, 30, 40), struct.pack("<4H", 0, 3, 0, 0),
         92.808),
    ],
)
def test_measures(bit_depth, first, second, difference, psnr):
    result = m.compare_images(first, second, 2, 2, 1, bit_depth)
    assert result["difference"] == difference
    assert result["maximum_error"] == 3
    assert result["mse"] == 2.25
    assert result["psnr"] == pytest.approx(psnr, abs=1e-3)


@pytest.mark.parametrize("bit_depth", [10, 16])
def test_full_range_difference_is_not_masked(bit_depth):
    result = m.compare_images(b"\x00\x00", b"\xff\xff", 1, 1, 1, bit_depth)
    assert result["difference"] == b"\xff\xff"
    assert result["maximum_error"] == 65535
    peak = 2**bit_depth - 1
    assert result["psnr"] == pytest.approx(10 * math.log10(peak * peak / 65535**2))
    assert (result["psnr"] < 0) == (bit_depth == 10)


def test_keywords_and_mixed_buffer_types():
    first = bytes([1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0])
    second = np.array([[1, 2, 3], [4, 5, 9]], dtype=np.uint16)
    result = m.compare_images(second=second, bit_depth=16, channels=3, height=1, width=2, first=first)
    assert result["difference"] == struct.pack("<6H", 0, 0, 0, 0, 0, 3)
    assert result["mse"] == 9 / 6


@pytest.mark.parametrize(
    ("buffer", "ok"),
    [
        (np.array(0x04030201, dtype=np.uint32), True),
        (np.array(0x0201, dtype=np.uint16), False),
        (np.array(1, dtype=np.uint64), False),
    ],
    ids=["4-byte item", "2-byte item", "8-byte item"],
)
def test_zero_dimensional_buffers(buffer, ok):
    other = b"\x01\x02\x03\x05"
    if ok:
        assert m.compare_images(buffer, other, 1, 1, 4, 8)["difference"] == b"\x00\x00\x00\x01"
    else:
        with pytest.raises(ValueError, match=MISMATCH):
            m.compare_images(buffer, other, 1, 1, 4, 8)


def test_layouts():
    base = np.arange(12, dtype=np.uint8).reshape(3, 4)
    good = bytes(base)
    # A dimension of extent 1 may have any stride.
    odd_stride = np.lib.stride_tricks.as_strided(np.frombuffer(good, np.uint8), shape=(1, 12), strides=(1000, 1))
    assert m.compare_images(odd_stride, good, 4, 3, 1, 8)["maximum_error"] == 0
    for refused in (np.asfortranarray(base), base[:, ::-1], base[::2], memoryview(good)[::2], bytes(11), bytes(13)):
        with pytest.raises(ValueError, match=MISMATCH):
            m.compare_images(good, refused, 4, 3, 1, 8)
        with pytest.raises(ValueError, match=MISMATCH):
            m.compare_images(refused, good, 4, 3, 1, 8)


def test_sizes_beyond_64_bits_match_no_buffer():
    with pytest.raises(ValueError, match=MISMATCH):
        m.compare_images(b"", b"", 2**32 - 1, 2**32 - 1, 255, 16)
    with pytest.raises(ValueError, match=MISMATCH):
        m.compare_images(np.zeros(0, np.uint8), b"", 2**32 - 1, 2**32 - 1, 255, 16)


@pytest.mark.parametrize(
    ("args", "message"),
    [
        ((b"", b"", 0, 1, 1, 8), "invalid image view"),
        ((b"", b"", 1, 1, 0, 8), "invalid image view"),
        ((bytes(17), bytes(17), 1, 1, 17, 8), "invalid image view"),
        ((bytes(4), bytes(4), 2, 1, 1, 12), "images are not comparable"),
        ((bytes(2), bytes(2), 1, 1, 1, 0), "images are not comparable"),
    ],
)
def test_pipeline_refusals_raise_value_error(args, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        m.compare_images(*args)


@pytest.mark.parametrize(
    "args",
    [
        (b"", b"", 1, 1, 256, 8),
        (b"", b"", -1, 1, 1, 8),
        (b"", b"", 1, 1, 1, 8.0),
        (b"", 5, 1, 1, 1, 8),
        ("ab", b"", 1, 1, 1, 8),
    ],
)
def test_compare_argument_refusals(args):
    with pytest.raises(TypeError):
        m.compare_images(*args)


def grid_container(metadata=b""):
    items = []
    for y in range(0, 40, 32):
        for x in range(0, 100, 32):
            n = len(items)
            payload = bytes((n * 11 + k) & 0xFF for k in range(10 + 9 * n))
            items.append((x, y, min(32, 100 - x), min(32, 40 - y), n % 4, n % 2, 1, 500 + n, payload))
    return m.write_container(1, 8, 3, 100, 40, 32, metadata, items), items


def test_rewrite_with_the_same_metadata_is_the_identity():
    data, _ = grid_container(b"keep")
    assert m.rewrite_metadata(data, b"keep") == data
    assert m.rewrite_metadata(metadata=b"keep", data=bytearray(data)) == data


@pytest.mark.parametrize("size", [0, 5, 16 * 1024 * 1024])
def test_rewrite_replaces_the_metadata(size):
    data, items = grid_container(b"old")
    metadata = bytes([7]) * size
    expected, _ = grid_container(metadata)
    out = m.rewrite_metadata(np.frombuffer(data, np.uint8), metadata)
    assert out == expected
    assert m.inspect_container(out)["metadata"] == metadata


@pytest.mark.parametrize("data", [b"", b"TSK2", None])
def test_metadata_size_is_checked_before_the_container(data):
    if data is None:
        data, _ = grid_container()
    with pytest.raises(ValueError, match="^metadata is too large$"):
        m.rewrite_metadata(data, bytes(16 * 1024 * 1024 + 1))


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"", "not a supported TSK2 container"),
        (b"TSK2\x02\x00\x08\x01" + struct.pack("<IIHII", 16, 16, 16, 0, 1), "truncated TSK2 index"),
        (b"TSK2\x02\x00\x08\x01" + struct.pack("<IIHII", 16, 16, 16, 0, 0), "TSK2 tile count mismatch"),
    ],
)
def test_rewrite_of_a_refused_container(data, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        m.rewrite_metadata(data, b"")


def test_rewrite_argument_checks():
    data, _ = grid_container()
    with pytest.raises(TypeError):
        m.rewrite_metadata(data, bytearray(b"x"))
    with pytest.raises(TypeError):
        m.rewrite_metadata(data, "x")
    for layout in (memoryview(data)[::2], np.frombuffer(data[:200], np.uint16), np.frombuffer(data[:200], np.uint8).reshape(2, -1)):
        with pytest.raises(ValueError, match="^TSK2 data must be a contiguous byte buffer$"):
            m.rewrite_metadata(layout, b"")


def test_rewrite_gives_a_changed_payload_its_actual_crc():
    data, items = grid_container()
    entry = m.inspect_container(data)["entries"][4]
    offset, length = entry[8], entry[9]
    damaged = bytearray(data)
    damaged[offset] ^= 0xFF
    out = m.rewrite_metadata(damaged, b"")
    new_entry = m.inspect_container(out)["entries"][4]
    assert new_entry[11] == zlib.crc32(bytes(damaged[offset : offset + length])) != entry[11]


def test_rewrite_refuses_overlapping_payloads_beyond_the_input_size():
    data, _ = grid_container()
    info = m.inspect_container(data)
    first_payload = 26 + 32 * 8
    area = len(data) - first_payload
    # Every entry names the whole payload area: eight times the input's payload bytes.
    forged = bytearray(data)
    for i in range(8):
        struct.pack_into("<QI", forged, 26 + 32 * i + 12, first_payload, area)
    assert len(m.inspect_container(forged)["entries"]) == len(info["entries"])
    with pytest.raises(ValueError, match="^bad allocation$"):
        m.rewrite_metadata(forged, b"")
    # Overlaps within the bound are each copied in full.
    for i in range(8):
        struct.pack_into("<QI", forged, 26 + 32 * i + 12, first_payload, len(data) // 8)
    out = m.rewrite_metadata(forged, b"")
    assert len(out) == first_payload + 8 * (len(data) // 8)


def test_rewrite_of_a_damaged_payload_decodes_without_a_checksum_mismatch():
    # One stored raw tile of a 16 x 16 single-channel 8-bit image.
    pixels = bytes(range(256))
    data = bytearray(m.write_container(0, 8, 1, 16, 16, 16, b"", [(0, 0, 16, 16, 0, 0, 1, 256, pixels)]))
    data[26 + 32 + 5] ^= 0x80
    with pytest.raises(ValueError, match="^TESK v2 tile checksum mismatch$"):
        m.decode_image(data)
    decoded = m.decode_image(m.rewrite_metadata(data, b"fixed"))
    assert decoded["metadata"] == b"fixed"
    assert decoded["pixels"] == bytes(data[58:])
