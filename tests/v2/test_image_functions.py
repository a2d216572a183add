"""encode_image and decode_image: arguments, results, round trips, progress and cancellation."""
import threading
import time

import numpy as np
import pytest

import tesk_v2_cpp as t
from tesk_v2_cpp import OperationToken

STATS_KEYS = ["raw", "predictive", "palette", "wavelet", "effective_threads"]
RESULT_KEYS = ["pixels", "width", "height", "channels", "bit_depth", "metadata", "stats"]


def image(h, w, c, bits=8, kind="gradient", seed=1):
    rng = np.random.default_rng(seed)
    peak = (1 << bits) - 1
    if kind == "noise":
        a = rng.integers(0, peak + 1, (h, w, c))
    else:
        y, x, ch = np.mgrid[0:h, 0:w, 0:c]
        a = (x * 3 + y * 5 + ch * 40 + rng.integers(0, 3, (h, w, c))) % (peak + 1)
    return a.astype(np.uint8 if bits == 8 else "<u2")


def encode(a, bits=8, quality=8, lossless=True, preset="Balanced", codec="auto", tile=32, **kw):
    h, w, c = a.shape
    return t.encode_image(a, w, h, c, bits, quality, lossless, preset, codec, tile, **kw)


# --- encode_image arguments ---------------------------------------------------------------

def test_result_shapes_and_key_order():
    container, stats = encode(image(40, 100, 3), tile=32)
    assert type(container) is bytes and container[:4] == b"TSK2"
    assert list(stats) == STATS_KEYS
    assert sum(stats[k] for k in STATS_KEYS[:4]) == 8
    info = t.decode_image(container)
    assert list(info) == RESULT_KEYS
    assert list(info["stats"]) == STATS_KEYS
    assert t.encode_image.__doc__.startswith("encode_image(pixels: collections.abc.Buffer, width: ")
    assert "-> tuple[bytes, dict]" in t.encode_image.__doc__


def test_all_arguments_by_keyword_in_any_order():
    a = image(20, 20, 1)
    kwargs = dict(token=None, synchronous=True, metadata=b"m", threads=2, tile_size=16, codec="raw",
                  preset="Fast", lossless=True, quality=5, bit_depth=8, channels=1, height=20, width=20,
                  pixels=a)
    container, stats = t.encode_image(**kwargs)
    assert stats == {"raw": 4, "predictive": 0, "palette": 0, "wavelet": 0, "effective_threads": 1}
    assert t.decode_image(container)["metadata"] == b"m"


@pytest.mark.parametrize("pixels, width, height, channels, bits", [
    (image(8, 8, 3, 16), 8, 8, 3, 16),
    (image(8, 8, 3, 10), 8, 8, 3, 10),
    (image(8, 8, 3, 16).view(np.uint8).reshape(8, 48), 8, 8, 3, 16),
    (np.lib.stride_tricks.as_strided(np.arange(24, dtype=np.uint8), (1, 24), (999, 1)), 8, 1, 3, 8),
    (bytearray(48), 4, 4, 3, 8),
    (memoryview(bytes(48)), 4, 4, 3, 8),
])
def test_accepted_pixel_buffers(pixels, width, height, channels, bits):
    container, _ = t.encode_image(pixels, width, height, channels, bits, 5, True, "Fast", "auto", 16)
    expected = bytes(pixels) if not isinstance(pixels, np.ndarray) else np.ascontiguousarray(pixels).tobytes()
    assert t.decode_image(container)["pixels"] == expected


