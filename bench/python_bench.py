#!/usr/bin/env python3
"""Rates of the Python package, each as a ratio to a baseline measured in the
same run on the same extract:

- DataFrame grouping (Grouper.group, conversions in and out included) against
  casemix group with one thread on the same extract as a CSV file, its fixed
  start-up cost (loading the tables, preparing the modes) taken out;
- Grouper.group from 1, 2, 4, ... Python threads at once in one process,
  against one thread;
- casemix.dask.group over a local cluster of 1, 2 and 4 worker processes,
  against one worker.

The extract is a sample extract repeated (every copy its own spells) to the
number of rows asked for.

  /usr/bin/python3 bench/python_bench.py --build build [--mode APC] [--rows 100000]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time


def parse_arguments():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(root / "build"), help="the build folder")
    parser.add_argument("--mode", default="APC", help="the mode whose sample extract is repeated")
    parser.add_argument("--rows", type=int, default=100000, help="rows of the extract")
    parser.add_argument("--repeats", type=int, default=3, help="best of this many runs")
    parser.add_argument("--threads", default="1,2,4", help="thread counts in one process")
    parser.add_argument("--workers", default="1,2,4", help="Dask worker process counts")
    arguments = parser.parse_args()
    arguments.root = root
    arguments.build = pathlib.Path(arguments.build).resolve()
    return arguments


def best_seconds(run, repeats):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


def extract(pd, root, mode, rows):
    sample = pd.read_csv(root / "data" / "samples" / f"{mode.lower()}.csv", dtype=str,
                         keep_default_na=False)
    copies = max(1, -(-rows // len(sample)))
    parts = []
    for copy in range(copies):
        part = sample.copy()
        part["SpellId"] = part["SpellId"] + f"-{copy}"
        parts.append(part)
    return pd.concat(parts, ignore_index=True).iloc[:rows].reset_index(drop=True)


def program_rate(arguments, frame, reference, folder):
    """Rows per second of casemix group --threads 1, start-up taken out."""
    program = arguments.build / "bin" / "casemix"
    whole = folder / "extract.csv"
    first = folder / "first.csv"
    frame.to_csv(whole, index=False)
    frame.iloc[:1].to_csv(first, index=False)

    def run(path):
        subprocess.run([str(program), "group", "--reference", str(reference), "--mode",
                        arguments.mode, "--threads", "1", "-q", str(path), "-o",
                        str(folder / "out")], check=True)

    seconds = best_seconds(lambda: run(whole), arguments.repeats)
    fixed = best_seconds(lambda: run(first), arguments.repeats)
    return len(frame) / max(seconds - fixed, 1e-9)


def thread_rate(grouper, mode, frame, threads, repeats):
    """Rows per second of `threads` threads each grouping the whole frame."""
    def run():
        workers = [threading.Thread(target=grouper.group, args=(mode, frame))
                   for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
    return threads * len(frame) / best_seconds(run, repeats)


def dask_rate(arguments, frame, reference, workers):
    import dask
    import dask.dataframe as dd
    import distributed
    import casemix.dask as cmdask

    cluster = distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                                       host="127.0.0.1", dashboard_address=None)
    try:
        with distributed.Client(cluster):
            ddf = dd.from_pandas(frame, npartitions=4 * workers, sort=False)
            ddf = cmdask.partition_by_spell(ddf).persist()

            def run():
                result = cmdask.group(ddf, reference, arguments.mode)
                dask.compute(result.episodes, result.spells, result.errors)
            run()  # every worker prepares the tables once
            return len(frame) / best_seconds(run, arguments.repeats)
    finally:
        cluster.close()


def main():
    arguments = parse_arguments()
    sys.path.insert(0, str(arguments.build / "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(arguments.build / "python")] + [p for p in [os.environ.get("PYTHONPATH")] if p])
    import pandas as pd
    import casemix

    reference = arguments.build / "data" / "reference"
    frame = extract(pd, arguments.root, arguments.mode, arguments.rows)
    grouper = casemix.Grouper(reference)
    grouper.group(arguments.mode, frame.iloc[:100])

    with tempfile.TemporaryDirectory() as scratch:
        program = program_rate(arguments, frame, reference, pathlib.Path(scratch))
    frame_rate = len(frame) / best_seconds(lambda: grouper.group(arguments.mode, frame),
                                           arguments.repeats)
    print(f"extract: {arguments.mode} sample repeated to {len(frame)} rows")
    print(f"{'measure':<44}{'rows/s':>12}{'ratio':>8}")
    print(f"{'casemix group, 1 thread (baseline)':<44}{program:>12.0f}{1:>8.2f}")
    print(f"{'Grouper.group, 1 thread':<44}{frame_rate:>12.0f}{frame_rate / program:>8.2f}")

    threads = [int(t) for t in arguments.threads.split(",")]
    one = None
    for count in threads:
        rate = thread_rate(grouper, arguments.mode, frame, count, arguments.repeats)
        one = one or rate
        label = f"Grouper.group, {count} threads (vs 1 thread)"
        print(f"{label:<44}{rate:>12.0f}{rate / one:>8.2f}")

    one = None
    for count in [int(w) for w in arguments.workers.split(",")]:
        rate = dask_rate(arguments, frame, reference, count)
        one = one or rate
        label = f"casemix.dask.group, {count} workers (vs 1)"
        print(f"{label:<44}{rate:>12.0f}{rate / one:>8.2f}")


if __name__ == "__main__":
    main()
