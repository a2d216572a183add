"""Plain numpy models of the v1 kernels, computed in single precision in the kernels' own
order of operations, so tests can compare results bit for bit."""

import lzma
import struct

import numpy as np

F32 = np.float32


def haar_forward(plane):
    """One Haar level of a 2-D float32 plane: (LL, B1, B2, B3)."""
    p = np.asarray(plane, dtype=F32)
    rows, cols = (p.shape[0] // 2) * 2, (p.shape[1] // 2) * 2
    a, b = p[0:rows:2, 0:cols:2], p[0:rows:2, 1:cols:2]
    c, d = p[1:rows:2, 0:cols:2], p[1:rows:2, 1:cols:2]
    q = F32(0.25)
    return ((((a + b) + c) + d) * q, (((a - b) + c) - d) * q,
            (((a + b) - c) - d) * q, (((a - b) - c) + d) * q)


def haar_inverse(ll, b1, b2, b3):
    """The plane rebuilt from four float32 bands."""
    rows, cols = ll.shape
    out = np.empty((2 * rows, 2 * cols), dtype=F32)
    out[0::2, 0::2] = ((ll + b1) + b2) + b3
    out[0::2, 1::2] = ((ll - b1) + b2) - b3
    out[1::2, 0::2] = ((ll + b1) - b2) - b3
    out[1::2, 1::2] = ((ll - b1) - b2) + b3
    return out


def lossy_steps(quality, scale):
    q, k = F32(quality), F32(scale)
    dead_zone = max(k * F32(2) - q * F32(0.2), F32(0))
    level2 = max(k * F32(8) - q * F32(0.75), F32(1))
    level1 = max(k * F32(16) - q * F32(1.5), F32(1))
    return dead_zone, level2, level1


def quantize(values, step, dead_zone):
    """Dead-zone quantiser: half away from zero, wrapped to 16 bits, non-finite or
    out-of-range values to 0."""
    x = np.asarray(values, dtype=F32).ravel()
    with np.errstate(invalid="ignore", over="ignore"):
        v = (x / F32(step)).astype(np.float64)
        rounded = np.sign(v) * np.floor(np.abs(v) + 0.5)
        keep = np.isfinite(rounded) & (rounded >= -2.0**31) & (rounded < 2.0**31) & ~(F32(dead_zone) > np.abs(x))
    out = np.zeros(x.shape, dtype=np.int64)
    out[keep] = rounded[keep].astype(np.int64)
    return (out & 0xFFFF).astype(np.uint16).view(np.int16)


def encode_layers(planes, channels, quality, bit10):
    """The three sample layers the encoder compresses."""
    dead_zone, s2, s1 = lossy_steps(quality, 4 if bit10 else 1)
    layers = [[], [], []]
    for ch in range(max(channels, 0)):
        ll1, b11, b21, b31 = haar_forward(planes[ch])
        ll2, b12, b22, b32 = haar_forward(ll1)
        layers[0].append(quantize(ll2, 1, 0))
        layers[1] += [quantize(b, s2, dead_zone) for b in (b12, b22, b32)]
        layers[2] += [quantize(b, s1, dead_zone) for b in (b11, b21, b31)]
    return [np.concatenate(layer) if layer else np.zeros(0, np.int16) for layer in layers]


def decode_planes(layers, width, height, channels, quality, bit10):
    """The 8-bit image the decoder builds from three sample layers."""
    _, s2, s1 = lossy_steps(quality, 4 if bit10 else 1)
    wp, hp = (width + 15) // 16 * 16, (height + 15) // 16 * 16
    m2, m1 = (hp // 4) * (wp // 4), (hp // 2) * (wp // 2)
    l0, l1, l2 = (np.asarray(layer).astype(F32) for layer in layers)
    out = np.zeros((height, width, channels), dtype=np.uint8)
    for ch in range(channels):
        band2 = lambda k: l1[(3 * ch + k) * m2:(3 * ch + k + 1) * m2].reshape(hp // 4, wp // 4) * s2
        band1 = lambda k: l2[(3 * ch + k) * m1:(3 * ch + k + 1) * m1].reshape(hp // 2, wp // 2) * s1
        ll1 = haar_inverse(l0[ch * m2:(ch + 1) * m2].reshape(hp // 4, wp // 4), band2(0), band2(1), band2(2))
        plane = haar_inverse(ll1, band1(0), band1(1), band1(2))
        out[:, :, ch] = np.clip(plane[:height, :width], F32(0), F32(255)).astype(np.int32).astype(np.uint8)
    return out


def decode_stream(stream, width, height, channels, bit10=False):
    """c_decode_lossy built on lzma.decompress of each whole layer: the same image, or the same
    exception with the same text."""
    if len(stream) < 1:
        raise ValueError("truncated lossy stream header")
    cursor, layers = 1, []
    for _ in range(3):
        if len(stream) - cursor < 4:
            raise ValueError("truncated lossy layer length")
        (n,) = struct.unpack_from("<I", stream, cursor)
        cursor += 4
        if n > len(stream) - cursor:
            raise ValueError("truncated lossy layer")
        raw = lzma.decompress(stream[cursor:cursor + n])
        layers.append(np.frombuffer(raw[:len(raw) // 2 * 2], dtype="<i2"))
        cursor += n
    wp, hp = (width + 15) // 16 * 16, (height + 15) // 16 * 16
    m2, m1 = (hp // 4) * (wp // 4), (hp // 2) * (wp // 2)
    needed = [channels * m2, 3 * channels * m2, 3 * channels * m1] if channels >= 1 else [0, 0, 0]
    for k, (layer, n) in enumerate(zip(layers, needed)):
        if len(layer) < n:
            raise ValueError(f"lossy layer {k} holds too few samples")
    return decode_planes([layer[:n] for layer, n in zip(layers, needed)], width, height, channels,
                         stream[0] >> 4, bit10)
