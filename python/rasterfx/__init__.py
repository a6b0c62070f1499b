# SPDX-License-Identifier: MIT
"""rasterfx: 76 raster image effects on numpy arrays.

Images are numpy arrays in RGB order, top row first, as Pillow's
numpy.asarray(image), scikit-image and imageio give them: H x W x 3 uint8,
H x W grey, floats 0..1 and uint16 (converted as scikit-image's img_as_ubyte
converts them); reverse the last axis of an OpenCV BGR image first:
image[..., ::-1]. Results are new C-contiguous uint8 arrays.

    >>> import numpy as np, rasterfx
    >>> image = rasterfx.load("photo.jpg")
    >>> out = rasterfx.apply(image, "Brightness", shown=-20)   # as the window shows it
    >>> out = rasterfx.apply(image, "Brightness", 235)         # the same, by slider position
    >>> out = rasterfx.apply(image, ["Oil Paint@20", ("Noise", 300)], seed=7)
    >>> out = rasterfx.apply(image, rasterfx.load_recipe("steps.recipe"))  # the window's steps
    >>> rasterfx.save(out, "out.png")

Every function releases the interpreter lock while it works, so Python
threads run at once; with a seed, a result is the same byte for byte on
every machine, thread count and call, and the same as rasterfx-cli's.
rasterfx.dask spreads files over a Dask cluster.
"""

from __future__ import annotations

import errno
import os

import numpy as np

from . import _rasterfx

__version__: str = _rasterfx.version
__all__ = [
    "Recipe", "apply", "ascii", "effects", "load", "load_recipe", "save", "scratch_limit",
    "set_scratch_limit", "__version__",
]  # fmt: skip

Recipe = _rasterfx.Recipe

# The extensions save() knows, and the format each names.
_FORMATS = {
    "bmp": "bmp", "png": "png", "jpg": "jpg", "jpeg": "jpg", "tif": "tif", "tiff": "tif",
    "webp": "webp", "avif": "avif", "jxl": "jxl",
}  # fmt: skip

_RGBA_ADVICE = (
    "rasterfx takes RGB: drop the alpha with image[..., :3], or lay the picture over white "
    "first: a = image[..., 3:] / 255; image = (image[..., :3] * a + 255 * (1 - a))"
    ".round().astype(numpy.uint8)"
)


def _as_uint8(array: np.ndarray, name: str) -> np.ndarray:
    """The array's samples as uint8, as scikit-image's img_as_ubyte gives
    them: floats 0..1 times 255 rounded to the nearest (halves to even),
    uint16 divided by 256 (truncated), bool False 0 and True 255; other
    integers only when every value is 0..255 already."""
    kind = array.dtype.kind
    if array.dtype == np.uint8:
        return array
    if kind == "b":
        return array.astype(np.uint8) * np.uint8(255)
    if kind == "f":
        if array.size and not (np.isfinite(array).all() and array.min() >= 0 and array.max() <= 1):
            low, high = np.nanmin(array), np.nanmax(array)
            raise ValueError(
                f"{name} of {array.dtype} must hold values 0..1 (as scikit-image's img_as_float "
                f"gives them), not {low:g}..{high:g}; for values 0..255 convert it first: "
                f"{name}.round().clip(0, 255).astype(numpy.uint8)"
            )
        return np.rint(array * 255).astype(np.uint8)
    if array.dtype == np.uint16:
        return (array >> 8).astype(np.uint8)
    if kind in "iu":
        if array.size and (array.min() < 0 or array.max() > 255):
            raise ValueError(
                f"{name} of {array.dtype} holds {array.min()}..{array.max()}: integers are taken "
                f"when they are 0..255 (uint16 as 16-bit samples); scale it to 0..255 first"
            )
        return array.astype(np.uint8)
    raise TypeError(
        f"{name} must hold numbers (uint8, uint16, bool, or floats 0..1), not {array.dtype}"
    )


def _image(image, name: str, batch: bool):
    """The array the native part takes (uint8, last axis 3) and whether the
    image was grey (H x W or H x W x 1, and N x ... of those in a batch)."""
    array = image if isinstance(image, np.ndarray) else np.asarray(image)
    shape = array.shape
    rgb_dims = (3, 4) if batch else (3,)
    if array.ndim in rgb_dims and shape[-1] == 4:
        raise TypeError(f"{name} has 4 channels (RGBA, shape {shape}): {_RGBA_ADVICE}")
    grey = array.ndim == 2 or (array.ndim in rgb_dims and shape[-1] == 1)
    if not grey and not (array.ndim in rgb_dims and shape[-1] == 3):
        taken = "H x W x 3 (RGB) or H x W (grey)" + (", or N of those" if batch else "")
        hint = ""
        if batch and array.ndim == 3:
            hint = "; a batch of grey images takes a channel axis: images[..., None]"
        raise TypeError(f"{name} must be {taken}, not of shape {shape}{hint}")
    array = _as_uint8(array, name)
    if grey:
        base = array if array.ndim > 2 and shape[-1] == 1 else array[..., None]
        array = np.broadcast_to(base, base.shape[:-1] + (3,))
    return array, grey


