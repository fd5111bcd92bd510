"""Grouping a Dask DataFrame partition by partition, and comparing two
reference sets over one.

``group(ddf, reference_folder, mode)`` groups every partition with
``map_partitions``; each worker process prepares the reference folder once
and keeps it for every later partition (and every later call with the same
folder and key). The rows of one spell must sit in one partition: a spell
that runs across a partition boundary is refused with ``SplitSpellError``
when the results are computed, and ``partition_by_spell`` moves such rows so
that no spell is split. ``compare(ddf, old_folder, new_folder, mode)`` groups
every partition with both sets and sums the partitions' migration matrices.

The reference folder is read on the workers and on the client (to check it
early and to learn the output columns), so it must be readable at the same
path everywhere; so must a key file. Without one, the key comes from each
process's ``CASEMIX_TABLE_KEY``, or the built-in key. Every partition is
grouped with the reference set the client prepared (the same set id): a
worker that finds another set in the folder is refused with
``ReferenceChangedError``, so no result mixes two sets.

``group_to_csv(extract, reference_folder, mode, out_dir)`` groups the same
way and has the workers write each partition's episodes, spells and errors
to CSV files in ``out_dir`` (the bytes ``casemix group`` writes for those
rows), so that no row of the results travels to the client; the client
writes the manifest of the whole run last.
"""

import hashlib
import json
import math
import os
import re
import secrets
import socket
import threading

import dask.dataframe as dd
import pandas as pd
from dask import delayed

from . import CompareResult, GroupResult, Grouper, _migration_frame
from . import compare as _compare_frame

__all__ = ["ReferenceChangedError", "SplitSpellError", "compare", "group", "group_to_csv",
           "partition_by_spell", "worker_grouper"]


class SplitSpellError(ValueError):
    """A spell whose rows sit in two partitions."""


class ReferenceChangedError(RuntimeError):
    """A partition would be grouped with another reference set than the one
    the client prepared: the folder changed while the extract was grouped."""


_groupers = {}
_groupers_lock = threading.Lock()


def worker_grouper(reference_folder, key_file=None, set_id=None, accept_damaged_tables=False):
    """This process's Grouper for the folder and key, prepared on first use.

    With ``set_id``, the Grouper holds that reference set: one kept from
    before that holds another is prepared again from the folder, and
    ``ReferenceChangedError`` is raised when the folder now holds another.
    ``accept_damaged_tables`` is as for ``Grouper``.
    """
    folder = os.fspath(reference_folder)
    key_file = os.fspath(key_file) if key_file is not None else None
    # The key source is part of what was prepared: a changed environment
    # prepares again rather than grouping with stale tables.
    cache_key = (folder, key_file, os.environ.get("CASEMIX_TABLE_KEY"),
                 bool(accept_damaged_tables))
    with _groupers_lock:
        grouper = _groupers.get(cache_key)
        if grouper is None or (set_id is not None and grouper.set_id != set_id):
            grouper = Grouper(folder, key_file, accept_damaged_tables=accept_damaged_tables)
            _groupers[cache_key] = grouper
        if set_id is not None and grouper.set_id != set_id:
            raise ReferenceChangedError(
                f'the reference folder "{folder}" now holds the set {grouper.set_id}, not the set '
                f"{set_id} the grouping began with: group again once the folder is settled")
        return grouper


