# SPDX-License-Identifier: MIT
import io
import os
from collections.abc import Sequence
from typing import Any, Literal, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

# What apply takes as an image: an H x W x 3 or H x W array (N of those for
# a batch), uint8, uint16, bool or floats 0..1, or anything numpy.asarray
# makes one of; results are uint8.
ImageLike = npt.ArrayLike
Image = npt.NDArray[np.uint8]
Effect = Union[str, int]
# An effect, "Effect@V" / "Effect=S", or an (effect, slider position) pair.
Step = Union[Effect, tuple[Effect, int | None], Sequence[Effect | int | None]]
Metadata = dict[str, Any]

class EffectInfo(TypedDict):
    id: int
    menu: str
    label: str
    parameter: str | None
    range: tuple[int, int] | None
    shows: tuple[str, str] | None
    shown: tuple[float, float] | None
    takes: list[Literal["color", "second picture", "random"]]
    text: bool

class RecipeStep(TypedDict):
    effect: str
    value: int | None
    color: tuple[int, int, int]
    seed: int | None
    second: str | None

class Recipe:
    def __len__(self) -> int: ...
    @property
    def steps(self) -> list[RecipeStep]: ...

def effects() -> list[EffectInfo]: ...
def load_recipe(path: str | os.PathLike[str]) -> Recipe: ...
def apply(
    image: ImageLike,
    effect: Step | Sequence[Step] | Recipe,
    value: int | None = None,
    *,
    shown: float | None = None,
    color: tuple[int, int, int] | None = None,
    second: ImageLike | None = None,
    seed: int | None = None,
    threads: int | None = None,
    limit_pixels: int | None = None,
) -> Image: ...
def ascii(image: ImageLike) -> str: ...
@overload
def load(
    path: str | os.PathLike[str] | bytes | bytearray | memoryview | io.BufferedIOBase | io.RawIOBase | Any,
    *,
    autorotate: bool = True,
    lenient: bool = False,
    metadata: Literal[False] = False,
    limit_pixels: int | None = None,
) -> Image: ...
@overload
def load(
    path: str | os.PathLike[str] | bytes | bytearray | memoryview | io.BufferedIOBase | io.RawIOBase | Any,
    *,
    autorotate: bool = True,
    lenient: bool = False,
    metadata: Literal[True],
    limit_pixels: int | None = None,
) -> tuple[Image, Metadata]: ...
def save(
    image: ImageLike,
    path: str | os.PathLike[str] | Any,
    *,
    format: str | None = None,
    quality: int | None = None,
    lossless: bool = False,
    compression: int | str | None = None,
    metadata: Metadata | None = None,
    subsampling: Literal["4:2:0", "4:2:2", "4:4:4"] | None = None,
) -> None: ...
def scratch_limit() -> int: ...
def set_scratch_limit(bytes: int) -> None: ...

__all__ = [
    "Recipe",
    "apply",
    "ascii",
    "effects",
    "load",
    "load_recipe",
    "save",
    "scratch_limit",
    "set_scratch_limit",
    "__version__",
]
