"""runtime_info and crc32."""
import os
import zlib

import numpy as np
import pytest

import tesk_v2_cpp


def cpu_has_avx2():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return "avx2" in line.split()
    return False


def test_runtime_info_keys_order_and_values():
    info = tesk_v2_cpp.runtime_info()
    assert list(info) == ["architecture", "simd", "hardware_threads", "codec_version",
                          "native_orchestration", "execution_policies", "zstandard_version"]
    assert info["architecture"] == "x86_64"
    assert info["simd"] == ("avx2" if cpu_has_avx2() else "scalar")
    assert info["hardware_threads"] == max(1, os.cpu_count())
    assert info["codec_version"] == "2.2"
    assert info["native_orchestration"] is True
    assert info["execution_policies"] == ("synchronous", "threaded")
    assert type(info["execution_policies"]) is tuple
    assert info["zstandard_version"] == "1.5.7"


def test_runtime_info_returns_a_fresh_dict():
    a, b = tesk_v2_cpp.runtime_info(), tesk_v2_cpp.runtime_info()
    assert a == b and a is not b


def test_crc32_check_value_and_empty():
    assert tesk_v2_cpp.crc32(b"123456789") == 0xCBF43926 == 3421780262
    assert tesk_v2_cpp.crc32(b"") == 0


def test_crc32_every_buffer_kind_agrees():
    raw = bytes(range(256)) * 5
    expected = zlib.crc32(raw)
    for obj in (raw, bytearray(raw), memoryview(raw), np.frombuffer(raw, dtype=np.uint8)):
        assert tesk_v2_cpp.crc32(obj) == expected, type(obj)


def test_crc32_lengths_and_alignments_match_zlib():
    rng = np.random.default_rng(7)
    data = rng.integers(0, 256, 300 + 16, dtype=np.uint8).tobytes()
    view = memoryview(data)
    for start in range(16):
        for length in range(0, 301):
            chunk = view[start:start + length]
            assert tesk_v2_cpp.crc32(chunk) == zlib.crc32(chunk), (start, length)
    big = rng.integers(0, 256, 1_000_003, dtype=np.uint8)
    for length in (15, 16, 17, 64, 65, 1_000_000, 1_000_003):
        assert tesk_v2_cpp.crc32(big[:length]) == zlib.crc32(big[:length].tobytes())


def test_crc32_wide_items_cover_every_byte():
    words = np.arange(1000, dtype=np.uint16)
    assert tesk_v2_cpp.crc32(words) == zlib.crc32(words.tobytes())
    grid = np.arange(60, dtype=np.float64).reshape(3, 4, 5)
    assert tesk_v2_cpp.crc32(grid) == zlib.crc32(grid.tobytes())
    scalar = np.array(200, dtype=np.uint8)
    assert tesk_v2_cpp.crc32(scalar) == zlib.crc32(b"\xc8")


@pytest.mark.parametrize("make", [
    lambda: np.arange(100, dtype=np.uint8)[::2],
    lambda: np.arange(100, dtype=np.uint8)[::-1],
    lambda: memoryview(bytes(100))[::3],
    lambda: np.zeros((4, 4), dtype=np.uint8).T[1:],
    lambda: np.asfortranarray(np.zeros((3, 5), dtype=np.uint8)),
])
def test_crc32_refuses_non_contiguous_buffers(make):
    with pytest.raises(ValueError, match="^data must be a contiguous buffer$"):
        tesk_v2_cpp.crc32(make())


@pytest.mark.parametrize("bad", [0, "123", None, [1, 2, 3]])
def test_crc32_refuses_non_buffers(bad):
    with pytest.raises(TypeError):
        tesk_v2_cpp.crc32(bad)
