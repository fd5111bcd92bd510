"""Casemix grouping for pandas.

``Grouper`` prepares one shared, read-only reference database from a folder
of enciphered tables and groups DataFrames laid out like the CSV extracts of
``casemix group`` (an item per column, ``NAME_1``, ``NAME_2``, ... for list
items, consecutive rows of one spell). The answers are DataFrames with the
columns of the files that command writes: ``episodes``, ``spells`` and
``errors``. ``casemix.compare`` groups a DataFrame with two reference sets
and gives back what changes, as ``casemix compare`` writes it: ``migration``
and ``changed``. ``casemix.dask`` spreads both over a Dask cluster.

A Grouper may be used from several threads at once: grouping runs without
the GIL, each call with a set of mode processors of its own over the shared
database. Ctrl-C (KeyboardInterrupt) ends a call between two blocks of rows;
the Grouper stays usable.

``Grouper.fingerprint`` names the reference tables loaded (exactly the bytes
read), and every ``GroupResult`` carries a ``manifest`` of what produced it.
"""

import json
import os
import secrets
import warnings
from collections.abc import Mapping
from datetime import datetime, timezone

import pandas as pd

try:
    from . import _casemix
except ImportError as error:  # the package's Python half without its compiled half
    raise ImportError(
        "the compiled module casemix._casemix is missing beside "
        f"{os.path.dirname(__file__)}: build it with "
        "`cmake --build build --target casemix_python` (it needs python3-dev and pybind11-dev), "
        "then run with PYTHONPATH=build/python") from error

__all__ = ["CompareResult", "DamagedReferenceWarning", "Explanation", "Grouper", "GroupResult",
           "PreparationError", "cells_of", "compare", "utc_timestamp"]

# The line of the first data row in a CSV extract: the header is line 1.
_FIRST_DATA_LINE = 2


class PreparationError(RuntimeError):
    """The reference folder cannot be prepared, or fails the checks of
    ``casemix tables check`` and damaged tables were not accepted.

    ``problems`` holds first the reason (a key that is probably wrong is
    named there before anything else), then one line per problem: each table
    that did not open, stopped early or holds no rows, the broken reference,
    each need of a mode that is missing.
    """

    def __init__(self, folder, problems):
        self.folder = folder
        self.problems = list(problems)
        lines = "\n".join("  " + problem for problem in self.problems)
        super().__init__(f'the reference folder "{folder}" cannot be prepared:\n{lines}')

    def __reduce__(self):
        return (PreparationError, (self.folder, self.problems))


class DamagedReferenceWarning(UserWarning):
    """A Grouper was prepared on a damaged reference folder because it was
    told ``accept_damaged_tables=True``; ``Grouper.reference_problems`` says
    what is wrong with it."""


class GroupResult:
    """The outputs of one grouping, as the files of ``casemix group``.

    - ``episodes``: one row per input row, in input order and with the input's
      index: the spell column, "Id", "Success", the mode's output episode
      items, then the carried columns as they came in.
    - ``spells``: for the modes with spell outputs (APC), one row per spell:
      the spell column, "Success", the output spell items; no rows otherwise.
    - ``errors``: one row per error, a spell's own errors before those of its
      episodes: the spell column, "Id", "Section", "Field", "Message",
      "Value", "Index", "Line".

    Every cell but the carried ones is text, exactly as the CSV files hold it
    ("true"/"false", lists joined with ";", "" for an item not written).
    ``notes`` are remarks on the columns (a list item left unnumbered, near
    misses of item names) and on the counts (rows failing for a missing
    column, dates in another format, spells split). ``counts`` has the counts
    of ``casemix group``'s summary: "Spells", "SpellsGrouped",
    "SpellsWithoutHRG", "SpellsFailed", "Episodes", "EpisodesGrouped",
    "EpisodesWithoutHRG", "EpisodesFailed", "DamagedRows", "SplitSpells",
    "SpellsOverModeLimit". A row answered with "Success" "true" but no HRG is
    counted "WithoutHRG", never as grouped.

    ``manifest`` says what produced the outputs, as the manifest.json of
    ``casemix group`` does (a dict; see python/README.md): the program and
    plug-in versions, the reference set's fingerprint, the input (its rows,
    the columns read and the SHA-256 of their cells), the mode, the options,
    every count of the summary, the times, and the SHA-256 of each output as
    casemix group writes its CSV file.
    """

    def __init__(self, episodes, spells, errors, notes=(), counts=None, manifest=None):
        self.episodes = episodes
        self.spells = spells
        self.errors = errors
        self.notes = list(notes)
        self.counts = dict(counts or {})
        self.manifest = manifest

    def __repr__(self):
        grouped = ""
        if self.counts:
            grouped = (f", {self.counts['EpisodesGrouped']} grouped, "
                       f"{self.counts['EpisodesWithoutHRG']} without an HRG, "
                       f"{self.counts['EpisodesFailed']} failed")
        return (f"GroupResult(episodes={len(self.episodes)} rows{grouped}, "
                f"spells={len(self.spells)} rows, errors={len(self.errors)} rows)")


