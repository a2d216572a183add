"""SHA-256 digests of everything the v2 codec writes for a fixed set of images: containers for
every preset, lossless and lossy (two qualities), every codec option and three tile sizes, and
the decoder's whole-image and region outputs. Speed work must leave this list unchanged:

    tools/bench digests > before.txt   ...change...   tools/bench digests | diff before.txt -
"""
import hashlib
import sys

import images
import tesk_v2_cpp

PRESETS = ("Fast", "Balanced", "Extreme")
CODECS = ("auto", "raw", "predictive", "palette", "wavelet")


def digest(data):
    return hashlib.sha256(data).hexdigest()[:24]


def main():
    for im in images.digest_set():
        raw = im["pixels"].tobytes()
        w, h = im["width"], im["height"]
        for tile_size in (256, 64, 100):
            for preset in PRESETS:
                for lossless, quality in ((True, 5), (False, 3), (False, 9)):
                    for codec in CODECS:
                        if tile_size != 256 and codec not in ("auto", "predictive"):
                            continue
                        sync = tile_size == 100
                        blob, stats = tesk_v2_cpp.encode_image(
                            raw, w, h, im["channels"], im["bit_depth"], quality, lossless, preset, codec,
                            tile_size, 0, b"m", sync)
                        whole = tesk_v2_cpp.decode_image(blob, synchronous=not sync)
                        roi = (w // 3, h // 4, min(300, w - w // 3), min(200, h - h // 4))
                        part = tesk_v2_cpp.decode_image(blob, roi=roi)
                        counts = ",".join(str(stats[k]) for k in ("raw", "predictive", "palette", "wavelet"))
                        print(f"{im['name']:<20} t{tile_size:<3} {preset:<8} {'lossless' if lossless else 'q%d' % quality:<8}"
                              f" {codec:<10} {counts:<14} {digest(blob)} {digest(whole['pixels'])}"
                              f" {digest(part['pixels'])}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
