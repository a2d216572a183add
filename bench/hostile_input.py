"""What hostile or oversized input costs a call, per build of the modules.

lzma     c_decode_lossy of a 16 x 16 x 1 image whose stream's layer 0 holds 1 GiB of
         xz-compressed zeros (a 156 kB stream): time and peak resident growth.
lossy    what the bounds cost a normal stream: c_decode_lossy of what c_encode_lossy made of a
         2048 x 2048 x 3 photo-like image, decoded with its own dimensions. The median of 7
         decodes in a fresh interpreter, the builds taking turns for 5 rounds; the median of
         the rounds, and its ratio to the first build's.
scratch  resident memory still held after wavelet_inverse of an 8192 x 8192 plane (step 0.5)
         has returned and its result is freed.
cancel   decode_image of an 8000 x 8000 x 3 Fast container on 4 threads, cancelled 50 ms in:
         the median time from cancel() to the exception, and its ratio to the median time of
         the whole uncancelled decode.

Every measure runs in a fresh interpreter for each directory given with --modules (the built
modules of one tree; default: the first PYTHONPATH entry), so a baseline's build and this
tree's are compared in one run. Run through `tools/bench hostile`.
"""
import argparse
import json
import lzma
import os
import statistics
import struct
import subprocess
import sys
import tempfile

import numpy as np

from tables import text_table

LZMA_INFLATED_MIB = 1024
SCRATCH_SIDE = 8192
CANCEL_SHAPE = (8000, 8000, 3)
CANCEL_THREADS = 4
CANCEL_AFTER_S = 0.05
LOSSY_SHAPE = (2048, 2048, 3)
LOSSY_ROUNDS = 5

COMMON = r"""
import json, statistics, sys, threading, time

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key + ":")) * 1024

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

args = json.loads(sys.argv[1])
"""

LZMA_CHILD = COMMON + r"""
import lzma, numpy, tesk_cpp  # imported before the measure: the decoder needs both
stream = open(args["input"], "rb").read()
reset_peak()
base = status("VmRSS")
t0 = time.perf_counter()
tesk_cpp.c_decode_lossy(stream, 16, 16, 1, {})
seconds = time.perf_counter() - t0
print(json.dumps({"seconds": seconds, "peak_growth": status("VmHWM") - base}))
"""

LOSSY_CHILD = COMMON + r"""
import tesk_cpp
stream = open(args["input"], "rb").read()
height, width, channels = args["shape"]
tesk_cpp.c_decode_lossy(stream, width, height, channels, {})  # the first call pays for imports
times = []
for _ in range(args["reps"]):
    t0 = time.perf_counter()
    tesk_cpp.c_decode_lossy(stream, width, height, channels, {})
    times.append(time.perf_counter() - t0)
print(json.dumps({"seconds": statistics.median(times)}))
"""

SCRATCH_CHILD = COMMON + r"""
import numpy as np
import tesk_v2_cpp
side = args["side"]
coefficients = (np.arange(side * side, dtype=np.int64) % 511) - 255
before = status("VmRSS")
out = tesk_v2_cpp.wavelet_inverse(coefficients, side, side, 1, False, 5, 0.5)
del out
print(json.dumps({"retained": status("VmRSS") - before}))
"""

CANCEL_CHILD = COMMON + r"""
import tesk_v2_cpp
data = open(args["input"], "rb").read()
threads, reps = args["threads"], args["reps"]
whole = []
for _ in range(reps):
    t0 = time.perf_counter()
    tesk_v2_cpp.decode_image(data, threads=threads)
    whole.append(time.perf_counter() - t0)
latencies = []
for _ in range(reps):
    token = tesk_v2_cpp.OperationToken()
    raised = {}
    def decode():
        try:
            tesk_v2_cpp.decode_image(data, threads=threads, token=token)
        except ValueError as error:
            raised.update(at=time.perf_counter(), message=str(error))
    worker = threading.Thread(target=decode)
    worker.start()
    time.sleep(args["after"])
    t0 = time.perf_counter()
    token.cancel()
    worker.join()
    assert raised.get("message") == "operation cancelled", raised
    latencies.append(raised["at"] - t0)
print(json.dumps({"whole": statistics.median(whole), "latency": statistics.median(latencies)}))
"""