def _spell_text(value):
    """A spell cell as the grouper reads it, to compare across partitions."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, float):
        if math.isnan(value):
            return ""
        if value.is_integer() and abs(value) < 1e15:
            return str(int(value))
    try:
        if pd.isna(value):
            return ""
    except (TypeError, ValueError):
        pass
    return str(value)


def _edge(spells):
    """(first spell, last spell, rows) of one partition's spell column;
    None for the spells of an empty one."""
    if len(spells) == 0:
        return None, None, 0
    return _spell_text(spells.iloc[0]), _spell_text(spells.iloc[-1]), len(spells)


def _advance(before, edge, number):
    """What lies before the partition after partition ``number``: the last
    spell so far, the partition it is in and the rows so far. An empty
    partition hides nothing: the spell before it is still the last."""
    _, edge_last, edge_rows = edge
    if not edge_rows:
        return before
    return edge_last, number, before[2] + edge_rows


_BEFORE_META = pd.DataFrame({"last": pd.Series([], dtype=object),
                             "partition": pd.Series([], dtype="int64"),
                             "rows": pd.Series([], dtype="int64"),
                             "number": pd.Series([], dtype="int64")})


def _before_frame(before, number):
    last, partition, rows = before
    return pd.DataFrame({"last": pd.Series([last], dtype=object),
                         "partition": pd.Series([partition], dtype="int64"),
                         "rows": pd.Series([rows], dtype="int64"),
                         "number": pd.Series([number], dtype="int64")})


def _split_message(spell, spell_column, first, second):
    return (f'the spell "{spell}" is split between partitions {first} and {second}: the rows '
            f"of a spell must sit in one partition (casemix.dask.partition_by_spell(ddf, "
            f'"{spell_column}") moves them)')


def _check_boundary(part, before, spell_column):
    """Refuses a partition whose first spell began in an earlier one;
    returns the rows before the partition."""
    last = before["last"].iloc[0]
    number = int(before["number"].iloc[0])
    if len(part) and last is not None and _spell_text(part[spell_column].iloc[0]) == last:
        raise SplitSpellError(_split_message(last, spell_column,
                                             int(before["partition"].iloc[0]), number))
    return int(before["rows"].iloc[0])


def _group_partition(part, before, folder, key_file, set_id, accept_damaged_tables, mode,
                     spell_column):
    first_row = _check_boundary(part, before, spell_column)
    grouper = worker_grouper(folder, key_file, set_id, accept_damaged_tables)
    result = grouper.group(mode, part, spell_column, first_row=first_row)
    result.manifest["Input"]["Partition"] = int(before["number"].iloc[0])
    result.manifest["Worker"] = f"{socket.gethostname()}:{os.getpid()}"
    return pd.Series([result], dtype=object)


def _file_name(table, number):
    return f"{table}-{number:05d}.csv"


def _write_whole(path, data, run):
    """Writes ``data`` to ``path`` under a temporary name of this run, then
    puts it in place: a file of the folder is whole or absent."""
    temporary = os.path.join(os.path.dirname(path), f".{os.path.basename(path)}.{run}.tmp")
    try:
        with open(temporary, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _write_partition(part, before, folder, key_file, set_id, accept_damaged_tables, mode,
                     spell_column, out_dir, run):
    last = before["last"].iloc[0]
    number = int(before["number"].iloc[0])
    if len(part) and last is not None and _spell_text(part[spell_column].iloc[0]) == last:
        raise SplitSpellError(_split_message(last, spell_column,
                                             int(before["partition"].iloc[0]), number))
    grouper = worker_grouper(folder, key_file, set_id, accept_damaged_tables)
    texts, _, _, manifest = grouper._group_csv(mode, part, spell_column,
                                               first_row=int(before["rows"].iloc[0]))
    manifest["Input"]["Partition"] = number
    manifest["Worker"] = f"{socket.gethostname()}:{os.getpid()}"
    for output in manifest["Outputs"]:
        data = texts[output["Table"]]
        name = _file_name(output["Table"], number)
        _write_whole(os.path.join(out_dir, name), data, run)
        output.update({"Name": name, "Size": len(data)})
    return pd.Series([manifest], dtype=object)


_PENDING = ".group_to_csv-files.json"


def _names_in(path, what):
    """The "Name"s under "Files" of the JSON file ``path``; none when it is
    absent. FileExistsError when it is not one of this module's."""
    if not os.path.exists(path):
        return set()
    try:
        with open(path, encoding="utf-8") as file:
            return {entry["Name"] for entry in json.load(file).get("Files", [])}
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
        raise FileExistsError(f'"{os.path.dirname(path)}" holds a {what} that is not one of '
                              f"casemix.dask.group_to_csv ({error}): choose another folder"
                              ) from error


