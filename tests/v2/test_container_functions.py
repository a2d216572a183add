import struct
import zlib

import numpy as np
import pytest

import tesk_v2_cpp as m

HEADER_16 = (0, 8, 1, 16, 16, 16)


def tile(x=0, y=0, w=16, h=16, codec=0, compression=0, fmt=1, raw=256, payload=bytes(256)):
    return (x, y, w, h, codec, compression, fmt, raw, payload)


def write16(*items, metadata=b""):
    return m.write_container(*HEADER_16, metadata, list(items))


def grid_items(width, height, size):
    items = []
    for y in range(0, height, size):
        for x in range(0, width, size):
            n = len(items)
            payload = bytes((n * 7 + k) & 0xFF for k in range(n * 5))
            items.append((x, y, min(size, width - x), min(size, height - y), n % 4, n % 2, 1, 100 + n, payload))
    return items


def test_empty_list_writes_the_header_alone():
    data = write16()
    assert len(data) == 26
    assert data == b"TSK2\x02\x00\x08\x01" + struct.pack("<IIHII", 16, 16, 16, 0, 0)
    with pytest.raises(RuntimeError, match="^TSK2 tile count mismatch$"):
        m.inspect_container(data)


def test_single_tile_container():
    payload = bytes(range(256))
    data = write16(tile(raw=256, payload=payload))
    assert len(data) == 26 + 32 + 256
    assert data[58:] == payload
    info = m.inspect_container(data)
    assert list(info) == ["flags", "bit_depth", "channels", "width", "height", "tile_size", "metadata", "entries"]
    assert info == {
        "flags": 0,
        "bit_depth": 8,
        "channels": 1,
        "width": 16,
        "height": 16,
        "tile_size": 16,
        "metadata": b"",
        "entries": [(0, 0, 16, 16, 0, 0, 1, 0, 58, 256, 256, zlib.crc32(payload))],
    }


def test_grid_in_any_order_round_trips():
    items = grid_items(100, 40, 32)
    assert len(items) == 8
    shuffled = [items[i] for i in (5, 2, 7, 0, 3, 6, 1, 4)]
    data = m.write_container(3, 16, 4, 100, 40, 32, b"meta", shuffled)
    info = m.inspect_container(data)
    assert (info["flags"], info["bit_depth"], info["channels"], info["metadata"]) == (3, 16, 4, b"meta")
    offset = 26 + 4 + 32 * 8
    for item, entry in zip(shuffled, info["entries"], strict=True):
        payload = item[8]
        assert entry == (*item[:7], 0, offset, len(payload), item[7], zlib.crc32(payload))
        assert data[offset : offset + len(payload)] == payload
        offset += len(payload)
    assert offset == len(data)


def test_duplicate_position_is_refused_by_the_reader():
    items = grid_items(100, 40, 32)
    items[1] = (0, 0, 32, 32, *items[1][4:])
    with pytest.raises(RuntimeError, match="^invalid TSK2 tile entry$"):
        m.inspect_container(m.write_container(0, 8, 1, 100, 40, 32, b"", items))


@pytest.mark.parametrize(
    "item",
    [
        [0, 0, 16, 16, 0, 0, 1, 256, bytes(256)],
        iter([0, 0, 16, 16, 0, 0, 1, 256, bytes(256)]),
        (False, False, 16, 16, False, 0, True, 256, bytes(256)),
        (np.uint16(0), 0, np.int64(16), 16, 0, 0, 1, 256, bytes(256)),
    ],
    ids=["list", "iterator", "bools", "numpy ints"],
)
def test_item_forms_equal_to_a_tuple(item):
    assert write16(item) == write16(tile())


def test_true_converts_to_one():
    data = m.write_container(0, 8, 1, 16, 16, 16, b"", [(True,) * 8 + (b"x",)])
    entry = struct.unpack_from("<HHHHBBBBQIII", data, 26)
    assert entry[:8] == (1, 1, 1, 1, 1, 1, 1, 0)
    assert entry[10] == 1


@pytest.mark.parametrize("count", [8, 10])
def test_item_of_other_than_nine_fields(count):
    with pytest.raises(ValueError, match="^tile tuple must contain nine fields$"):
        write16((0,) * count)


def test_item_that_is_not_iterable():
    with pytest.raises(TypeError):
        write16(5)


FIELD_LIMITS = [65536] * 4 + [256] * 3 + [2**32]


@pytest.mark.parametrize(
    ("index", "value"),
    [(i, limit) for i, limit in enumerate(FIELD_LIMITS)]
    + [(i, -1) for i in range(8)]
    + [(i, 1.0) for i in range(8)]
    + [(8, 1.0), (8, -1), (8, memoryview(b"abc")), (8, "\ud800"), (0, "1"), (3, None)],
)
def test_field_refusals_raise_runtime_error(index, value):
    item = list(tile())
    item[index] = value
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        write16(tuple(item))


def test_largest_field_values_are_accepted():
    data = write16((65535, 65535, 65535, 65535, 255, 255, 255, 2**32 - 1, b""))
    assert struct.unpack_from("<HHHHBBBBQIII", data, 26)[:8] == (65535, 65535, 65535, 65535, 255, 255, 255, 0)
    assert struct.unpack_from("<I", data, 26 + 24)[0] == 2**32 - 1


@pytest.mark.parametrize(
    ("payload", "stored"),
    [("abc", b"abc"), ("é", b"\xc3\xa9"), (bytearray(b"\x00\xff"), b"\x00\xff"), (b"", b"")],
)
def test_payload_forms(payload, stored):
    data = write16(tile(payload=payload))
    assert data[58:] == stored
    assert m.inspect_container(data)["entries"][0][9:] == (len(stored), 256, zlib.crc32(stored))


