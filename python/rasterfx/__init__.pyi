# SPDX-License-Identifier: MIT
import os
from typing import Literal, Sequence, TypedDict, Union

import numpy as np
import numpy.typing as npt

Image = npt.NDArray[np.uint8]
Effect = Union[str, int]
Step = Union[Effect, tuple[Effect, int]]

class EffectInfo(TypedDict):
    id: int
    menu: str
    label: str
    parameter: str | None
    range: tuple[int, int] | None
    shows: tuple[str, str] | None
    takes: list[Literal["color", "second picture", "random"]]
    text: bool

def effects() -> list[EffectInfo]: ...
def apply(
    image: npt.ArrayLike,
    effect: Effect | Sequence[Step],
    value: int | None = None,
    *,
    color: tuple[int, int, int] | None = None,
    second: npt.ArrayLike | None = None,
    seed: int | None = None,
    threads: int | None = None,
) -> Image: ...
def ascii(image: npt.ArrayLike) -> str: ...
def load(
    path: str | os.PathLike[str], *, autorotate: bool = True, lenient: bool = False
) -> Image: ...
def save(image: npt.ArrayLike, path: str | os.PathLike[str], *, quality: int | None = None) -> None: ...

__all__ = ["apply", "ascii", "effects", "load", "save"]
