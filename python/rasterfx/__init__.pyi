# SPDX-License-Identifier: MIT
import os
from typing import Literal, TypedDict, Union

import numpy as np
import numpy.typing as npt

# H x W x 3 (or, where a batch is taken, N x H x W x 3) uint8, RGB.
Image = npt.NDArray[np.uint8]
Effect = Union[str, int]
Step = Union[Effect, tuple[Effect, int | None]]

class EffectInfo(TypedDict):
    id: int
    menu: str
    label: str
    parameter: str | None
    range: tuple[int, int] | None
    shows: tuple[str, str] | None
    takes: list[Literal["color", "second picture", "random"]]
    text: bool

class Recipe:
    def __len__(self) -> int: ...
    @property
    def steps(self) -> list[dict[str, object]]: ...

def effects() -> list[EffectInfo]: ...
def load_recipe(path: str | os.PathLike[str]) -> Recipe: ...
def apply(
    image: Image,
    effect: Step | list[Step] | Recipe,
    value: int | None = None,
    *,
    color: tuple[int, int, int] | None = None,
    second: Image | None = None,
    seed: int | None = None,
    threads: int | None = None,
) -> Image: ...
def ascii(image: Image) -> str: ...
def load(
    path: str | os.PathLike[str], *, autorotate: bool = True, lenient: bool = False
) -> Image: ...
def save(image: Image, path: str | os.PathLike[str], *, quality: int | None = None) -> None: ...

__all__ = ["Recipe", "apply", "ascii", "effects", "load", "load_recipe", "save"]
