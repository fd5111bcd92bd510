"""casemix.dask on a local cluster of worker processes (loopback only):
the same rows as casemix group, spells split across partitions refused,
repartitioning by spell, one preparation per worker."""

import hashlib
import json
import re
import shutil
import subprocess

import dask
import dask.dataframe as dd
import distributed
import pandas as pd
import pytest

import casemix
import casemix.dask as cmdask
from conftest import (PROGRAM, REFERENCE, SAMPLE_MODES, SOURCE, assert_same_rows, read_text_csv,
                      replicated, run_program_group, sample_frame)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, processes=True, threads_per_worker=1,
                                       host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


def partitioned(frame, sizes):
    """``frame`` as a Dask DataFrame with partitions of the given sizes."""
    assert sum(sizes) == len(frame)
    parts, start = [], 0
    for size in sizes:
        parts.append(dask.delayed(frame.iloc[start:start + size]))
        start += size
    return dd.from_delayed(parts, meta=frame.iloc[:0])


def computed(result):
    episodes, spells, errors = dask.compute(result.episodes, result.spells, result.errors)
    return casemix.GroupResult(episodes, spells, errors)


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_sample_extract_groups_to_the_rows_of_the_program(client, mode, tmp_path):
    frame = replicated(sample_frame(mode), 4)
    frame["Site"] = [f"site {i}" for i in range(len(frame))]
    expected = run_program_group(frame, mode, tmp_path)
    ddf = cmdask.partition_by_spell(dd.from_pandas(frame, npartitions=3, sort=False))
    result = cmdask.group(ddf, REFERENCE, mode)
    assert_same_rows(computed(result), expected)


def test_meta_is_declared_and_matches(client):
    frame = sample_frame("APC")
    result = cmdask.group(partitioned(frame, [1, 3, 3]), REFERENCE, "APC")
    done = computed(result)
    for name in ("episodes", "spells", "errors"):
        meta = getattr(result, name)._meta
        assert list(meta.columns) == list(getattr(done, name).columns), name
    assert list(result.episodes.columns[:4]) == ["SpellId", "Id", "Success", "HRG"]


# The APC sample's spells, row by row: APC01, APC02 x3, APC03, APC04, APC05.
LAYOUTS = [
    # name, partition sizes, the spell split and the partitions it is split between
    ("whole spells", [1, 3, 3], None),
    ("split spell", [2, 5], ("APC02", 0, 1)),
    ("split over an empty partition", [2, 0, 5], ("APC02", 0, 2)),
    ("split over two empty partitions", [2, 0, 0, 5], ("APC02", 0, 3)),
    ("empty partitions at the ends", [0, 4, 3, 0], None),
    ("spell over three partitions", [2, 1, 4], ("APC02", None, None)),
]


@pytest.mark.parametrize("name,sizes,split", LAYOUTS, ids=[case[0] for case in LAYOUTS])
def test_split_spells_are_refused(client, grouper, name, sizes, split):
    frame = sample_frame("APC")
    result = cmdask.group(partitioned(frame, sizes), REFERENCE, "APC")
    if split is None:
        done = computed(result)
        whole = grouper.group("APC", frame)
        pd.testing.assert_frame_equal(done.episodes, whole.episodes)
        pd.testing.assert_frame_equal(done.errors.reset_index(drop=True), whole.errors)
        return
    spell, first, second = split
    with pytest.raises(cmdask.SplitSpellError) as raised:
        computed(result)
    message = str(raised.value)
    if first is None:
        assert re.fullmatch(rf'the spell "{spell}" is split between partitions \d and \d: .*',
                            message)
    else:
        assert message == (f'the spell "{spell}" is split between partitions {first} and '
                           f'{second}: the rows of a spell must sit in one partition '
                           f'(casemix.dask.partition_by_spell(ddf, "SpellId") moves them)')


