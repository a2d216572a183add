"""The codec benchmark: tesk_v2_cpp against zstd and PNG on real images, in one process.

Run through tools/bench (tools/devroot tools/bench). For each image class it prints one table:
compression ratio, encode and decode MB/s (10^6 bytes of raw pixels per second) on one thread
and on the automatic thread count, and the thread speed-up, for every preset lossless and
lossy, next to zstd at levels 3, 9 and 19 on the raw bytes and PNG through Pillow at compress
levels 1 and 6. Then region decode against whole decode, peak memory of encode and decode of
the largest image (in a child process), the zstd share of one-thread Fast lossless coding per
image class (bench/zstd_share.py), CRC-32 against zlib.crc32, the predictive coder with and
without its AVX2 kernels, and the goals with their ratios. Every time is the median of up
to --reps runs (fewer once the runs together take longer than --budget seconds); the one-thread
and automatic-thread runs of one codec alternate, so that both see the machine alike. The
tables are also written as Markdown (--markdown), followed by the README's section "Speed and
size per image class": per class, Fast and Balanced lossless next to zstd 3 and PNG 1, taken
from the class tables.

--quick runs everything on one small image with one repetition: a check that the benchmark
works, not a measurement.
"""
import argparse
import io
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import zstandard
from PIL import Image

import crc32 as crc32_bench
import images
import tesk_v2_cpp
import zstd_share
from tables import markdown_table, text_table

PRESETS = ("Fast", "Balanced", "Extreme")
LOSSY_QUALITY = 8
TILE_SIZE = 256
REGION_SIDE = 256
# The README's table per class: these rows of the class table, without the speed-ups.
SUMMARY_ROWS = {"TESK Fast lossless": "Fast lossless", "TESK Balanced lossless": "Balanced lossless",
                "zstd 3": "zstd 3", "PNG 1 (Pillow)": "PNG 1"}
SUMMARY_HEADER = ["codec", "ratio", "enc MB/s 1 thread", "enc MB/s all threads", "dec MB/s 1 thread",
                  "dec MB/s all threads"]
SUMMARY_COLUMNS = (0, 1, 2, 3, 5, 6)  # the class table's columns without its two speed-ups


class Timer:
    def __init__(self, reps, budget):
        self.reps = reps
        self.budget = budget

    def median(self, fn):
        """Median seconds of up to `reps` calls of fn, and the last result."""
        times, spent, result = [], 0.0, None
        while len(times) < self.reps and (not times or spent < self.budget):
            # The previous result is released before the clock starts, as timeit does, so no
            # call runs while the output of the one before is still held (its output would then
            # go to freshly mapped memory, whose pages fault in during the call).
            result = None
            t0 = time.perf_counter()
            result = fn()
            dt = time.perf_counter() - t0
            times.append(dt)
            spent += dt
        return statistics.median(times), result

    def paired_medians(self, one, many):
        """Medians of one() and many() called in turn, so that both see the machine in the same
        state (a thread speed-up is their ratio), and the last result of each."""
        times = ([], [])
        results = [None, None]
        spent = 0.0
        while len(times[0]) < self.reps and (not times[0] or spent < 2 * self.budget):
            for k, fn in enumerate((one, many)):
                results[k] = None  # released before the clock starts, as in median()
                t0 = time.perf_counter()
                results[k] = fn()
                dt = time.perf_counter() - t0
                times[k].append(dt)
                spent += dt
        return statistics.median(times[0]), statistics.median(times[1]), results[0], results[1]


def tesk_encode(im, preset, lossless, threads):
    sync = threads == 1
    return lambda: tesk_v2_cpp.encode_image(
        im["raw"], im["width"], im["height"], im["channels"], im["bit_depth"], LOSSY_QUALITY, lossless, preset,
        "auto", TILE_SIZE, threads, b"", sync)


def tesk_decode(blob, threads, roi=None):
    return lambda: tesk_v2_cpp.decode_image(blob, roi=roi, threads=threads, synchronous=threads == 1)


def png_mode(im):
    if im["bit_depth"] != 8 or im["channels"] not in (1, 3, 4):
        return None
    return {1: "L", 3: "RGB", 4: "RGBA"}[im["channels"]]


