"""c_decode_lossy on damaged and random streams: seeded, a fixed number of cases.

Every input either decodes to an array of the asked shape or fails with ValueError (the
decoder's own checks) or lzma.LZMAError (the lzma module's, for a damaged layer); nothing
else, and never a crash.
"""
import lzma

import numpy as np
import pytest

import tesk_cpp

WIDTH, HEIGHT, CHANNELS = 20, 12, 3
TRUNCATION_MESSAGES = {"truncated lossy stream header", "truncated lossy layer length", "truncated lossy layer"}


@pytest.fixture(scope="module")
def stream():
    rng = np.random.default_rng(11)
    planes = rng.uniform(0, 256, (CHANNELS, 16, 32)).astype(np.float32)
    return tesk_cpp.c_encode_lossy(planes, CHANNELS, 6, "Fast", {})


def decode_or_fail_cleanly(data, width=WIDTH, height=HEIGHT, channels=CHANNELS):
    """The decoded array, or the exception the decoder raised when it is an allowed one."""
    try:
        image = tesk_cpp.c_decode_lossy(data, width, height, channels, {})
    except (ValueError, lzma.LZMAError) as error:
        return error
    assert image.dtype == np.uint8 and image.shape == (height, width, channels)
    return image


def test_every_truncation_fails_with_a_truncation_message(stream):
    assert isinstance(decode_or_fail_cleanly(stream), np.ndarray)
    for length in range(len(stream)):
        with pytest.raises(ValueError) as caught:
            tesk_cpp.c_decode_lossy(stream[:length], WIDTH, HEIGHT, CHANNELS, {})
        assert str(caught.value) in TRUNCATION_MESSAGES, length


def test_flipped_bytes_decode_or_fail_cleanly(stream):
    rng = np.random.default_rng(12)
    outcomes = set()
    for _ in range(400):
        damaged = bytearray(stream)
        for position in rng.integers(0, len(stream), size=rng.integers(1, 4)):
            damaged[position] ^= 1 << int(rng.integers(0, 8))
        outcomes.add(type(decode_or_fail_cleanly(bytes(damaged))))
    assert lzma.LZMAError in outcomes  # damaged compressed bytes reach lzma


@pytest.mark.parametrize("shape", [(WIDTH, HEIGHT, CHANNELS), (16, 16, 1), (1, 1, 0), (0, 5, 2)])
def test_random_bytes_decode_or_fail_cleanly(shape):
    rng = np.random.default_rng(13)
    for _ in range(300):
        data = rng.integers(0, 256, size=rng.integers(0, 160), dtype=np.uint8).tobytes()
        decode_or_fail_cleanly(data, *shape)


def test_random_layer_lengths_fail_cleanly(stream):
    """Stream-shaped inputs: a header byte and three length fields pointing anywhere."""
    rng = np.random.default_rng(14)
    for _ in range(300):
        data = bytearray([rng.integers(0, 256)])
        for _ in range(3):
            length = int(rng.choice([0, rng.integers(0, 64), rng.integers(0, 2**32)]))
            data += length.to_bytes(4, "little") + rng.integers(0, 256, size=min(length, 64), dtype=np.uint8).tobytes()
        decode_or_fail_cleanly(bytes(data))
