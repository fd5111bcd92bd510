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

The extract is the generated workload of the mode (MODE.csv of
generate_workload) on the full-size reference set, repeated (every copy its
own spells) or cut to the number of rows asked for. Both are generated into
a temporary folder with the build's generate_reference and generate_workload
(built with -DCASEMIX_BUILD_BENCH=ON) unless --workload and --reference name
them (bench/run leaves them in build-bench/bench-data).

Every line carries the share of the extract's records that grouped to a real
HRG (not an error group, not a day answered without an HRG). A measure whose
share is below 95 % is refused: the program says so and exits 1.

  /usr/bin/python3 bench/python_bench.py --build build [--mode APC] [--rows 100000]
      [--threads 1,2,4] [--workers 1,2,4] [--workload FOLDER --reference FOLDER]
      [--results FILE]

An empty --threads or --workers list leaves those measures out; --results
also writes every measure to a JSON file ({"rows": ..., "measures": [{"name",
"rate", "ratio", "share"}, ...]}), as bench/run reads them.
"""

import argparse
import itertools
import json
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
    parser.add_argument("--workload", help="a folder of generate_workload (MODE.csv)")
    parser.add_argument("--reference", help="the reference folder the workload groups on")
    parser.add_argument("--results", help="also write the measures to this JSON file (bench/run)")
    arguments = parser.parse_args()
    if (arguments.workload is None) != (arguments.reference is None):
        parser.error("--workload and --reference go together")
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


LEAST_GROUPED_SHARE = 0.95


def generate(build, root, folder, program="python_bench"):
    """The full-size reference set and a workload of every mode in `folder`."""
    tools = [build / "bin" / "generate_reference", build / "bin" / "generate_workload"]
    missing = [str(tool) for tool in tools if not tool.exists()]
    if missing:
        sys.exit("%s: no %s: build with -DCASEMIX_BUILD_BENCH=ON, or give --workload "
                 "and --reference" % (program, ", ".join(missing)))
    reference, workload = folder / "reference", folder / "workload"
    subprocess.run([str(tools[0]), str(root / "data" / "reference"), str(reference)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([str(tools[1]), str(root / "data" / "reference"), str(workload), "2122",
                    "20000"], check=True, stdout=subprocess.DEVNULL)
    return workload, reference


def extract(pd, workload, mode, rows):
    whole = pd.read_csv(workload / f"{mode}.csv", dtype=str, keep_default_na=False)
    copies = max(1, -(-rows // len(whole)))
    parts = []
    for copy in range(copies):
        part = whole.copy()
        part["SpellId"] = part["SpellId"] + f"-{copy}"
        parts.append(part)
    return pd.concat(parts, ignore_index=True).iloc[:rows].reset_index(drop=True)


def grouped_share(episodes):
    """The share of episode rows answered "true" with a real HRG."""
    if len(episodes) == 0:
        return 0.0
    hrg = episodes["HRG"].astype(str)
    grouped = (episodes["Success"] == "true") & (hrg != "") & ~hrg.str.startswith("UZ")
    return float(grouped.sum()) / len(episodes)


def check_share(label, share):
    if share < LEAST_GROUPED_SHARE:
        sys.exit(f"python_bench: refused: {label} measured on an extract of which only "
                 f"{100 * share:.1f} % of the records grouped (at least "
                 f"{100 * LEAST_GROUPED_SHARE:.0f} % needed)")
    return share


def program_rate(arguments, pd, frame, reference, folder):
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
    share = grouped_share(pd.read_csv(folder / "out" / "episodes.csv", dtype=str,
                                      keep_default_na=False))
    fixed = best_seconds(lambda: run(first), arguments.repeats)
    return len(frame) / max(seconds - fixed, 1e-9), share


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


def _same_rows(partition, run):
    """The partition as it is; `run` only makes the task keys of each run new."""
    return partition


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

            answers = {}
            runs = itertools.count()

            def run():
                # Every run groups a graph of its own: with the same task keys
                # the workers could hand back results of the run before that
                # they still hold, and the run would measure nothing.
                fresh = ddf.map_partitions(_same_rows, next(runs), meta=ddf._meta)
                result = cmdask.group(fresh, reference, arguments.mode)
                answers["episodes"] = dask.compute(result.episodes, result.spells,
                                                   result.errors)[0]
            run()  # every worker prepares the tables once
            rate = len(frame) / best_seconds(run, arguments.repeats)
            return rate, grouped_share(answers["episodes"])
    finally:
        cluster.close()


def main():
    arguments = parse_arguments()
    sys.path.insert(0, str(arguments.build / "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(arguments.build / "python")] + [p for p in [os.environ.get("PYTHONPATH")] if p])
    import pandas as pd
    import casemix

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        if arguments.workload:
            workload = pathlib.Path(arguments.workload)
            reference = pathlib.Path(arguments.reference)
        else:
            workload, reference = generate(arguments.build, arguments.root, scratch)
        measure(arguments, pd, casemix, workload, reference, scratch)


def measure(arguments, pd, casemix, workload, reference, scratch):
    frame = extract(pd, workload, arguments.mode, arguments.rows)
    grouper = casemix.Grouper(str(reference))
    grouper.group(arguments.mode, frame.iloc[:100])

    program, program_share = program_rate(arguments, pd, frame, reference, scratch)
    frame_share = grouped_share(grouper.group(arguments.mode, frame).episodes)
    check_share("casemix group", program_share)
    check_share("Grouper.group", frame_share)
    frame_rate = len(frame) / best_seconds(lambda: grouper.group(arguments.mode, frame),
                                           arguments.repeats)
    measures = []

    def record(name, rate, ratio, share):
        measures.append({"name": name, "rate": rate, "ratio": ratio, "share": share})
        if arguments.results:
            with open(arguments.results, "w", encoding="utf-8") as file:
                json.dump({"rows": len(frame), "measures": measures}, file)

    record("casemix group, 1 thread", program, 1.0, program_share)
    record("Grouper.group, 1 thread", frame_rate, frame_rate / program, frame_share)
    print(f"extract: the generated {arguments.mode} workload on the full-size set, "
          f"{len(frame)} rows")
    print(f"{'measure':<44}{'rows/s':>12}{'ratio':>8}{'grouped':>10}")
    print(f"{'casemix group, 1 thread (baseline)':<44}{program:>12.0f}{1:>8.2f}"
          f"{100 * program_share:>9.1f}%")
    print(f"{'Grouper.group, 1 thread':<44}{frame_rate:>12.0f}{frame_rate / program:>8.2f}"
          f"{100 * frame_share:>9.1f}%")

    threads = [int(t) for t in arguments.threads.split(",") if t]
    one = None
    for count in threads:
        rate = thread_rate(grouper, arguments.mode, frame, count, arguments.repeats)
        one = one or rate
        label = f"Grouper.group, {count} threads (vs 1 thread)"
        print(f"{label:<44}{rate:>12.0f}{rate / one:>8.2f}{100 * frame_share:>9.1f}%")
        record(label, rate, rate / one, frame_share)

    one = None
    for count in [int(w) for w in arguments.workers.split(",") if w]:
        rate, share = dask_rate(arguments, frame, reference, count)
        label = f"casemix.dask.group, {count} workers (vs 1)"
        check_share(label, share)
        one = one or rate
        print(f"{label:<44}{rate:>12.0f}{rate / one:>8.2f}{100 * share:>9.1f}%")
        record(label, rate, rate / one, share)


if __name__ == "__main__":
    main()