def _in_kind(out: np.ndarray, shape: tuple, grey: bool) -> np.ndarray:
    """A grey image's result in the image's shape when every pixel of it is
    grey; H x W x 3 (N x H x W x 3) otherwise."""
    if grey and (out[..., 0] == out[..., 1]).all() and (out[..., 1] == out[..., 2]).all():
        return np.ascontiguousarray(out[..., 0]).reshape(shape)
    return out


def _steps(effect):
    """Steps as the native part takes them: one effect, an (effect, value)
    tuple, or a list of steps (a tuple of steps too)."""
    if isinstance(effect, list):
        return [tuple(step) if isinstance(step, (list, tuple)) else step for step in effect]
    if isinstance(effect, tuple):
        # ("Noise", 300) is one step; ("Blur", "Relief") and (("Noise", 300),) are steps.
        step = (
            len(effect) > 0
            and not isinstance(effect[0], (list, tuple))
            and (len(effect) < 2 or not isinstance(effect[1], (str, list, tuple)))
        )
        return effect if step else _steps(list(effect))
    return effect


def effects() -> list[dict]:
    """The 76 effects, in menu order. Each is a dict:
      id: the effect's id (int), which apply() takes as well as the label;
      menu, label: where the effect is in the window's menus;
      parameter: what the value sets ("offset", "radius", ...), or None for
        an effect that takes no value;
      range: (0, maximum): the slider positions (apply's value), or None;
      shows: the value labels the window shows at both ends, as text;
      shown: the same as numbers: the range of apply's shown= (for example
        (-255, 255) for "Brightness", (0.0, 2.55) for "Contrast"), or None;
      takes: what the effect takes besides the picture: "color",
        "second picture", "random" (the seed repeats those);
      text: True for "Ascii", which gives text (ascii()) instead of a picture.
    """
    rows = _rasterfx.effects()
    for row in rows:
        shows = row["shows"]
        row["shown"] = None if shows is None else tuple(
            float(text) if "." in text else int(text) for text in shows
        )  # fmt: skip
    return rows


def apply(
    image,
    effect,
    value=None,
    *,
    shown=None,
    color=None,
    second=None,
    seed=None,
    threads=None,
    limit_pixels=None,
) -> np.ndarray:
    """Applies an effect, or a list of steps, to an image and returns the result.

    image: an H x W x 3 RGB array, top row first, with any strides (a view
      such as image[::2] or image[..., ::-1] is read as it is); or H x W
      grey; or N of those (N x H x W x 3, N x H x W x 1), whose images are
      spread over the threads, each its own run (the same bytes as one by
      one). uint8 is taken as it is; floats 0..1 become round(x * 255)
      (halves to even), uint16 x // 256, bool 0 or 255, as scikit-image's
      img_as_ubyte gives them; other integers when they are 0..255. Lists
      and objects with __array__ go through numpy.asarray. RGBA is refused,
      with the line that drops or lays down its alpha.
    effect: a label ("Twirl", in any case) or an id (see effects()) with its
      value; a step spelt as on the command line, "Brightness@-20" (the value
      the window shows) or "Brightness=235" (the slider position); an
      (effect, value) tuple; or a list (or tuple) of steps, each on the
      result of the one before: [("Oil Paint", 20), "Noise@45", "Relief"];
      or a Recipe (load_recipe()), which carries its values, colours, seeds
      and second pictures: value, shown, color and second are not given
      with it, and seed= is taken by its random steps without a seed of
      their own.
    value: the slider position, 0..maximum (effects()[i]["range"]).
    shown: instead of value, the value the window's label shows
      (effects()[i]["shown"]): "Brightness" -20, "Contrast" 0.5. A value
      that no position shows is a ValueError naming the nearest two.
    color: (r, g, b) for the effects that take a colour; black by default.
    second: the second picture of the blend effects (taken as image is);
      one of another size is scaled to the image's size, averaging areas.
    seed: 0..4294967295: random effects give the same bytes on every call,
      machine and thread count. Without one each call (each image of a
      batch) draws a fresh seed, so no two unseeded runs repeat each other.
    threads: at most this many threads (1..1024); None: every core.
    limit_pixels: the largest image (and second picture) taken, in pixels;
      None: what this machine's memory holds.

    Returns a new C-contiguous uint8 array: H x W x 3, or, for a grey image,
    H x W (its shape) when every pixel of the result is grey (effects that
    move, blur or tone pixels) and H x W x 3 when the effect gave colour.
    The interpreter lock is released for the whole run, so calls from
    several Python threads run at once; Ctrl-C stops a long run
    (KeyboardInterrupt).

    Raises TypeError for an image of another shape or kind, and ValueError
    for an unknown effect or a value out of its range; OSError for a
    recipe's second picture that cannot be read.

    Example:
        >>> import numpy as np, rasterfx
        >>> image = np.zeros((200, 300, 3), np.uint8)
        >>> out = rasterfx.apply(image, "Twirl", shown=-205)
        >>> out = rasterfx.apply(image, [("Brightness", 300), "Noise@-205"], seed=7)
        >>> bool((rasterfx.apply(image, "Flip Vertical") == image[::-1]).all())
        True
    """
    shape = np.shape(image) if not isinstance(image, np.ndarray) else image.shape
    array, grey = _image(image, "image", batch=True)
    if isinstance(effect, Recipe):
        if value is not None or shown is not None or color is not None or second is not None:
            raise TypeError(
                "a recipe carries its values, colors and second pictures: no value, shown, "
                "color or second with it"
            )
        out = _rasterfx.apply(array, effect, None, None, None, seed, threads, limit_pixels)
        return _in_kind(out, shape, grey)
    steps = _steps(effect)
    if shown is not None:
        if value is not None:
            raise TypeError("give value (the slider position) or shown (the value shown), not both")
        if isinstance(steps, (list, tuple)):
            raise TypeError("shown= is for one effect; in a list of steps write 'Effect@V'")
        value = _rasterfx.position(steps, shown)
    if second is not None:
        second, _ = _image(second, "second", batch=False)
    out = _rasterfx.apply(array, steps, value, color, second, seed, threads, limit_pixels)
    return _in_kind(out, shape, grey)


