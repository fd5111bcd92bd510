"""Prints the table of bench/run from the benchmark results in one folder.

Every figure is a ratio against a baseline of the same run on the same data,
followed by the target it is judged by.
"""
import json
import os
import platform
import sys


def load(path):
    with open(path) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type") != "aggregate"}


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale


def row(rows, what, figure, target, ok):
    mark = "" if ok is None else ("yes" if ok else "NO")
    rows.append((what, figure, target, mark))


def main(folder):
    prepare = load(os.path.join(folder, "prepare.json"))
    request = load(os.path.join(folder, "request.json"))
    rows = []

    # Request path.
    for mode in ["APC3", "APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD"]:
        ours, bare = request.get("Process/" + mode), request.get("BareJson/" + mode)
        if not ours or not bare:
            continue
        ratio = seconds(ours) / seconds(bare)
        limit = 3.0 if mode == "APC3" else (None if mode == "APC" else 2.0)
        label = "APC, 3-episode spells" if mode == "APC3" else mode + (", 1-10 episodes" if mode == "APC" else "")
        safe = request.get("BareJsonIterative/" + mode)
        safe_text = ("; iterative parse %.1f us" % (seconds(safe) * 1e6)) if safe else ""
        row(rows, "request %s: CS_Process / bare parse+write" % label,
            "%.2fx (%.1f us vs %.1f us%s)" % (ratio, seconds(ours) * 1e6, seconds(bare) * 1e6, safe_text),
            "<= %.0fx" % limit if limit else "-", ratio <= limit if limit else None)
    apc3 = request.get("Process/APC3")
    if apc3:
        eps = apc3["episodes_per_s"]
        row(rows, "APC episodes per second, one core (3-episode spells)", "%.0f" % eps,
            ">= 100000", eps >= 100000)

    # Preparation.
    p, d, o = prepare.get("Prepare"), prepare.get("DecipherFiles"), prepare.get("DecipherFilesOpenSsl")
    if p and d:
        ratio = seconds(p) / seconds(d)
        row(rows, "CS_Prepare / deciphering the same files (%.1f MB, %d rows)"
            % (p["enciphered_MB"], p["rows"]),
            "%.2fx (%.0f ms vs %.0f ms)" % (ratio, seconds(p) * 1e3, seconds(d) * 1e3), "<= 2x", ratio <= 2.0)
    if p and o:
        row(rows, "CS_Prepare / OpenSSL deciphering the same files", "%.2fx" % (seconds(p) / seconds(o)), "-", None)
    h = prepare.get("HashFiles")
    if p and h:
        row(rows, "fingerprint: hashing the same files (SHA-256) / CS_Prepare",
            "%.2f (%.1f ms vs %.0f ms)" % (seconds(h) / seconds(p), seconds(h) * 1e3, seconds(p) * 1e3),
            "-", None)
    ob, oo = prepare.get("DecipherBuffer"), prepare.get("DecipherBufferOpenSsl")
    if ob and oo:
        ratio = seconds(oo) / seconds(ob)
        row(rows, "our Blowfish speed / OpenSSL's (same bytes in memory)",
            "%.2fx (%.0f MB/s vs %.0f MB/s)" % (ratio, ob["bytes_per_second"] / 1e6, oo["bytes_per_second"] / 1e6),
            ">= 1x", ratio >= 1.0)
    m = prepare.get("Memory/iterations:1")
    if m:
        row(rows, "memory held by the prepared database / plain table size",
            "%.2fx (%.1f MB vs %.1f MB; peak %.2fx)" % (m["held_per_plain"], m["held_MB"], m["plain_MB"],
                                                       m["peak_per_plain"]),
            "<= 4x", m["held_per_plain"] <= 4.0)

    # Growth: cost per episode against the smallest case. A spell of one
    # episode skips the spell-level grouping, so linearity is judged from two
    # episodes on: the cost per episode must not rise with the spell's length.
    base = request.get("Growth/episodes:1")
    if base:
        per1 = seconds(base)
        parts = []
        per_episode = []
        for n in [1, 2, 4, 8, 16, 32, 64, 87]:
            b = request.get("Growth/episodes:%d" % n)
            if b:
                ratio = seconds(b) / n / per1
                if n >= 2:
                    per_episode.append(ratio)
                parts.append("%d:%.2f" % (n, ratio))
        rise = per_episode[-1] / min(per_episode) if per_episode else 1.0
        row(rows, "time per episode against 1 episode (episodes:ratio)", " ".join(parts),
            "no rise from 2 on", rise <= 1.25)
    base = request.get("Growth/codes:1")
    if base:
        parts = []
        worst = 0.0
        for k in [1, 2, 5, 10, 20]:
            b = request.get("Growth/codes:%d" % k)
            if b:
                ratio = seconds(b) / seconds(base)
                worst = max(worst, ratio / k)
                parts.append("%d:%.2f" % (k, ratio))
        row(rows, "time against 1 code per episode (codes:ratio)", " ".join(parts),
            "at most linear", worst <= 1.1)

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
            eff = rate / (one * t)
            row(rows, "library, %d thread(s): parallel efficiency" % t, "%.2f (%.0f spells/s)" % (eff, rate),
                ">= 0.8", eff >= 0.8 if t > 1 else None)

    # Batch grouper.
    batch_path = os.path.join(folder, "batch.txt")
    lines = open(batch_path).read().split("\n") if os.path.exists(batch_path) else []
    lines = [l.split() for l in lines if l.strip()]
    loop = request.get("LibraryLoop")
    batch_input = os.path.join(folder, "workload", "APC-batch.jsonl")
    if not os.path.exists(batch_input):
        batch_input = os.path.join(folder, "workload", "APC.jsonl")
    spells = sum(1 for l in open(batch_input) if l.strip())
    if not lines:
        row(rows, "batch `casemix group`: records per second by threads", "not available", "-", None)
    else:
        first = None
        for t, start, end, start_one, end_one in lines:
            t = int(t)
            fixed = float(end_one) - float(start_one)
            rate = (spells - 1) / max(1e-9, float(end) - float(start) - fixed)
            if t == 1:
                first = rate
            eff = rate / (first * t) if first else 0.0
            row(rows, "batch, %d thread(s): spells/s (less %.2f s fixed), efficiency" % (t, fixed),
                "%.0f/s, %.2f" % (rate, eff), ">= 0.8", eff >= 0.8 if t > 1 else None)
        if first and loop:
            ratio = first / loop["items_per_second"]
            row(rows, "batch one thread / library in a loop (same file)", "%.2f" % ratio, ">= 0.85", ratio >= 0.85)

    width = max(len(r[0]) for r in rows)
    fwidth = max(len(r[1]) for r in rows)
    print("Machine: %s, %d cores, %s" % (platform.processor() or platform.machine(), os.cpu_count(),
                                         platform.platform()))
    print()
    print("| %-*s | %-*s | %-20s | met |" % (width, "figure", fwidth, "measured", "target"))
    print("|-%s-|-%s-|-%s-|-----|" % ("-" * width, "-" * fwidth, "-" * 20))
    for what, figure, target, mark in rows:
        print("| %-*s | %-*s | %-20s | %-3s |" % (width, what, fwidth, figure, target, mark))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-data")
