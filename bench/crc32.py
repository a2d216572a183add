"""CRC-32 throughput: the folding path, the portable path and zlib.crc32 of this interpreter.

Run through tools/bench. Prints GB/s (median of several passes over one buffer) and ratios.
"""
import argparse
import statistics
import subprocess
import sys
import time
import zlib

import numpy as np

import tesk_v2_cpp


def gbps(fn, data, passes):
    rates = []
    for _ in range(passes):
        t0 = time.perf_counter()
        fn(data)
        rates.append(len(data) / (time.perf_counter() - t0) / 1e9)
    return statistics.median(rates)


def measure(mib, passes, native):
    """GB/s of each path over the same random buffer of `mib` MiB, zlib.crc32 among them."""
    data = np.random.default_rng(1).integers(0, 256, mib << 20, dtype=np.uint8).tobytes()
    assert tesk_v2_cpp.crc32(data) == zlib.crc32(data)
    rows = {"tesk_v2_cpp.crc32": gbps(tesk_v2_cpp.crc32, data, passes),
            "zlib.crc32": gbps(zlib.crc32, data, passes)}
    out = subprocess.run([native, str(mib), str(passes)], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        path, rate = line.split()
        rows[f"core {path}"] = float(rate)
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--passes", type=int, default=5)
    ap.add_argument("--native", required=True, help="path of the crc32_bench program")
    args = ap.parse_args()

    rows = measure(args.mib, args.passes, args.native)
    base = rows["zlib.crc32"]
    print(f"CRC-32 over {args.mib} MiB ({tesk_v2_cpp.runtime_info()['simd']} machine)")
    print(f"{'path':<22}{'GB/s':>8}{'x zlib':>9}")
    for name, rate in rows.items():
        print(f"{name:<22}{rate:>8.2f}{rate / base:>9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