def _temporary_of(name, ours):
    """Whether ``name`` is a temporary file of one of the files ``ours``."""
    match = re.fullmatch(r"\.(.+)\.[0-9a-f]{16}\.tmp", name)
    return match is not None and match.group(1) in ours


def _clear_output_folder(out_dir, planned, run):
    """Makes ``out_dir`` ready for a run that writes the files ``planned``:
    created when absent; the files of an earlier run (those its manifest.json
    names, or those a run that did not finish meant to write, and their
    temporary files) removed. Any other file in it is refused, so that
    nothing is removed that this function did not write. Then the names
    ``planned`` are recorded, so that the next run can remove them should
    this one stop half-way."""
    os.makedirs(out_dir, exist_ok=True)
    ours = (_names_in(os.path.join(out_dir, "manifest.json"), "manifest.json")
            | _names_in(os.path.join(out_dir, _PENDING), _PENDING))
    ours |= {"manifest.json", _PENDING}
    present = os.listdir(out_dir)
    others = sorted(name for name in present if name not in ours and not _temporary_of(name, ours))
    if others:
        raise FileExistsError(f'"{out_dir}" holds files that no earlier group_to_csv run wrote '
                              f"({', '.join(others[:3])}{', ...' if len(others) > 3 else ''}): "
                              f"choose an empty folder")
    # The manifest goes first, so that a run stopped half-way leaves no
    # manifest naming files it removed; the record of pending files last.
    present = set(present)
    for name in (["manifest.json"] + sorted(present - {"manifest.json", _PENDING})
                 + [_PENDING]):
        if name in present:
            try:
                os.unlink(os.path.join(out_dir, name))
            except FileNotFoundError:
                pass
    _write_whole(os.path.join(out_dir, _PENDING),
                 (json.dumps({"Files": [{"Name": name} for name in planned]}, indent=2)
                  + "\n").encode("utf-8"), run)


def group_to_csv(extract, reference_folder, mode, out_dir, spell_column="SpellId", key_file=None,
                 *, accept_damaged_tables=False):
    """Groups every partition of the Dask DataFrame ``extract`` in ``mode``
    and has the workers write the outputs to CSV files in ``out_dir``:
    ``episodes-NNNNN.csv``, ``spells-NNNNN.csv`` (for the modes with spell
    outputs) and ``errors-NNNNN.csv`` for partition NNNNN, each with its
    header row and holding the bytes ``casemix group`` writes for those rows
    ("Line" counted over the whole extract, as for ``group``). Only each
    partition's manifest comes back to the client, which writes
    ``manifest.json`` last: the manifest of the whole run as ``group``
    computes it, with "Files" listing every file written (its name, table,
    partition, rows, size and SHA-256). Returns that manifest.

    ``out_dir`` must be absent, empty, or hold the files of an earlier
    ``group_to_csv`` run (named by its manifest.json), which are replaced;
    otherwise FileExistsError. ``out_dir`` must be writable at the same path
    on every worker (a shared folder across machines).

    Raises as ``group`` does (PreparationError, ValueError now;
    SplitSpellError, ReferenceChangedError while grouping). A run that
    fails leaves no manifest.json; the partition files it had written stay,
    named in the hidden ``.group_to_csv-files.json``, until the next run in
    that folder removes them.
    """
    folder = os.path.abspath(os.fspath(reference_folder))
    key_file = os.path.abspath(os.fspath(key_file)) if key_file is not None else None
    out_dir = os.path.abspath(os.fspath(out_dir))
    client = worker_grouper(folder, key_file, accept_damaged_tables=accept_damaged_tables)
    empty = client.group(mode, extract._meta, spell_column)
    run = secrets.token_hex(8)
    tables = [output["Table"] for output in empty.manifest["Outputs"]]
    _clear_output_folder(out_dir, [_file_name(table, number) for number in
                                   range(extract.npartitions) for table in tables], run)
    before_ddf = _before_partitions(extract, spell_column)
    results = extract.map_partitions(_write_partition, before_ddf, folder, key_file,
                                     client.set_id, accept_damaged_tables, mode, spell_column,
                                     out_dir, run, meta=pd.Series([], dtype=object),
                                     enforce_metadata=False, align_dataframes=False)
    partitions = list(results.compute())
    manifest = _combined_manifest(partitions, empty.manifest)
    manifest["Format"] = "Dask DataFrame to CSV files"
    manifest["Files"] = [{"Name": output["Name"], "Table": output["Table"],
                          "Partition": partition["Input"]["Partition"], "Rows": output["Rows"],
                          "Size": output["Size"], "SHA256": output["SHA256"]}
                         for partition in partitions for output in partition["Outputs"]]
    _write_whole(os.path.join(out_dir, "manifest.json"),
                 (json.dumps(manifest, indent=2) + "\n").encode("utf-8"), run)
    os.unlink(os.path.join(out_dir, _PENDING))
    return manifest


