"""Grouping a Dask DataFrame partition by partition.

``group(ddf, reference_folder, mode)`` groups every partition with
``map_partitions``; each worker process prepares the reference folder once
and keeps it for every later partition (and every later call with the same
folder and key). The rows of one spell must sit in one partition: a spell
that runs across a partition boundary is refused with ``SplitSpellError``
when the results are computed, and ``partition_by_spell`` moves such rows so
that no spell is split.

The reference folder is read on the workers and on the client (to check it
early and to learn the output columns), so it must be readable at the same
path everywhere; so must a key file. Without one, the key comes from each
process's ``CASEMIX_TABLE_KEY``, or the built-in key.
"""

import math
import os
import threading

import dask.dataframe as dd
import pandas as pd
from dask import delayed

from . import GroupResult, Grouper

__all__ = ["SplitSpellError", "group", "partition_by_spell", "worker_grouper"]


class SplitSpellError(ValueError):
    """A spell whose rows sit in two partitions."""


_groupers = {}
_groupers_lock = threading.Lock()


def worker_grouper(reference_folder, key_file=None):
    """This process's Grouper for the folder and key, prepared on first use."""
    folder = os.fspath(reference_folder)
    key_file = os.fspath(key_file) if key_file is not None else None
    # The key source is part of what was prepared: a changed environment
    # prepares again rather than grouping with stale tables.
    cache_key = (folder, key_file, os.environ.get("CASEMIX_TABLE_KEY"))
    with _groupers_lock:
        grouper = _groupers.get(cache_key)
        if grouper is None:
            grouper = Grouper(folder, key_file)
            _groupers[cache_key] = grouper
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


def _group_partition(part, before, folder, key_file, mode, spell_column):
    last = before["last"].iloc[0]
    number = int(before["number"].iloc[0])
    if len(part) and last is not None and _spell_text(part[spell_column].iloc[0]) == last:
        raise SplitSpellError(_split_message(last, spell_column,
                                             int(before["partition"].iloc[0]), number))
    grouper = worker_grouper(folder, key_file)
    result = grouper.group(mode, part, spell_column, first_row=int(before["rows"].iloc[0]))
    return pd.Series([result], dtype=object)


def _pick(results, name):
    return getattr(results.iloc[0], name)


def group(ddf, reference_folder, mode, spell_column="SpellId", key_file=None):
    """Groups every partition of ``ddf`` in ``mode``; returns a GroupResult
    whose ``episodes``, ``spells`` and ``errors`` are lazy Dask DataFrames
    (with declared ``meta``) holding the rows ``Grouper.group`` gives for the
    whole extract, "Line" included.

    Raises PreparationError when the folder cannot be prepared, ValueError
    for an unknown mode or unusable columns, here and now; computing the
    results raises SplitSpellError for a spell split across partitions.
    """
    folder = os.path.abspath(os.fspath(reference_folder))
    key_file = os.path.abspath(os.fspath(key_file)) if key_file is not None else None
    # The empty frame's grouping gives the plan's errors now and every
    # output's columns and types.
    empty = worker_grouper(folder, key_file).group(mode, ddf._meta, spell_column)

    edges = [delayed(_edge, pure=True)(spells)
             for spells in ddf[spell_column].to_delayed(optimize_graph=False)]
    before = (None, -1, 0)
    befores = []
    for number, edge in enumerate(edges):
        befores.append(delayed(_before_frame, pure=True)(before, number))
        before = delayed(_advance, pure=True)(before, edge, number)
    before_ddf = dd.from_delayed(befores, meta=_BEFORE_META, divisions=ddf.divisions,
                                 verify_meta=False)

    results = ddf.map_partitions(_group_partition, before_ddf, folder, key_file, mode,
                                 spell_column, meta=pd.Series([], dtype=object),
                                 enforce_metadata=False, align_dataframes=False)
    outputs = {}
    for name in ("episodes", "spells", "errors"):
        outputs[name] = results.map_partitions(_pick, name, meta=getattr(empty, name),
                                               enforce_metadata=False)
    # Divisions of the input index hold for the episodes, row for row.
    outputs["episodes"].divisions = ddf.divisions
    return GroupResult(outputs["episodes"], outputs["spells"], outputs["errors"], empty.notes)


def _first(spells):
    return _spell_text(spells.iloc[0]) if len(spells) else None


def _first_after(first, later):
    return first if first is not None else later


def _rebalance(carried, part, next_first, spell_column):
    """This partition with the rows carried to it, less the rows of its
    last spell when that spell goes on in the next partition; those rows
    are carried on."""
    full = part if carried is None or len(carried) == 0 else pd.concat([carried, part])
    if len(full) == 0 or next_first is None:
        return full, None
    spells = full[spell_column]
    last = _spell_text(spells.iloc[-1])
    if last != next_first:
        return full, None
    start = len(full) - 1
    while start > 0 and _spell_text(spells.iloc[start - 1]) == last:
        start -= 1
    return full.iloc[:start], full.iloc[start:]


def partition_by_spell(ddf, spell_column="SpellId"):
    """``ddf`` with the same rows in the same order and no spell split
    across partitions: the rows of a spell that runs over a boundary move
    forward into the partition where it ends. Divisions become unknown.
    """
    parts = ddf.to_delayed(optimize_graph=False)
    firsts = [delayed(_first, pure=True)(part[spell_column]) for part in parts]
    next_firsts = [None] * len(parts)
    later = None
    for i in range(len(parts) - 1, -1, -1):
        next_firsts[i] = later
        later = delayed(_first_after, pure=True)(firsts[i], later)
    carried = None
    outputs = []
    for part, next_first in zip(parts, next_firsts):
        moved = delayed(_rebalance, nout=2, pure=True)(carried, part, next_first, spell_column)
        outputs.append(moved[0])
        carried = moved[1]
    return dd.from_delayed(outputs, meta=ddf._meta, verify_meta=False)