def test_fields_the_writer_does_not_check():
    bad_format = write16(tile(fmt=2))
    with pytest.raises(RuntimeError, match="^invalid TSK2 tile entry$"):
        m.inspect_container(bad_format)
    # raw_length need not match the payload; the reader bounds it by the tile area.
    assert m.inspect_container(write16(tile(raw=1_048_576, payload=b"ab")))["entries"][0][10] == 1_048_576
    with pytest.raises(RuntimeError, match="^invalid TSK2 tile entry$"):
        m.inspect_container(write16(tile(raw=1_048_577)))


@pytest.mark.parametrize(
    "args",
    [
        (0, 8, 0, 16, 16, 16, b"", []),
        (0, 8, 17, 16, 16, 16, b"", []),
        (0, 12, 1, 16, 16, 16, b"", []),
        (0, 8, 1, 0, 16, 16, b"", []),
        (0, 8, 1, 16, 16, 15, b"", []),
        (0, 8, 1, 16, 16, 257, b"", []),
        (0, 8, 1, 16, 16, 16, bytes(16 * 1024 * 1024 + 1), []),
    ],
    ids=["channels 0", "channels 17", "bit depth 12", "width 0", "tile 15", "tile 257", "metadata"],
)
def test_writer_refusals_raise_value_error(args):
    with pytest.raises(ValueError, match="^invalid TSK2 container$"):
        m.write_container(*args)


def test_metadata_at_the_limit():
    metadata = bytes(range(256)) * (16 * 1024 * 1024 // 256)
    data = write16(tile(), metadata=metadata)
    assert m.inspect_container(data)["metadata"] == metadata


@pytest.mark.parametrize(
    "args",
    [
        (0, 8, 1, 16, 16, 16, bytearray(), []),
        (0, 8, 1, 16, 16, 16, b"", ()),
        (0, 8, 1, 16, 16, 16, b"", iter([])),
        (256, 8, 1, 16, 16, 16, b"", []),
        (0, 8, 1, -1, 16, 16, b"", []),
        (0, 8, 1, 16, 16, 65536, b"", []),
        (0, 8.0, 1, 16, 16, 16, b"", []),
        (0, 8, 1, 16, 16, 16, b""),
    ],
    ids=["bytearray metadata", "tuple entries", "iterator entries", "flags 256", "width -1", "tile 65536",
         "float", "seven arguments"],
)
def test_argument_conversion_refusals(args):
    with pytest.raises(TypeError):
        m.write_container(*args)


def test_positional_only():
    with pytest.raises(TypeError):
        m.inspect_container(data=write16(tile()))
    with pytest.raises(TypeError):
        m.write_container(*HEADER_16, b"", entries=[])


def test_list_changed_during_conversion_is_read_from_a_snapshot():
    entries = []

    class Shrinking:
        def __index__(self):
            entries.clear()
            entries.append("garbage")
            return 0

    entries.extend([(Shrinking(), 0, 16, 16, 0, 0, 1, 1, b"a"), (16, 0, 4, 16, 0, 0, 1, 1, b"bc")])
    data = m.write_container(0, 8, 1, 20, 16, 16, b"", entries)
    assert entries == ["garbage"]
    assert [e[:4] for e in m.inspect_container(data)["entries"]] == [(0, 0, 16, 16), (16, 0, 4, 16)]


def test_inspect_accepts_any_contiguous_byte_buffer():
    data = write16(tile(payload=b"xyz"))
    expected = m.inspect_container(data)
    for form in (bytearray(data), memoryview(data), np.frombuffer(data, dtype=np.uint8),
                 np.frombuffer(data, dtype=np.int8), memoryview(b"pad" + data)[3:]):
        assert m.inspect_container(form) == expected


@pytest.mark.parametrize(
    "make",
    [
        lambda d: np.frombuffer(d, dtype=np.uint8)[: len(d) // 2 * 2].reshape(2, -1),
        lambda d: np.frombuffer(d[: len(d) // 2 * 2], dtype=np.uint16),
        lambda d: memoryview(d)[::2],
        lambda d: memoryview(d)[::-1],
        lambda d: memoryview(d)[:1:2],
        lambda d: np.array(7, dtype=np.uint8),
    ],
    ids=["2-D", "uint16", "step 2", "step -1", "one item step 2", "0-D"],
)
def test_inspect_refuses_other_layouts(make):
    with pytest.raises(ValueError, match="^TSK2 data must be a contiguous byte buffer$"):
        m.inspect_container(make(write16(tile())))


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"", "not a supported TSK2 container"),
        (b"TSK2\x03" + bytes(21), "not a supported TSK2 container"),
        (b"TSK2\x02\x00\x0c\x01" + struct.pack("<IIHII", 16, 16, 16, 0, 1), "invalid TSK2 properties"),
        (b"TSK2\x02\x00\x08\x01" + struct.pack("<IIHII", 16, 16, 16, 0, 1) + bytes(31), "truncated TSK2 index"),
        (b"TSK2\x02\x00\x08\x01" + struct.pack("<IIHII", 2**32 - 1, 1, 256, 0, 0), "TSK2 tile count mismatch"),
    ],
)
def test_reader_errors_raise_runtime_error(data, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        m.inspect_container(data)


def test_altered_payload_and_reserved_byte():
    data = bytearray(write16(tile(payload=bytes(256))))
    data[100] = 0x55  # payload byte: CRCs are not verified here
    data[26 + 11] = 0x99  # reserved index byte, reported as 0
    entry = m.inspect_container(data)["entries"][0]
    assert entry[7] == 0
    assert entry[11] == zlib.crc32(bytes(256))
