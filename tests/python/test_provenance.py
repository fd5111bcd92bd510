"""What a grouping says of itself: Grouper.fingerprint as the folder's
fingerprint.json, GroupResult.manifest against the manifest of casemix group
on the same extract, a folder that is not the set its fingerprint.json names
refused, and Ctrl-C ending a long call with the grouper still usable."""

import hashlib
import json
import shutil
import signal
import subprocess
import sys
import threading

import pandas as pd
import pytest

import casemix
from conftest import PROGRAM, REFERENCE, SAMPLE_MODES, replicated, sample_frame


def test_fingerprint_is_that_of_the_folder(grouper):
    written = json.loads((REFERENCE / "fingerprint.json").read_text())
    assert grouper.fingerprint == written
    assert grouper.set_id == written["SetId"]
    for table in grouper.fingerprint["Tables"]:
        data = (REFERENCE / table["File"]).read_bytes()
        assert table["Size"] == len(data)
        assert table["SHA256"] == hashlib.sha256(data).hexdigest()


@pytest.mark.parametrize("mode", SAMPLE_MODES)
def test_manifest_says_what_the_program_says_of_the_same_extract(grouper, mode, tmp_path):
    frame = sample_frame(mode)
    extract = tmp_path / "extract.csv"
    frame.to_csv(extract, index=False)
    subprocess.run([str(PROGRAM), "group", "--reference", str(REFERENCE), "--mode", mode, "-q",
                    str(extract), "-o", str(tmp_path / "out")], check=True)
    program = json.loads((tmp_path / "out" / "manifest.json").read_text())
    manifest = grouper.group(mode, frame).manifest

    for member in ("Program", "Plugin", "Mode", "Summary"):
        if member == "Program":
            assert manifest[member]["Version"] == program[member]["Version"]
        else:
            assert manifest[member] == program[member], member
    assert manifest["Reference"]["SetId"] == program["Reference"]["SetId"]
    assert manifest["Reference"]["Tables"] == program["Reference"]["Tables"]
    # The frame holds only the columns the grouper reads: the cells' digest is
    # the extract's own, and each output's that of the program's file.
    assert manifest["Input"]["Columns"] == list(frame.columns)
    assert manifest["Input"]["SHA256"] == hashlib.sha256(extract.read_bytes()).hexdigest()
    files = {entry["File"]: entry["SHA256"] for entry in program["Outputs"]}
    assert [entry["Table"] + ".csv" for entry in manifest["Outputs"]] == list(files)
    for entry in manifest["Outputs"]:
        assert entry["SHA256"] == files[entry["Table"] + ".csv"], entry["Table"]
    assert manifest["Started"] <= manifest["Ended"]


def test_carried_columns_are_not_part_of_the_digests(grouper):
    frame = sample_frame("EM")
    plain = grouper.group("EM", frame).manifest
    frame["Site"] = [f"ward {i}" for i in range(len(frame))]
    carried = grouper.group("EM", frame).manifest
    assert carried["Input"]["SHA256"] == plain["Input"]["SHA256"]
    assert carried["Outputs"] == plain["Outputs"]
    assert carried["Run"] != plain["Run"]


def test_a_folder_that_is_not_the_set_its_fingerprint_names_is_refused(tmp_path):
    folder = tmp_path / "reference"
    shutil.copytree(REFERENCE, folder)
    text = subprocess.run([str(PROGRAM), "tables", "decrypt", str(folder / "Code.csv.enc"), "-"],
                          check=True, capture_output=True).stdout.rstrip(b"\n") + b"\n"
    (tmp_path / "code.csv").write_bytes(text + b"HRG6,,UZ99Z,Another set\n")
    subprocess.run([str(PROGRAM), "tables", "encrypt", str(tmp_path / "code.csv"),
                    str(folder / "Code.csv.enc")], check=True)
    with pytest.raises(casemix.PreparationError) as raised:
        casemix.Grouper(folder)
    assert any("Code.csv.enc is not the table fingerprint.json names" in problem
               for problem in raised.value.problems), raised.value.problems


def _interrupted(call):
    """Runs ``call`` with a Ctrl-C sent as it begins; the profile events of
    the compiled function it calls say whether the call ended by the
    interrupt or ran to its end first."""
    events = []
    started = threading.Event()

    def profile(frame, event, function):
        if event.startswith("c_") and getattr(function, "__name__", "") in ("group", "answer"):
            events.append(event)
            if event == "c_call":
                started.set()

    def interrupt():
        started.wait(30)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    sys.setprofile(profile)
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        sys.setprofile(None)
        sender.join()
    return events


def test_ctrl_c_ends_a_long_grouping_and_the_grouper_stays_usable(grouper):
    frame = replicated(sample_frame("APC"), 20000)  # far more blocks than the signal needs
    events = _interrupted(lambda: grouper.group("APC", frame))
    # Raised from inside the call, not after it had grouped everything.
    assert events == ["c_call", "c_exception"]
    requests = [json.dumps({"Group": "EM", "Spell": {"Episodes": [{"Id": str(i)}]}})
                for i in range(100000)]
    events = _interrupted(lambda: grouper.group_requests(requests))
    assert events == ["c_call", "c_exception"]

    small = sample_frame("APC")
    again = grouper.group("APC", small)
    pd.testing.assert_frame_equal(again.episodes, casemix.Grouper(REFERENCE).group("APC", small).episodes)
