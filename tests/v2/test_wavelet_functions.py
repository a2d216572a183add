import mmap

import numpy as np
import pytest

import tesk_v2_cpp as m


def plane(width, height, dtype=np.uint8, seed=0):
    rng = np.random.default_rng(seed)
    return rng.integers(0, np.iinfo(dtype).max + 1, size=(height, width), dtype=dtype)


@pytest.mark.parametrize(
    "width,height,dtype,levels",
    [(1, 1, np.uint8, 0), (7, 5, np.uint8, 3), (3, 3, np.uint8, 8), (16, 9, np.uint16, 2), (1, 20, np.uint16, 8)],
)
def test_reversible_round_trip(width, height, dtype, levels):
    samples = plane(width, height, dtype, seed=width * height)
    bps = np.dtype(dtype).itemsize
    coefficients = m.wavelet_forward(samples, width, height, bps, True, levels, 1.0)
    assert coefficients.dtype == np.int64
    assert coefficients.shape == (width * height,)
    assert coefficients.flags.writeable and coefficients.flags.owndata
    assert m.wavelet_inverse(coefficients, width, height, bps, True, levels, 1.0) == samples.tobytes()
    # A list of the same ints, or the array in (height, width) shape, gives the same result.
    assert m.wavelet_inverse(coefficients.tolist(), width, height, bps, True, levels, 1.0) == samples.tobytes()
    assert m.wavelet_inverse(coefficients.reshape(height, width), width, height, bps, True, levels, 1.0) == (
        samples.tobytes()
    )


def test_forward_accepts_any_buffer_and_a_longer_one():
    samples = plane(4, 4)
    expected = m.wavelet_forward(samples, 4, 4, 1, False, 2, 3.5)
    assert np.array_equal(m.wavelet_forward(samples.tobytes(), 4, 4, 1, False, 2, 3.5), expected)
    assert np.array_equal(m.wavelet_forward(bytearray(samples.tobytes() + b"xyz"), 4, 4, 1, False, 2, 3.5), expected)


def test_forward_refuses_a_short_or_scattered_buffer():
    with pytest.raises(ValueError, match="^sample buffer is shorter than the plane$"):
        m.wavelet_forward(bytes(15), 4, 4, 1, True, 1, 1.0)
    # Two-byte samples (and any size other than 1) need two bytes each.
    with pytest.raises(ValueError, match="^sample buffer is shorter than the plane$"):
        m.wavelet_forward(bytes(31), 4, 4, 2, True, 1, 1.0)
    with pytest.raises(ValueError, match="^sample buffer is shorter than the plane$"):
        m.wavelet_forward(bytes(31), 4, 4, 0, True, 1, 1.0)
    with pytest.raises(ValueError, match="^samples must be a contiguous buffer$"):
        m.wavelet_forward(np.zeros(64, np.uint8)[::2], 4, 4, 1, True, 1, 1.0)


def test_forward_length_check_does_not_wrap(tmp_path):
    # (2^32 - 2) x (2^31 + 2) two-byte samples are 2^64 + 2^33 - 8 bytes: modulo 2^64 that is
    # the length of this sparse file mapping, which must still count as far too short.
    length = 2**33 - 8
    path = tmp_path / "sparse"
    with open(path, "wb") as f:
        f.truncate(length)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), length, access=mmap.ACCESS_READ) as mapped:
        with pytest.raises(ValueError, match="^sample buffer is shorter than the plane$"):
            m.wavelet_forward(mapped, 2**32 - 2, 2**31 + 2, 2, True, 0, 1.0)


@pytest.mark.parametrize(
    "width,height,levels,step",
    [(0, 4, 1, 1.0), (4, 0, 1, 1.0), (4, 4, 9, 1.0), (4, 4, 1, 0.0), (4, 4, 1, -0.0)],
)
def test_forward_invalid_input(width, height, levels, step):
    with pytest.raises(ValueError, match="^invalid wavelet input$"):
        m.wavelet_forward(bytes(64), width, height, 1, True, levels, step)


def test_forward_nan_step_gives_zeros_and_negative_step_flips_signs():
    samples = bytes([3, 5, 7, 250])
    assert m.wavelet_forward(samples, 2, 2, 1, False, 1, float("nan")).tolist() == [0, 0, 0, 0]
    assert m.wavelet_forward(samples, 4, 1, 1, True, 0, -2.0).tolist() == [-2, -3, -4, -125]