@pytest.mark.parametrize("pixels, width, height, channels, bits, message", [
    (np.array(5, dtype=np.uint8), 1, 1, 1, 8, "pixels must be a contiguous buffer"),
    (np.asfortranarray(np.zeros((4, 4), np.uint8)), 4, 4, 1, 8, "pixels must be a contiguous buffer"),
    (np.zeros(32, np.uint8)[::2], 4, 4, 1, 8, "pixels must be a contiguous buffer"),
    (np.zeros(15, np.uint8), 4, 4, 1, 8, "pixel buffer length does not match image properties"),
    (np.zeros(17, np.uint8), 4, 4, 1, 8, "pixel buffer length does not match image properties"),
    (np.zeros(16, np.uint8), 4, 4, 1, 10, "pixel buffer length does not match image properties"),
    (np.zeros(16, np.uint8), 2**32 - 1, 2**32 - 1, 255, 16,
     "pixel buffer length does not match image properties"),
    (b"", 0, 5, 1, 8, "invalid image view"),
    (np.zeros(32, np.uint8), 4, 4, 1, 12, "invalid encode options"),
])
def test_refused_pixel_buffers(pixels, width, height, channels, bits, message):
    with pytest.raises(ValueError) as e:
        t.encode_image(pixels, width, height, channels, bits, 5, True, "Fast", "auto", 16)
    assert str(e.value) == message


@pytest.mark.parametrize("preset, codec, message", [
    ("fast", "auto", "unknown preset"), ("FAST", "auto", "unknown preset"),
    ("Fast ", "auto", "unknown preset"), ("Fast", "Raw", "unknown codec"),
    ("balanced", "Auto", "unknown preset"), ("Extreme", "", "unknown codec"),
])
def test_preset_and_codec_texts(preset, codec, message):
    with pytest.raises(ValueError) as e:
        encode(image(16, 16, 1), preset=preset, codec=codec)
    assert str(e.value) == message


def test_preset_and_codec_accept_bytes_and_bytearray():
    a = image(16, 16, 1)
    reference = encode(a, preset="Extreme", codec="palette")[0]
    assert encode(a, preset=b"Extreme", codec=bytearray(b"palette"))[0] == reference


def test_wrong_token_is_reported_before_wrong_texts():
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        encode(image(16, 16, 1), preset="nope", codec="nope", token=3)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        t.decode_image(b"", token="token", roi=(1,))


@pytest.mark.parametrize("change", [dict(threads=-1), dict(channels=256), dict(quality=3.0),
                                    dict(metadata=bytearray(b"m")), dict(tile_size=65536),
                                    dict(lossless="yes")])
def test_argument_kinds(change):
    args = dict(pixels=image(16, 16, 1), width=16, height=16, channels=1, bit_depth=8, quality=5,
                lossless=True, preset="Fast", codec="auto", tile_size=16)
    args.update(change)
    with pytest.raises(TypeError):
        t.encode_image(**args)


def test_metadata_limit():
    a = image(16, 16, 1)
    container, _ = encode(a, metadata=b"x" * 16_777_216)
    assert len(t.decode_image(container)["metadata"]) == 16_777_216
    with pytest.raises(ValueError, match="^invalid encode options$"):
        encode(a, metadata=b"x" * 16_777_217)


def test_output_does_not_depend_on_threads():
    a = image(130, 190, 3, kind="noise")
    for lossless in (True, False):
        reference, stats = encode(a, lossless=lossless, synchronous=True)
        assert stats["effective_threads"] == 1
        for threads in (0, 1, 3, 7):
            assert encode(a, lossless=lossless, threads=threads)[0] == reference


# --- round trips --------------------------------------------------------------------------

