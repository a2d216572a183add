"""Round trip of real photographs and graphics through tesk_v2_cpp.

Images come from scikit-image's bundled data (installed into the toolchain root by
tools/devroot). Each is encoded lossless and lossy, decoded back, checked (lossless: byte for
byte; lossy: PSNR) and reported with its size, ratio, encode and decode MB/s and thread count.
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np
from PIL import Image

import tesk_v2_cpp as tesk

# (file in skimage/data, class, how to load)
IMAGES = [
    ("astronaut.png", "photo", "RGB"),
    ("coffee.png", "photo", "RGB"),
    ("chelsea.png", "photo", "RGB"),
    ("motorcycle_left.png", "photo", "RGB"),
    ("hubble_deep_field.jpg", "photo", "RGB"),
    ("camera.png", "photo", "L"),
    ("logo.png", "graphics", "RGBA"),
    ("page.png", "graphics", "L"),
    ("color.png", "graphics", "RGB"),
    ("horse.png", "graphics", "L"),
    ("chessboard_GRAY_U16.tif", "16-bit", "I;16"),
]


def data_dir():
    import skimage
    return os.path.join(os.path.dirname(skimage.__file__), "data")


def load(name, mode):
    with Image.open(os.path.join(data_dir(), name)) as im:
        if mode == "I;16":
            a = np.asarray(im).astype("<u2")
            return a.reshape(a.shape[0], a.shape[1], 1), 16
        a = np.asarray(im.convert(mode))
        if a.ndim == 2:
            a = a[:, :, None]
        return np.ascontiguousarray(a), 8


def timed(fn, repeats):
    times, result = [], None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return result, statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--preset", default="Balanced", choices=["Fast", "Balanced", "Extreme"])
    ap.add_argument("--quality", type=int, default=8)
    ap.add_argument("--tile-size", type=int, default=128)
    args = ap.parse_args()

    info = tesk.runtime_info()
    print(f"tesk_v2_cpp {info['codec_version']} on {info['architecture']} ({info['simd']}, "
          f"{info['hardware_threads']} hardware threads), preset {args.preset}")
    header = (f"{'image':<24}{'class':<9}{'size':>12}{'mode':>9}{'ratio':>7}"
              f"{'enc MB/s':>10}{'dec MB/s':>10}{'threads':>8}  check")
    print(header)
    print("-" * len(header))
    failures = 0
    for name, kind, mode in IMAGES:
        pixels, bits = load(name, mode)
        h, w, c = pixels.shape
        raw_mb = pixels.nbytes / 1e6
        for lossless in (True, False):
            (container, stats), enc = timed(lambda: tesk.encode_image(
                pixels, w, h, c, bits, args.quality, lossless, args.preset, "auto", args.tile_size), args.repeats)
            decoded, dec = timed(lambda: tesk.decode_image(container), args.repeats)
            if lossless:
                ok = decoded["pixels"] == pixels.tobytes()
                check = "identical" if ok else "MISMATCH"
            else:
                out = np.frombuffer(decoded["pixels"], dtype=pixels.dtype)
                psnr = tesk.compare_images(pixels, out, w, h, c, bits)["psnr"]
                ok = psnr > 30
                check = f"PSNR {psnr:.2f} dB"
            failures += not ok
            print(f"{name:<24}{kind:<9}{f'{w}x{h}x{c}':>12}{'lossless' if lossless else 'lossy':>9}"
                  f"{pixels.nbytes / len(container):>7.2f}{raw_mb / enc:>10.1f}{raw_mb / dec:>10.1f}"
                  f"{stats['effective_threads']:>8}  {check}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
