#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times the Python module beside what the C++ side does.

    PYTHONPATH=build/python bench/python_bench.py apply [LABEL...]
        rasterfx.apply on a 3000 x 2000 noise picture at the middle slider
        position, seed 1, threads RASTERFX_THREADS (every core): the same run
        as rasterfx-bench's ID/LABEL/w:3000/h:2000/max:0.
    PYTHONPATH=build/python bench/python_bench.py threads
        8 Python threads each applying "Twirl" to its own 1000 x 1000 array,
        beside one thread, with 1 rasterfx thread a call and with every core.
    PYTHONPATH=build/python bench/python_bench.py dask [FILES] [CLI]
        rasterfx.dask.process_files over FILES (48) JPEGs of 1500 x 1000 on a
        LocalCluster of 2 worker processes, beside rasterfx-cli batch -j 2
        (CLI: build/rasterfx-cli).
Each figure is the median of several runs; the machine should be idle.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import rasterfx


def median_seconds(run, times=9):
    spans = []
    for _ in range(times):
        start = time.perf_counter()
        run()
        spans.append(time.perf_counter() - start)
    return statistics.median(spans)


def bench_apply(labels):
    image = np.random.default_rng(7).integers(0, 256, (2000, 3000, 3), dtype=np.uint8)
    threads = int(os.environ["RASTERFX_THREADS"]) if os.environ.get("RASTERFX_THREADS") else None
    rows = {row["label"]: row for row in rasterfx.effects()}
    for label in labels or ["Twirl", "Brightness", "Mosaic"]:
        row = rows[label]
        value = row["range"][1] // 2 if row["range"] else None
        run = lambda: rasterfx.apply(image, label, value, color=(200, 120, 40), seed=1,  # noqa: E731
                                     threads=threads)  # fmt: skip
        run()
        print(f"{row['id']}/{label}/w:3000/h:2000/max:0  {median_seconds(run) * 1000:8.2f} ms")


def bench_threads():
    images = [np.random.default_rng(i).integers(0, 256, (1000, 1000, 3), np.uint8) for i in range(8)]
    for rfx_threads in (1, None):
        def calls(count, per_thread=4):
            def work(image):
                for _ in range(per_thread):
                    rasterfx.apply(image, "Twirl", 300, threads=rfx_threads)
            workers = [threading.Thread(target=work, args=(images[i],)) for i in range(count)]
            start = time.perf_counter()
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            return count * per_thread / (time.perf_counter() - start)

        one = statistics.median(calls(1) for _ in range(3))
        eight = statistics.median(calls(8) for _ in range(3))
        print(f"Twirl 1000 x 1000, threads={rfx_threads}: one Python thread {one:.1f} images/s, "
              f"eight {eight:.1f} images/s: {eight / one:.2f}x")  # fmt: skip


def bench_dask(count, cli):
    from dask.distributed import Client, LocalCluster

    from rasterfx.dask import process_files

    folder = tempfile.mkdtemp(prefix="rasterfx-bench-")
    y, x = np.mgrid[0:1000, 0:1500]
    files = []
    for i in range(count):
        files.append(os.path.join(folder, f"photo{i:03}.jpg"))
        rasterfx.save(np.stack([x + i, y * 2, x ^ y], -1).astype(np.uint8), files[-1])
    steps = [("Brightness", 300), ("Twirl", 100)]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:  # fmt: skip
        def run_cli():
            os.makedirs(os.path.join(folder, "cli"), exist_ok=True)
            args = [cli, "batch", "-j", "2", "-o", os.path.join(folder, "cli"), "--quiet",
                    "--seed", "1", "-e", "Brightness=300", "-e", "Twirl=100", *files]  # fmt: skip
            subprocess.run(args, check=True)

        def run_dask():
            os.makedirs(os.path.join(folder, "dask"), exist_ok=True)
            report = process_files(files, steps, os.path.join(folder, "dask"), client=client, seed=1)
            assert all(r["ok"] for r in report)

        cli_time, dask_time = median_seconds(run_cli, 3), median_seconds(run_dask, 3)
    shutil.rmtree(folder)
    print(f"{count} JPEGs 1500 x 1000: rasterfx-cli batch -j 2 {cli_time:.2f} s, "
          f"process_files {dask_time:.2f} s: {dask_time / cli_time:.2f}x")  # fmt: skip


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "apply"
    if what == "apply":
        bench_apply(sys.argv[2:])
    elif what == "threads":
        bench_threads()
    elif what == "dask":
        count = int(sys.argv[2]) if len(sys.argv) > 2 else 48
        bench_dask(count, sys.argv[3] if len(sys.argv) > 3 else "build/rasterfx-cli")
    else:
        sys.exit(__doc__)
