import os
import pathlib

import pytest

import tesk_cpp


@pytest.mark.parametrize(
    "content",
    [b"", os.urandom(1 << 20), b"\r\n\x00\r\x1a\n\x00\x00line\r\n", bytes(range(256)) * 3],
    ids=["empty", "1MiB-random", "cr-lf-nul", "all-byte-values"],
)
def test_save_and_load_round_trip_without_framing(tmp_path, content):
    path = tmp_path / "data.bin"
    assert tesk_cpp.c_save_file(str(path), content) is None
    assert path.stat().st_size == len(content)
    assert path.read_bytes() == content
    loaded = tesk_cpp.c_load_file(str(path))
    assert type(loaded) is bytes and loaded == content


def test_save_truncates_an_existing_file(tmp_path):
    path = tmp_path / "data.bin"
    path.write_bytes(b"x" * 100)
    tesk_cpp.c_save_file(str(path), b"abc")
    assert path.read_bytes() == b"abc"
    tesk_cpp.c_save_file(str(path), b"")
    assert path.read_bytes() == b""


@pytest.mark.parametrize("kind", [str, os.fsencode, lambda p: bytearray(os.fsencode(p))])
def test_paths_as_str_bytes_and_bytearray_name_the_same_file(tmp_path, kind):
    path = str(tmp_path / "naïve ☃.bin")
    tesk_cpp.c_save_file(kind(path), b"payload")
    assert (tmp_path / "naïve ☃.bin").read_bytes() == b"payload"
    assert tesk_cpp.c_load_file(kind(path)) == b"payload"


def test_bytes_subclass_content_is_accepted(tmp_path):
    class Payload(bytes):
        pass

    tesk_cpp.c_save_file(str(tmp_path / "f"), Payload(b"sub"))
    assert (tmp_path / "f").read_bytes() == b"sub"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda d: tesk_cpp.c_load_file(str(d / "missing.bin")), "Could not open file for reading."),
        (lambda d: tesk_cpp.c_load_file(str(d / "no-dir" / "f.bin")), "Could not open file for reading."),
        (lambda d: tesk_cpp.c_load_file(""), "Could not open file for reading."),
        (lambda d: tesk_cpp.c_save_file(str(d / "no-dir" / "f.bin"), b"x"), "Could not open file for writing."),
        (lambda d: tesk_cpp.c_save_file(str(d), b"x"), "Could not open file for writing."),
        (lambda d: tesk_cpp.c_save_file("", b"x"), "Could not open file for writing."),
    ],
)
def test_open_failures(tmp_path, call, message):
    with pytest.raises(RuntimeError) as info:
        call(tmp_path)
    assert str(info.value) == message


@pytest.mark.parametrize("where", ["tmp", "tests"])
def test_a_directory_fails_like_a_read_that_cannot_be_done(tmp_path, where):
    # A directory opens for reading; its end position is 2^63 - 1 on ext4 and unknown on tmpfs.
    directory = tmp_path if where == "tmp" else pathlib.Path(__file__).parent
    with pytest.raises(RuntimeError) as info:
        tesk_cpp.c_load_file(str(directory))
    assert str(info.value) == "File read error."


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
def test_a_device_whose_end_is_at_zero_loads_as_empty():
    assert tesk_cpp.c_load_file("/dev/zero") == b""


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("size", [1, 1 << 20])
def test_a_write_to_a_full_device_raises(size):
    with pytest.raises(RuntimeError, match=r"^Could not write file\.$"):
        tesk_cpp.c_save_file("/dev/full", b"z" * size)


@pytest.mark.parametrize("kind", [str, os.fsencode])
def test_paths_holding_nul_are_refused(tmp_path, kind):
    for call in (lambda p: tesk_cpp.c_save_file(p, b"x"), tesk_cpp.c_load_file):
        with pytest.raises(ValueError, match=r"^File path contains a NUL byte\.$"):
            call(kind(str(tmp_path / "a")) + kind("\0b"))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda p: tesk_cpp.c_save_file(str(p), bytearray(b"new")),
        lambda p: tesk_cpp.c_save_file(str(p), memoryview(b"new")),
        lambda p: tesk_cpp.c_save_file(str(p), "new"),
        lambda p: tesk_cpp.c_save_file(p, b"new"),
        lambda p: tesk_cpp.c_save_file(str(p)),
        lambda p: tesk_cpp.c_save_file(path=str(p), content=b"new"),
        lambda p: tesk_cpp.c_load_file(p),
        lambda p: tesk_cpp.c_load_file(path=str(p)),
        lambda p: tesk_cpp.c_load_file("\ud800"),
    ],
)
def test_wrong_kinds_are_refused_and_leave_the_file_untouched(tmp_path, call):
    path = tmp_path / "kept.bin"
    path.write_bytes(b"old")
    assert isinstance(path, pathlib.Path)
    with pytest.raises(TypeError):
        call(path)
    assert path.read_bytes() == b"old"
