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

__all__ = ["process_files"]


def _run_file(source: str, output: str, steps: Any, seed: Any, format: str, quality: Any) -> dict:
    """One task: a file read, run and written by the worker, as rasterfx-cli
    batch does it, with one thread (a worker runs as many tasks at once as
    it has threads)."""
    try:
        _rasterfx._process_file(source, output, steps, seed, format, quality, 1)
    except (OSError, MemoryError) as error:
        return {"input": source, "output": output, "ok": False, "error": str(error)}
    return {"input": source, "output": output, "ok": True, "error": None}


def process_files(
    paths: Sequence[str | os.PathLike[str]],
    steps: Any,
    out_dir: str | os.PathLike[str],
    *,
    client: Any = None,
    seed: int | None = None,
    format: str = "png",
    quality: int | None = None,
) -> list[dict]:
    """Runs the same steps over many picture files on a Dask cluster and
    writes out_dir/NAME.FORMAT for each: byte for byte what
    `rasterfx-cli batch -o OUT_DIR --format FORMAT --seed SEED -e ...`
    writes for the same files.

    paths: the files, as the workers see them.
    steps: [(effect, value), effect, ...] or one (effect, value), as
        rasterfx.apply takes them; or a recipe (rasterfx.load_recipe), whose
        second pictures every worker reads from their files.
    client: a dask.distributed Client; None: the current one, or else a
        LocalCluster of worker processes made for this call.
    seed: random effects repeat, file for file.
    format: bmp, png, jpg, tif, webp, avif or jxl; quality 1..100 for jpg,
        webp, avif and jxl.

    Every file is one task, run with one rasterfx thread per worker thread,
    and written whole (under a temporary name, renamed at the end), so a
    file never appears half written. A file that cannot be read or written
    is reported and the others go on. Returns one dict a file, in the order
    of paths: input, output, ok, and error (the reason, or None).

    Raises ValueError or OSError before any work for bad steps or settings,
    a folder that cannot be written, two files that would write one name,
    or an output that would overwrite an input.
    """
    files = [os.fspath(path) for path in paths]
    outputs = _rasterfx._plan_batch(files, out_dir, steps, seed, format, quality)

    from dask.distributed import Client, LocalCluster, default_client

    own = None
    if client is None:
        try:
            client = default_client()
        except ValueError:
            own = Client(LocalCluster(processes=True))
            client = own
    try:
        futures = client.map(
            _run_file, files, outputs, steps=steps, seed=seed, format=format, quality=quality,
            pure=False,
        )  # fmt: skip
        report = []
        try:
            for source, output, future in zip(files, outputs, futures):
                try:
                    report.append(future.result())
                except Exception as error:  # a worker lost, or the task itself failed
                    report.append(
                        {"input": source, "output": output, "ok": False, "error": repr(error)}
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
