#!/usr/bin/env python3
"""Dask on work of realistic size: casemix.dask.group_to_csv over a local
cluster of 1, 2 and 4 worker processes, each rate against one worker's.

The extract is the generated admitted workload (APC.csv of generate_workload
on the full-size reference set) repeated, every copy its own spells, to at
least --rows rows, written as --files CSV files. Each run reads those files
with dask.dataframe.read_csv, moves split spells with partition_by_spell and
has the workers write every partition's episodes, spells and errors to files:
no row of the results reaches the client. A run's time is everything from
reading the files to the manifest written, the workers' first preparation of
the tables left out (a warm-up run on the first file).

Beside the rates it prints the share of records that grouped to a real HRG
(from the run's manifest) and casemix group --threads 1 on the same rows as
one file, for scale. A measure whose share is below 95 % is refused.

  /usr/bin/python3 bench/dask_csv_bench.py --build build [--rows 2000000] [--workers 1,2,4]
      [--workload FOLDER --reference FOLDER] [--results FILE]

--results also writes the measures to a JSON file ({"rows", "files",
"program": {"rate", "share"}, "workers": [{"count", "rate", "efficiency",
"share", "seconds"}, ...]}), as bench/run reads them.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from python_bench import generate

LEAST_GROUPED_SHARE = 0.95


def parse_arguments():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(root / "build"), help="the build folder")
    parser.add_argument("--rows", type=int, default=2000000, help="least rows of the extract")
    parser.add_argument("--files", type=int, default=8, help="CSV files the extract is in")
    parser.add_argument("--blocksize", default="16MB", help="read_csv blocksize (a partition)")
    parser.add_argument("--workers", default="1,2,4", help="Dask worker process counts")
    parser.add_argument("--repeats", type=int, default=1, help="best of this many runs")
    parser.add_argument("--workload", help="a folder of generate_workload (APC.csv)")
    parser.add_argument("--reference", help="the reference folder the workload groups on")
    parser.add_argument("--results", help="also write the measures to this JSON file (bench/run)")
    arguments = parser.parse_args()
    if (arguments.workload is None) != (arguments.reference is None):
        parser.error("--workload and --reference go together")
    arguments.root = root
    arguments.build = pathlib.Path(arguments.build).resolve()
    return arguments


def write_extract(source, folder, rows, files):
    """Copies of the rows of `source` (each copy's spells renamed) to at
    least `rows` rows, dealt into `files` files of whole copies, each with
    the header row. Returns the paths and the rows written."""
    with open(source, "rb") as file:
        header = file.readline()
        body = file.read()
    lines = body.count(b"\n")
    copies = max(1, -(-rows // lines))
    paths = [folder / f"extract-{number:02d}.csv" for number in range(min(files, copies))]
    outputs = [open(path, "wb") for path in paths]
    try:
        for output in outputs:
            output.write(header)
        for copy in range(copies):
            # The spell is the first cell; no generated spell value is quoted.
            prefix = f"c{copy}-".encode()
            outputs[copy * len(outputs) // copies].write(
                prefix + body.rstrip(b"\n").replace(b"\n", b"\n" + prefix) + b"\n")
    finally:
        for output in outputs:
            output.close()
    return paths, copies * lines


def share_of(summary):
    """Episodes grouped to a real HRG, from a run's manifest summary."""
    episodes = summary.get("Episodes", 0)
    grouped = summary.get("EpisodesGrouped", 0) - summary.get("EpisodesWithoutHRG", 0)
    return grouped / episodes if episodes else 0.0


def check_share(label, share):
    if share < LEAST_GROUPED_SHARE:
        sys.exit(f"dask_csv_bench: refused: {label} measured on an extract of which only "
                 f"{100 * share:.1f} % of the records grouped (at least "
                 f"{100 * LEAST_GROUPED_SHARE:.0f} % needed)")
    return share


def program_seconds(arguments, paths, reference, folder):
    """casemix group --threads 1 on the same rows as one file, less the
    fixed cost of a run of one row."""
    whole = folder / "whole.csv"
    first = folder / "first.csv"
    with open(whole, "wb") as output:
        for number, path in enumerate(paths):
            with open(path, "rb") as file:
                if number:
                    file.readline()
                shutil.copyfileobj(file, output)
    with open(paths[0], "rb") as file, open(first, "wb") as output:
        output.write(file.readline() + file.readline())

    def run(path):
        start = time.perf_counter()
        subprocess.run([str(arguments.build / "bin" / "casemix"), "group", "--reference",
                        str(reference), "--mode", "APC", "--threads", "1", "-q", str(path), "-o",
                        str(folder / "program")], check=True)
        return time.perf_counter() - start

    seconds = min(run(whole) for _ in range(arguments.repeats))
    with open(folder / "program" / "manifest.json", encoding="utf-8") as file:
        share = share_of(json.load(file)["Summary"])
    fixed = min(run(first) for _ in range(3))
    whole.unlink()
    return seconds - fixed, share


def _prepare(reference):
    """Has this worker prepare the tables (kept for its later partitions)."""
    import casemix.dask as cmdask
    cmdask.worker_grouper(reference)


def dask_seconds(arguments, paths, reference, workers, out):
    import dask.dataframe as dd
    import distributed
    import casemix.dask as cmdask

    def run(files):
        start = time.perf_counter()
        extract = dd.read_csv([str(path) for path in files], dtype=str, keep_default_na=False,
                              blocksize=arguments.blocksize)
        manifest = cmdask.group_to_csv(cmdask.partition_by_spell(extract), reference, "APC", out)
        return time.perf_counter() - start, manifest

    cluster = distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                                       host="127.0.0.1", dashboard_address=None)
    try:
        with distributed.Client(cluster) as client:
            # Every worker prepares the tables once, on a small run.
            client.run(_prepare, str(reference))
            best, manifest = None, None
            for _ in range(arguments.repeats):
                seconds, manifest = run(paths)
                best = seconds if best is None else min(best, seconds)
            return best, manifest
    finally:
        cluster.close()