def _before_partitions(ddf, spell_column):
    """For each partition, what lies before it (the last spell so far, its
    partition, the rows so far), as a Dask DataFrame aligned with ``ddf``."""
    edges = [delayed(_edge, pure=True)(spells)
             for spells in ddf[spell_column].to_delayed(optimize_graph=False)]
    before = (None, -1, 0)
    befores = []
    for number, edge in enumerate(edges):
        befores.append(delayed(_before_frame, pure=True)(before, number))
        before = delayed(_advance, pure=True)(before, edge, number)
    return dd.from_delayed(befores, meta=_BEFORE_META, divisions=ddf.divisions,
                           verify_meta=False)


def _pick(results, name):
    return getattr(results.iloc[0], name)


def _partition_manifest(results):
    return results.iloc[0].manifest


def _digest_of(digests):
    """The SHA-256 over the partitions' digests, in order, one per line."""
    return hashlib.sha256("".join(f"{digest}\n" for digest in digests).encode()).hexdigest()


def _combined_manifest(partitions, empty):
    """One manifest for the whole grouping, from those of its partitions."""
    if not partitions:
        return empty
    set_ids = {manifest["Reference"]["SetId"] for manifest in partitions}
    if len(set_ids) != 1:
        raise ReferenceChangedError(f"the partitions were grouped with {len(set_ids)} reference "
                                    f"sets: {sorted(set_ids)}")
    first = partitions[0]
    summary = {}
    for manifest in partitions:
        for key, value in manifest["Summary"].items():
            summary[key] = summary.get(key, 0) + value
    outputs = []
    for position, output in enumerate(first["Outputs"]):
        outputs.append({"Table": output["Table"],
                        "Rows": sum(m["Outputs"][position]["Rows"] for m in partitions),
                        "SHA256": _digest_of(m["Outputs"][position]["SHA256"] for m in partitions)})
    manifest = {key: value for key, value in first.items() if key not in ("Threads", "Worker")}
    manifest.update({
        "Run": secrets.token_hex(8),
        "Started": min(m["Started"] for m in partitions),
        "Ended": max(m["Ended"] for m in partitions),
        "Input": {"Name": "Dask DataFrame", "Partitions": len(partitions),
                  "Rows": sum(m["Input"]["Rows"] for m in partitions),
                  "Columns": first["Input"]["Columns"],
                  "SHA256": _digest_of(m["Input"]["SHA256"] for m in partitions)},
        "Format": "Dask DataFrame",
        "Workers": len({m["Worker"] for m in partitions}),
        "Summary": summary,
        "Outputs": outputs,
        "Partitions": partitions,
    })
    return manifest