def ascii(image) -> str:
    """The image (taken as apply() takes one) as text art: one character for
    every third pixel of every fourth row, lines ended by "\\n" as
    rasterfx-cli ascii ends them."""
    array, _ = _image(image, "image", batch=False)
    return _rasterfx.ascii(array)


def _readable(path: str) -> None:
    """Raises the OSError of Python's own open() for a path that cannot be read."""
    info = os.stat(path)  # FileNotFoundError, PermissionError, NotADirectoryError
    import stat

    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if not os.access(path, os.R_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)


def _writable(path: str) -> None:
    """Raises the OSError a write of path would meet before it is encoded."""
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.exists(folder):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    if not os.path.isdir(folder):
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)


def load(
    path,
    *,
    autorotate: bool = True,
    lenient: bool = False,
    metadata: bool = False,
    limit_pixels: int | None = None,
):
    """Reads a picture (BMP, PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF, JPEG XL,
    TGA, and the other formats rasterfx-cli reads, told by content) into a
    new H x W x 3 uint8 array, RGB, top row first. Transparent parts come
    out over black; a grey file comes out as three equal channels.

    path: a path (str or os.PathLike), a file object opened for binary
      reading (open(..., "rb"), io.BytesIO), or the file's bytes.
    autorotate: turn the picture upright as its EXIF orientation says.
    lenient: take what decodes of a damaged file (with a RuntimeWarning)
      instead of raising.
    metadata: give (array, metadata) instead, metadata a dict of what the
      file holds beside its pixels, as rasterfx-cli keeps it: "icc" (the ICC
      profile, bytes or None), "exif" (the EXIF block from its TIFF header
      on, bytes or None), "dpi" ((x, y) pixels an inch, or None) and
      "orientation" (1: upright as decoded). save(metadata=...) writes it.
    limit_pixels: the largest picture taken, in pixels; None: what this
      machine's memory holds, six bytes a pixel. A file that claims more is
      refused from its header, with the figures.

    Raises FileNotFoundError, PermissionError or IsADirectoryError (with
    errno and filename) for a path that cannot be opened, and OSError with
    the reason (and filename) for a file that is no picture or is damaged.
    """
    if isinstance(path, (bytes, bytearray, memoryview)):
        return _rasterfx.load(None, bytes(path), autorotate, lenient, metadata, limit_pixels)
    if hasattr(path, "read"):
        data = path.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("the file object must be opened for binary reading ('rb')")
        return _rasterfx.load(None, bytes(data), autorotate, lenient, metadata, limit_pixels)
    name = os.fspath(path)
    _readable(name)
    return _rasterfx.load(name, None, autorotate, lenient, metadata, limit_pixels)