def png_encode(im, level):
    mode = png_mode(im)
    pixels = im["pixels"][:, :, 0] if mode == "L" else im["pixels"]

    def run():
        out = io.BytesIO()
        Image.fromarray(pixels, mode).save(out, "PNG", compress_level=level)
        return out.getvalue()
    return run


def png_decode(blob):
    def run():
        with Image.open(io.BytesIO(blob)) as im:
            im.load()
            return im
    return run


def measure_image(im, timer, log):
    """{row name: {ratio, enc1, encN, dec1, decN, size, ...}} of seconds and bytes for one image."""
    raw = im["raw"]
    rows = {}
    for lossless in (True, False):
        for preset in PRESETS:
            name = f"TESK {preset} {'lossless' if lossless else f'lossy q{LOSSY_QUALITY}'}"
            enc1, encn, (blob, stats1), (blob_n, stats) = timer.paired_medians(
                tesk_encode(im, preset, lossless, 1), tesk_encode(im, preset, lossless, 0))
            assert blob_n == blob, "thread count changed the container"
            dec1, decn, _, decoded = timer.paired_medians(tesk_decode(blob, 1), tesk_decode(blob, 0))
            if lossless:
                assert decoded["pixels"] == raw, "lossless round trip differs"
            rows[name] = {"size": len(blob), "enc1": enc1, "encN": encn, "dec1": dec1, "decN": decn,
                          "threads": stats["effective_threads"], "blob": blob}
            log(f"  {name:<26} {len(raw) / len(blob):6.3f}  enc {enc1:7.3f}s / {encn:7.3f}s"
                f"  dec {dec1:7.3f}s / {decn:7.3f}s")
    for level in (3, 9, 19):
        compressor = zstandard.ZstdCompressor(level=level)
        threaded = zstandard.ZstdCompressor(level=level, threads=-1)
        enc1, encn, frame, _ = timer.paired_medians(lambda: compressor.compress(raw), lambda: threaded.compress(raw))
        decompressor = zstandard.ZstdDecompressor()
        dec1, _ = timer.median(lambda: decompressor.decompress(frame))
        rows[f"zstd {level}"] = {"size": len(frame), "enc1": enc1, "encN": encn, "dec1": dec1, "decN": None}
        log(f"  zstd {level:<21} {len(raw) / len(frame):6.3f}  enc {enc1:7.3f}s / {encn:7.3f}s  dec {dec1:7.3f}s")
    if png_mode(im):
        for level in (1, 6):
            enc1, blob = timer.median(png_encode(im, level))
            dec1, _ = timer.median(png_decode(blob))
            rows[f"PNG {level} (Pillow)"] = {"size": len(blob), "enc1": enc1, "encN": None, "dec1": dec1,
                                             "decN": None}
            log(f"  PNG {level:<22} {len(raw) / len(blob):6.3f}  enc {enc1:7.3f}s  dec {dec1:7.3f}s")
    return rows


def class_table(members, per_image, labels=None):
    """Rows of a class: sizes and times summed over its images (so large images weigh more).
    labels: {row name: label} of the rows to give, in this order; default every row, as named."""
    if labels is None:
        labels = {}
        for im in members:
            for name in per_image[im["name"]]:
                labels.setdefault(name, name)
    table = []
    for name, label in labels.items():
        have = [im for im in members if name in per_image[im["name"]]]
        if not have:
            continue
        raw = sum(len(im["raw"]) for im in have)
        r = [per_image[im["name"]][name] for im in have]

        def rate(key):
            if any(x[key] is None for x in r):
                return None
            return raw / sum(x[key] for x in r) / 1e6
        enc1, encn, dec1, decn = rate("enc1"), rate("encN"), rate("dec1"), rate("decN")
        note = "" if len(have) == len(members) else f" ({len(have)} of {len(members)} images)"
        table.append([label + note, f"{raw / sum(x['size'] for x in r):.3f}", fmt(enc1), fmt(encn),
                      speedup(enc1, encn), fmt(dec1), fmt(decn), speedup(dec1, decn)])
    return table


def fmt(v):
    if v is None:
        return "—"
    return f"{v:.0f}" if v >= 100 else f"{v:.1f}" if v >= 1 else f"{v:.2f}"


def speedup(one, many):
    return "—" if one is None or many is None else f"{many / one:.2f}"


