"""The zstd share of Fast lossless coding: how much of a one-thread encode or decode is the zstd
work its container proves was required.

Encode bound: zstd 3 on every stored tile's payload (each frame inflated first, untimed), and on
the bytes of each tile stored raw, whose losing candidate had to be compressed too. Decode
bound: inflating every stored frame. Each bound is timed with one reused context, the fastest of
--reps runs, and divided by the fastest of --reps one-thread calls of encode_image or
decode_image on the same image: 1.0 would be a codec that does nothing but its zstd work.

Run alone through `tools/bench share`; bench/codec_suite.py prints the same table.
"""
import argparse
import sys
import time

import zstandard

import images
import tesk_v2_cpp
from tables import text_table

TILE_SIZE = 128
FAST_LEVEL = 3
STORED = 0

CLASSES = ("gray photo", "gray", "graphics", "rgba", "rgba16", "photo")
CLASS_TITLES = {
    "gray photo": "8-bit grayscale photographs",
    "gray": "8-bit grayscale, other",
    "graphics": "flat graphics, screenshots",
    "rgba": "8-bit RGBA",
    "rgba16": "16-bit RGBA",
    "photo": "photographs (8-bit RGB)",
}


def fastest(fn, reps):
    best, result = float("inf"), None
    for _ in range(reps):
        result = None
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def tile_payloads(blob):
    """(stored frames, uncompressed payloads of every tile the encoder had to compress)."""
    info = tesk_v2_cpp.inspect_container(blob)
    inflate = zstandard.ZstdDecompressor()
    frames, payloads = [], []
    for entry in info["entries"]:
        compression, offset, length, raw_length = entry[5], entry[8], entry[9], entry[10]
        stored = blob[offset:offset + length]
        if compression == STORED:
            payloads.append(stored)
        else:
            frames.append((stored, raw_length))
            payloads.append(inflate.decompress(stored, max_output_size=raw_length))
    return frames, payloads


def measure(im, reps):
    """Seconds of one-thread encode and decode and of their zstd bounds, and the tile counts."""
    raw = im["raw"]

    def encode():
        return tesk_v2_cpp.encode_image(raw, im["width"], im["height"], im["channels"], im["bit_depth"], 5, True,
                                        "Fast", "auto", TILE_SIZE, 1, b"", True)

    def decode():
        return tesk_v2_cpp.decode_image(blob, threads=1, synchronous=True)

    encode_s, (blob, stats) = fastest(encode, reps)
    decode_s, decoded = fastest(decode, reps)
    assert decoded["pixels"] == raw, "lossless round trip differs"
    frames, payloads = tile_payloads(blob)
    compressor = zstandard.ZstdCompressor(level=FAST_LEVEL)
    decompressor = zstandard.ZstdDecompressor()
    encode_bound, _ = fastest(lambda: [compressor.compress(p) for p in payloads], reps)
    decode_bound, _ = fastest(lambda: [decompressor.decompress(f, max_output_size=n) for f, n in frames], reps)
    tiles = {k: stats[k] for k in ("raw", "predictive", "palette", "wavelet") if stats[k]}
    return {"enc": encode_s, "dec": decode_s, "enc_bound": encode_bound, "dec_bound": decode_bound,
            "bytes": len(raw), "tiles": tiles}


def share_set():
    """Every class of the share table, from the packaged images."""
    casa, beacon = images.photo("casa-mila"), images.photo("beacon-street-sunset")
    logo, horse = images.skimage("logo.png", "RGBA"), images.skimage("horse.png", "RGBA")
    to16 = lambda a: a.astype("<u2") * 257  # noqa: E731  (the 8-bit values spread over 16 bits)
    return [
        images._image("casa-mila gray", "gray photo", images.photo_gray("casa-mila")),
        images._image("beacon-street-sunset gray", "gray photo", images.photo_gray("beacon-street-sunset")),
        images._image("camera", "gray", images.skimage("camera.png", "L")),
        images._image("moon", "gray", images.skimage("moon.png", "L")),
        images._image("logo (as RGB)", "graphics", images.skimage("logo.png", "RGB")),
        images._image("bw_text", "graphics", images.skimage("bw_text.png", "RGB")),
        images._image("green_palette", "graphics", images.skimage("green_palette.png", "RGB")),
        images._image("page", "graphics", images.skimage("page.png", "L")),
        images._image("logo", "rgba", logo),
        images._image("horse", "rgba", horse),
        images._image("logo x257", "rgba16", to16(logo), 16),
        images._image("horse x257", "rgba16", to16(horse), 16),
        images._image("casa-mila", "photo", casa),
        images._image("beacon-street-sunset", "photo", beacon),
    ]


def quick_set():
    return [images._image("camera", "gray", images.skimage("camera.png", "L"))]


def table(all_images, reps, log=lambda text: None):
    """Rows per class (shares and MB/s, times summed over the class's images) and the shares
    themselves: {class: (encode share, decode share)}."""
    results = {}
    for im in all_images:
        im.setdefault("raw", im["pixels"].tobytes())
        r = results[im["name"]] = measure(im, reps)
        log(f"  {im['name']:<28} enc {r['enc'] * 1e3:8.2f} ms (zstd {r['enc_bound'] * 1e3:8.2f})"
            f"  dec {r['dec'] * 1e3:8.2f} ms (zstd {r['dec_bound'] * 1e3:8.2f})  {r['tiles']}")
    rows, shares = [], {}
    for klass in CLASSES:
        members = [results[im["name"]] for im in all_images if im["klass"] == klass]
        if not members:
            continue
        total = lambda key: sum(m[key] for m in members)  # noqa: E731
        tiles = {}
        for m in members:
            for k, v in m["tiles"].items():
                tiles[k] = tiles.get(k, 0) + v
        kinds = " + ".join(k[:3] for k, _ in sorted(tiles.items(), key=lambda kv: -kv[1]))
        shares[klass] = (total("enc_bound") / total("enc"), total("dec_bound") / total("dec"))
        rows.append([CLASS_TITLES[klass], kinds, f"{shares[klass][0]:.2f}", f"{shares[klass][1]:.2f}",
                     f"{total('bytes') / total('enc') / 1e6:.0f}", f"{total('bytes') / total('dec') / 1e6:.0f}"])
    return rows, shares


TITLE = f"zstd share: one-thread Fast lossless at tile size {TILE_SIZE}, zstd's required work / the whole call"


HEADER = ["class", "tiles", "encode share", "decode share", "encode MB/s", "decode MB/s"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--quick", action="store_true", help="one small image, one repetition")
    args = ap.parse_args()
    reps = 1 if args.quick else args.reps
    rows, _ = table(quick_set() if args.quick else share_set(), reps,
                    lambda text: print(text, file=sys.stderr, flush=True))
    print(f"{TITLE} (fastest of {reps})")
    print(text_table(HEADER, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