def test_inverse_conversion_of_its_coefficients():
    assert m.wavelet_inverse(np.array([1.9, -1.9]), 2, 1, 1, True, 0, 1.0) == m.wavelet_inverse([1, -1], 2, 1, 1, True, 0, 1.0)
    assert m.wavelet_inverse([1, -1], 2, 1, 1, True, 0, 1.0) == b"\x01\x00"
    assert m.wavelet_inverse(300, 1, 1, 2, True, 0, 1.0) == b"\x2c\x01"
    # An unaligned int64 array is read correctly.
    raw = bytearray(8 * 4 + 1)
    unaligned = np.frombuffer(raw, dtype=np.int64, offset=1)
    unaligned[:] = [10, 20, 30, 40]
    assert m.wavelet_inverse(unaligned, 2, 2, 1, True, 1, 1.0) == m.wavelet_inverse([10, 20, 30, 40], 2, 2, 1, True, 1, 1.0)
    # Other layouts are read in row-major order of their elements, not in memory order.
    grid = np.arange(6, dtype=np.int64).reshape(2, 3)
    assert m.wavelet_inverse(np.asfortranarray(grid), 3, 2, 1, True, 0, 1.0) == bytes(range(6))
    assert m.wavelet_inverse(grid.astype(">i8"), 3, 2, 1, True, 0, 1.0) == bytes(range(6))
    assert m.wavelet_inverse(grid[:, ::-1], 3, 2, 1, True, 0, 1.0) == bytes([2, 1, 0, 5, 4, 3])
    with pytest.raises(TypeError):
        m.wavelet_inverse(object(), 1, 1, 1, True, 0, 1.0)


def test_inverse_refusals():
    with pytest.raises(ValueError, match="^invalid coefficient count$"):
        m.wavelet_inverse(np.zeros(15, np.int64), 4, 4, 1, True, 1, 1.0)
    for bps, levels in [(1, 9), (1, 2**32 - 1), (0, 1), (3, 1), (255, 0)]:
        with pytest.raises(ValueError, match="^invalid wavelet input$"):
            m.wavelet_inverse(np.zeros(16, np.int64), 4, 4, bps, True, levels, 1.0)
    assert m.wavelet_inverse([], 0, 0, 1, False, 8, 1.0) == b""


def test_inverse_rounds_and_clamps():
    assert m.wavelet_inverse([1, -3, 300, 2], 4, 1, 1, False, 0, 0.5) == bytes([1, 0, 150, 1])
    assert m.wavelet_inverse([70000, -5], 2, 1, 2, False, 0, 1.0) == b"\xff\xff\x00\x00"
    huge = np.array([2**63 - 1, -(2**63), 2**63 - 1, 5], np.int64)
    for step in (1e300, float("inf"), float("nan")):
        assert len(m.wavelet_inverse(huge, 2, 2, 1, True, 1, step)) == 4
    assert m.wavelet_inverse(huge, 2, 2, 1, False, 1, float("nan")) == bytes(4)


def test_argument_kinds():
    with pytest.raises(TypeError):
        m.wavelet_forward(samples=bytes(4), width=2, height=2, bps=1, reversible=True, levels=0, step=1.0)
    with pytest.raises(TypeError):
        m.wavelet_forward(bytes(4), 2, 2, 256, True, 0, 1.0)
    with pytest.raises(TypeError):
        m.wavelet_forward(bytes(4), -1, 2, 1, True, 0, 1.0)
    with pytest.raises(TypeError):
        m.wavelet_forward(bytes(4), 2, 2, 1, True, 0, "1.0")
    with pytest.raises(TypeError):
        m.wavelet_forward(4, 2, 2, 1, True, 0, 1.0)
    with pytest.raises(TypeError):
        m.wavelet_inverse([0, 0, 0, 0], 2, 2, 1, True, 2.0, 1.0)
    # bool parameters take None and numbers by their truth value; step takes an int.
    assert m.wavelet_forward(bytes([1, 2]), 2, 1, 1, None, 1, 1).tolist() == m.wavelet_forward(
        bytes([1, 2]), 2, 1, 1, False, 1, 1.0
    ).tolist()


def test_registration_order():
    names = [n for n in vars(m) if not n.startswith("__")]
    assert names.index("runtime_info") < names.index("wavelet_forward") < names.index("wavelet_inverse")
    assert names.index("wavelet_inverse") < names.index("crc32")


@pytest.mark.not_under_asan(reason="the sanitizer's allocator keeps freed memory, which the resident size would count")
def test_a_large_plane_leaves_no_scratch_behind(run_python, proc_status):
    # The inverse of a 4096 x 4096 plane works on 128 MiB of doubles; once the call has
    # returned and its result is gone, the calling thread keeps none of it.
    result = run_python(proc_status + r"""
import numpy as np
import tesk_v2_cpp as m

side = 4096
coefficients = np.arange(side * side, dtype=np.int64) % 511 - 255
m.wavelet_inverse(coefficients[:256 * 256], 256, 256, 1, False, 5, 0.5)  # a tile's plane is kept
before = proc_status("VmRSS")
out = m.wavelet_inverse(coefficients, side, side, 1, False, 5, 0.5)
assert len(out) == side * side
del out
print(proc_status("VmRSS") - before)
""")
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) < 8 << 20
