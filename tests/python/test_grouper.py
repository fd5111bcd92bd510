"""casemix.Grouper: DataFrames grouped as casemix group groups the same
extract, requests answered as the plug-in answers them, preparation
failures, cell conversion, and several threads grouping at once."""

import json
import shutil
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

import casemix
from conftest import (PROGRAM, REFERENCE, SAMPLE_MODES, SAMPLES, SOURCE, assert_same_rows,
                      replicated, run_program_group, sample_frame)


def test_every_sample_mode_is_there():
    assert set(SAMPLE_MODES) >= {"ACC", "EM", "NCC", "NRD", "PCC"}


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_sample_extract_groups_to_the_rows_of_the_program(grouper, mode, tmp_path):
    frame = sample_frame(mode)
    # A carried column, with a cell the CSV must quote.
    frame["Site"] = [f"ward {i}, bed" for i in range(len(frame))]
    expected = run_program_group(frame, mode, tmp_path)
    result = grouper.group(mode, frame)
    assert_same_rows(result, expected)
    assert len(result.episodes) == len(frame)
    assert list(result.episodes.columns)[-1] == "Site"
    assert result.episodes.index.equals(frame.index)


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_replicated_extract_with_another_spell_column(grouper, mode, tmp_path):
    # Long enough to be grouped in several blocks of rows.
    frame = replicated(sample_frame(mode), 90).rename(columns={"SpellId": "Stay"})
    expected = run_program_group(frame, mode, tmp_path, spell_column="Stay")
    assert_same_rows(grouper.group(mode, frame, spell_column="Stay"), expected)


@pytest.mark.parametrize("mode", ["EM", "NCC"])
def test_spells_longer_than_a_block_group_as_the_program_does(grouper, mode, tmp_path):
    sample = sample_frame(mode)
    rows = [sample.iloc[[i % len(sample)]] for i in range(700)]
    frame = pd.concat(rows, ignore_index=True)
    frame["SpellId"] = ["short"] * 5 + ["long"] * 600 + ["tail"] * 95
    expected = run_program_group(frame, mode, tmp_path)
    assert_same_rows(grouper.group(mode, frame), expected)


def test_index_is_kept_and_line_counts_from_first_row(grouper):
    frame = sample_frame("EM")
    frame.index = [f"r{i}" for i in range(len(frame))]
    plain = grouper.group("EM", frame)
    shifted = grouper.group("EM", frame, first_row=100)
    assert list(plain.episodes.index) == list(frame.index)
    assert len(plain.errors) > 0
    lines = plain.errors["Line"].astype(int)
    assert list(shifted.errors["Line"].astype(int)) == list(lines + 100)


def em_frame(**columns):
    base = {"SpellId": ["S1", "S2", "S3"], "Id": ["S1-1", "S2-1", "S3-1"],
            "Age": ["58", "24", ""], "AEPatGroup": ["10", "20", "10"],
            "Invest_1": ["03", "01", ""], "Treat_1": ["02", "", ""]}
    base.update(columns)
    return pd.DataFrame(base)


CELL_CASES = [
    # name, column values, the texts they stand for
    ("ints", [58, 24, 7], ["58", "24", "7"]),
    ("floats with a gap", [58.0, np.nan, 7.0], ["58", "", "7"]),
    ("nullable ints", pd.array([58, None, 7], dtype="Int64"), ["58", "", "7"]),
    ("None and NA", ["58", None, pd.NA], ["58", "", ""]),
    ("strings", pd.array(["58", None, "7"], dtype="string"), ["58", "", "7"]),
    ("fraction", [58.5, 24.0, 7.0], ["58.5", "24", "7"]),
    ("booleans", [True, False, True], ["True", "False", "True"]),
]


@pytest.mark.parametrize("name,values,texts", CELL_CASES, ids=[case[0] for case in CELL_CASES])
def test_cells_group_as_their_texts(grouper, name, values, texts):
    typed = grouper.group("EM", em_frame(Age=values))
    as_text = grouper.group("EM", em_frame(Age=texts))
    pd.testing.assert_frame_equal(typed.episodes, as_text.episodes)
    pd.testing.assert_frame_equal(typed.errors, as_text.errors)


