"""The tesk_cpp module frame: start-up, function table, parameter kinds, array access."""

import collections
import decimal
import fractions
import importlib
import os
import pathlib
import subprocess
import sys
import types

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import tesk_cpp

PARAMETER_COUNTS = {
    "ycocg_forward": 1,
    "ycocg_inverse": 1,
    "haar_level": 1,
    "ihaar_level": 4,
    "calculate_checksum": 1,
    "block_xor": 2,
    "calculate_frame_diff": 3,
    "select_best_filters": 4,
    "parse_header": 1,
    "c_encode_lossy": 5,
    "c_decode_lossy": 5,
    "c_save_file": 2,
    "c_load_file": 1,
    "paeth_filter": 5,
    "tile_copy": 7,
    "untile_copy": 7,
}
FUNCTIONS = list(PARAMETER_COUNTS)

ZERO_PLANES = np.zeros((1, 4, 4), np.float32)


def header_for_quality(quality):
    """Passes `quality` to an int parameter; returns the header byte it produced."""
    return tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, quality, "Fast", {})[0]


# ---- start-up and table ----


def test_module_has_no_docstring_and_only_its_functions_in_order():
    assert tesk_cpp.__doc__ is None
    own = [name for name in vars(tesk_cpp) if not (name.startswith("__") and name.endswith("__"))]
    assert own == FUNCTIONS
    standard = {name for name in vars(tesk_cpp) if name.startswith("__")}
    assert standard <= {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_each_function_has_one_signature_line_with_positional_names(name):
    doc = getattr(tesk_cpp, name).__doc__
    assert doc.startswith(name + "(") and doc.strip().count("\n") == 0
    count = PARAMETER_COUNTS[name]
    assert all(f"arg{i}" in doc for i in range(count)) and f"arg{count}" not in doc


def test_reimport_gives_the_same_module_and_function_objects():
    functions = [getattr(tesk_cpp, name) for name in FUNCTIONS]
    del sys.modules["tesk_cpp"]
    try:
        again = importlib.import_module("tesk_cpp")
        assert again is tesk_cpp
        assert [getattr(again, name) for name in FUNCTIONS] == functions
        assert all(getattr(again, n) is f for n, f in zip(FUNCTIONS, functions))
    finally:
        sys.modules["tesk_cpp"] = tesk_cpp


def test_sub_interpreters_are_refused():
    interpreters = pytest.importorskip("concurrent.interpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.ExecutionFailed) as info:
            interp.exec("import tesk_cpp")
        assert info.value.excinfo.type.__name__ == "ImportError"
    finally:
        interp.close()


def test_module_imports_without_numpy_and_array_calls_fail_with_the_import_error(tmp_path, run_python):
    result = run_python(
        "import sys\n"
        "sys.modules['numpy'] = None\n"
        "import tesk_cpp\n"
        f"tesk_cpp.c_save_file({str(tmp_path / 'f')!r}, b'abc')\n"
        f"assert tesk_cpp.c_load_file({str(tmp_path / 'f')!r}) == b'abc'\n"
        "try:\n"
        "    tesk_cpp.haar_level([[[[1.0]]]])\n"
        "except ImportError as e:\n"
        "    print('import error')\n"
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "import error"


VERSION_PROBE = """
import ctypes, sys
get_version = ctypes.pythonapi.Py_GetVersion
get_version.restype = ctypes.c_void_p
text = sys.argv[1].encode() + b"\\0"
ctypes.memmove(get_version(), text, len(text))
if ctypes.string_at(get_version()) + b"\\0" != text:
    print("unpatched")
    sys.exit(0)
try:
    import tesk_cpp
    print("imported", len(tesk_cpp.c_load_file.__name__))
except ImportError as e:
    print("ImportError:", e)
"""


@pytest.mark.parametrize(
    "version, imports",
    [("3.14.2 (main, Jan  1 2026, 00:00:00) [GCC]", True), ("3.14", True), ("3.14+", True),
     ("3.140", False), ("3.141.0 (main)", False), ("3.13.1 (main)", False), ("3.1", False), ("2.14.0", False)],
)
def test_entry_refuses_interpreters_whose_version_is_not_3_14(version, imports):
    # The interpreter's version text lives in a static buffer: overwrite it before the import.
    result = subprocess.run([sys.executable, "-c", VERSION_PROBE, version], capture_output=True, text=True,
                            env=dict(os.environ), timeout=120)
    assert result.returncode == 0, result.stderr
    if result.stdout.strip() == "unpatched":
        pytest.skip("this interpreter rebuilds its version text on every call")
    if imports:
        assert result.stdout.strip() == "imported 11"
    else:
        assert result.stdout.strip() == (
            "ImportError: Python version mismatch: module was compiled for Python 3.14, but the interpreter "
            f"version is incompatible: {version}.")


# ---- dispatch ----


@pytest.mark.parametrize(
    "call",
    [
        lambda: tesk_cpp.haar_level(),
        lambda: tesk_cpp.haar_level(np.zeros((1, 1, 2, 2)), np.zeros((1, 1, 2, 2))),
        lambda: tesk_cpp.haar_level(arg0=np.zeros((1, 1, 2, 2))),
        lambda: tesk_cpp.haar_level(input=np.zeros((1, 1, 2, 2))),
        lambda: tesk_cpp.ihaar_level(*[np.zeros((1, 1, 1, 1))] * 3),
        lambda: tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast"),
        lambda: tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast", {}, None),
        lambda: tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast", options={}),
        lambda: tesk_cpp.c_decode_lossy(stream=b"\x59", width=1, height=1, channels=0, options={}),
        lambda: tesk_cpp.c_load_file(path="x"),
        lambda: tesk_cpp.c_load_file(),
        lambda: tesk_cpp.tile_copy(*[np.zeros((1, 16, 1, 16), np.float32)] * 2, 0, 0, 1, 1),
        lambda: tesk_cpp.tile_copy(*[np.zeros((1, 16, 1, 16), np.float32)] * 2, 0, 0, 1, 1, 1, 1),
        lambda: tesk_cpp.calculate_checksum(np.zeros(1, np.uint8), np.zeros(1, np.uint8)),
    ],
)
def test_keyword_and_arity_refusals(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


# ---- parameter kinds ----


@pytest.mark.parametrize(
    "value, quality",
    [
        (2147483647, 2147483647),
        (-2147483648, -2147483648),
        (True, 1),
        (False, 0),
        (np.int64(5), 5),
        (np.uint8(7), 7),
        (decimal.Decimal("3.7"), 3),
        (decimal.Decimal("-3.7"), -3),
        (fractions.Fraction(7, 2), 3),
        (np.float32(5.9), 5),
    ],
)
def test_int_parameters_accept(value, quality):
    assert header_for_quality(value) == (quality * 16 + 9) & 0xFF


class FloatSubclass(float):
    pass


@pytest.mark.parametrize(
    "value",
    [2147483648, -2147483649, 2**64, 3.0, FloatSubclass(3), np.float64(3), "3", b"3", None, [3], object()],
)
def test_int_parameters_refuse(value):
    with pytest.raises(TypeError):
        header_for_quality(value)


@pytest.mark.parametrize("preset", [pathlib.Path("Extreme"), "\ud800", None, 9, memoryview(b"Extreme")])
def test_str_parameters_refuse(preset):
    with pytest.raises(TypeError):
        tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, preset, {})


class BytesSubclass(bytes):
    pass


class DictSubclass(dict):
    pass


EMPTY_STREAM = tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast", {})


def test_bytes_and_dict_parameters_accept_subclasses():
    decoded = tesk_cpp.c_decode_lossy(BytesSubclass(EMPTY_STREAM), 2, 2, 0, DictSubclass(bit10=1))
    assert decoded.shape == (2, 2, 0)
    assert tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast", collections.OrderedDict()) == EMPTY_STREAM


@pytest.mark.parametrize("stream", [bytearray(EMPTY_STREAM), memoryview(EMPTY_STREAM), EMPTY_STREAM.decode("latin-1")])
def test_bytes_parameters_refuse(stream):
    with pytest.raises(TypeError):
        tesk_cpp.c_decode_lossy(stream, 2, 2, 0, {})


@pytest.mark.parametrize("options", [None, types.MappingProxyType({}), [("bit10", 1)], collections.UserDict()])
def test_dict_parameters_refuse(options):
    with pytest.raises(TypeError):
        tesk_cpp.c_encode_lossy(ZERO_PLANES, 0, 5, "Fast", options)


class ArraySubclass(np.ndarray):
    pass


def test_array_parameters_convert_what_numpy_can_convert():
    x = np.arange(16, dtype=np.float32).reshape(1, 1, 4, 4)
    want = tesk_cpp.haar_level(x)
    for other in (x.astype(">f4"), x.astype(np.int16), x.astype(np.float64), x.tolist(), x.view(ArraySubclass)):
        for got, w in zip(tesk_cpp.haar_level(other), want):
            np.testing.assert_array_equal(got, w)


@pytest.mark.parametrize("value", ["abc", object(), [[[[1.0, "x"]]]], {"a": 1}])
def test_array_parameters_refuse_what_numpy_cannot_convert(value):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tesk_cpp.haar_level(value)


# ---- array access ----


@pytest.mark.parametrize("ndim", [0, 1, 2, 3, 5])
def test_read_view_of_four_axes_names_the_dimensions(ndim):
    with pytest.raises(ValueError) as info:
        tesk_cpp.haar_level(np.zeros((1,) * ndim, np.float32))
    assert str(info.value) == f"array has incorrect number of dimensions: {ndim}; expected 4"


def test_read_view_of_three_axes_names_the_dimensions():
    with pytest.raises(ValueError) as info:
        tesk_cpp.c_encode_lossy(np.zeros((1, 1, 1, 1), np.float32), 1, 5, "Fast", {})
    assert str(info.value) == "array has incorrect number of dimensions: 4; expected 3"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: tesk_cpp.calculate_checksum(np.zeros(0, np.uint8)), IndexError,
         "index 0 is out of bounds for axis 0 with size 0"),
        (lambda: tesk_cpp.calculate_checksum(np.uint8(3)), IndexError, "too many indices for an array: 1 (ndim = 0)"),
        (lambda: tesk_cpp.select_best_filters(*[np.zeros((2, 0), np.int16)] * 4), IndexError,
         "index 0 is out of bounds for axis 1 with size 0"),
        (lambda: tesk_cpp.select_best_filters(*[np.zeros(2, np.int16)] * 4), IndexError, "invalid axis: 1 (ndim = 1)"),
        (lambda: tesk_cpp.tile_copy(np.zeros((1, 16, 1, 16), np.float32), np.zeros((1, 16, 16), np.float32),
                                    0, 0, 1, 1, 1), ValueError, "array has incorrect number of dimensions: 3; expected 4"),
    ],
)
def test_accessor_messages(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def read_only(a):
    a.flags.writeable = False
    return a


@pytest.mark.parametrize(
    "call",
    [
        lambda: tesk_cpp.tile_copy(np.zeros((1, 16, 1, 16), np.float32),
                                   read_only(np.zeros((1, 16, 1, 16), np.float32)), 0, 0, 1, 1, 1),
        lambda: tesk_cpp.block_xor(read_only(np.zeros(2, np.uint8)), np.zeros(2, np.uint8)),
        lambda: tesk_cpp.ycocg_forward(read_only(np.zeros((1, 1, 3), np.int32))),
    ],
)
def test_write_access_to_read_only_arrays_is_refused(call):
    with pytest.raises(ValueError, match="^array is not writeable$"):
        call()


def test_writes_land_in_the_caller_array_only_when_it_has_the_exact_type():
    view = np.ones((1, 16, 1, 16), np.float32)
    as_float64 = np.zeros((1, 16, 1, 16))
    tesk_cpp.tile_copy(view, as_float64, 0, 0, 1, 1, 1)
    assert not as_float64.any()

    big = np.zeros((1, 16, 2, 16), np.float32)
    strided = big[:, :, ::2, :]  # float32 but not contiguous: used as it is
    tesk_cpp.tile_copy(view, strided, 0, 0, 1, 1, 1)
    assert (big[:, :, 0] == 1).all() and not big[:, :, 1].any()

    big_endian = np.zeros((1, 16, 1, 16), ">f4")
    tesk_cpp.tile_copy(view, big_endian, 0, 0, 1, 1, 1)
    assert not big_endian.any()

    subclass = np.array([1, 2, 3], np.uint8).view(ArraySubclass)
    tesk_cpp.block_xor(subclass, np.array([1, 2, 3], np.uint8))
    assert not subclass.any()


def unaligned(dtype, shape, values=None):
    """An exact-type, writeable, C-contiguous array whose data starts one byte off alignment."""
    dtype = np.dtype(dtype)
    count = int(np.prod(shape))
    a = np.ndarray(shape, dtype, buffer=bytearray(count * dtype.itemsize + 1), offset=1)
    assert not a.flags.aligned and a.flags.writeable and a.flags.c_contiguous
    a[...] = 0 if values is None else values
    return a


def test_unaligned_arrays_of_the_exact_type_are_used_in_place():
    pixels = unaligned(np.int32, (1, 3, 3), [[[255, 0, 0], [0, 0, 255], [1, 2, 3]]])
    tesk_cpp.ycocg_forward(pixels)
    assert pixels.tolist() == [[[63, 255, -127], [63, -255, -127], [2, -2, 0]]]

    out = unaligned(np.int16, (2, 2))
    tesk_cpp.paeth_filter(unaligned(np.int16, (2, 2), [[1, 2], [3, 4]]), *[unaligned(np.int16, (2, 2))] * 3, out)
    assert out.tolist() == [[1, 2], [3, 4]]

    view = np.arange(256, dtype=np.float32).reshape(1, 16, 1, 16)
    tile = unaligned(np.float32, (1, 16, 1, 16))
    tesk_cpp.tile_copy(unaligned(np.float32, (1, 16, 1, 16), view), tile, 0, 0, 1, 1, 1)
    np.testing.assert_array_equal(tile, view)

    diff = unaligned(np.float32, (3,))
    tesk_cpp.calculate_frame_diff(np.array([200, 0, 5], np.uint8), np.array([10, 255, 5], np.uint8), diff)
    assert diff.tolist() == [-190.0, 255.0, 0.0]

    bands = tesk_cpp.haar_level(unaligned(np.float32, (1, 1, 2, 2), [[[[1, 2], [3, 4]]]]))
    assert [b.item() for b in bands] == [2.5, -0.5, -1.0, 0.0]
    assert tesk_cpp.select_best_filters(*[unaligned(np.int16, (1, 2), [[9, 9]])] * 3,
                                        unaligned(np.int16, (1, 2), [[1, 0]])).tolist() == [3]


def test_unaligned_arrays_give_the_results_of_aligned_ones():
    rng = np.random.default_rng(7)
    values = rng.integers(0, 256, (3, 32, 32)).astype(np.float32)

    triples = unaligned(np.float32, (4, 3), values.reshape(-1)[:12].reshape(4, 3))
    aligned = triples.copy()
    tesk_cpp.ycocg_inverse(triples)
    tesk_cpp.ycocg_inverse(aligned)
    np.testing.assert_array_equal(triples, aligned)

    planes = values.reshape(1, 3, 32, 32)
    bands = tesk_cpp.haar_level(planes)
    np.testing.assert_array_equal(tesk_cpp.ihaar_level(*[unaligned(np.float32, b.shape, b) for b in bands]),
                                  tesk_cpp.ihaar_level(*bands))
    # Every second column of an unaligned array: its planes are gathered through the strides.
    wide = unaligned(np.float32, (1, 3, 32, 64), np.repeat(planes, 2, axis=3))
    for got, want in zip(tesk_cpp.haar_level(wide[..., ::2]), bands):
        np.testing.assert_array_equal(got, want)

    assert (tesk_cpp.c_encode_lossy(unaligned(np.float32, values.shape, values), 3, 5, "Fast", {}) ==
            tesk_cpp.c_encode_lossy(values, 3, 5, "Fast", {}))


# ---- error translation ----


@pytest.mark.not_under_asan(reason="AddressSanitizer aborts on an allocation of 2^58 bytes instead of throwing")
def test_an_allocation_failure_inside_a_function_is_a_memory_error():
    # 2^30 - 1 channels of 2^15 x (2^16 - 16) planes: layer 0 alone would need some 2^58 bytes.
    channels = (1 << 30) - 1
    planes = as_strided(np.zeros(1, np.float32), shape=(channels, 1 << 15, (1 << 16) - 16), strides=(0, 0, 0))
    with pytest.raises(MemoryError):
        tesk_cpp.c_encode_lossy(planes, channels, 5, "Fast", {})


class FailingKey(str):
    """A dict key equal in hash to "bit10" whose comparison raises."""

    def __hash__(self):
        return hash("bit10")

    def __eq__(self, other):
        raise KeyError("compared")


@pytest.mark.parametrize(
    "call",
    [
        lambda options: tesk_cpp.c_encode_lossy(ZERO_PLANES, 1, 5, "Fast", options),
        lambda options: tesk_cpp.c_decode_lossy(EMPTY_STREAM, 0, 0, 0, options),
    ],
)
def test_errors_raised_while_the_options_are_searched_propagate_unchanged(call):
    with pytest.raises(KeyError, match="compared"):
        call({FailingKey("other"): 1})