def main():
    arguments = parse_arguments()
    sys.path.insert(0, str(arguments.build / "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(arguments.build / "python")] + [p for p in [os.environ.get("PYTHONPATH")] if p])

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        if arguments.workload is None:
            workload, reference = generate(arguments.build, arguments.root, scratch / "data", "dask_csv_bench")
        else:
            workload = pathlib.Path(arguments.workload).resolve()
            reference = pathlib.Path(arguments.reference).resolve()
        paths, rows = write_extract(workload / "APC.csv", scratch, arguments.rows, arguments.files)
        size = sum(path.stat().st_size for path in paths)
        print(f"extract: APC workload repeated to {rows} rows in {len(paths)} CSV files "
              f"({size / 1e6:.0f} MB), read_csv blocksize {arguments.blocksize}")
        program, share = program_seconds(arguments, paths, reference, scratch)
        check_share("casemix group", share)
        print(f"{'measure':<48}{'rows/s':>10}{'ratio':>7}{'grouped':>9}")
        print(f"{'casemix group, 1 thread (for scale)':<48}{rows / program:>10.0f}"
              f"{'':>7}{100 * share:>8.1f}%")
        results = {"rows": rows, "files": len(paths), "program": {"rate": rows / program, "share": share},
                    "workers": []}

        def record():
            if arguments.results:
                with open(arguments.results, "w", encoding="utf-8") as file:
                    json.dump(results, file)
        record()
        one = None
        for count in [int(w) for w in arguments.workers.split(",") if w]:
            seconds, manifest = dask_seconds(arguments, paths, reference, count, scratch / "out")
            share = check_share(f"group_to_csv, {count} workers", share_of(manifest["Summary"]))
            rate = rows / seconds
            one = one or rate
            label = f"group_to_csv, {count} workers: efficiency vs 1"
            print(f"{label:<48}{rate:>10.0f}{rate / (count * one):>7.2f}{100 * share:>8.1f}%  "
                  f"({len(manifest['Files'])} files, {manifest['Input']['Partitions']} "
                  f"partitions, {seconds:.1f} s, load {os.getloadavg()[0]:.1f})")
            results["workers"].append({"count": count, "rate": rate, "efficiency": rate / (count * one),
                                       "share": share, "seconds": seconds})
            record()
            shutil.rmtree(scratch / "out")


if __name__ == "__main__":
    main()
