"""Prints the table of bench/run from the benchmark results in one folder.

Every figure is a ratio against a baseline of the same run on the same data,
or a rate, and is followed by the share of its workload's records that
grouped to a real HRG (the counter grouped_share of request_bench, the
responses of the batch runs counted by grouped_share). Preparation reads no
workload ("-"). A figure whose workload grouped less than 95 % is refused:
it is not printed, and the program says why and exits 1.
"""
import json
import os
import platform
import sys

LEAST_GROUPED_SHARE = 0.95
MODES = ["APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD"]


def load(path):
    """Benchmark results by name; of repetitions, the fastest."""
    kept = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            name = b.get("run_name", b["name"])
            if name not in kept or b["real_time"] < kept[name]["real_time"]:
                kept[name] = b
    return kept


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale


class Table:
    def __init__(self):
        self.rows = []
        self.refused = []
        self.failed = []

    def add(self, what, figure, share):
        """`share`: the grouped share of the workload measured, None when the
        figure reads no workload."""
        if share is None:
            self.rows.append((what, figure, "-"))
        elif share < LEAST_GROUPED_SHARE:
            self.refused.append((what, share))
            self.rows.append((what, "refused: the workload grouped %.1f %%" % (100 * share),
                              "%.1f %%" % (100 * share)))
        else:
            self.rows.append((what, figure, "%.1f %%" % (100 * share)))


    def stage_missing(self, folder, stage, what):
        """Adds a row for a stage bench/run skipped or that failed; True if so."""
        for suffix, failed in (("-skipped.txt", False), ("-failed.txt", True)):
            path = os.path.join(folder, stage + suffix)
            if os.path.exists(path):
                why = open(path).read().strip()
                self.rows.append((what, ("failed: " if failed else "not measured: ") + why, "-"))
                if failed:
                    self.failed.append((what, why))
                return True
        return False


def share_of(*benchmarks):
    """The least grouped share of the benchmarks; 0 when one lacks it."""
    shares = [b.get("grouped_share", 0.0) for b in benchmarks if b]
    return min(shares) if shares else 0.0


def read_shares(path):
    """MODE -> (share, records) from the lines of grouped_share --raw."""
    shares = {}
    if not os.path.exists(path):
        return shares
    for line in open(path):
        parts = line.split()
        if len(parts) >= 7:
            mode = os.path.splitext(os.path.basename(parts[6]))[0]
            shares[mode] = (float(parts[0]), int(parts[1]))
    return shares


def cpu_seconds(text):
    """Seconds of a `times` field such as 1m2.345s."""
    minutes, _, rest = text.partition("m")
    return 60 * float(minutes) + float(rest.rstrip("s"))


def other_work(path):
    """Prints the processors other work used during each stage (bench/run's
    marks: name, time, busy seconds of all processors, this script's
    children's user and system time, load average); returns the most."""
    if not os.path.exists(path):
        return None
    marks = [l.split() for l in open(path) if l.strip()]
    stages = []
    for before, after in zip(marks, marks[1:]):
        wall = float(after[1]) - float(before[1])
        busy = float(after[2]) - float(before[2])
        ours = sum(cpu_seconds(t) for t in after[3:5]) - sum(cpu_seconds(t) for t in before[3:5])
        stages.append((before[0], max(0.0, busy - ours) / max(wall, 1e-9)))
    if not stages:
        return None
    print("Other work on the machine (processors in use on average, besides the benchmarks): " +
          ", ".join("%s %.1f" % stage for stage in stages))
    return max(share for _, share in stages)


def batch_rows(table, folder, results, spells_file, label, loop):
    """Rows of the batch grouper from bench/run's lines "THREADS START END
    START_ONE END_ONE SHARE" (the whole input, then its first spell alone)."""
    batch_path = os.path.join(folder, results)
    lines = open(batch_path).read().split("\n") if os.path.exists(batch_path) else []
    lines = [l.split() for l in lines if l.strip()]
    spells_path = os.path.join(folder, spells_file)
    spells = int(open(spells_path).read()) if os.path.exists(spells_path) else 0
    if not lines or not spells:
        table.add("%s `casemix group`: records per second by threads" % label, "not available", None)
        return
    first = None
    first_share = 0.0
    for t, start, end, start_one, end_one, share in lines:
        t, share = int(t), float(share)
        fixed = float(end_one) - float(start_one)
        rate = (spells - 1) / max(1e-9, float(end) - float(start) - fixed)
        if t == 1:
            first, first_share = rate, share
        eff = rate / (first * t) if first else 0.0
        table.add("%s, %d thread(s): efficiency against %d x 1 thread (less %.2f s fixed)" % (label, t, t, fixed),
                  "%.2f (%.0f spells/s)" % (eff, rate), share)
    if first and loop:
        table.add("%s one thread / library in a loop (%s)" % (label, "same file" if label == "batch" else "same spells"),
                  "%.2f" % (first / loop["items_per_second"]), min(first_share, share_of(loop)))


