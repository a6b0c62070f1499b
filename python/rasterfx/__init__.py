# SPDX-License-Identifier: MIT
"""rasterfx: 76 raster image effects on numpy arrays.

Images are H x W x 3 numpy arrays of uint8 in RGB order, top row first (as
Pillow's numpy.asarray(image) gives them; reverse the last axis of an
OpenCV BGR image first: image[..., ::-1]). Results are new C-contiguous
uint8 arrays; the dtype is never changed.

    >>> import numpy as np, rasterfx
    >>> image = rasterfx.load("photo.jpg")
    >>> out = rasterfx.apply(image, "Twirl", 50)
    >>> out = rasterfx.apply(image, [("Oil Paint", 20), ("Noise", 300)], seed=7)
    >>> rasterfx.save(out, "out.png")

Every function releases the interpreter lock while it works, so Python
threads run at once; with a seed, a result is the same byte for byte on
every machine, thread count and call, and the same as rasterfx-cli's.
rasterfx.dask spreads files over a Dask cluster.
"""

from ._rasterfx import Recipe, apply, ascii, effects, load, load_recipe, save

__all__ = ["Recipe", "apply", "ascii", "effects", "load", "load_recipe", "save"]