class Explanation(dict):
    """The trace of one grouping, as a dict of its JSON form (docs/explain.md):
    ``{"Explain": {"Version", "Level"}, "Response": ..., "Trace": [...]}``
    for a request, with "Spell" and "Line" in place of "Response" for a
    spell of a frame. Each event of "Trace" is a dict with its "Kind", its
    fields, "Row" (the table file, the row's line in the deciphered table
    and its key fields) when a table row decided it, and the "Events" below
    it. ``str()`` gives the indented tree ``casemix explain`` prints.
    """

    def __init__(self, document, text):
        super().__init__(document)
        self._text = text

    def __str__(self):
        return self._text


def _cell_text(cell):
    """A cell's text as the grouper reads it (bytes)."""
    return _casemix.cell_text(cell)


def cells_of(series):
    """The cells of a column as the grouper reads them (a list).

    Missing values (None, NaN, NA, NaT) stand for an item left out, as empty
    cells do in a CSV extract; dates of a datetime column are written as the
    eight digits the modes read (YYYYMMDD). Other cells go as they are: the
    compiled module writes an integral float without its ".0" and any other
    value as ``str()`` does.
    """
    if pd.api.types.is_datetime64_any_dtype(series.dtype):
        series = series.dt.strftime("%Y%m%d")
    values = series.to_numpy(dtype=object)
    missing = pd.isna(values)
    if missing.any():
        values = values.copy()
        values[missing] = None
    return values.tolist()