def main(folder):
    prepare = load(os.path.join(folder, "prepare.json"))
    request = load(os.path.join(folder, "request.json"))
    table = Table()

    # Request path.
    for mode in ["APC3"] + MODES:
        ours, bare = request.get("Process/" + mode), request.get("BareJson/" + mode)
        if not ours or not bare:
            continue
        ratio = seconds(ours) / seconds(bare)
        label = "APC, 3-episode spells" if mode == "APC3" else mode + (", 1-10 episodes" if mode == "APC" else "")
        safe = request.get("BareJsonIterative/" + mode)
        safe_text = ("; iterative parse %.1f us" % (seconds(safe) * 1e6)) if safe else ""
        table.add("request %s: CS_Process / bare parse+write" % label,
                  "%.2fx (%.1f us vs %.1f us%s)" % (ratio, seconds(ours) * 1e6, seconds(bare) * 1e6, safe_text),
                  share_of(ours, bare))
    apc3 = request.get("Process/APC3")
    if apc3:
        table.add("APC episodes per second, one core (3-episode spells)", "%.0f" % apc3["episodes_per_s"],
                  share_of(apc3))

    # Preparation.
    p, d, o = prepare.get("Prepare"), prepare.get("DecipherFiles"), prepare.get("DecipherFilesOpenSsl")
    if p and d:
        ratio = seconds(p) / seconds(d)
        table.add("CS_Prepare / deciphering the same files (%.1f MB, %d rows)" % (p["enciphered_MB"], p["rows"]),
                  "%.2fx (%.0f ms vs %.0f ms)" % (ratio, seconds(p) * 1e3, seconds(d) * 1e3), None)
    if p and o:
        table.add("CS_Prepare / OpenSSL deciphering the same files", "%.2fx" % (seconds(p) / seconds(o)), None)
    h = prepare.get("HashFiles")
    if p and h:
        table.add("fingerprint: hashing the same files (SHA-256) / CS_Prepare",
                  "%.2f (%.1f ms vs %.0f ms)" % (seconds(h) / seconds(p), seconds(h) * 1e3, seconds(p) * 1e3), None)
    ob, oo = prepare.get("DecipherBuffer"), prepare.get("DecipherBufferOpenSsl")
    if ob and oo:
        ratio = seconds(oo) / seconds(ob)
        table.add("our Blowfish speed / OpenSSL's (same bytes in memory)",
                  "%.2fx (%.0f MB/s vs %.0f MB/s)" % (ratio, ob["bytes_per_second"] / 1e6,
                                                      oo["bytes_per_second"] / 1e6), None)
    m = prepare.get("Memory/iterations:1")
    if m:
        table.add("memory held by the prepared database / plain table size",
                  "%.2fx (%.1f MB vs %.1f MB; peak %.2fx)" % (m["held_per_plain"], m["held_MB"], m["plain_MB"],
                                                             m["peak_per_plain"]), None)

    # Growth: cost per episode against the smallest case.
    base = request.get("Growth/episodes:1")
    if base:
        per1 = seconds(base)
        parts, measured = [], []
        for n in [1, 2, 4, 8, 16, 32, 64, 87]:
            b = request.get("Growth/episodes:%d" % n)
            if b:
                measured.append(b)
                parts.append("%d:%.2f" % (n, seconds(b) / n / per1))
        table.add("time per episode against 1 episode (episodes:ratio)", " ".join(parts), share_of(*measured))
    base = request.get("Growth/codes:1")
    if base:
        parts, measured = [], []
        for k in [1, 2, 5, 10, 20]:
            b = request.get("Growth/codes:%d" % k)
            if b:
                measured.append(b)
                parts.append("%d:%.2f" % (k, seconds(b) / seconds(base)))
        table.add("time against 1 code per episode (codes:ratio)", " ".join(parts), share_of(*measured))

    # Library threads (one mode set per thread).
    one = None
    for name, b in sorted(request.items(), key=lambda kv: kv[1].get("threads", 1)):
        if not name.startswith("Threads/APC"):
            continue
        t = b.get("threads", 1)
        rate = b["items_per_second"]
        if t == 1:
            one = rate
        if one:
            table.add("library, %d thread(s): efficiency against %d x 1 thread" % (t, t),
                      "%.2f (%.0f spells/s)" % (rate / (one * t), rate), share_of(b))

    # Batch grouper, over JSON Lines and over CSV (the same spells).
    loop = request.get("LibraryLoop")
    for results, spells_file, label in [("batch.txt", "batch-spells.txt", "batch"),
                                        ("batch-csv.txt", "batch-csv-spells.txt", "batch CSV")]:
        batch_rows(table, folder, results, spells_file, label, loop)

    # The Python package against casemix group (bench/python_bench.py).
    what = "Python Grouper.group / casemix group, 1 thread"
    path = os.path.join(folder, "python.json")
    if not table.stage_missing(folder, "python", what):
        if not os.path.exists(path):
            table.add(what, "not available", None)
        else:
            python = json.load(open(path))
            measures = {m["name"]: m for m in python["measures"]}
            base, ours = measures.get("casemix group, 1 thread"), measures.get("Grouper.group, 1 thread")
            if base and ours:
                table.add("%s (%d rows as a DataFrame)" % (what, python["rows"]),
                          "%.2f (%.0f rows/s vs %.0f rows/s)" % (ours["rate"] / base["rate"], ours["rate"],
                                                                 base["rate"]),
                          min(base["share"], ours["share"]))
            for m in python["measures"]:
                if m["name"].endswith("threads (vs 1 thread)") and not m["name"].startswith("Grouper.group, 1 "):
                    count = int(m["name"].split(", ")[1].split()[0])
                    table.add("Python Grouper.group, %d threads in one process: efficiency against %d x 1" % (
                        count, count), "%.2f (%.0f rows/s)" % (m["ratio"] / count, m["rate"]), m["share"])

    # Dask writing from the workers (bench/dask_csv_bench.py).
    what = "Dask group_to_csv: efficiency against 1 worker"
    path = os.path.join(folder, "dask.json")
    if not table.stage_missing(folder, "dask", what):
        if not os.path.exists(path):
            table.add(what, "not available", None)
        else:
            dask = json.load(open(path))
            for w in dask["workers"]:
                table.add("Dask group_to_csv, %d rows in %d CSV files, %d worker(s): efficiency against %d x 1" % (
                    dask["rows"], dask["files"], w["count"], w["count"]),
                          "%.2f (%.0f rows/s; casemix group, 1 thread: %.0f)" % (
                              w["efficiency"], w["rate"], dask["program"]["rate"]), w["share"])

    # The service against the library (bench/service on generated requests).
    what = "service POST /v1/group / library in a loop"
    path = os.path.join(folder, "service.txt")
    if not table.stage_missing(folder, "service", what):
        service = open(path).read().split("\n") if os.path.exists(path) else []
        share = None
        for line in service:
            if "HRGs real" in line:
                real, _, rest = line.split(": ")[-1].partition(" of ")
                share = int(real) / max(1, int(rest.split()[0]))
        rows = [[cell.strip() for cell in line.strip("|").split("|")] for line in service
                if line.startswith("| ") and " / " in line.split("|")[1]]
        if not rows or share is None:
            table.add(what, "not available", None)
        for figure, measured, _target, _met in rows:
            table.add("service " + figure, measured, share)

    print("Machine: %s, %d cores, %s" % (platform.processor() or platform.machine(), os.cpu_count(),
                                         platform.platform()))
    busiest = other_work(os.path.join(folder, "load.txt"))
    if busiest is not None and busiest > 1.0:
        print("Note: other work used up to %.1f processors during the run; the figures may be low "
              "(the batch and thread figures most): run again at a quiet moment." % busiest)
    shares = read_shares(os.path.join(folder, "workload-shares.txt"))
    if shares:
        print()
        print("Workloads (generate_workload, grouped by casemix group on the full-size set):")
        for mode in MODES:
            if mode in shares:
                share, records = shares[mode]
                print("  %-4s %9d records, %.1f %% grouped" % (mode, records, 100 * share))
    print()
    width = max(len(r[0]) for r in table.rows)
    fwidth = max(len(r[1]) for r in table.rows)
    print("| %-*s | %-*s | grouped |" % (width, "figure", fwidth, "measured"))
    print("|-%s-|-%s-|---------|" % ("-" * width, "-" * fwidth))
    for what, figure, share in table.rows:
        print("| %-*s | %-*s | %7s |" % (width, what, fwidth, figure, share))
    status = 0
    if table.failed:
        sys.stdout.flush()
        print("bench/run: %d stage(s) failed: %s" % (len(table.failed), "; ".join(
            "%s (%s)" % failed for failed in table.failed)), file=sys.stderr)
        status = 1
    if table.refused:
        sys.stdout.flush()
        print("bench/run: refused %d figure(s) measured on work that grouped below %.0f %%: %s" % (
            len(table.refused), 100 * LEAST_GROUPED_SHARE,
            "; ".join("%s (%.1f %%)" % (what, 100 * share) for what, share in table.refused)), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-data"))