CHILD = r"""
import json, sys, tesk_v2_cpp

def status():
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) * 1024
    return fields

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

args = json.loads(sys.argv[1])
data = open(args["input"], "rb").read()
reset_peak()
base = status()["VmRSS"]
if args["op"] == "encode":
    out, _ = tesk_v2_cpp.encode_image(data, args["width"], args["height"], args["channels"], args["bit_depth"],
                                      args["quality"], args["lossless"], args["preset"], "auto", args["tile_size"],
                                      args["threads"], b"", args["threads"] == 1)
else:
    out = tesk_v2_cpp.decode_image(data, threads=args["threads"], synchronous=args["threads"] == 1)["pixels"]
print(json.dumps({"base": base, "peak": status()["VmHWM"], "input": len(data), "output": len(out)}))
"""


def peak_memory(im, blob, workdir):
    """Peak resident set growth of one encode and one decode, each in a fresh child process,
    measured from just before the call (input already read) with the kernel's peak reset."""
    raw_path = os.path.join(workdir, "image.raw")
    blob_path = os.path.join(workdir, "image.tsk2")
    with open(raw_path, "wb") as f:
        f.write(im["raw"])
    with open(blob_path, "wb") as f:
        f.write(blob)
    results = []
    for op, path in (("encode", raw_path), ("decode", blob_path)):
        for threads in (1, 0):
            args = {"op": op, "input": path, "width": im["width"], "height": im["height"],
                    "channels": im["channels"], "bit_depth": im["bit_depth"], "quality": LOSSY_QUALITY,
                    "lossless": True, "preset": "Fast", "tile_size": TILE_SIZE, "threads": threads}
            out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(args)], check=True,
                                 capture_output=True, text=True, env=os.environ).stdout
            r = json.loads(out)
            r.update(op=op, threads=threads)
            results.append(r)
    return results