@pytest.mark.parametrize("name,sizes,split", LAYOUTS, ids=[case[0] for case in LAYOUTS])
def test_partition_by_spell_keeps_rows_and_order(client, grouper, name, sizes, split):
    frame = sample_frame("APC")
    moved = cmdask.partition_by_spell(partitioned(frame, sizes))
    parts = dask.compute(*moved.to_delayed())
    assert len(parts) == len(sizes)
    pd.testing.assert_frame_equal(pd.concat(parts), frame)
    seen = set()
    for part in parts:
        spells = set(part["SpellId"])
        assert not spells & seen, name
        seen |= spells
    done = computed(cmdask.group(moved, REFERENCE, "APC"))
    whole = grouper.group("APC", frame)
    pd.testing.assert_frame_equal(done.episodes, whole.episodes)
    pd.testing.assert_frame_equal(done.spells.reset_index(drop=True), whole.spells)
    pd.testing.assert_frame_equal(done.errors.reset_index(drop=True), whole.errors)


def test_each_worker_prepares_once(client):
    frame = replicated(sample_frame("EM"), 30)
    ddf = dd.from_pandas(frame, npartitions=6, sort=False)
    first = client.run(lambda: [id(g) for g in cmdask._groupers.values()])
    for _ in range(2):
        computed(cmdask.group(ddf, REFERENCE, "EM"))
    after = client.run(lambda: [id(g) for g in cmdask._groupers.values()])
    assert all(len(groupers) <= 1 for groupers in after.values()), after
    assert sum(len(groupers) for groupers in after.values()) >= 1
    for worker, groupers in first.items():
        if groupers:
            assert after[worker] == groupers


def test_usage_problems_are_raised_at_once(client, tmp_path):
    ddf = dd.from_pandas(sample_frame("EM"), npartitions=2, sort=False)
    with pytest.raises(ValueError, match='no mode "XYZ"'):
        cmdask.group(ddf, REFERENCE, "XYZ")
    with pytest.raises(ValueError, match='no spell column "Stay"'):
        cmdask.group(ddf, REFERENCE, "EM", spell_column="Stay")
    with pytest.raises(casemix.PreparationError, match="ValidationLists.csv.enc: file not opened"):
        cmdask.group(ddf, tmp_path, "EM")


def test_manifest_of_the_whole_grouping(client):
    frame = replicated(sample_frame("APC"), 5)
    result = cmdask.group(partitioned(frame, [7, 14, 14]), REFERENCE, "APC")
    episodes, manifest = dask.compute(result.episodes, result.manifest)
    alone = casemix.Grouper(REFERENCE).group("APC", frame).manifest
    assert manifest["Summary"] == alone["Summary"]
    assert manifest["Reference"] == alone["Reference"]
    assert manifest["Input"]["Rows"] == len(frame) == len(episodes)
    assert manifest["Input"]["Partitions"] == 3
    assert [part["Input"]["Partition"] for part in manifest["Partitions"]] == [0, 1, 2]
    assert [entry["Rows"] for entry in manifest["Outputs"]] == \
        [entry["Rows"] for entry in alone["Outputs"]]
    assert manifest["Workers"] >= 1


def test_a_worker_finding_another_set_is_refused(client, tmp_path):
    folder = tmp_path / "reference"
    shutil.copytree(REFERENCE, folder)
    frame = sample_frame("EM")
    result = cmdask.group(partitioned(frame, [3, 3]), folder, "EM")
    # The folder becomes another set before the partitions are grouped.
    subprocess.run([str(PROGRAM), "tables", "build-folder", str(SOURCE / "data" / "reference"),
                    str(folder)], check=True)
    triggers = folder / "TriggerAndRulesToHrg.csv.enc"
    text = subprocess.run([str(PROGRAM), "tables", "decrypt", str(triggers), "-"], check=True,
                          capture_output=True).stdout.rstrip(b"\n") + b"\n"
    (tmp_path / "triggers.csv").write_bytes(text.replace(b"VB07Z", b"VB98Z"))
    subprocess.run([str(PROGRAM), "tables", "encrypt", str(tmp_path / "triggers.csv"), str(triggers)],
                   check=True)
    (folder / "fingerprint.json").write_text(subprocess.run(
        [str(PROGRAM), "tables", "fingerprint", "--json", str(folder)], check=True,
        capture_output=True, text=True).stdout)
    # The workers prepare the folder as they find it now.
    with pytest.raises(cmdask.ReferenceChangedError, match="now holds the set"):
        dask.compute(result.episodes)