@pytest.mark.parametrize("cell", ["\udcff", "4\ud800"], ids=["surrogate escape", "lone surrogate"])
def test_cell_that_is_not_utf8_is_an_error_row(grouper, cell):
    result = grouper.group("EM", em_frame(AEPatGroup=[cell, "20", "10"]))
    assert len(result.episodes) == 3
    assert result.episodes["Success"].tolist()[0] == "false"
    assert "AEPatGroup" in result.errors[result.errors["Id"] == "S1-1"]["Field"].tolist()


def test_dates_are_written_as_eight_digits():
    series = pd.Series(pd.to_datetime(["2021-09-01", None, "2021-12-31"]))
    assert casemix.cells_of(series) == ["20210901", None, "20211231"]


def test_carried_columns_keep_their_types(grouper):
    frame = em_frame(Ward=[1, 2, 3], Cost=[1.5, np.nan, 2.0])
    episodes = grouper.group("EM", frame).episodes
    assert list(episodes.columns[-2:]) == ["Ward", "Cost"]
    assert episodes["Ward"].dtype == np.int64
    assert episodes["Cost"].isna().tolist() == [False, True, False]


def test_bad_rows_are_error_rows_and_counts_match(grouper):
    frame = em_frame(Age=["58", "", "abc"])
    result = grouper.group("EM", frame)
    assert len(result.episodes) == 3
    assert result.episodes["Success"].tolist()[1] == "false"
    blank = result.errors[(result.errors["Id"] == "S2-1") & (result.errors["Field"] == "Age")]
    assert blank["Message"].tolist() == ["is blank"]
    assert blank["Line"].tolist() == ["3"]


def test_spell_of_too_many_rows_fails_row_by_row(grouper):
    rows = 10001
    frame = pd.DataFrame({"SpellId": ["LONG"] * rows + ["NEXT"],
                          "Id": [str(i) for i in range(rows + 1)],
                          "Age": ["40"] * (rows + 1), "AEPatGroup": ["10"] * (rows + 1),
                          "Invest_1": ["01"] * (rows + 1), "Treat_1": ["02"] * (rows + 1)})
    result = grouper.group("EM", frame)
    assert len(result.episodes) == rows + 1
    assert (result.episodes["Success"].iloc[:rows] == "false").all()
    assert result.episodes["Success"].iloc[rows] == "true"
    spell_errors = result.errors[result.errors["Id"] == ""]
    assert spell_errors["Message"].tolist() == [
        "not grouped: the spell has more than 10000 rows",
        "not grouped: the spell has more than 10000 rows"]
    assert spell_errors["Line"].tolist() == ["2", "10002"]


def test_empty_frame_gives_the_columns(grouper):
    frame = sample_frame("EM").iloc[0:0]
    result = grouper.group("EM", frame)
    assert list(result.episodes.columns) == ["SpellId", "Id", "Success", "HRG"]
    assert list(result.errors.columns) == ["SpellId", "Id", "Section", "Field", "Message",
                                           "Value", "Index", "Line"]
    assert list(result.spells.columns) == ["SpellId", "Success"]
    assert len(result.episodes) == len(result.errors) == len(result.spells) == 0


def test_unnumbered_list_column_is_carried_with_a_note(grouper):
    result = grouper.group("EM", em_frame(Invest=["x", "y", "z"]))
    assert result.episodes["Invest"].tolist() == ["x", "y", "z"]
    assert any('"Invest" names a list item' in note for note in result.notes)


USAGE_ERRORS = [
    ("unknown mode", "XYZ", {}, "SpellId",
     'no mode "XYZ" (the modes are ACC, APC, EM, NAC, NCC, NRD, PCC)'),
    ("no spell column", "EM", {}, "Stay",
     'the frame has no spell column "Stay" (name another one with spell_column=)'),
    ("list element twice", "EM", {"Invest_01": ["1", "2", "3"]}, "SpellId",
     'both give element 1 of the list "Invest"'),
]


@pytest.mark.parametrize("name,mode,extra,spell_column,message", USAGE_ERRORS,
                         ids=[case[0] for case in USAGE_ERRORS])
def test_usage_errors_are_value_errors(grouper, name, mode, extra, spell_column, message):
    with pytest.raises(ValueError) as raised:
        grouper.group(mode, em_frame(**extra), spell_column=spell_column)
    assert message in str(raised.value)


def test_item_given_twice_is_a_value_error(grouper):
    frame = em_frame()
    frame.columns = ["SpellId", "Id", "Age", "Age", "Invest_1", "Treat_1"]
    with pytest.raises(ValueError, match='the item "Age" has two columns'):
        grouper.group("EM", frame)