def predictive_kernels(build, rounds):
    out = subprocess.run([os.path.join(build, "bench", "predictive_bench"), str(rounds)], check=True,
                         capture_output=True, text=True).stdout
    rates = {}
    for line in out.splitlines():
        if "MB/s" in line:
            label, value = line.rsplit(None, 2)[0], float(line.split()[-2])
            if label.startswith("encode"):
                rates["portable" if "portable" in label else "avx2"] = value
            else:
                rows = " paeth" if "Paeth" in label else ""
                rates[f"decode{rows}{' portable' if 'portable' in label else ''}"] = value
    return rates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the benchmark build directory")
    ap.add_argument("--markdown", help="also write the tables here as Markdown")
    ap.add_argument("--quick", action="store_true", help="one small image, one repetition")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--budget", type=float, default=8.0,
                    help="stop repeating a measurement once its runs took this many seconds")
    args = ap.parse_args()
    if args.quick:
        args.reps = 1
    timer = Timer(args.reps, args.budget)
    log = lambda text: print(text, file=sys.stderr, flush=True)  # noqa: E731

    info = tesk_v2_cpp.runtime_info()
    all_images = images.quick_set() if args.quick else images.full_set()
    for im in all_images:
        im["raw"] = im["pixels"].tobytes()

    md = [f"Machine: {os.cpu_count()} hardware threads, simd {info['simd']}, zstd {'.'.join(map(str, zstandard.ZSTD_VERSION))}"
          f" (python-zstandard {zstandard.__version__}), Pillow {Image.__version__}. Tile size {TILE_SIZE},"
          f" lossy quality {LOSSY_QUALITY}; MB/s of raw pixel bytes (10^6 B/s), median of up to {args.reps}"
          f" runs; '1T' one thread (synchronous), 'auto' the automatic thread count (zstd: its own worker"
          f" threads, threads=-1); '×' auto / 1T."]
    if args.quick:
        md.append("**Quick mode: one small image, one run: proves the benchmark works, measures nothing.**")
    print(md[0])

    # One untimed encode and decode of the first image, on one thread and on all, so that the
    # first timed runs do not pay for the process's first heap growth and page faults (without
    # it the first image's one-thread figures came out up to 1.7 x slower than later ones).
    for threads in (1, 0):
        warm_blob, _ = tesk_encode(all_images[0], "Fast", True, threads)()
        tesk_decode(warm_blob, threads)()

    per_image = {}
    for im in all_images:
        log(f"{im['name']} ({im['width']}x{im['height']}x{im['channels']}, {im['bit_depth']}-bit)")
        per_image[im["name"]] = measure_image(im, timer, log)

    header = ["codec", "ratio", "enc 1T", "enc auto", "enc ×", "dec 1T", "dec auto", "dec ×"]
    summary = ["### Speed and size per image class\n\nRatio: raw bytes / compressed bytes; MB/s of raw"
               " pixel bytes; 'all threads': the automatic thread count, min(hardware threads, 8) (zstd:"
               " threads=-1); '—': the baseline has no threaded mode."]
    for klass in images.CLASSES:
        members = [im for im in all_images if im["klass"] == klass]
        if not members:
            continue
        title = images.CLASS_TITLES[klass]
        listing = ", ".join(f"{im['name']} ({im['width']}x{im['height']}x{im['channels']})" for im in members)
        rows = class_table(members, per_image)
        print(f"\n{title}: {listing}\n{text_table(header, rows)}")
        md.append(f"### {title}\n\n{listing}\n\n{markdown_table(header, rows)}")
        chosen = [[row[i] for i in SUMMARY_COLUMNS] for row in class_table(members, per_image, SUMMARY_ROWS)]
        summary.append(f"#### {title}\n\n{listing}\n\n{markdown_table(SUMMARY_HEADER, chosen)}")
    md += summary

    share_images = zstd_share.quick_set() if args.quick else zstd_share.share_set()
    log("zstd share (Fast lossless, one thread, tile size 128)")
    share_rows, shares = zstd_share.table(share_images, 1 if args.quick else 7, log)
    title = f"{zstd_share.TITLE} (fastest of {1 if args.quick else 7})"
    print(f"\n{title}\n{text_table(zstd_share.HEADER, share_rows)}")
    md.append(f"### {title}\n\n{markdown_table(zstd_share.HEADER, share_rows)}")

    largest = max(all_images, key=lambda im: len(im["raw"]))
    region = ((largest["width"] - REGION_SIDE) // 2, (largest["height"] - REGION_SIDE) // 2,
              min(REGION_SIDE, largest["width"]), min(REGION_SIDE, largest["height"]))
    region = (max(region[0], 0), max(region[1], 0), region[2], region[3])
    region_rows = []
    for name in (f"TESK Fast lossless", f"TESK Balanced lossy q{LOSSY_QUALITY}"):
        blob = per_image[largest["name"]][name]["blob"]
        for threads in (1, 0):
            whole, _ = timer.median(tesk_decode(blob, threads))
            part, _ = timer.median(tesk_decode(blob, threads, region))
            region_rows.append([name, "1T" if threads == 1 else "auto", f"{whole * 1e3:.1f}", f"{part * 1e3:.2f}",
                                f"{whole / part:.0f}"])
    header_r = ["container", "threads", "whole decode ms", "region decode ms", "whole / region"]
    title = f"Region decode: {region[2]}x{region[3]} window at ({region[0]}, {region[1]}) of {largest['name']}"
    print(f"\n{title}\n{text_table(header_r, region_rows)}")
    md.append(f"### {title}\n\n{markdown_table(header_r, region_rows)}")

    os.makedirs(args.build, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.build) as workdir:
        memory = peak_memory(largest, per_image[largest["name"]]["TESK Fast lossless"]["blob"], workdir)
    mem_rows = []
    for r in memory:
        mb = lambda v: f"{v / 1e6:.1f}"  # noqa: E731
        growth = r["peak"] - r["base"]
        mem_rows.append([r["op"], "1T" if r["threads"] == 1 else "auto", mb(r["input"]), mb(r["output"]),
                         mb(growth), f"{growth / (r['input'] + r['output']):.2f}"])
    header_m = ["operation", "threads", "input MB", "output MB", "peak RSS growth MB", "growth / (input + output)"]
    title = (f"Peak memory: Fast lossless encode and decode of {largest['name']}, each in a child process"
             " (resident set peak during the call above the resident set with the input loaded)")
    print(f"\n{title}\n{text_table(header_m, mem_rows)}")
    md.append(f"### {title}\n\n{markdown_table(header_m, mem_rows)}")

    mib = 16 if args.quick else 256
    crc = crc32_bench.measure(mib, 3 if args.quick else 5, os.path.join(args.build, "bench", "crc32_bench"))
    base = crc["zlib.crc32"]
    crc_rows = [[name, f"{rate:.2f}", f"{rate / base:.2f}"] for name, rate in crc.items()]
    title = f"CRC-32 over {mib} MiB"
    print(f"\n{title}\n{text_table(['path', 'GB/s', '× zlib'], crc_rows)}")
    md.append(f"### {title}\n\n{markdown_table(['path', 'GB/s', '× zlib'], crc_rows)}")

    pred = predictive_kernels(args.build, 1 if args.quick else 9)
    pred_rows = [["encode, AVX2 kernels", f"{pred.get('avx2', 0):.0f}"],
                 ["encode, portable twins", f"{pred.get('portable', 0):.0f}"],
                 ["decode, AVX2 wavefront", f"{pred.get('decode', 0):.0f}"],
                 ["decode, portable twin", f"{pred.get('decode portable', 0):.0f}"],
                 ["decode, every row Paeth, AVX2 wavefront", f"{pred.get('decode paeth', 0):.0f}"],
                 ["decode, every row Paeth, portable twin", f"{pred.get('decode paeth portable', 0):.0f}"]]
    title = "Predictive coder, 8-bit RGB tiles of 256 x 256 (bench/predictive_bench.cpp, best of its rounds)"
    print(f"\n{title}\n{text_table(['path', 'MB/s'], pred_rows)}")
    md.append(f"### {title}\n\n{markdown_table(['path', 'MB/s'], pred_rows)}")

    goals = goal_rows(all_images, per_image, crc, pred, shares)
    header_g = ["goal", "measured", "target", "met"]
    print(f"\nGoals\n{text_table(header_g, goals)}")
    md.append(f"### Goals\n\n{markdown_table(header_g, goals)}")

    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n\n".join(md) + "\n")
        print(f"\nMarkdown written to {args.markdown}")
    return 0