def group(ddf, reference_folder, mode, spell_column="SpellId", key_file=None, *,
          accept_damaged_tables=False):
    """Groups every partition of ``ddf`` in ``mode``; returns a GroupResult
    whose ``episodes``, ``spells`` and ``errors`` are lazy Dask DataFrames
    (with declared ``meta``) holding the rows ``Grouper.group`` gives for the
    whole extract, "Line" included.

    ``manifest`` is a ``dask.delayed`` object: computed (best in the same
    ``dask.compute`` call as the frames, so that nothing is grouped twice) it
    is the manifest of the whole grouping, with the counts summed over the
    partitions, the input's and each output's SHA-256 taken over those of
    the partitions in order, and each partition's own manifest under
    "Partitions".

    Raises PreparationError when the folder cannot be prepared or fails its
    checks (unless ``accept_damaged_tables``, as for ``Grouper``), ValueError
    for an unknown mode or unusable columns, here and now; computing the
    results raises SplitSpellError for a spell split across partitions, and
    ReferenceChangedError when a worker finds another reference set in the
    folder than the client prepared.
    """
    folder = os.path.abspath(os.fspath(reference_folder))
    key_file = os.path.abspath(os.fspath(key_file)) if key_file is not None else None
    # The empty frame's grouping gives the plan's errors now and every
    # output's columns and types; its grouper names the set every partition
    # must be grouped with.
    client = worker_grouper(folder, key_file, accept_damaged_tables=accept_damaged_tables)
    empty = client.group(mode, ddf._meta, spell_column)

    before_ddf = _before_partitions(ddf, spell_column)
    results = ddf.map_partitions(_group_partition, before_ddf, folder, key_file, client.set_id,
                                 accept_damaged_tables, mode, spell_column,
                                 meta=pd.Series([], dtype=object),
                                 enforce_metadata=False, align_dataframes=False)
    outputs = {}
    for name in ("episodes", "spells", "errors"):
        outputs[name] = results.map_partitions(_pick, name, meta=getattr(empty, name),
                                               enforce_metadata=False)
    # Divisions of the input index hold for the episodes, row for row.
    outputs["episodes"].divisions = ddf.divisions
    manifests = results.map_partitions(_partition_manifest, meta=("manifest", object),
                                       enforce_metadata=False)
    manifest = delayed(_combined_manifest, pure=True)(manifests.to_delayed(optimize_graph=False),
                                                      empty.manifest)
    return GroupResult(outputs["episodes"], outputs["spells"], outputs["errors"], empty.notes,
                       manifest=manifest)


class _PartitionComparison:
    """One partition's comparison: its changed rows, its matrix's counts and
    its summary's counts."""

    def __init__(self, changed, migration_counts, counts, notes):
        self.changed = changed
        self.migration_counts = migration_counts
        self.counts = counts
        self.notes = notes


def _compare_partition(part, before, old_folder, new_folder, key_file, set_ids,
                       accept_damaged_tables, mode, spell_column):
    first_row = _check_boundary(part, before, spell_column)
    result = _compare_frame(worker_grouper(old_folder, key_file, set_ids[0], accept_damaged_tables),
                            worker_grouper(new_folder, key_file, set_ids[1], accept_damaged_tables),
                            mode, part, spell_column, first_row=first_row)
    counts = result.migration[["Mode", "OldHRG", "NewHRG", "Episodes", "Spells"]]
    return pd.Series([_PartitionComparison(result.changed, counts, result.counts,
                                           result.notes)], dtype=object)


def _sum_matrices(frames):
    frames = [frame for frame in frames if len(frame)]
    if not frames:
        return None
    total = pd.concat(frames, ignore_index=True)
    summed = total.groupby(["Mode", "OldHRG", "NewHRG"], sort=False, as_index=False).agg(
        Episodes=("Episodes", "sum"), Spells=("Spells", lambda spells: spells.sum(min_count=1)))
    summed["Episodes"] = summed["Episodes"].astype("int64")
    summed["Spells"] = summed["Spells"].astype("Int64")
    return summed


def _migration_of(results, empty):
    """The whole extract's matrix from the partitions' results."""
    summed = _sum_matrices([result.migration_counts for part in results
                            for result in part])
    return empty if summed is None else _migration_frame(summed)


def _sum_counts(results):
    total = {}
    for part in results:
        for result in part:
            for key, value in result.counts.items():
                if isinstance(value, dict):
                    inner = total.setdefault(key, {})
                    for name, count in value.items():
                        inner[name] = inner.get(name, 0) + count
                else:
                    total[key] = total.get(key, 0) + value
    return total


def _results_of(part):
    return list(part)


