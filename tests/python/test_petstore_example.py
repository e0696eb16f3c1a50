"""The Pet Store example (examples/petstore) run the way a user runs it: once in one process and once
on four pytest-xdist workers whose counts the controller merges. Both runs must count the same."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "petstore"


def run_example(folder, *args):
    env = {name: value for name, value in os.environ.items()
           if name != "_KESTROVA_XDIST" and not name.startswith("PYTEST_")}
    result = subprocess.run([sys.executable, "-m", "pytest", str(EXAMPLE), f"--coverage-dir={folder}", *args],
                            cwd=EXAMPLE, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def without_times(value):
    """The report without what depends on when and how fast a run happened."""
    if isinstance(value, dict):
        return {key: without_times(item) for key, item in value.items()
                if not key.endswith("_at") and key != "avg_elapsed_ms"}
    if isinstance(value, list):
        return [without_times(item) for item in value]
    return value


def script_errors(page):
    """The uncaught script errors of a page opened in headless Chromium (none checked without it)."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        return []
    result = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr",
                             "--v=0", "--virtual-time-budget=3000", "--dump-dom", page.as_uri()],
                            capture_output=True, text=True, timeout=120)
    assert "</html>" in result.stdout, result.stderr
    return [line for line in result.stderr.splitlines() if ":CONSOLE" in line and "Uncaught" in line]


def test_parallel_workers_count_what_one_process_counts(tmp_path):
    serial = run_example(tmp_path / "serial")
    parallel = run_example(tmp_path / "parallel", "-n", "4")
    assert "4 workers" in parallel
    for output, folder in ((serial, tmp_path / "serial"), (parallel, tmp_path / "parallel")):
        assert "coverage thresholds met" in output
        assert f"wrote {folder / 'coverage.json'}" in output
        assert (folder / "coverage.md").read_text().strip()
        assert f"wrote {folder / 'coverage.html'}" in output
    assert script_errors(tmp_path / "serial" / "coverage.html") == []
    reports = [json.loads((tmp_path / name / "coverage.json").read_text()) for name in ("serial", "parallel")]
    for report in reports:
        # Requests seen equally often stand in the order they were first seen, which differs.
        report["unmatched"].sort(key=lambda request: (request["method"], request["path"]))
    assert without_times(reports[1]) == without_times(reports[0])
    operations = {(op["method"], op["path"]): op for op in reports[0]["operations"]}
    assert operations[("PUT", "/api/pets/{petId}")]["hits"] == 0


def test_readme_shows_the_examples_conftest_as_it_is():
    readme = (EXAMPLE.parents[1] / "README.md").read_text()
    conftest = (EXAMPLE / "conftest.py").read_text()
    assert f"```python\n{conftest.rstrip()}\n```\n" in readme
