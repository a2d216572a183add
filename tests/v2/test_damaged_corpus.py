"""The committed damaged-input corpus: every file gives exactly the recorded outcome."""
import os

import pytest

import tesk_cpp
import tesk_v2_cpp as tesk

CORPUS = os.path.join(os.path.dirname(__file__), "..", "corpus")

CALLS = {
    "decode_image": lambda data: tesk.decode_image(data),
    "inspect_container": lambda data: tesk.inspect_container(data),
    "rewrite_metadata": lambda data: tesk.rewrite_metadata(data, b"x"),
    "c_decode_lossy": lambda data: tesk_cpp.c_decode_lossy(data, 32, 32, 3, {}),
}


def rows():
    with open(os.path.join(CORPUS, "expected.tsv")) as f:
        for line in f:
            if not line.startswith("#"):
                path, function, outcome = line.rstrip("\n").split("\t")
                yield pytest.param(path, function, outcome, id=f"{function}:{path}")


@pytest.mark.parametrize("path, function, outcome", list(rows()))
def test_damaged_input_gives_its_recorded_outcome(path, function, outcome):
    with open(os.path.join(CORPUS, path), "rb") as f:
        data = f.read()
    try:
        CALLS[function](data)
        seen = "ok"
    except Exception as e:  # noqa: BLE001 - the outcome names the exception
        seen = f"{type(e).__name__}: {e}"
    assert seen == outcome


def test_corpus_covers_every_reader_message():
    with open(os.path.join(CORPUS, "expected.tsv")) as f:
        outcomes = {line.rstrip("\n").split("\t")[2] for line in f if not line.startswith("#")}
    for message in ("not a supported TSK2 container", "invalid TSK2 properties", "truncated TSK2 index",
                    "TSK2 tile count mismatch", "invalid TSK2 tile entry", "TESK v2 tile checksum mismatch",
                    "invalid zstd tile payload", "invalid raw tile length"):
        assert f"ValueError: {message}" in outcomes, message
