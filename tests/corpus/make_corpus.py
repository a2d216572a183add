"""Writes the damaged-input corpus: containers and v1 lossy streams, each with the exact
outcome the Python functions give for it.

The bases are made by the project's own encoder; every damaged file is derived from them by
one named change. The outcomes are recorded in expected.tsv (file, function, outcome), where
the outcome is "ok" or "<ExceptionType>: <message>". Run it only to extend the corpus; the
committed files pin what users see, and tests/v2/test_damaged_corpus.py checks them.

    tools/devroot bash -c 'PYTHONPATH=build/python python3 tests/corpus/make_corpus.py'
"""
import os
import struct
import sys
import zlib

import numpy as np

import tesk_v2_cpp as tesk
import tesk_cpp

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = 26
ENTRY = 32
# Index entry fields: name -> (offset inside the entry, struct format)
FIELDS = {"x": (0, "<H"), "y": (2, "<H"), "width": (4, "<H"), "height": (6, "<H"), "codec": (8, "<B"),
          "compression": (9, "<B"), "format": (10, "<B"), "reserved": (11, "<B"), "offset": (12, "<Q"),
          "payload_length": (20, "<I"), "raw_length": (24, "<I"), "crc32": (28, "<I")}


def base_image():
    """48 x 32 RGB, six 16 x 16 tiles of different content: noise, flat, gradient."""
    rng = np.random.default_rng(5)
    a = np.zeros((32, 48, 3), np.uint8)
    y, x = np.mgrid[0:16, 0:16]
    a[0:16, 0:16] = rng.integers(0, 256, (16, 16, 3))
    a[0:16, 16:32] = np.where(((x // 4 + y // 4) % 2)[..., None] == 1, [200, 30, 30], [10, 10, 240])
    a[0:16, 32:48] = np.stack([x * 9, y * 9, x * 4 + y * 4], axis=-1)
    a[16:32, 0:16] = 77
    a[16:32, 16:32] = np.stack([(x * 16) % 256, (y * 16) % 256, 128 + 0 * x], axis=-1)
    a[16:32, 32:48] = rng.integers(100, 110, (16, 16, 3))
    return a


def bases():
    a = base_image()
    lossless, _ = tesk.encode_image(a, 48, 32, 3, 8, 8, True, "Extreme", "auto", 16, metadata=b"meta")
    lossy, _ = tesk.encode_image(a, 48, 32, 3, 8, 3, False, "Balanced", "wavelet", 16)
    deep = (np.arange(20 * 18 * 2, dtype="<u2").reshape(18, 20, 2) * 37) % 1024
    ten_bit, _ = tesk.encode_image(deep, 20, 18, 2, 10, 8, True, "Fast", "predictive", 16)
    return {"lossless": lossless, "lossy": lossy, "tenbit": ten_bit}


def entry_field(data, index, name):
    off, fmt = FIELDS[name]
    meta_len = struct.unpack_from("<I", data, 18)[0]
    return HEADER + meta_len + ENTRY * index + off, fmt


def with_field(data, index, name, value):
    pos, fmt = entry_field(data, index, name)
    out = bytearray(data)
    struct.pack_into(fmt, out, pos, value)
    return bytes(out)


def get_field(data, index, name):
    pos, fmt = entry_field(data, index, name)
    return struct.unpack_from(fmt, data, pos)[0]


def flip(data, pos, mask=0xFF):
    out = bytearray(data)
    out[pos] ^= mask
    return bytes(out)


def payload_of(data, index):
    off, length = get_field(data, index, "offset"), get_field(data, index, "payload_length")
    return off, length


def swap_entries(data, i, j):
    meta_len = struct.unpack_from("<I", data, 18)[0]
    out = bytearray(data)
    a, b = HEADER + meta_len + ENTRY * i, HEADER + meta_len + ENTRY * j
    out[a:a + ENTRY], out[b:b + ENTRY] = data[b:b + ENTRY], data[a:a + ENTRY]
    return bytes(out)


def duplicate_entry(data, src, dst):
    meta_len = struct.unpack_from("<I", data, 18)[0]
    out = bytearray(data)
    a, b = HEADER + meta_len + ENTRY * src, HEADER + meta_len + ENTRY * dst
    out[b:b + ENTRY] = data[a:a + ENTRY]
    return bytes(out)


def replace_payload(data, index, payload, raw_length=None, compression=None, codec=None):
    """Rebuilds the container through write_container with one tile's stored bytes replaced
    (and, where given, its raw length, compression and codec)."""
    info = tesk.inspect_container(data)
    tiles = []
    for k, e in enumerate(info["entries"]):
        x, y, w, h, c, comp, fmt, _, off, length, raw, _ = e
        stored = data[off:off + length]
        if k == index:
            stored = payload
            comp = comp if compression is None else compression
            raw = raw if raw_length is None else raw_length
            c = c if codec is None else codec
        tiles.append((x, y, w, h, c, comp, fmt, raw, stored))
    return tesk.write_container(info["flags"], info["bit_depth"], info["channels"], info["width"],
                                info["height"], info["tile_size"], info["metadata"], tiles)


def tile_with_codec(data, codec, compression=None):
    for k, e in enumerate(tesk.inspect_container(data)["entries"]):
        if e[4] == codec and (compression is None or e[5] == compression):
            return k
    raise LookupError(f"no tile with codec {codec}")


def containers(b):
    base = b["lossless"]
    out = {"base_lossless": base, "base_lossy": b["lossy"], "base_tenbit": b["tenbit"]}
    for k in range(16):
        out[f"truncated_{k:02d}_of_16"] = base[: len(base) * k // 16]
    out["truncated_last_byte"] = base[:-1]
    out["trailing_byte"] = base + b"\0"
    # Header: every byte flipped.
    for pos in range(HEADER):
        out[f"header_byte_{pos:02d}_flipped"] = flip(base, pos)
    out["header_tile_count_plus_one"] = base[:22] + struct.pack("<I", struct.unpack_from("<I", base, 22)[0] + 1) + base[26:]
    out["header_metadata_length_huge"] = base[:18] + struct.pack("<I", 16_777_216) + base[22:]
    out["header_metadata_length_over_limit"] = base[:18] + struct.pack("<I", 16_777_217) + base[22:]
    # 4096 x 4096 tiles of 16: the largest count the reader takes; its index cannot fit the bytes.
    out["header_maximal_tile_count_that_is_allowed"] = (
        base[:8] + struct.pack("<II", 65536, 65536) + struct.pack("<H", 16) + base[18:22]
        + struct.pack("<I", 16_777_216) + base[26:])
    out["header_maximal_tile_count"] = (base[:8] + struct.pack("<II", 65535 * 16, 65535 * 16)
                                        + base[16:22] + struct.pack("<I", 16_777_216 * 4) + base[26:])
    # Index: every field of entry 0 and of the last entry changed.
    last = len(tesk.inspect_container(base)["entries"]) - 1
    for index in (0, last):
        for name, (off, fmt) in FIELDS.items():
            pos, _ = entry_field(base, index, name)
            out[f"entry_{index}_{name}_flipped"] = flip(base, pos, 0x5A)
    out["entries_swapped"] = swap_entries(base, 0, 1)
    out["entry_duplicated"] = duplicate_entry(base, 0, 1)
    out["entry_offset_into_index"] = with_field(base, 1, "offset", HEADER + 4 + ENTRY)
    out["entry_offset_overlapping"] = with_field(base, 1, "offset", get_field(base, 0, "offset"))
    out["entry_offset_past_end"] = with_field(base, last, "offset", len(base))
    out["entry_length_past_end"] = with_field(base, last, "payload_length", get_field(base, last, "payload_length") + 1)
    for index in (0, last):
        out[f"entry_{index}_raw_length_inflated"] = with_field(base, index, "raw_length", 0xFFFFFFFF)
        out[f"entry_{index}_raw_length_plus_one"] = with_field(
            base, index, "raw_length", get_field(base, index, "raw_length") + 1)
    # Payloads: one flipped byte per tile (CRC now wrong).
    for index in range(last + 1):
        off, length = payload_of(base, index)
        if length:
            out[f"payload_{index}_byte_flipped"] = flip(base, off + length // 2, 0x01)
    # A flipped byte in a stored raw tile with its CRC fixed: harmless.
    raw = tile_with_codec(base, 0, 0)
    off, length = payload_of(base, raw)
    changed = flip(base, off + 3, 0x01)
    out["raw_tile_flipped_crc_fixed"] = with_field(changed, raw, "crc32", zlib.crc32(changed[off:off + length]))
    # zstd frames inflating to one byte more or one byte less than raw_length, CRC correct.
    zk = tile_with_codec(base, 1, 1) if any(e[4] == 1 for e in tesk.inspect_container(base)["entries"]) \
        else next(k for k, e in enumerate(tesk.inspect_container(base)["entries"]) if e[5] == 1)
    zoff, zlen = payload_of(base, zk)
    zraw = get_field(base, zk, "raw_length")
    out["zstd_frame_one_byte_more"] = replace_payload(base, zk, base[zoff:zoff + zlen], raw_length=zraw - 1)
    out["zstd_frame_one_byte_less"] = replace_payload(base, zk, base[zoff:zoff + zlen], raw_length=zraw + 1)
    out["zstd_frame_garbage"] = replace_payload(base, zk, b"\x28\xb5\x2f\xfd" + b"\x00" * 12)
    out["raw_tile_one_byte_short"] = replace_payload(base, raw, base[off:off + length - 1],
                                                     raw_length=length - 1)
    # Tile payloads handed to the coders through stored (uncompressed) tiles of each codec.
    for codec, name in ((1, "predictive"), (2, "palette"), (3, "wavelet")):
        for label, payload in (("empty", b""), ("one_byte", b"\x07"), ("garbage", bytes(range(40)))):
            out[f"{name}_tile_{label}"] = replace_payload(base, 0, payload, len(payload), 0, codec)
    return out


def lossy_streams():
    rng = np.random.default_rng(2)
    planes = rng.integers(0, 256, (3, 32, 32)).astype(np.float32)
    stream = tesk_cpp.c_encode_lossy(planes, 3, 5, "Balanced", {})
    header = stream[:1]
    first_len = struct.unpack_from("<I", stream, 1)[0]
    out = {"lossy_base": stream}
    for k in (1, 2, 4, 5, 6, 5 + first_len - 1, 5 + first_len, 5 + first_len + 3, len(stream) - 1):
        out[f"lossy_truncated_at_{k}"] = stream[:k]
    out["lossy_empty"] = b""
    out["lossy_first_length_huge"] = header + struct.pack("<I", 0x7FFFFFFF) + stream[5:]
    out["lossy_first_layer_garbage"] = header + struct.pack("<I", 8) + b"notxzdat" + stream[5 + first_len:]
    out["lossy_trailing_bytes"] = stream + b"tail"
    return out


def outcome(fn):
    try:
        fn()
        return "ok"
    except Exception as e:  # noqa: BLE001 - the corpus records whatever the caller sees
        return f"{type(e).__name__}: {e}"


def main():
    os.makedirs(os.path.join(HERE, "containers"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "lossy"), exist_ok=True)
    rows = []
    for name, data in containers(bases()).items():
        path = f"containers/{name}.tsk2"
        with open(os.path.join(HERE, path), "wb") as f:
            f.write(data)
        rows.append((path, "decode_image", outcome(lambda: tesk.decode_image(data))))
        rows.append((path, "inspect_container", outcome(lambda: tesk.inspect_container(data))))
        rows.append((path, "rewrite_metadata", outcome(lambda: tesk.rewrite_metadata(data, b"x"))))
    for name, data in lossy_streams().items():
        path = f"lossy/{name}.bin"
        with open(os.path.join(HERE, path), "wb") as f:
            f.write(data)
        rows.append((path, "c_decode_lossy", outcome(lambda: tesk_cpp.c_decode_lossy(data, 32, 32, 3, {}))))
    with open(os.path.join(HERE, "expected.tsv"), "w") as f:
        f.write("# file\tfunction\toutcome (written by make_corpus.py)\n")
        for row in rows:
            f.write("\t".join(row) + "\n")
    print(f"{len(rows)} outcomes for {len(rows) and len(set(r[0] for r in rows))} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