def goal_rows(all_images, per_image, crc, pred, shares):
    photos = [im for im in all_images if im["klass"] == "photo"]
    big = [im for im in all_images if im["klass"] == "photo"
           and per_image[im["name"]]["TESK Fast lossless"]["threads"] >= 8
           and ((im["width"] + TILE_SIZE - 1) // TILE_SIZE) * ((im["height"] + TILE_SIZE - 1) // TILE_SIZE) >= 64]

    def total(group, row, key):
        return sum(per_image[im["name"]][row][key] for im in group)

    rows = []

    def add(goal, value, target):
        rows.append([goal, f"{value:.3f}", f"≥ {target}", "yes" if value >= target else "no"])

    add("Fast lossless encode 1T / zstd 3 (photographs)",
        total(photos, "zstd 3", "enc1") / total(photos, "TESK Fast lossless", "enc1"), 0.8)
    add("Fast lossless encode 1T / PNG 1 (photographs)",
        total(photos, "PNG 1 (Pillow)", "enc1") / total(photos, "TESK Fast lossless", "enc1"), 3)
    if big:
        for row in ("TESK Fast lossless", f"TESK Balanced lossy q{LOSSY_QUALITY}"):
            add(f"{row[5:]} encode auto / 1T (photographs of 64+ tiles, 8 threads)",
                total(big, row, "enc1") / total(big, row, "encN"), 6.5)
            add(f"{row[5:]} decode auto / 1T (photographs of 64+ tiles, 8 threads)",
                total(big, row, "dec1") / total(big, row, "decN"), 6.5)
    add("Fast lossless decode 1T / zstd 3 decompression (photographs)",
        total(photos, "zstd 3", "dec1") / total(photos, "TESK Fast lossless", "dec1"), 0.25)
    add("CRC-32 folding / zlib.crc32", crc["core folding"] / crc["zlib.crc32"] if "core folding" in crc else 0, 2.5)
    add("CRC-32 via tesk_v2_cpp.crc32 / zlib.crc32", crc["tesk_v2_cpp.crc32"] / crc["zlib.crc32"], 2.5)
    add("predictive encode AVX2 / portable", pred.get("avx2", 0) / max(pred.get("portable", 1), 1e-9), 2)
    for klass, (encode, decode) in shares.items():
        title = zstd_share.CLASS_TITLES[klass]
        add(f"zstd share, Fast lossless encode 1T ({title})", encode, 0.8 if klass == "photo" else 0.5)
        add(f"zstd share, Fast lossless decode 1T ({title})", decode, 0.5)
    return rows


if __name__ == "__main__":
    sys.exit(main())