def modules_env(modules):
    """The environment with `modules` first on the module path."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join([modules] + os.environ.get("PYTHONPATH", "").split(os.pathsep)))


def run_child(code, modules, args):
    out = subprocess.run([sys.executable, "-c", code, json.dumps(args)], check=True, capture_output=True, text=True,
                         env=modules_env(modules)).stdout
    return json.loads(out)


def lzma_stream(path):
    """Header, a layer 0 of LZMA_INFLATED_MIB MiB of zeros and the two layers a 16 x 16 plane
    needs, built a MiB at a time."""
    compressor = lzma.LZMACompressor(preset=0)
    layer0 = b"".join([compressor.compress(bytes(1 << 20)) for _ in range(LZMA_INFLATED_MIB)] + [compressor.flush()])
    layers = [layer0, lzma.compress(bytes(96)), lzma.compress(bytes(384))]
    stream = b"\x59" + b"".join(struct.pack("<I", len(p)) + p for p in layers)
    with open(path, "wb") as f:
        f.write(stream)
    return len(stream)


def lossy_stream(path, modules):
    """What c_encode_lossy makes of a photo-like LOSSY_SHAPE image (smooth fields with noise)
    at quality 5."""
    code = r"""
import sys
import numpy as np
import tesk_cpp
h, w, c = map(int, sys.argv[2:5])
rng = np.random.default_rng(2)
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
planes = np.empty((c, h, w), np.float32)
for ch in range(c):
    planes[ch] = 128 + 90 * np.sin(x / (200 + 40 * ch)) * np.cos(y / 170) + rng.normal(0, 3, (h, w))
open(sys.argv[1], "wb").write(tesk_cpp.c_encode_lossy(planes, c, 5, "Fast", {}))
"""
    subprocess.run([sys.executable, "-c", code, path, *map(str, LOSSY_SHAPE)], check=True, env=modules_env(modules))
    return os.path.getsize(path)


def cancel_container(path, modules):
    """An 8000 x 8000 x 3 photo-like image (smooth fields with noise) encoded with Fast."""
    code = r"""
import sys
import numpy as np
import tesk_v2_cpp
h, w, c = 8000, 8000, 3
rng = np.random.default_rng(1)
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
image = np.empty((h, w, c), np.uint8)
for ch in range(c):
    field = 128 + 90 * np.sin(x / (200 + 40 * ch)) * np.cos(y / 170) + rng.normal(0, 6, (h, w))
    image[:, :, ch] = np.clip(field, 0, 255).astype(np.uint8)
blob, _ = tesk_v2_cpp.encode_image(image, w, h, c, 8, 10, True, "Fast", "auto", 256, 0, b"", False)
open(sys.argv[1], "wb").write(blob)
"""
    subprocess.run([sys.executable, "-c", code, path], check=True, env=modules_env(modules))
    return os.path.getsize(path)


def mib(n):
    return f"{n / (1 << 20):.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--modules", nargs="+", default=[os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]],
                        help="directories of built modules, one per tree to compare")
    parser.add_argument("--reps", type=int, default=7, help="decodes per median of the cancel measure")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        stream_path = os.path.join(work, "zeros.lossy")
        lossy_path = os.path.join(work, "normal.lossy")
        container_path = os.path.join(work, "large.tsk2")
        stream_bytes = lzma_stream(stream_path)
        lossy_bytes = lossy_stream(lossy_path, args.modules[0])
        container_bytes = cancel_container(container_path, args.modules[0])
        print(f"lzma: a {stream_bytes} byte stream holding {LZMA_INFLATED_MIB} MiB in layer 0; "
              f"lossy: a {lossy_bytes} byte stream of {'x'.join(map(str, LOSSY_SHAPE))} samples; "
              f"cancel: a {container_bytes} byte container of {'x'.join(map(str, CANCEL_SHAPE))} pixels")
        lossy_rounds = {modules: [] for modules in args.modules}
        for _ in range(LOSSY_ROUNDS):
            for modules in args.modules:
                lossy_rounds[modules].append(run_child(LOSSY_CHILD, modules, {
                    "input": lossy_path, "shape": LOSSY_SHAPE, "reps": args.reps})["seconds"])
        lossy = {modules: statistics.median(times) for modules, times in lossy_rounds.items()}
        rows = []
        for modules in args.modules:
            lz = run_child(LZMA_CHILD, modules, {"input": stream_path})
            scratch = run_child(SCRATCH_CHILD, modules, {"side": SCRATCH_SIDE})
            cancel = run_child(CANCEL_CHILD, modules, {"input": container_path, "threads": CANCEL_THREADS,
                                                       "reps": args.reps, "after": CANCEL_AFTER_S})
            rows.append([modules, f"{lz['seconds']:.3f}", mib(lz["peak_growth"]), f"{lossy[modules] * 1000:.0f}",
                         f"{lossy[modules] / lossy[args.modules[0]]:.2f}", mib(scratch["retained"]),
                         f"{cancel['whole'] * 1000:.0f}", f"{cancel['latency'] * 1000:.0f}",
                         f"{cancel['latency'] / cancel['whole']:.2f}"])
        print(text_table(["modules", "lzma s", "lzma peak MiB", "lossy ms", "lossy ratio", "scratch kept MiB",
                          "decode ms", "cancel ms", "cancel / decode"], rows))


if __name__ == "__main__":
    main()