def utc_timestamp(moment=None):
    """UTC, ISO 8601 with milliseconds, as the manifests write times."""
    moment = moment or datetime.now(timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def _frame(header, columns, index=None):
    # Built by position, then named: an output may hold two columns of one
    # name (a carried column called like an output one), as the CSV can.
    frame = pd.DataFrame(dict(enumerate(columns)), index=index, columns=range(len(columns)))
    frame.columns = list(header)
    return frame


class Grouper:
    """One prepared reference folder, for grouping DataFrames and requests.

    ``Grouper(reference_folder, key_file=None, *, accept_damaged_tables=False)``:
    the key of the tables is the first line of ``key_file`` when given,
    otherwise the environment variable ``CASEMIX_TABLE_KEY``, otherwise the
    built-in key. The folder must pass the checks of ``casemix tables check``
    (every table read to its end, the key right, every need of every mode
    met); otherwise, or when it cannot be prepared at all, raises
    ``PreparationError`` saying why. ``accept_damaged_tables=True`` groups
    with a folder that prepares but fails the checks, warns with a
    ``DamagedReferenceWarning`` and lists the problems in
    ``reference_problems``.
    """

    def __init__(self, reference_folder, key_file=None, *, accept_damaged_tables=False):
        folder = os.fspath(reference_folder)
        key = os.fspath(key_file) if key_file is not None else ""
        handle, problems = _casemix.FrameGrouper.prepare(folder, key, bool(accept_damaged_tables))
        if handle is None:
            raise PreparationError(folder, problems)
        self._grouper = handle
        self.reference_folder = folder
        self.reference_problems = list(handle.reference_problems())
        if self.reference_problems:
            lines = "\n".join("  " + problem for problem in self.reference_problems)
            warnings.warn(f'grouping with the damaged reference folder "{folder}":\n{lines}',
                          DamagedReferenceWarning, stacklevel=2)
        self._fingerprint = json.loads(handle.fingerprint())

    @property
    def fingerprint(self):
        """The fingerprint of the reference tables loaded, as a dict:
        ``{"SetId": ..., "Tables": [{"File", "Size", "SHA256", "Rows"}, ...]}``
        with the six tables in load order; the same as the folder's
        fingerprint.json and ``casemix tables fingerprint --json``. The
        digests are of the bytes read while the folder was prepared."""
        return json.loads(json.dumps(self._fingerprint))

    @property
    def set_id(self):
        """The id of the reference set loaded (``fingerprint["SetId"]``)."""
        return self._fingerprint["SetId"]

    @property
    def modes(self):
        """The names of the grouping modes."""
        return self._grouper.modes()

    def plan(self, mode, columns, spell_column="SpellId", *, extra_spell_items=(),
             extra_episode_items=()):
        """How columns named ``columns`` map onto the items of ``mode``.

        ``extra_spell_items`` and ``extra_episode_items`` name items written
        after the mode's outputs, as a request's "ExtraSpellItems" and
        "ExtraEpisodeItems" ask. Raises ValueError for an unknown mode or
        columns that cannot be used (no spell column, an item or list element
        given by two columns, no item the mode reads).
        """
        return self._grouper.plan(mode, [str(column) for column in columns], spell_column,
                                  [str(item) for item in extra_spell_items],
                                  [str(item) for item in extra_episode_items])

    def group(self, mode, df, spell_column="SpellId", *, first_row=0, extra_spell_items=(),
              extra_episode_items=()):
        """Groups the rows of ``df`` in ``mode``; returns a GroupResult.

        Consecutive rows with the same ``spell_column`` value form one spell
        (at most 10000 rows); a spell whose rows are not next to each other
        fails, every run of it. Problems in the rows become error rows, never
        exceptions; the episodes frame has a row for every input row.
        ``extra_spell_items`` and ``extra_episode_items`` are as for ``plan``.
        ``first_row`` is the position of the frame's first row in a larger
        extract, so that "Line" counts as in the whole extract's CSV file.
        Raises ValueError for an unknown mode or unusable columns, TypeError
        when ``df`` is not a DataFrame.
        """
        if not isinstance(df, pd.DataFrame):
            raise TypeError(f"expected a pandas DataFrame, got {type(df).__name__}")
        started = utc_timestamp()
        plan = self.plan(mode, df.columns, spell_column, extra_spell_items=extra_spell_items,
                         extra_episode_items=extra_episode_items)
        cells = [cells_of(df.iloc[:, i]) if used else None for i, used in enumerate(plan.used)]
        episodes, spells, errors, counts, warnings, summary, digests = self._grouper.group(
            plan, cells, len(df), _FIRST_DATA_LINE + int(first_row))
        carried = [df.iloc[:, index].array for index in plan.carried_indexes]
        episodes_frame = _frame(list(plan.episodes_header) + list(plan.carried_names),
                                list(episodes) + carried, index=df.index)
        spells_frame = _frame(plan.spells_header, spells)
        errors_frame = _frame(plan.errors_header, errors)
        rows = {"episodes": len(episodes_frame), "spells": len(spells_frame),
                "errors": len(errors_frame)}
        manifest = self._manifest(mode, df, plan, spell_column, first_row, extra_spell_items,
                                  extra_episode_items, started, summary, digests, rows)
        return GroupResult(episodes_frame, spells_frame, errors_frame,
                           list(plan.notes) + list(warnings), counts, manifest)

    def _group_csv(self, mode, df, spell_column="SpellId", *, first_row=0):
        """Groups the rows of ``df`` as ``group`` does, the outputs as the
        bytes of casemix group's CSV files (header row first, the episodes
        with their carried columns): ({"episodes": bytes, "spells": bytes or
        None, "errors": bytes}, counts, notes, manifest). The manifest's
        output digests are those of these bytes."""
        started = utc_timestamp()
        plan = self.plan(mode, df.columns, spell_column)
        cells = [cells_of(df.iloc[:, i]) for i in range(len(plan.used))]
        episodes, spells, errors, counts, warnings, summary, digests = self._grouper.group_csv(
            plan, cells, len(df), _FIRST_DATA_LINE + int(first_row))
        texts = {"episodes": episodes, "spells": spells if plan.writes_spells else None,
                 "errors": errors}
        rows = {name: digests[name + "_rows"] for name in ("episodes", "spells", "errors")}
        manifest = self._manifest(mode, df, plan, spell_column, first_row, (), (), started,
                                  summary, digests, rows)
        return texts, counts, list(plan.notes) + list(warnings), manifest

    def _manifest(self, mode, df, plan, spell_column, first_row, extra_spell_items,
                  extra_episode_items, started, summary, digests, rows):
        names = ["episodes"] + (["spells"] if plan.writes_spells else []) + ["errors"]
        return {
            "Run": secrets.token_hex(8),
            "Program": {"Name": "casemix", "Version": _casemix.version, "Interface": "Python"},
            "Plugin": {"Name": _casemix.plugin_name, "Version": _casemix.plugin_version,
                       "Interface": _casemix.plugin_interface},
            "Started": started,
            "Ended": utc_timestamp(),
            "Input": {"Name": "DataFrame", "Rows": len(df), "Columns": list(plan.used_names),
                      "SHA256": digests["input"]},
            "Format": "DataFrame",
            "Mode": mode,
            "Options": {"SpellColumn": spell_column, "FirstRow": int(first_row),
                        **({"ExtraSpellItems": list(extra_spell_items)} if extra_spell_items else {}),
                        **({"ExtraEpisodeItems": list(extra_episode_items)}
                           if extra_episode_items else {}),
                        "TableKey": self._grouper.table_key},
            "Threads": 1,
            "Reference": {"Folder": self.reference_folder, **self.fingerprint},
            "Summary": dict(summary),
            "Outputs": [{"Table": name, "Rows": rows[name], "SHA256": digests[name]}
                        for name in names],
        }

    def explain(self, mode, frame_or_request, spell=None, *, spell_column="SpellId",
                level="decisions", first_row=0):
        """The trace of every grouping decision for one request or one spell
        of a frame, as an ``Explanation`` (a dict; ``str()`` is the readable
        tree). ``level`` is "decisions" (the default: every lookup, gate
        group and row tried, the condition that decided each rule, the checks
        that failed, what each step wrote) or "all" (every condition
        evaluated and every check).

        ``frame_or_request`` is a request document (a JSON text, bytes or a
        dict) or a DataFrame laid out as for ``group``. A request is grouped
        exactly as ``group_requests`` does it: the explanation's "Response"
        is its answer; a dict without "Group" is given ``mode``, and ``mode``
        (when not None) must be the request's "Group". For a frame, ``spell``
        names the spell (the ``spell_column`` value; it may be left out when
        the frame holds one spell), whose rows must be next to each other;
        "Line" counts as ``group`` counts lines, from ``first_row``.
        Raises ValueError for an unknown level or mode, a spell the frame
        does not hold once, or unusable columns; TypeError for another type.
        """
        if isinstance(frame_or_request, pd.DataFrame):
            return self._explain_spell(mode, frame_or_request, spell, spell_column, level,
                                       first_row)
        request = frame_or_request
        if isinstance(request, bytearray):
            request = bytes(request)
        if isinstance(request, Mapping):
            request = dict(request)
            if mode is not None:
                request.setdefault("Group", mode)
            group = request.get("Group")
            request = json.dumps(request)
        elif isinstance(request, (str, bytes)):
            try:
                parsed = json.loads(request)
            except ValueError:
                parsed = None
            group = parsed.get("Group") if isinstance(parsed, dict) else None
        else:
            raise TypeError("expected a request (a JSON text, bytes or a dict) or a DataFrame, "
                            f"got {type(frame_or_request).__name__}")
        if mode is not None and group is not None and group != mode:
            raise ValueError(f'the request is of mode "{group}", not "{mode}"')
        document, text = self._grouper.explain(request, level)
        return Explanation(json.loads(document.decode("utf-8", "surrogateescape")),
                           text.decode("utf-8", "replace"))

    def _explain_spell(self, mode, df, spell, spell_column, level, first_row):
        plan = self.plan(mode, df.columns, spell_column)
        positions = [i for i, name in enumerate(df.columns) if name == spell_column]
        ids = [_cell_text(cell) for cell in cells_of(df.iloc[:, positions[0]])]
        if spell is None:
            if len(set(ids)) != 1:
                raise ValueError(f"the frame holds {len(set(ids))} spells: name one with spell=")
            wanted = ids[0]
            spell = wanted.decode("utf-8", "replace")
        else:
            wanted = _cell_text(spell)
        rows = [i for i, cell in enumerate(ids) if cell == wanted]
        if not rows:
            raise ValueError(f'the frame has no spell "{spell}" in column "{spell_column}"')
        if rows[-1] - rows[0] + 1 != len(rows):
            raise ValueError(f'the rows of spell "{spell}" are not next to each other: '
                             "sort the frame by spell")
        part = df.iloc[rows[0]:rows[-1] + 1]
        cells = [cells_of(part.iloc[:, i]) if used else None for i, used in enumerate(plan.used)]
        document, text = self._grouper.explain_spell(
            plan, cells, len(part), _FIRST_DATA_LINE + int(first_row) + rows[0], level)
        return Explanation(json.loads(document.decode("utf-8", "surrogateescape")),
                           text.decode("utf-8", "replace"))

    def group_requests(self, requests):
        """Answers each request document of ``requests`` (an iterable of JSON
        texts, bytes or dicts) as the plug-in does; returns the answers as
        parsed dicts, in order. A request that cannot be used is answered
        with ``{}``. Raises TypeError for an item of another type.
        """
        texts = []
        for position, request in enumerate(requests):
            if isinstance(request, (str, bytes)):
                texts.append(request)
            elif isinstance(request, bytearray):
                texts.append(bytes(request))
            elif isinstance(request, Mapping):
                texts.append(json.dumps(request))
            else:
                raise TypeError(f"request {position}: expected a JSON text or a dict, "
                                f"got {type(request).__name__}")
        answers = self._grouper.answer(texts)
        return [json.loads(answer.decode("utf-8", "surrogateescape")) for answer in answers]


class CompareResult:
    """What changes between two reference sets over one extract, as the files
    of ``casemix compare``.

    - ``changed``: one row per record whose HRG, "Success" or errors differ,
      in input order, a spell's own outcome before its episodes': the spell
      column, "Id", "Level" ("spell" or "episode"), "Mode", "OldHRG",
      "NewHRG", "OldSuccess", "NewSuccess", "ErrorsAppeared",
      "ErrorsDisappeared" (each error as ``Field[Index]: Message (Value)``,
      joined with "; "), "Line" (the line the row would begin on in a CSV
      file of the frame), then the carried columns as they came in (of the
      spell's first row for a spell's own outcome). Cells but the carried
      ones are text, as in changed.csv.
    - ``migration``: the migration matrix, one row per mode and pair of old
      and new HRG (an unchanged HRG is the pair (X, X); "" is no HRG), in
      that order: "Mode", "OldHRG", "NewHRG", "Episodes", "EpisodeShare" (of
      the mode's episodes), "Spells" and "SpellShare" (for modes with a
      spell-level HRG, APC; missing otherwise). Counts are integers, shares
      fractions: migration.csv holds the same, its shares to six decimals.

    ``counts`` has the counts of the comparison's summary ("RecordsRead",
    "RecordsCompared", "RecordsUnchanged", "RecordsChanged", "Spells",
    "SpellsUnchanged", "SpellsChanged", "Episodes", "EpisodesUnchanged",
    "EpisodesChanged", "DamagedRows", "SplitSpells", "SpellsOverModeLimit")
    and, under "Old" and "New", each set's counts as ``GroupResult.counts``
    has them. ``notes`` are remarks on the columns and on the counts (one
    set's own begin "with the old set: " or "with the new set: ").
    """

    def __init__(self, migration, changed, notes=(), counts=None):
        self.migration = migration
        self.changed = changed
        self.notes = list(notes)
        # A dict, or for casemix.dask.compare a Dask delayed dict.
        self.counts = {} if counts is None else counts if not isinstance(counts, Mapping) \
            else dict(counts)

    def __repr__(self):
        changed = ""
        if isinstance(self.counts, Mapping) and self.counts:
            changed = (f", {self.counts['RecordsChanged']} of {self.counts['RecordsCompared']} "
                       "records changed")
        return (f"CompareResult(migration={_rows(self.migration)}, "
                f"changed={_rows(self.changed)}{changed})")


def _rows(frame):
    # A lazy frame is not computed to be shown.
    return f"{len(frame)} rows" if isinstance(frame, pd.DataFrame) else "lazy"


_MIGRATION_KEYS = ["Mode", "OldHRG", "NewHRG"]
_MIGRATION_COLUMNS = _MIGRATION_KEYS + ["Episodes", "EpisodeShare", "Spells", "SpellShare"]


def _migration_counts(rows):
    """The matrix's counts, without shares: rows of (mode, old HRG, new HRG,
    episodes, spells or None)."""
    frame = pd.DataFrame({
        "Mode": pd.Series([row[0] for row in rows], dtype=object),
        "OldHRG": pd.Series([row[1] for row in rows], dtype=object),
        "NewHRG": pd.Series([row[2] for row in rows], dtype=object),
        "Episodes": pd.Series([row[3] for row in rows], dtype="int64"),
        "Spells": pd.Series([row[4] for row in rows], dtype="Int64"),
    })
    return frame


def _migration_frame(counts):
    """The migration matrix from its counts (of one frame, or summed over
    partitions): in matrix order, with each count's share of its mode's."""
    frame = counts.sort_values(_MIGRATION_KEYS, kind="stable").reset_index(drop=True)
    by_mode = frame.groupby("Mode", sort=False)
    episodes = by_mode["Episodes"].transform("sum")
    spells = by_mode["Spells"].transform("sum")
    frame["EpisodeShare"] = (frame["Episodes"] / episodes).astype("float64")
    frame["SpellShare"] = (frame["Spells"].astype("float64") / spells.astype("float64"))
    frame.loc[frame["Spells"].isna(), "SpellShare"] = float("nan")
    return frame[_MIGRATION_COLUMNS]


def _grouper(reference, key_file, accept_damaged_tables):
    if isinstance(reference, Grouper):
        return reference
    return Grouper(reference, key_file, accept_damaged_tables=accept_damaged_tables)


def compare(old, new, mode, frame, spell_column="SpellId", *, first_row=0, key_file=None,
            accept_damaged_tables=False):
    """Groups the rows of ``frame`` in ``mode`` with the old and the new
    reference set and compares the answers; returns a CompareResult.

    ``old`` and ``new`` are Groupers or reference folders (prepared with
    ``key_file``, else ``CASEMIX_TABLE_KEY``, else the built-in key, and
    ``accept_damaged_tables`` as for ``Grouper``). The frame is read as
    ``Grouper.group`` reads it; ``first_row`` is as there. Raises
    PreparationError for a folder that cannot be prepared or fails its
    checks, ValueError for an unknown mode or unusable columns, TypeError
    when ``frame`` is not a DataFrame.
    """
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"expected a pandas DataFrame, got {type(frame).__name__}")
    old_grouper = _grouper(old, key_file, accept_damaged_tables)
    new_grouper = _grouper(new, key_file, accept_damaged_tables)
    plan = old_grouper.plan(mode, frame.columns, spell_column)
    cells = [cells_of(frame.iloc[:, i]) if used else None for i, used in enumerate(plan.used)]
    changed, rows, migration, counts, warnings = old_grouper._grouper.compare(
        new_grouper._grouper, plan, cells, len(frame), _FIRST_DATA_LINE + int(first_row))
    header = [spell_column, "Id", "Level", "Mode", "OldHRG", "NewHRG", "OldSuccess",
              "NewSuccess", "ErrorsAppeared", "ErrorsDisappeared", "Line"]
    carried = [frame.iloc[rows, index].array for index in plan.carried_indexes]
    changed_frame = _frame(header + list(plan.carried_names), list(changed) + carried)
    return CompareResult(_migration_frame(_migration_counts(migration)), changed_frame,
                         list(plan.notes) + list(warnings), counts)