@pytest.mark.parametrize("shape, bits, tile", [
    ((1, 1, 1), 8, 16), ((37, 53, 3), 8, 16), ((40, 100, 4), 8, 32), ((33, 17, 2), 10, 16),
    ((70, 45, 16), 8, 64), ((65, 129, 3), 16, 128), ((20, 300, 5), 16, 256),
])
@pytest.mark.parametrize("codec", ["auto", "raw", "predictive", "palette", "wavelet"])
def test_lossless_round_trips(shape, bits, tile, codec):
    a = image(*shape, bits=bits, kind="gradient")
    for preset in (["Fast", "Balanced", "Extreme"] if codec == "auto" else ["Balanced"]):
        container, stats = encode(a, bits=bits, preset=preset, codec=codec, tile=tile)
        for kwargs in (dict(synchronous=True), dict(threads=4)):
            out = t.decode_image(container, **kwargs)
            assert out["pixels"] == a.tobytes()
            assert (out["width"], out["height"], out["channels"], out["bit_depth"]) == \
                (shape[1], shape[0], shape[2], bits)
        assert sum(stats[k] for k in STATS_KEYS[:4]) == out["stats"]["raw"] + \
            out["stats"]["predictive"] + out["stats"]["palette"] + out["stats"]["wavelet"]


@pytest.mark.parametrize("preset", ["Fast", "Balanced", "Extreme"])
@pytest.mark.parametrize("quality", [1, 5, 10])
def test_lossy_quality(preset, quality):
    a = image(96, 96, 3, kind="gradient")
    container, _ = encode(a, lossless=False, quality=quality, preset=preset)
    out = np.frombuffer(t.decode_image(container)["pixels"], np.uint8)
    result = t.compare_images(a, out, 96, 96, 3, 8)
    assert result["psnr"] > 25


def test_lossy_psnr_rises_with_quality():
    a = image(128, 128, 3, kind="noise") // 4 + image(128, 128, 3) // 2
    psnr = []
    for quality in (1, 10):
        container, _ = encode(a, lossless=False, quality=quality, codec="wavelet", tile=64)
        out = np.frombuffer(t.decode_image(container)["pixels"], np.uint8)
        psnr.append(t.compare_images(a, out, 128, 128, 3, 8)["psnr"])
    assert psnr[1] > psnr[0]


# --- choice of coders ---------------------------------------------------------------------

