"""casemix.compare and casemix.dask.compare: the tables of casemix compare
as DataFrames, for the sample set against its revision (a trigger row's
group changed, a list code removed, a rule threshold moved), for identical
sets, and over partitions of a local cluster (loopback only)."""

import dask
import dask.dataframe as dd
import distributed
import pandas as pd
import pytest

import casemix
import casemix.dask as cmdask
from conftest import (REFERENCE, REVISED_REFERENCE, SAMPLE_MODES, assert_same_comparison,
                      replicated, run_program_compare, sample_frame)


@pytest.fixture(scope="module")
def old():
    return casemix.Grouper(REFERENCE)


@pytest.fixture(scope="module")
def new():
    return casemix.Grouper(REVISED_REFERENCE)


def with_site(frame):
    frame = frame.copy()
    frame["Site"] = [f"site {i}" for i in range(len(frame))]
    return frame


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_sample_extract_compares_to_the_tables_of_the_program(old, new, mode, tmp_path):
    frame = with_site(replicated(sample_frame(mode), 3))
    changed, migration = run_program_compare(frame, mode, tmp_path)
    result = casemix.compare(old, new, mode, frame)
    assert_same_comparison(result, changed, migration)
    assert result.counts["RecordsCompared"] == len(frame)
    assert result.counts["Episodes"] == int(result.migration["Episodes"].sum())


def test_the_revision_moves_the_records_its_edits_reach(old, new):
    expected = {
        "APC": [("APC01", "", "spell", "FF21A", "FF21C"), ("APC01", "1", "episode", "FF21A", "FF21C")],
        "EM": [("EM01", "", "spell", "", ""), ("EM01", "EM01-1", "episode", "VB03Z", "UZ01Z")],
        "ACC": [("ACC03", "ACC03-1", "episode", "XC03Z", "XC07Z")],
        "NAC": [("NAC04", "NAC04-1", "episode", "FF21A", "FF21C")],
        "NCC": [], "NRD": [], "PCC": [],
    }
    for mode, rows in expected.items():
        result = casemix.compare(old, new, mode, sample_frame(mode))
        got = [tuple(row) for row in
               result.changed[["SpellId", "Id", "Level", "OldHRG", "NewHRG"]].itertuples(index=False)]
        assert got == rows, mode
    em = casemix.compare(old, new, "EM", sample_frame("EM")).changed
    assert em["ErrorsAppeared"].tolist() == ["", "Invest[1]: is invalid (05)"]
    assert em["NewSuccess"].tolist() == ["false", "false"]


def test_identical_sets_change_nothing(old, tmp_path):
    for mode in SAMPLE_MODES:
        frame = sample_frame(mode)
        result = casemix.compare(old, REFERENCE, mode, frame)
        assert len(result.changed) == 0, mode
        assert (result.migration["OldHRG"] == result.migration["NewHRG"]).all(), mode
        assert result.counts["RecordsChanged"] == 0
        assert result.counts["RecordsUnchanged"] == len(frame)
        assert result.counts["Old"] == result.counts["New"]


def test_each_set_counts_as_grouping_with_it(old, new):
    frame = sample_frame("EM")
    # A spell whose rows stand apart fails in both sets, and is counted once.
    frame = pd.concat([frame, frame.iloc[[0]]], ignore_index=True)
    result = casemix.compare(old, new, "EM", frame)
    for name, grouper in (("Old", old), ("New", new)):
        grouped = grouper.group("EM", frame).counts
        for key, value in result.counts[name].items():
            assert grouped[key] == value, (name, key)
        assert grouped["SplitSpells"] == result.counts["SplitSpells"] == 2
    assert any("not next to each other" in note for note in result.notes)


def test_carried_columns_keep_their_types_and_lines_count_from_first_row(old, new):
    frame = sample_frame("ACC")
    frame["Weight"] = range(len(frame))
    result = casemix.compare(old, new, "ACC", frame, first_row=100)
    assert result.changed["Weight"].tolist() == [2]
    assert result.changed["Weight"].dtype == frame["Weight"].dtype
    assert result.changed["Line"].tolist() == ["104"]
    assert list(result.changed.columns[-2:]) == ["Line", "Weight"]


def test_usage_problems(old, new, tmp_path):
    with pytest.raises(ValueError, match="no mode"):
        casemix.compare(old, new, "XX", sample_frame("EM"))
    with pytest.raises(TypeError):
        casemix.compare(old, new, "EM", [1, 2])
    with pytest.raises(casemix.PreparationError):
        casemix.compare(old, tmp_path, "EM", sample_frame("EM"))
    empty = casemix.compare(old, new, "APC", sample_frame("APC").iloc[:0])
    assert len(empty.changed) == 0 and len(empty.migration) == 0
    assert list(empty.migration.columns) == ["Mode", "OldHRG", "NewHRG", "Episodes",
                                             "EpisodeShare", "Spells", "SpellShare"]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                       host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


@pytest.mark.parametrize("mode", ["APC", "EM", "ACC"])
def test_dask_compares_as_the_whole_frame_does(client, old, new, mode):
    frame = with_site(replicated(sample_frame(mode), 5))
    whole = casemix.compare(old, new, mode, frame)
    ddf = cmdask.partition_by_spell(dd.from_pandas(frame, npartitions=4, sort=False))
    result = cmdask.compare(ddf, REFERENCE, REVISED_REFERENCE, mode)
    assert list(result.changed._meta.columns) == list(whole.changed.columns)
    changed, migration, counts = dask.compute(result.changed, result.migration, result.counts)
    pd.testing.assert_frame_equal(changed.reset_index(drop=True), whole.changed)
    pd.testing.assert_frame_equal(migration.reset_index(drop=True), whole.migration)
    assert counts == whole.counts


def test_dask_refuses_a_spell_split_across_partitions(client):
    frame = sample_frame("APC")
    parts = [dask.delayed(frame.iloc[:2]), dask.delayed(frame.iloc[2:])]  # APC02 is split
    ddf = dd.from_delayed(parts, meta=frame.iloc[:0])
    result = cmdask.compare(ddf, REFERENCE, REVISED_REFERENCE, "APC")
    with pytest.raises(cmdask.SplitSpellError, match='"APC02" is split'):
        dask.compute(result.changed)
