"""Zero-size arguments with a huge extent beside the zero, for every function of tesk_cpp and
tesk_v2_cpp that takes arrays or buffers: each call returns its empty result, or raises its
error, at once. The cost of a call is bounded by the elements it reads or writes, so no loop
may walk an extent whose product with the others is 0.

All cases run in one child interpreter, so that a call that does walk such extents ends with
the child's time-out instead of stalling the suite; the child also measures each call's
processor time, which catches walks of seconds as well as of hours.
"""

import json
import subprocess

import pytest

HUGE = 2**50  # beside zeros, ones and two 16s, still an array numpy can make of 8-byte items
INT_MAX = 2**31 - 1  # largest int argument of tesk_cpp
U32_MAX = 2**32 - 1  # largest width or height argument of tesk_v2_cpp
CALL_SECONDS = 0.25  # processor time allowed per call; a walk of 2^31 empty rows takes seconds

# The child's names: H, I and U for the three constants, np, v1 (tesk_cpp), v2 (tesk_v2_cpp),
# the dtypes, e (np.empty), one (a view of a single element in every position), read_only,
# empty_stream (the lossy stream of no channels) and tiny_container (a 16 x 16 TSK2 image).
CHILD = f"""
import gc, json, time
import numpy as np
from numpy.lib.stride_tricks import as_strided
import tesk_cpp as v1
import tesk_v2_cpp as v2

H, I, U = {HUGE}, {INT_MAX}, {U32_MAX}
f32, i32, i16, u8, i64 = np.float32, np.int32, np.int16, np.uint8, np.int64
e = np.empty


def one(shape, dtype):
    return as_strided(np.zeros(1, dtype), shape=shape, strides=(0,) * len(shape))


def read_only(a):
    a.flags.writeable = False
    return a


def describe(result):
    if isinstance(result, tuple):
        return "(" + ", ".join(map(describe, result)) + ")"
    if isinstance(result, np.ndarray):
        return f"{{result.dtype}}{{result.shape}}"
    if isinstance(result, bytes):
        return f"bytes[{{len(result)}}]"
    return repr(result)


empty_stream = v1.c_encode_lossy(e((0, 0, 0), f32), 0, 5, "Fast", {{}})
tiny_container = v2.encode_image(bytes(256), 16, 16, 1, 8, 5, True, "Fast", "auto", 16)[0]
gc.collect()
gc.disable()  # a collection inside a timed call would count against it
for call in CALLS:
    start = time.process_time()
    try:
        outcome = describe(eval(call))
    except Exception as error:
        outcome = f"{{type(error).__name__}}: {{error}}"
    print(json.dumps([call, outcome, time.process_time() - start]), flush=True)
"""


def array(dtype, *shape):
    return f"{dtype}{shape}"


def bands(*shape):
    return "(" + ", ".join([array("float32", *shape)] * 4) + ")"


def raises(error, message):
    return f"{error.__name__}: {message}"


NOT_WRITEABLE = raises(ValueError, "array is not writeable")
PLANE_TOO_LARGE = raises(OverflowError, "plane is too large")
INVALID_VIEW = raises(ValueError, "invalid image view")
NOT_TSK2_DATA = raises(ValueError, "TSK2 data must be a contiguous byte buffer")

