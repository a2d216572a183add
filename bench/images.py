"""Test images for the benchmarks, read from Debian packages installed in the toolchain root.

Photographs come from budgie-backgrounds (and scikit-image's astronaut), everything else from
scikit-image's bundled data.
High bit depths have no packaged source, so they are made from a photograph by box filtering:
a 2 x 2 sum is an exact 10-bit image and a 4 x 4 mean scaled by 257 a 16-bit one, both with
the fine gradations of real content rather than 8-bit values shifted up.

Every image is a dict: name, klass, pixels (C-contiguous numpy array, height x width x
channels, uint8 or uint16 little-endian), width, height, channels, bit_depth.
"""
import os

import numpy as np
from PIL import Image

PHOTO_DIR = "/usr/share/backgrounds/budgie"
SKIMAGE_DIR = "/usr/lib/python3/dist-packages/skimage/data"

CLASSES = ("photo", "graphics", "rgba", "gray", "deep")
CLASS_TITLES = {
    "photo": "Photographs (8-bit RGB, budgie-backgrounds and scikit-image)",
    "graphics": "Screenshots and flat graphics (8-bit, scikit-image)",
    "rgba": "RGBA (8-bit, scikit-image)",
    "gray": "Grayscale (8-bit)",
    "deep": "10- and 16-bit (box-filtered photographs)",
}


def _image(name, klass, array, bit_depth=8):
    if array.ndim == 2:
        array = array[:, :, None]
    dtype = np.uint8 if bit_depth == 8 else np.dtype("<u2")
    array = np.ascontiguousarray(array.astype(dtype, copy=False))
    h, w, c = array.shape
    return {"name": name, "klass": klass, "pixels": array, "width": w, "height": h, "channels": c,
            "bit_depth": bit_depth}


def _open(path, mode=None):
    with Image.open(path) as im:
        if mode is not None and im.mode != mode:
            im = im.convert(mode)
        return np.asarray(im)


def photo(name):
    return _open(os.path.join(PHOTO_DIR, name + ".jpg"), "RGB")


def skimage(name, mode=None):
    return _open(os.path.join(SKIMAGE_DIR, name), mode)


def box_sum(array, k):
    h, w = array.shape[0] // k * k, array.shape[1] // k * k
    a = array[:h, :w].astype(np.uint32)
    return a.reshape(h // k, k, w // k, k, -1).sum(axis=(1, 3))


def ten_bit(rgb):
    return box_sum(rgb, 2)  # 0 .. 1020


def sixteen_bit(rgb):
    return np.round(box_sum(rgb, 4) * (257 / 16)).clip(0, 65535)


def full_set():
    """The benchmark's images: several of each class, photographs at full size."""
    casa = photo("casa-mila")
    images = [
        _image("casa-mila 3840x2560", "photo", casa),
        _image("beacon-street-sunset 3840x2160", "photo", photo("beacon-street-sunset")),
        _image("astronaut", "photo", skimage("astronaut.png", "RGB")),
        _image("logo (as RGB)", "graphics", skimage("logo.png", "RGB")),
        _image("bw_text", "graphics", skimage("bw_text.png", "RGB")),
        _image("green_palette", "graphics", skimage("green_palette.png", "RGB")),
        _image("phantom", "graphics", skimage("phantom.png", "RGB")),
        _image("page", "graphics", skimage("page.png", "L")),
        _image("logo", "rgba", skimage("logo.png", "RGBA")),
        _image("horse", "rgba", skimage("horse.png", "RGBA")),
        _image("abstract-spiral 3840x2160", "gray", photo_gray("abstract-spiral")),
        _image("camera", "gray", skimage("camera.png", "L")),
        _image("moon", "gray", skimage("moon.png", "L")),
        _image("casa-mila 2x2 sum, 10-bit", "deep", ten_bit(casa), 10),
        _image("casa-mila 4x4 mean, 16-bit", "deep", sixteen_bit(casa), 16),
    ]
    return images


def photo_gray(name):
    return _open(os.path.join(PHOTO_DIR, name + ".jpg"), "L")


def quick_set():
    """One small image, for a run that only proves the benchmark works."""
    return [_image("chelsea", "photo", skimage("chelsea.png", "RGB"))]


def digest_set():
    """Images for checking that outputs stay identical: every class, a few shapes and channel
    counts, small enough to run every preset and codec option."""
    casa = photo("casa-mila")
    crop = casa[700:1400, 1200:2200]
    alpha = np.linspace(0, 255, crop.shape[1], dtype=np.float64)[None, :].repeat(crop.shape[0], 0)
    rgba = np.dstack([crop, alpha.astype(np.uint8)])
    gray = skimage("camera.png", "L")
    five = np.dstack([crop[:512, :512], gray[:, :, None], gray[:, ::-1, None]])
    return [
        _image("photo crop", "photo", crop),
        _image("photo crop + alpha", "rgba", rgba),
        _image("logo", "rgba", skimage("logo.png", "RGBA")),
        _image("bw_text", "graphics", skimage("bw_text.png", "RGB")),
        _image("green_palette", "graphics", skimage("green_palette.png", "RGB")),
        _image("page", "graphics", skimage("page.png", "L")),
        _image("camera", "gray", gray),
        _image("horse gray+alpha", "rgba", skimage("horse.png", "LA")),
        _image("five channels", "photo", five),
        _image("crop 10-bit", "deep", ten_bit(crop), 10),
        _image("crop 16-bit", "deep", sixteen_bit(casa[:1600, :1600]), 16),
        _image("chessboard 16-bit", "deep", skimage("chessboard_GRAY_U16.tif").astype(np.uint16), 16),
    ]
