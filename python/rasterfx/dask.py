# SPDX-License-Identifier: MIT
"""Batches of picture files across the workers of a Dask cluster.

    >>> from dask.distributed import Client, LocalCluster
    >>> from rasterfx.dask import process_files
    >>> client = Client(LocalCluster(n_workers=2, processes=True))
    >>> report = process_files(paths, [("Oil Paint", 20), ("Noise", 300)], "out", seed=7)
    >>> [r["input"] for r in report if not r["ok"]]

Each file is one task, sent as its path: every worker reads and writes the
files itself, so on several machines they must see the same paths (shared
storage), and each needs rasterfx installed for the same Python.
"""

from __future__ import annotations

import os
from typing import Any, Sequence

from . import _rasterfx
from . import _steps as _rasterfx_steps

__all__ = ["process_files"]


def _run_file(source: str, output: str, settings: dict) -> dict:
    """One task: a file read, run and written by the worker, as rasterfx-cli
    batch does it, with one thread (a worker runs as many tasks at once as
    it has threads)."""
    try:
        seed, warning = _rasterfx.process_file(source, output, settings, 1)
    except (OSError, MemoryError) as error:
        return {"input": source, "output": output, "ok": False, "error": str(error), "seed": None}
    return {
        "input": source, "output": output, "ok": True, "error": None, "seed": seed,
        "warning": warning,
    }  # fmt: skip


def _absolute(path: str | os.PathLike[str]) -> str:
    """The path as every worker can read it: relative to the client's folder."""
    return os.path.abspath(os.fspath(path))


def _check_client(client: Any, wait: float = 5) -> None:
    """A short RuntimeError for a client that is closed or has lost its
    scheduler (one still connecting gets wait seconds)."""
    import time

    deadline = time.monotonic() + wait
    while client.status in ("connecting", "newly-created") and time.monotonic() < deadline:
        time.sleep(0.1)
    if client.status != "running":
        state = "has lost its scheduler" if client.status == "connecting" else f"is {client.status}"
        raise RuntimeError(f"the Dask client {state}: connect a new one (Client(address))")


def process_files(
    paths: Sequence[str | os.PathLike[str]],
    steps: Any,
    out_dir: str | os.PathLike[str],
    *,
    client: Any = None,
    seed: int | None = None,
    color: tuple[int, int, int] | None = None,
    second: str | os.PathLike[str] | None = None,
    format: str = "png",
    quality: int | None = None,
    lossless: bool = False,
    compression: int | str | None = None,
    subsampling: str | None = None,
    strip: bool = False,
    lenient: bool = False,
    limit_pixels: int | None = None,
) -> list[dict]:
    """Runs the same steps over many picture files on a Dask cluster and
    writes out_dir/NAME.FORMAT for each: byte for byte what
    `rasterfx-cli batch -o OUT_DIR --format FORMAT --seed SEED -e ...`
    writes for the same files with the same options.

    paths: the files (a list, not one path); relative ones are made
        absolute on the client, in its current folder, before they are sent,
        and so is out_dir: the workers see the same paths wherever they were
        started.
    steps: [(effect, value), "Effect@V", effect, ...] or one (effect, value),
        as rasterfx.apply takes them; or a Recipe (rasterfx.load_recipe, as
        --recipe), which carries its colours, seeds and second pictures
        (their paths made absolute when it was loaded): no color or second
        with it. Every worker reads the second pictures from their files.
    client: a dask.distributed Client; None: the current one, or else a
        LocalCluster of worker processes made for this call.
    seed: random effects repeat, file for file (--seed); without one each
        file draws a seed of its own, which its report gives.
    color: (r, g, b) for the effects that take a colour (--color).
    second: the second picture's path for the blend effects (--blend),
        scaled to each picture's size when its own differs.
    format: bmp, png, jpg, tif, webp, avif or jxl (--format); quality 1..100
        for jpg, webp, avif and jxl (--quality); lossless for webp and jxl
        (--lossless); compression 0..9 for png, "none", "deflate" or "lzw"
        for tif (--compression); subsampling "4:2:0", "4:2:2" or "4:4:4"
        for jpg (--subsampling).
    strip: leave out the input's ICC profile, EXIF and resolution (--strip).
    lenient: take what decodes of a damaged file (--lenient); its report
        then carries the warning.
    limit_pixels: the largest picture read, in pixels (--limit-pixels);
        None: what each worker's memory holds.

    Every file is one task, run with one rasterfx thread per worker thread,
    and written whole (under a temporary name, renamed at the end), so a
    file never appears half written. A file that cannot be read or written
    is reported and the others go on. Returns one dict a file, in the order
    of paths: input, output, ok, error (the reason, or None), seed (the
    seed the file ran with, which repeats it; None when it failed), and for
    a file written, warning (what --lenient took of a damaged file, or None).

    Raises TypeError for a single path given as paths; ValueError or OSError
    before any work for bad steps or settings, a folder that cannot be
    written, two files that would write one name, or an output that would
    overwrite an input; RuntimeError, short, for a client that is closed or
    has lost its scheduler.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(
            f"paths is a list of files, not one path: process_files([{os.fspath(paths)!r}], ...)"
        )
    files = [_absolute(path) for path in paths]
    out_dir = _absolute(out_dir)
    settings = {
        "steps": _rasterfx_steps(steps), "seed": seed, "color": color,
        "second": None if second is None else _absolute(second), "format": format,
        "quality": quality, "lossless": lossless, "compression": compression,
        "subsampling": subsampling, "strip": strip, "lenient": lenient,
        "limit_pixels": limit_pixels,
    }  # fmt: skip
    if settings["second"] is not None:
        if not os.path.isfile(settings["second"]):
            raise FileNotFoundError(2, "No such file", settings["second"])
    outputs = _rasterfx.plan_batch(files, out_dir, settings)

    from dask.distributed import Client, LocalCluster, default_client

    own = None
    if client is None:
        try:
            client = default_client()
        except ValueError:
            own = Client(LocalCluster(processes=True))
            client = own
    _check_client(client)
    try:
        try:
            futures = client.map(_run_file, files, outputs, settings=settings, pure=False)
        except Exception as error:  # a scheduler gone, a client closed meanwhile
            raise RuntimeError(f"the Dask cluster cannot take the files: {error}") from None
        report = []
        try:
            for source, output, future in zip(files, outputs, futures):
                try:
                    report.append(future.result())
                except Exception as error:  # a worker lost, or the task itself failed
                    _check_client(client, wait=0)
                    report.append(
                        {
                            "input": source,
                            "output": output,
                            "ok": False,
                            "error": repr(error),
                            "seed": None,
                        }
                    )
        except BaseException:  # Ctrl-C: the files not yet started are not started
            client.cancel(futures)
            raise
        return report
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()
