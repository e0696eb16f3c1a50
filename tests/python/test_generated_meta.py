"""The generated meta-schema validators are what the generator writes from the embedded meta-schemas."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_regenerating_changes_nothing():
    finished = subprocess.run([sys.executable, str(ROOT / "scripts" / "gen_meta_validators.py"), "--check"],
                              capture_output=True, text=True, timeout=60)
    assert finished.returncode == 0, finished.stderr