CASES = [
    # tesk_cpp
    ("v1.ycocg_forward(e((H, 0, 3), i32))", "None"),
    ("v1.ycocg_forward(e((0, H, 3), i32))", "None"),
    ("v1.ycocg_forward(e((0, 3, H), i32))", raises(ValueError, "pixel array must have 3 values per pixel")),
    ("v1.ycocg_forward(read_only(e((H, 0, 3), i32)))", NOT_WRITEABLE),
    ("v1.ycocg_inverse(e((H, 0), f32))", "None"),
    ("v1.ycocg_inverse(e((0, H), f32))", "None"),
    ("v1.haar_level(e((H, 1, 0, 0), f32))", bands(HUGE, 1, 0, 0)),
    ("v1.haar_level(e((1, H, 1, 0), f32))", bands(1, HUGE, 0, 0)),
    ("v1.haar_level(e((1, 1, H, 0), f32))", bands(1, 1, HUGE // 2, 0)),
    ("v1.haar_level(e((1, 1, 0, H), f32))", bands(1, 1, 0, HUGE // 2)),
    ("v1.haar_level(e((0, 1, H, 1), f32))", PLANE_TOO_LARGE),
    ("v1.haar_level(one((H, 1, 1, 1), f32))", bands(HUGE, 1, 0, 0)),
    ("v1.haar_level(one((1, H, 3, 1), f32))", bands(1, HUGE, 1, 0)),
    ("v1.haar_level(e((H, 1, 0), f32))", raises(ValueError, "array has incorrect number of dimensions: 3; expected 4")),
    ("v1.ihaar_level(*[e((H, 1, 0, 0), f32)] * 4)", array("float32", HUGE, 1, 0, 0)),
    ("v1.ihaar_level(*[e((1, H, 1, 0), f32)] * 4)", array("float32", 1, HUGE, 2, 0)),
    ("v1.ihaar_level(*[e((0, 1, H, 1), f32)] * 4)", PLANE_TOO_LARGE),
    ("v1.ihaar_level(*[e((1, 1, 0, H), f32)] * 4)", PLANE_TOO_LARGE),
    ("v1.ihaar_level(*[e((H, 0, 1, 1), f32)] * 4)", array("float32", HUGE, 0, 2, 2)),
    ("v1.ihaar_level(*[e((H, 1, 0, 0), f32)] * 3, e((H, 1, 0), f32))",
     raises(ValueError, "array has incorrect number of dimensions: 3; expected 4")),
    ("v1.calculate_checksum(e((H, 0), u8))", "0"),
    ("v1.calculate_checksum(e((0, H), u8))", raises(IndexError, "index 0 is out of bounds for axis 0 with size 0")),
    ("v1.block_xor(e((H, 0), u8), e((H, 0), u8))", "None"),
    ("v1.calculate_frame_diff(e((H, 0), u8), e((H, 0), u8), e((H, 0), f32))", "None"),
    ("v1.select_best_filters(*[e((H, 0), i16)] * 4)", raises(OverflowError, "filter input is too large")),
    ("v1.select_best_filters(*[e((0, H), i16)] * 4)", raises(OverflowError, "filter input is too large")),
    ("v1.select_best_filters(*[e((I, 1, 0), i16)] * 4)",
     raises(ValueError, "filter inputs must hold rows x cols values")),
    ("v1.parse_header(e((H, 0), u8))", raises(ValueError, "header array must hold at least 17 bytes")),
    # The lossy stream of planes with empty bands is that of no channels.
    ("v1.c_encode_lossy(e((H, 0, 0), f32), I, 5, 'Fast', {}) == empty_stream", "True"),
    ("v1.c_encode_lossy(e((1, H, 0), f32), 1, 5, 'Fast', {}) == empty_stream", "True"),
    ("v1.c_encode_lossy(e((1, 0, H), f32), 1, 5, 'Fast', {}) == empty_stream", "True"),
    ("v1.c_encode_lossy(one((I, 1, 1), f32), I, 5, 'Fast', {}) == empty_stream", "True"),
    ("v1.c_encode_lossy(e((0, H, 0), f32), 1, 5, 'Fast', {})",
     raises(ValueError, "channel count exceeds the number of planes")),
    ("v1.c_encode_lossy(one((1, H, 1), f32), 1, 5, 'Fast', {})", PLANE_TOO_LARGE),
    ("v1.c_decode_lossy(empty_stream, 0, I, 1, {})", array("uint8", INT_MAX, 0, 1)),
    ("v1.c_decode_lossy(empty_stream, I, 0, 1, {})", array("uint8", 0, INT_MAX, 1)),
    ("v1.c_decode_lossy(empty_stream, 0, 0, I, {})", array("uint8", 0, 0, INT_MAX)),
    ("v1.c_decode_lossy(empty_stream, I, I, 0, {})", array("uint8", INT_MAX, INT_MAX, 0)),
    ("v1.paeth_filter(*[e((H, 0), i16)] * 5)", "None"),
    ("v1.paeth_filter(*[e((0, H), i16)] * 5)", "None"),
    ("v1.paeth_filter(*[e((H, 0), i16)] * 4, read_only(e((H, 0), i16)))", NOT_WRITEABLE),
    # Windows of block rows without block columns, and the reverse.
    ("v1.tile_copy(e((H, 16, 0, 16), f32), e((0, 16, H, 16), f32), 0, 0, I, I, 0)", "None"),
    ("v1.tile_copy(e((0, 16, H, 16), f32), e((H, 16, 0, 16), f32), 0, 0, I, 0, I)", "None"),
    ("v1.untile_copy(e((0, 16, H, 16), f32), e((H, 16, 0, 16), f32), 0, 0, I, I, 0)", "None"),
    ("v1.untile_copy(e((H, 16, 0, 16), f32), e((0, 16, H, 16), f32), 0, 0, I, 0, I)", "None"),
    ("v1.tile_copy(e((H, 16, 0, 16), f32), e((H, 16, 0, 16), f32), 0, 0, 1, 1, 1)",
     raises(IndexError, "tile window lies outside the block view")),
    ("v1.untile_copy(e((H, 16, 0, 16), f32), read_only(e((H, 16, 0, 16), f32)), 0, 0, I, I, 0)", NOT_WRITEABLE),
    # tesk_v2_cpp
    ("v2.classify(e((H, 0), u8), 0, U, 1, 1)", INVALID_VIEW),
    ("v2.classify(e((0, H), u8), U, 0, 1, 1)", INVALID_VIEW),
    ("v2.encode_predictive(e((H, 0), u8), 0, U, 1, 1)", INVALID_VIEW),
    ("v2.encode_palette(e((0, H), u8), U, 0, 1, 1)", INVALID_VIEW),
    ("v2.decode_predictive(b'', 0, U, 1, 1)", INVALID_VIEW),
    ("v2.decode_palette(b'', U, 0, 1, 1)", INVALID_VIEW),
    ("v2.wavelet_forward(e((H, 0), u8), 0, U, 1, True, 8, 1.0)", raises(ValueError, "invalid wavelet input")),
    ("v2.wavelet_forward(e((0, H), u8), U, 0, 2, False, 8, 0.5)", raises(ValueError, "invalid wavelet input")),
    ("v2.wavelet_inverse(e((H, 0), i64), 0, U, 1, True, 8, 1.0)", "bytes[0]"),
    ("v2.wavelet_inverse(e((0, H), i64), U, 0, 2, False, 8, 0.5)", "bytes[0]"),
    ("v2.crc32(e((H, 0), u8))", "0"),
    ("v2.crc32(e((0, H), u8))", "0"),
    ("v2.encode_image(e((H, 0), u8), 0, 65535, 1, 8, 5, True, 'Fast', 'auto', 64)", INVALID_VIEW),
    ("v2.encode_image(e((0, H), u8), 65535, 0, 1, 8, 5, True, 'Fast', 'auto', 64)", INVALID_VIEW),
    ("v2.decode_image(e((H, 0), u8))", NOT_TSK2_DATA),
    ("v2.decode_image(tiny_container, (0, 0, 0, U))", raises(ValueError, "ROI is outside image")),
    ("v2.decode_image(tiny_container, (0, 0, U, 0))", raises(ValueError, "ROI is outside image")),
    ("v2.compare_images(e((H, 0), u8), e((0, H), u8), 0, U, 1, 8)", INVALID_VIEW),
    ("v2.rewrite_metadata(e((H, 0), u8), b'')", NOT_TSK2_DATA),
    ("v2.inspect_container(e((0, H), u8))", NOT_TSK2_DATA),
]


@pytest.fixture(scope="module")
def outcomes(run_python):
    """Outcome and processor seconds of each call that finished before the child's time-out,
    and the child's error output."""
    try:
        child = run_python(f"CALLS = {[call for call, _ in CASES]!r}\n" + CHILD)
        stdout, stderr = child.stdout, child.stderr
    except subprocess.TimeoutExpired as hung:
        # The output so far; as raw bytes, whatever the text mode.
        stdout, stderr = (hung.stdout or b"").decode(), (hung.stderr or b"").decode()
    finished = {}
    for line in stdout.splitlines():
        call, outcome, seconds = json.loads(line)
        finished[call] = (outcome, seconds)
    return finished, stderr


@pytest.mark.parametrize("call, expected", CASES, ids=[call for call, _ in CASES])
def test_returns_at_once(outcomes, call, expected):
    finished, stderr = outcomes
    assert call in finished, "not finished when the child stopped (the first such call did not return)\n" + stderr
    outcome, seconds = finished[call]
    assert outcome == expected
    assert seconds < CALL_SECONDS