def palette_miss_tile(size, channels, bits):
    """One tile whose classifier grid (every (size >> 6)-th pixel) holds three colours while the
    pixels between form ramps: the classifier answers palette, the tile has far more than 256
    values, and the predictive coder makes it small."""
    y, x = np.mgrid[0:size, 0:size]
    step = size >> 6
    scale = 257 if bits == 16 else 1
    ramps = [x, y, (x + y) // 2, 255 - x]
    a = np.stack(ramps[:channels], axis=-1) * scale
    grid = (x % step == 0) & (y % step == 0)
    colours = np.array([[10, 200, 30, 255], [250, 20, 90, 128], [0, 0, 0, 0]])[:, :channels] * scale
    a[grid] = colours[((x // step + y // step) % 3)[grid]]
    return a.astype(np.uint8 if bits == 8 else "<u2")


@pytest.mark.parametrize("size", [128, 256])
@pytest.mark.parametrize("channels, bits", [(3, 8), (4, 8), (3, 16)])
def test_fast_measures_the_predictive_coder_after_a_palette_miss(size, channels, bits):
    a = palette_miss_tile(size, channels, bits)
    assert t.classify(a, size, size, channels, bits // 8) == 2
    assert t.encode_palette(a, size, size, channels, bits // 8) == b""
    for lossless in (True, False):
        fast, stats = encode(a, bits, lossless=lossless, preset="Fast", tile=size)
        assert (stats["predictive"], stats["raw"]) == (1, 0)
        # Exactly what "Fast" stores when told to use the predictive coder.
        assert fast == encode(a, bits, lossless=lossless, preset="Fast", codec="predictive", tile=size)[0]
        assert len(fast) * 8 < a.nbytes
        assert t.decode_image(fast)["pixels"] == a.tobytes()
    forced, stats = encode(a, bits, preset="Fast", codec="palette", tile=size)
    assert (stats["raw"], len(forced) > a.nbytes) == (1, True)
    # "Balanced" lists palette, predictive, raw: after the miss it stores what its predictive
    # option does, as before.
    balanced = encode(a, bits, preset="Balanced", tile=size)[0]
    assert balanced == encode(a, bits, preset="Balanced", codec="predictive", tile=size)[0]


# --- decode_image arguments ---------------------------------------------------------------

@pytest.fixture(scope="module")
def small():
    a = image(40, 100, 3)
    return a, encode(a, tile=32)[0]


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8)])
def test_container_buffer_kinds(small, wrap):
    a, container = small
    assert t.decode_image(wrap(container))["pixels"] == a.tobytes()


@pytest.mark.parametrize("make", [
    lambda c: np.frombuffer(c, np.uint8)[: len(c) // 2 * 2].reshape(2, -1),
    lambda c: np.frombuffer(c[: len(c) // 2 * 2], np.uint16),
    lambda c: memoryview(c)[::2],
    lambda c: memoryview(c)[:2:2],
])
def test_refused_container_buffers(small, make):
    with pytest.raises(ValueError, match="^TSK2 data must be a contiguous byte buffer$"):
        t.decode_image(make(small[1]))


def test_empty_container():
    with pytest.raises(ValueError, match="^not a supported TSK2 container$"):
        t.decode_image(b"")


def crop(a, x, y, w, h):
    return a[y:y + h, x:x + w].tobytes()


def test_region_kinds(small):
    a, container = small
    expected = crop(a, 0, 0, 16, 16)
    for roi in ([0, 0, 16, 16], (0, 0, 16, 16), range(0, 32, 16) and (0, 0, 16, 16), iter([0, 0, 16, 16])):
        out = t.decode_image(container, roi)
        assert out["pixels"] == expected and (out["width"], out["height"]) == (16, 16)
    out = t.decode_image(container, roi=(90, 30, 10, 10))
    assert out["pixels"] == crop(a, 90, 30, 10, 10)
    assert sum(out["stats"][k] for k in STATS_KEYS[:4]) == 4
    whole = t.decode_image(container, roi=(0, 0, 100, 40))
    assert whole == t.decode_image(container)


@pytest.mark.parametrize("roi, error, message", [
    ((0, 0, 16), ValueError, "^ROI must contain four values$"),
    ((0, 0, 16, 16, 0), ValueError, "^ROI must contain four values$"),
    (5, TypeError, None),
    ((0, 0, 16.0, 16), RuntimeError, "^Unable to cast Python instance of type "),
    ((0, -1, 16, 16), RuntimeError, "^Unable to cast Python instance of type "),
    ((0, 2**32, 16, 16), RuntimeError, "^Unable to cast Python instance of type "),
    ("abcd", RuntimeError, "^Unable to cast Python instance of type <class 'str'>"),
    ((0, 0, 0, 10), ValueError, "^ROI is outside image$"),
    ((100, 0, 1, 1), ValueError, "^ROI is outside image$"),
    ((91, 0, 10, 1), ValueError, "^ROI is outside image$"),
    ((0, 31, 1, 10), ValueError, "^ROI is outside image$"),
])
def test_region_refusals(small, roi, error, message):
    with pytest.raises(error, match=message):
        t.decode_image(small[1], roi)


def test_target_layer_is_carried_only(small):
    container = small[1]
    reference = t.decode_image(container)
    for layer in (0, 2, 255):
        assert t.decode_image(container, target_layer=layer) == reference
    with pytest.raises(TypeError):
        t.decode_image(container, target_layer=256)


def test_output_limit_is_one_gibibyte():
    # A 32768 x 32768 two-channel image of zero tiles: one shared zstd frame per tile.
    side, tile = 32768, 256
    frame = encode(np.zeros((tile, tile, 2), np.uint8), codec="predictive", tile=tile)[0]
    offset, length, raw_length = t.inspect_container(frame)["entries"][0][8:11]
    payload = frame[offset:offset + length]
    tiles = [(x, y, tile, tile, 1, 1, 1, raw_length, payload)
             for y in range(0, side, tile) for x in range(0, side, tile)]
    container = t.write_container(1, 8, 2, side, side, tile, b"", tiles)
    with pytest.raises(ValueError, match="^bad allocation$"):
        t.decode_image(container)
    with pytest.raises(ValueError, match="^bad allocation$"):
        t.decode_image(container, roi=(0, 0, side, side // 2 + 1))
    out = t.decode_image(container, roi=(0, 0, side, side // 2))
    assert len(out["pixels"]) == 1 << 30


# --- tokens -------------------------------------------------------------------------------

def test_token_reports(small):
    a, container = small
    token = OperationToken()
    encode(a, tile=32, token=token)
    assert (token.stage, token.completed, token.total) == ("container", 8, 8)
    t.decode_image(container, roi=(90, 30, 10, 10), token=token)
    assert (token.stage, token.completed, token.total) == ("decode", 4, 4)
    token.reset()
    t.decode_image(container, token=token, threads=3)
    assert (token.stage, token.completed, token.total) == ("decode", 8, 8)


def test_calls_leave_the_token_as_they_found_it_apart_from_their_reports(small):
    a, container = small
    token = OperationToken()
    t.decode_image(container, token=token, synchronous=True)
    assert (token.stage, token.completed, token.total) == ("decode", 8, 8)
    # A second decode without a reset reports the same stage: its count never lowers the first.
    t.decode_image(container, roi=(90, 30, 10, 10), token=token)
    assert (token.stage, token.completed, token.total) == ("decode", 8, 4)
    # A cancelled call reports nothing.
    token.cancel()
    with pytest.raises(ValueError, match="^operation cancelled$"):
        encode(a, token=token)
    with pytest.raises(ValueError, match="^operation cancelled$"):
        t.decode_image(container, token=token)
    assert (token.cancelled, token.stage, token.completed, token.total) == (True, "decode", 8, 4)


def test_cancelled_token_fails_every_call_until_reset(small):
    a, container = small
    token = OperationToken()
    token.cancel()
    with pytest.raises(ValueError, match="^operation cancelled$"):
        encode(a, token=token)
    with pytest.raises(ValueError, match="^operation cancelled$"):
        t.decode_image(container, token=token, roi=(1000, 0, 1, 1))
    with pytest.raises(ValueError, match="^invalid encode options$"):
        encode(a, quality=0, token=token)
    assert (token.completed, token.total) == (0, 0)
    token.reset()
    encode(a, token=token)


@pytest.mark.parametrize("synchronous", [True, False])
def test_cancel_from_another_thread_stops_a_long_encode(synchronous):
    a = image(1024, 1024, 3, kind="noise")
    token = OperationToken()
    errors = []

    def run():
        try:
            encode(a, preset="Extreme", tile=32, token=token, synchronous=synchronous, threads=2)
        except ValueError as e:
            errors.append(str(e))

    worker = threading.Thread(target=run)
    worker.start()
    deadline = time.monotonic() + 60
    while token.completed == 0 and worker.is_alive() and time.monotonic() < deadline:
        time.sleep(0.001)
    token.cancel()
    worker.join()
    assert errors == ["operation cancelled"]
    assert token.stage == "encode" and token.total == 1024 and 0 < token.completed < 1024


# --- compare and rewrite on encoder containers -----------------------------------------------

def test_rewrite_of_an_encoder_container(small):
    a, container = small
    assert t.rewrite_metadata(container, b"") == container
    rewritten = t.rewrite_metadata(container, b"new metadata")
    out = t.decode_image(rewritten)
    assert out["metadata"] == b"new metadata" and out["pixels"] == a.tobytes()


def test_container_buffer_stays_exported_for_the_whole_call(small):
    data = bytearray(small[1])

    def region():
        data.extend(b"x")  # the caller's buffer is exported: it cannot be resized
        yield from (0, 0, 1, 1)

    with pytest.raises(BufferError):
        t.decode_image(data, roi=region())
