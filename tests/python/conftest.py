"""Shared fixtures of the Python package's tests: where the sample reference
tables (and their revision), the casemix program and the sample extracts are,
and running ``casemix group`` and ``casemix compare`` on an extract to
compare with."""

import os
import pathlib
import subprocess

import pandas as pd
import pytest

REFERENCE = pathlib.Path(os.environ["CASEMIX_TEST_REFERENCE"])
REVISED_REFERENCE = pathlib.Path(os.environ["CASEMIX_TEST_REVISED_REFERENCE"])
PROGRAM = pathlib.Path(os.environ["CASEMIX_TEST_PROGRAM"])
SOURCE = pathlib.Path(os.environ["CASEMIX_TEST_SOURCE"])
SAMPLES = SOURCE / "data" / "samples"
SAMPLE_MODES = sorted(path.stem.upper() for path in SAMPLES.glob("*.csv"))


def read_text_csv(path):
    """A CSV file with every cell as text, empty cells as ""."""
    return pd.read_csv(path, dtype=str, keep_default_na=False)


def sample_frame(mode):
    return read_text_csv(SAMPLES / f"{mode.lower()}.csv")


class ProgramOutputs:
    def __init__(self, folder):
        self.episodes = read_text_csv(folder / "episodes.csv")
        spells = folder / "spells.csv"
        self.spells = read_text_csv(spells) if spells.exists() else None
        self.errors = read_text_csv(folder / "errors.csv")


def run_program_group(frame, mode, folder, spell_column="SpellId"):
    """Writes ``frame`` as a CSV extract and groups it with casemix group."""
    folder.mkdir(parents=True, exist_ok=True)
    extract = folder / "extract.csv"
    frame.to_csv(extract, index=False)
    out = folder / "out"
    subprocess.run([str(PROGRAM), "group", "--reference", str(REFERENCE), "--mode", mode,
                    "--spell-column", spell_column, "--threads", "2", "-q", str(extract),
                    "-o", str(out)], check=True)
    return ProgramOutputs(out)


def run_program_compare(frame, mode, folder, old=None, new=None):
    """Writes ``frame`` as a CSV extract and compares the sample set with its
    revision (or the sets given) over it with casemix compare; returns the
    frames of changed.csv (every cell as text) and migration.csv (as pandas
    reads it)."""
    folder.mkdir(parents=True, exist_ok=True)
    extract = folder / "extract.csv"
    frame.to_csv(extract, index=False)
    out = folder / "compared"
    subprocess.run([str(PROGRAM), "compare", "--old", str(old or REFERENCE),
                    "--new", str(new or REVISED_REFERENCE), "--mode", mode, "--threads", "2", "-q",
                    str(extract), "-o", str(out)], check=True)
    migration = pd.read_csv(out / "migration.csv", dtype={"Mode": str, "OldHRG": str, "NewHRG": str},
                            keep_default_na=False, na_values={"Spells": [""], "SpellShare": [""]})
    return read_text_csv(out / "changed.csv"), migration


def assert_same_comparison(result, changed, migration):
    """The package's comparison against the program's files."""
    if len(changed):
        pd.testing.assert_frame_equal(result.changed.reset_index(drop=True), changed)
    else:  # an empty CSV file has no types to compare
        assert len(result.changed) == 0
        assert list(result.changed.columns) == list(changed.columns)
    got = result.migration.reset_index(drop=True)
    assert list(got.columns) == list(migration.columns)
    for column in ("Mode", "OldHRG", "NewHRG", "Episodes"):
        assert got[column].tolist() == migration[column].tolist(), column
    assert got["Spells"].astype("float64").fillna(-1).tolist() == \
        migration["Spells"].astype("float64").fillna(-1).tolist()
    for column in ("EpisodeShare", "SpellShare"):
        assert got[column].round(6).fillna(-1).tolist() == migration[column].fillna(-1).tolist()


def assert_same_rows(result, expected):
    """The package's outputs against the program's files, row for row."""
    pd.testing.assert_frame_equal(result.episodes.reset_index(drop=True), expected.episodes)
    pd.testing.assert_frame_equal(result.errors.reset_index(drop=True), expected.errors)
    if expected.spells is None:
        assert len(result.spells) == 0
    else:
        pd.testing.assert_frame_equal(result.spells.reset_index(drop=True), expected.spells)


def replicated(frame, copies, spell_column="SpellId"):
    """``copies`` copies of an extract, each spell renamed so that every copy
    is a spell of its own."""
    parts = []
    for copy in range(copies):
        part = frame.copy()
        part[spell_column] = part[spell_column] + f"-{copy}"
        parts.append(part)
    return pd.concat(parts, ignore_index=True)


@pytest.fixture(scope="session")
def grouper():
    import casemix
    return casemix.Grouper(REFERENCE)