def body(data):
    """A CSV file's bytes without its header row."""
    return data[data.index(b"\n") + 1:]


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_workers_write_the_files_of_the_program(client, mode, tmp_path):
    frame = replicated(sample_frame(mode), 6)
    frame["Site"] = [f"site, {i}" for i in range(len(frame))]
    run_program_group(frame, mode, tmp_path / "program")
    program = tmp_path / "program" / "out"
    # Read by Dask from two CSV files, in small blocks: spells run across
    # the blocks and are moved whole by partition_by_spell.
    half = len(frame) // 2
    frame.iloc[:half].to_csv(tmp_path / "a.csv", index=False)
    frame.iloc[half:].to_csv(tmp_path / "b.csv", index=False)
    files = [tmp_path / "a.csv", tmp_path / "b.csv"]
    blocksize = min(path.stat().st_size for path in files) // 3
    extract = dd.read_csv([str(path) for path in files], dtype=str, keep_default_na=False,
                          blocksize=blocksize)
    assert extract.npartitions > 3
    out = tmp_path / "dask"
    manifest = cmdask.group_to_csv(cmdask.partition_by_spell(extract), REFERENCE, mode, out)

    assert json.loads((out / "manifest.json").read_text()) == manifest
    tables = ["episodes"] + (["spells"] if (program / "spells.csv").exists() else []) + ["errors"]
    files = manifest["Files"]
    assert sorted(entry["Name"] for entry in files) == \
        sorted(path.name for path in out.iterdir() if path.name != "manifest.json")
    for entry in files:
        data = (out / entry["Name"]).read_bytes()
        assert entry["Size"] == len(data)
        assert entry["SHA256"] == hashlib.sha256(data).hexdigest()
        assert entry["Rows"] == len(read_text_csv(out / entry["Name"]))
    for table in tables:
        parts = sorted(entry["Name"] for entry in files if entry["Table"] == table)
        assert len(parts) == extract.npartitions
        written = [(out / name).read_bytes() for name in parts]
        expected = (program / f"{table}.csv").read_bytes()
        # Every part has the program's header row; their rows, in order,
        # are the program's file byte for byte.
        assert all(part.startswith(expected[:expected.index(b"\n") + 1]) for part in written)
        assert b"".join(body(part) for part in written) == body(expected), table
    program_manifest = json.loads((program / "manifest.json").read_text())
    assert manifest["Summary"] == program_manifest["Summary"]
    assert manifest["Input"]["Rows"] == len(frame)


def test_group_to_csv_refuses_split_spells_and_foreign_folders(client, tmp_path):
    frame = sample_frame("APC")
    out = tmp_path / "out"
    with pytest.raises(cmdask.SplitSpellError, match='the spell "APC02" is split'):
        cmdask.group_to_csv(partitioned(frame, [2, 5]), REFERENCE, "APC", out)
    assert not (out / "manifest.json").exists()
    # What the failed run may have written is on record for the next run.
    assert (out / ".group_to_csv-files.json").exists()

    # A run replaces the files of an earlier run, finished or not, and only
    # those.
    first = cmdask.group_to_csv(partitioned(frame, [1, 3, 3]), REFERENCE, "APC", out)
    assert len(first["Files"]) == 9
    assert sorted(path.name for path in out.iterdir()) == \
        sorted([entry["Name"] for entry in first["Files"]] + ["manifest.json"])
    second = cmdask.group_to_csv(partitioned(frame, [4, 3]), REFERENCE, "APC", out)
    assert sorted(path.name for path in out.iterdir()) == \
        sorted([entry["Name"] for entry in second["Files"]] + ["manifest.json"])
    (out / "notes.txt").write_text("mine")
    with pytest.raises(FileExistsError, match="notes.txt"):
        cmdask.group_to_csv(partitioned(frame, [4, 3]), REFERENCE, "APC", out)
    assert (out / "notes.txt").read_text() == "mine"
    assert (out / "manifest.json").exists()