def test_not_a_frame_is_a_type_error(grouper):
    with pytest.raises(TypeError, match="expected a pandas DataFrame, got list"):
        grouper.group("EM", [["S1"]])


def build_folder(source, target):
    subprocess.run([str(PROGRAM), "tables", "build-folder", str(source), str(target)],
                   check=True, stdout=subprocess.DEVNULL)


def test_preparation_error_names_each_missing_table(tmp_path):
    folder = tmp_path / "reference"
    shutil.copytree(REFERENCE, folder)
    (folder / "Combination.csv.enc").unlink()
    (folder / "Code.csv.enc").unlink()
    with pytest.raises(casemix.PreparationError) as raised:
        casemix.Grouper(folder)
    assert raised.value.problems == [
        f'the reference folder "{folder}" cannot be prepared: Combination.csv.enc: file not opened',
        "Code.csv.enc: file not opened",
        "(no mode is prepared unless all six tables load)"]
    assert f'the reference folder "{folder}" cannot be prepared' in str(raised.value)


def test_preparation_error_names_the_mode(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(SOURCE / "data" / "reference", source)
    (source / "TriggerAndRulesToHrg" / "em.csv").unlink()
    build_folder(source, tmp_path / "reference")
    with pytest.raises(casemix.PreparationError) as raised:
        casemix.Grouper(tmp_path / "reference")
    first, *rest = raised.value.problems
    assert first.startswith(f'the reference folder "{tmp_path / "reference"}" cannot be prepared: '
                            'EM: missing trigger map EM / "Combination"')
    assert {problem.split(":")[0] for problem in rest} == {"EM"}
    assert 'EM: missing trigger map EM / "AEPatGroup": no chapter "EM"' in rest


KEY_CASES = [
    # name, key file text (None: no file), environment key (None: unset), problem
    ("empty key file", "\n", None, "holds no key on its first line"),
    # A wrong key reads the tables as noise: said first, before the rows that
    # differ from the folder's fingerprint.json and what the modes then miss.
    ("wrong key in file", "not the key\n", None, "the key is probably wrong"),
    ("empty environment key", None, "", "CASEMIX_TABLE_KEY is set but empty"),
]


@pytest.mark.parametrize("name,file_text,environment,problem", KEY_CASES,
                         ids=[case[0] for case in KEY_CASES])
def test_key_problems(tmp_path, monkeypatch, name, file_text, environment, problem):
    key_file = None
    if file_text is not None:
        key_file = tmp_path / "key.txt"
        key_file.write_text(file_text)
    if environment is not None:
        monkeypatch.setenv("CASEMIX_TABLE_KEY", environment)
    with pytest.raises(casemix.PreparationError) as raised:
        casemix.Grouper(REFERENCE, key_file=key_file)
    assert problem in raised.value.problems[0], raised.value.problems


def damaged_copy(tmp_path, table, rows):
    """A copy of the sample set with ``table`` rebuilt from ``rows`` (plain
    text lines) by the casemix program."""
    folder = tmp_path / "reference"
    shutil.copytree(REFERENCE, folder)
    # Not the set the folder's fingerprint names any more: a folder changed
    # by hand, without one.
    (folder / "fingerprint.json").unlink(missing_ok=True)
    plain = tmp_path / f"{table}.csv"
    plain.write_text("".join(row + "\n" for row in rows))
    subprocess.run([str(PROGRAM), "tables", "encrypt", str(plain),
                    str(folder / f"{table}.csv.enc")], check=True)
    return folder


def test_a_damaged_folder_is_refused_unless_accepted(tmp_path):
    # An empty Combination table (its header alone) prepares, but changes
    # groups without a word: refused, then accepted with a warning.
    folder = damaged_copy(tmp_path, "Combination", ["ProcedureCode,Rule,ReplacementCode"])
    with pytest.raises(casemix.PreparationError) as raised:
        casemix.Grouper(folder)
    assert raised.value.problems[0] == (f'the reference folder "{folder}" fails its checks: '
                                        "Combination.csv.enc: no rows: the table is empty")
    with pytest.warns(casemix.DamagedReferenceWarning, match="Combination.csv.enc: no rows"):
        damaged = casemix.Grouper(folder, accept_damaged_tables=True)
    assert damaged.reference_problems == ["Combination.csv.enc: no rows: the table is empty"]
    assert len(damaged.group("EM", sample_frame("EM")).episodes) == len(sample_frame("EM"))


def test_a_sound_folder_has_no_reference_problems(grouper):
    assert grouper.reference_problems == []


def sample_requests():
    for expected in sorted((SAMPLES / "expected").glob("*.json")):
        request = SAMPLES / expected.name
        if request.exists():
            yield request.read_text(), json.loads(expected.read_text())


def test_requests_are_answered_as_the_plugin_answers(grouper):
    cases = list(sample_requests())
    assert len(cases) >= 20
    answers = grouper.group_requests(text for text, _ in cases)
    assert answers == [expected for _, expected in cases]


def test_request_forms(grouper):
    text, expected = next(sample_requests())
    answers = grouper.group_requests([text, json.loads(text), text.encode(), bytearray(text.encode()),
                                      "not json", "", '{"Group": "NOPE"}', "[]"])
    assert answers[:4] == [expected] * 4
    assert answers[4:] == [{}, {}, {}, {}]


def test_request_of_another_type_is_a_type_error(grouper):
    with pytest.raises(TypeError, match="request 1: expected a JSON text or a dict, got int"):
        grouper.group_requests(["{}", 5])


def test_threads_group_at_once_to_the_same_answers(grouper):
    frames = {mode: replicated(sample_frame(mode), 200) for mode in SAMPLE_MODES}
    alone = {mode: grouper.group(mode, frame) for mode, frame in frames.items()}
    failures = []

    def work(mode):
        for _ in range(3):
            result = grouper.group(mode, frames[mode])
            try:
                pd.testing.assert_frame_equal(result.episodes, alone[mode].episodes)
                pd.testing.assert_frame_equal(result.errors, alone[mode].errors)
                pd.testing.assert_frame_equal(result.spells, alone[mode].spells)
            except AssertionError as error:
                failures.append((mode, error))

    threads = [threading.Thread(target=work, args=(mode,)) for mode in SAMPLE_MODES * 2]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_rows_of_a_spell_apart_fail_every_run(grouper):
    frame = em_frame(SpellId=["S1", "S2", "S1"], Age=["58", "24", "30"],
                     Invest_1=["03", "01", "01"], Treat_1=["02", "02", "02"])
    result = grouper.group("EM", frame)
    assert list(result.episodes["Success"]) == ["false", "true", "false"]
    split = result.errors[result.errors["Section"] == "spell"]
    assert list(split["SpellId"]) == ["S1", "S1"]
    assert all(split["Message"].str.startswith("not grouped: an earlier row has the same spell"))
    assert result.counts["SplitSpells"] == 2
    assert any("not next to each other" in note for note in result.notes)


def test_counts_never_call_a_failed_or_hrg_less_row_grouped(grouper):
    result = grouper.group("EM", em_frame())
    counts = result.counts
    assert counts["Episodes"] == 3
    assert (counts["EpisodesGrouped"] + counts["EpisodesWithoutHRG"] + counts["EpisodesFailed"]
            == counts["Episodes"])
    grouped = result.episodes[(result.episodes["Success"] == "true") & (result.episodes["HRG"] != "")]
    assert counts["EpisodesGrouped"] == len(grouped)
    assert "grouped" in repr(result)


def test_extra_items_and_plan_repr(grouper):
    frame = em_frame()
    result = grouper.group("EM", frame, extra_episode_items=["Age"])
    assert list(result.episodes.columns[:5]) == ["SpellId", "Id", "Success", "HRG", "Age"]
    plan = grouper.plan("EM", frame.columns)
    assert repr(plan).startswith("Plan(mode=EM, spell_column=SpellId, items=[Id, Age, AEPatGroup")
    assert type(plan).__doc__


def test_near_miss_columns_are_noted(grouper):
    frame = em_frame().rename(columns={"AEPatGroup": "AEPatGrp"})
    result = grouper.group("EM", frame)
    assert any('did you mean "AEPatGroup"' in note for note in result.notes)


def test_missing_compiled_module_says_what_to_build(tmp_path):
    package = tmp_path / "casemix"
    package.mkdir()
    shutil.copy(f"{SOURCE}/python/casemix/__init__.py", package / "__init__.py")
    run = subprocess.run(["/usr/bin/python3", "-c", "import casemix"], cwd=tmp_path,
                         env={"PYTHONPATH": str(tmp_path)}, capture_output=True, text=True)
    assert run.returncode != 0
    assert "cmake --build build --target casemix_python" in run.stderr