def compare(ddf, old_reference, new_reference, mode, spell_column="SpellId", key_file=None, *,
            accept_damaged_tables=False):
    """Groups every partition of ``ddf`` in ``mode`` with the old and the
    new reference set and compares the answers; returns a CompareResult
    whose ``changed`` is a lazy Dask DataFrame of the rows
    ``casemix.compare`` gives for the whole extract ("Line" included),
    ``migration`` a lazy one-partition Dask DataFrame of the whole extract's
    matrix (the partitions' counts summed, shares of the sums), and
    ``counts`` a Dask delayed dict of the summed counts. Each worker
    prepares each folder once.

    Raises PreparationError when a folder cannot be prepared or fails its
    checks (unless ``accept_damaged_tables``, as for ``Grouper``), ValueError for
    an unknown mode or unusable columns, here and now; computing the results
    raises SplitSpellError for a spell split across partitions, and
    ReferenceChangedError when a worker finds another set in a folder than
    the client prepared.
    """
    old_folder = os.path.abspath(os.fspath(old_reference))
    new_folder = os.path.abspath(os.fspath(new_reference))
    key_file = os.path.abspath(os.fspath(key_file)) if key_file is not None else None
    # The empty frame's comparison checks both folders and the plan now and
    # gives every output's columns and types; its groupers name the sets
    # every partition must be compared with.
    old_client = worker_grouper(old_folder, key_file,
                                accept_damaged_tables=accept_damaged_tables)
    new_client = worker_grouper(new_folder, key_file,
                                accept_damaged_tables=accept_damaged_tables)
    empty = _compare_frame(old_client, new_client, mode, ddf._meta, spell_column)
    before_ddf = _before_partitions(ddf, spell_column)
    results = ddf.map_partitions(_compare_partition, before_ddf, old_folder, new_folder,
                                 key_file, (old_client.set_id, new_client.set_id),
                                 accept_damaged_tables, mode, spell_column,
                                 meta=pd.Series([], dtype=object),
                                 enforce_metadata=False, align_dataframes=False)
    changed = results.map_partitions(_pick, "changed", meta=empty.changed,
                                     enforce_metadata=False)
    parts = [delayed(_results_of, pure=True)(part)
             for part in results.to_delayed(optimize_graph=False)]
    migration = dd.from_delayed([delayed(_migration_of, pure=True)(parts, empty.migration)],
                                meta=empty.migration, verify_meta=False)
    counts = delayed(_sum_counts, pure=True)(parts)
    return CompareResult(migration, changed, empty.notes, counts)


def _first(spells):
    return _spell_text(spells.iloc[0]) if len(spells) else None


def _rebalance(carried, part, has_next, next_first, spell_column):
    """This partition with the rows carried to it, less the rows of its
    last spell when that spell may go on in the next partition: when the
    next partition begins with it, or is empty (the spell may go on after
    it). Those rows are carried on."""
    full = part if carried is None or len(carried) == 0 else pd.concat([carried, part])
    if len(full) == 0 or not has_next:
        return full, None
    spells = full[spell_column]
    last = _spell_text(spells.iloc[-1])
    if next_first is not None and last != next_first:
        return full, None
    start = len(full) - 1
    while start > 0 and _spell_text(spells.iloc[start - 1]) == last:
        start -= 1
    return full.iloc[:start], full.iloc[start:]


def partition_by_spell(ddf, spell_column="SpellId"):
    """``ddf`` with the same rows in the same order and no spell split
    across partitions: the rows of a spell that runs over a boundary move
    forward into the partition where it ends (through any empty partitions
    between). Divisions become unknown.

    Each partition waits only for itself, the one after it and the rows
    carried from the one before, so partitions are grouped while later ones
    are still being read rather than all held in memory at once.
    """
    parts = ddf.to_delayed(optimize_graph=False)
    firsts = [delayed(_first, pure=True)(part[spell_column]) for part in parts]
    carried = None
    outputs = []
    for i, part in enumerate(parts):
        has_next = i + 1 < len(parts)
        moved = delayed(_rebalance, nout=2, pure=True)(
            carried, part, has_next, firsts[i + 1] if has_next else None, spell_column)
        outputs.append(moved[0])
        carried = moved[1]
    return dd.from_delayed(outputs, meta=ddf._meta, verify_meta=False)