def load_recipe(path) -> Recipe:
    """Reads a recipe file, as the window's "Save Recipe..." writes it or as
    written by hand: a first line "rasterfx recipe 1", then "step EFFECT"
    lines (a label, in any case, or an id), each followed by its "value"
    (the slider position), "color" R,G,B, "seed" N and "second FILE" (the
    second picture of a blend effect, found beside the recipe when its path
    is relative) where the effect takes them; see the README.

    Returns a Recipe for apply(image, recipe) and
    rasterfx.dask.process_files, its second pictures' files made absolute.
    A second picture of another size than the image is scaled to its size,
    averaging areas, as apply's second= is.

    Raises FileNotFoundError, PermissionError or IsADirectoryError (with
    errno and filename) for a path that cannot be opened, OSError for a
    file that cannot be read otherwise, and ValueError ("line N: ...") for a
    damaged recipe.

    Example:
        >>> recipe = rasterfx.load_recipe("sunset.recipe")
        >>> out = rasterfx.apply(image, recipe)
    """
    name = os.fspath(path)
    _readable(name)
    return _rasterfx.load_recipe(name)


def save(
    image,
    path,
    *,
    format: str | None = None,
    quality: int | None = None,
    lossless: bool = False,
    compression: int | str | None = None,
    metadata: dict | None = None,
    subsampling: str | None = None,
) -> None:
    """Writes an image (taken as apply() takes one) in the format its name's
    extension names (.bmp, .png, .jpg/.jpeg, .tif/.tiff, .webp, .avif, .jxl)
    or format= names, with the same writers and bytes as rasterfx-cli. A file
    appears only once it is written whole; a file it replaces stays until
    then.

    path: a path, or a file object opened for binary writing (format=
      needed), such as io.BytesIO.
    format: bmp, png, jpg, tif, webp, avif or jxl; for a path, it must agree
      with an extension that names a format.
    quality: 1..100 for jpg, webp, avif and jxl (their default otherwise);
    lossless: webp and jxl; compression: png 0..9, tif "none", "deflate" or
      "lzw"; subsampling: jpg's chroma against its luma, "4:2:0", "4:2:2" or
      "4:4:4" (by default 4:4:4 from quality 90 up, 4:2:0 below).
    metadata: what load(..., metadata=True) gives: its ICC profile, EXIF and
      resolution are written where the format holds them (not BMP).

    An H x W x 3 image is written with three channels even when every pixel
    is grey; an H x W (grey) image is written as a grey PNG.

    Raises ValueError for an unknown extension or format, or an option the
    format does not take; FileNotFoundError, PermissionError or
    IsADirectoryError (with errno and filename) for a path that cannot be
    written, and OSError with the reason otherwise. Ctrl-C while a picture is
    encoded leaves no file (KeyboardInterrupt once the encoder stops).
    """
    array, grey = _image(image, "image", batch=False)
    if hasattr(path, "write"):
        if format is None:
            raise ValueError("format= is needed to write to a file object")
        data = _rasterfx.save(
            array, None, format, quality, lossless, compression, metadata, grey, subsampling
        )
        path.write(data)
        return
    path = os.fspath(path)
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), os.fsdecode(path))
    extension = os.path.splitext(os.fsdecode(path))[1].lower().lstrip(".")
    named = _FORMATS.get(extension)
    if format is None:
        if named is None:
            raise ValueError(
                f"{os.fsdecode(path)!r}: unknown format (name it .bmp, .png, .jpg, .tif, .webp, "
                ".avif or .jxl, or give format=)"
            )
        format = named
    elif named is not None and _FORMATS.get(str(format).lower()) not in (None, named):
        raise ValueError(f"format={format!r} differs from {os.fsdecode(path)!r}")
    _writable(os.fsdecode(path))
    try:
        _rasterfx.save(
            array, path, format, quality, lossless, compression, metadata, grey, subsampling
        )
    except KeyboardInterrupt:
        raise KeyboardInterrupt(f"interrupted: {os.fsdecode(path)} was not written") from None


def scratch_limit() -> int:
    """The bytes of working memory kept between calls for the calls that
    come next (an eighth of the machine's memory unless
    RASTERFX_SCRATCH_LIMIT or set_scratch_limit says otherwise). What is
    kept is freed once no call has used it for 2 seconds."""
    return _rasterfx.scratch_limit()


def set_scratch_limit(bytes: int) -> None:
    """Sets the cap on the working memory kept between calls; what is kept
    beyond it is freed at once. 0 keeps nothing.

    Raises TypeError for a limit that is no int, ValueError for a negative one.
    """
    _rasterfx.set_scratch_limit(bytes)
