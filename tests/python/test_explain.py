"""Grouper.explain: the trace of a request is the document CS_Explain writes
(the golden traces), the trace of a spell of a frame is the one casemix
explain writes for the same spell of the extract, str() is the program's
tree, and the usage errors."""

import json
import os
import subprocess

import pandas as pd
import pytest

import casemix
from conftest import PROGRAM, REFERENCE, SAMPLES, SOURCE, sample_frame

GOLDEN = SOURCE / "tests" / "explain" / "golden"


def program_explain(*args):
    environment = {k: v for k, v in os.environ.items() if k != "CASEMIX_TABLE_KEY"}
    environment["NO_COLOR"] = "1"
    return subprocess.run([str(PROGRAM), "explain", "--reference", str(REFERENCE), *args],
                          capture_output=True, check=True, env=environment, timeout=60).stdout


def test_every_sample_request_explains_as_its_golden_trace(grouper):
    names = sorted(path.name for path in GOLDEN.glob("*.json"))
    assert len(names) >= 30
    for name in names:
        explanation = grouper.explain(None, (SAMPLES / name).read_text())
        assert isinstance(explanation, casemix.Explanation) and isinstance(explanation, dict)
        assert explanation == json.loads((GOLDEN / name).read_text()), name


def test_request_forms_and_the_text_tree(grouper):
    path = SAMPLES / "apc-emergency-three-episodes.json"
    text = path.read_text()
    expected = grouper.explain("APC", text)
    assert expected["Response"] == grouper.group_requests([text])[0]
    assert grouper.explain("APC", text.encode()) == expected
    assert grouper.explain(None, bytearray(text.encode())) == expected
    assert grouper.explain("APC", json.loads(text)) == expected
    # A dict without "Group" takes the mode.
    request = json.loads(text)
    del request["Group"]
    assert grouper.explain("APC", request) == expected
    # str() is the tree casemix explain prints under its heading.
    printed = program_explain(str(path)).decode()
    heading, _, tree = printed.partition("\n")
    assert heading.startswith("Request on line 1, APC")
    assert str(expected) == tree and "TriggerAndRulesToHrg.csv.enc:" in tree
    everything = grouper.explain("APC", text, level="all")
    assert everything["Explain"]["Level"] == "all"
    assert everything["Response"] == expected["Response"]
    assert len(json.dumps(everything["Trace"])) > len(json.dumps(expected["Trace"]))
    # Not a usable request: answered {} with no events, as CS_Explain does.
    unusable = grouper.explain(None, "not json")
    assert unusable["Response"] == {} and unusable["Trace"] == [] and str(unusable) == ""


@pytest.mark.parametrize("mode", ["APC", "EM", "PCC"])
def test_a_spell_of_a_frame_explains_as_the_program_explains_the_extract(grouper, mode):
    frame = sample_frame(mode)
    extract = SAMPLES / f"{mode.lower()}.csv"
    for spell in list(dict.fromkeys(frame["SpellId"]))[:3]:
        explanation = grouper.explain(mode, frame, spell=spell)
        printed = program_explain("--mode", mode, "--spell", spell, "--json", str(extract))
        assert explanation == json.loads(printed), spell
        assert explanation["Spell"] == spell
        text = program_explain("--mode", mode, "--spell", spell, str(extract)).decode()
        assert str(explanation) == text.partition("\n")[2]
    # "Line" counts from first_row, as group does; a one-spell frame needs no spell=.
    last = frame[frame["SpellId"] == frame["SpellId"].iloc[-1]]
    explanation = grouper.explain(mode, last, first_row=int(last.index[0]))
    assert explanation["Line"] == grouper.explain(mode, frame, spell=last["SpellId"].iloc[0])["Line"]


def test_a_numeric_spell_column_is_matched_as_its_text(grouper):
    frame = sample_frame("EM")
    frame["SpellId"] = [float(i) for i in range(len(frame))]
    assert grouper.explain("EM", frame, spell=2)["Spell"] == "2"
    assert grouper.explain("EM", frame, spell=2.0)["Spell"] == "2"


def test_usage_errors(grouper):
    frame = sample_frame("APC")
    text = (SAMPLES / "em-chest-pain.json").read_text()
    with pytest.raises(ValueError, match='level must be "decisions" or "all", not "some"'):
        grouper.explain(None, text, level="some")
    with pytest.raises(ValueError, match='the request is of mode "EM", not "APC"'):
        grouper.explain("APC", text)
    with pytest.raises(ValueError, match="name one with spell="):
        grouper.explain("APC", frame)
    with pytest.raises(ValueError, match='the frame has no spell "NOPE" in column "SpellId"'):
        grouper.explain("APC", frame, spell="NOPE")
    first = frame[frame["SpellId"] == frame["SpellId"].iloc[0]]
    apart = pd.concat([first, frame[frame["SpellId"] != frame["SpellId"].iloc[0]], first],
                      ignore_index=True)
    with pytest.raises(ValueError, match="are not next to each other"):
        grouper.explain("APC", apart, spell=frame["SpellId"].iloc[0])
    with pytest.raises(ValueError, match="unknown mode|no mode|NOPE"):
        grouper.explain("NOPE", frame, spell=frame["SpellId"].iloc[0])
    with pytest.raises(TypeError, match="got int"):
        grouper.explain("APC", 5)
