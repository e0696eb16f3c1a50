"""Measures how much of openapi.yaml the test suite exercises.

Copy this file next to your own tests: load the description once, hand the test clients to the map,
and write the reports when the session ends. It works the same with and without pytest-xdist."""

import os
import pathlib
import threading

import pytest
import requests
from werkzeug.serving import make_server

from kestrova_community import CoverageMap
from petstore_app import create_app

HERE = pathlib.Path(__file__).parent
DESCRIPTION = HERE / "openapi.yaml"
# Coverage below these percentages fails the run (see check_thresholds for every dimension).
THRESHOLDS = {"operations": 80}
# In a pull-request build the Markdown report speaks of merging the change.
PULL_REQUEST = os.environ.get("GITHUB_EVENT_NAME") == "pull_request" or "CI_MERGE_REQUEST_IID" in os.environ


def pytest_addoption(parser):
    parser.addoption("--coverage-dir", default=str(HERE / "reports"),
                     help="folder for the coverage reports (default: reports/ beside conftest.py)")


def pytest_configure(config):
    # Every process loads the description: a pytest-xdist worker records into its own map and
    # exports its counts at the end; the controller merges them into its map.
    config.coverage_map = CoverageMap.from_path(DESCRIPTION)
    config.coverage_misses = []


# ---- recording ----

@pytest.fixture(scope="session")
def coverage(pytestconfig):
    return pytestconfig.coverage_map


@pytest.fixture
def client(coverage):
    """Flask's test client on a fresh store; every call it makes is recorded."""
    return coverage.flask.track_client(create_app().test_client())


@pytest.fixture(scope="session")
def live_server():
    """The same application served over HTTP on 127.0.0.1; yields the API's base URL."""
    server = make_server("127.0.0.1", 0, create_app(), threaded=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_port}/api"
    server.shutdown()
    thread.join()


@pytest.fixture
def session(coverage):
    """A requests session whose every response is recorded."""
    with coverage.requests.track_session(requests.Session()) as tracked:
        tracked.trust_env = False  # straight to 127.0.0.1, whatever proxy the environment names
        yield tracked


# ---- parallel workers ----

@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    """The controller adds each finished worker's counts to its own map."""
    counts = getattr(node, "workeroutput", {}).get("coverage_counts")
    if counts is not None:
        node.config.coverage_map.merge_counts(counts)


# ---- reports ----

def pytest_sessionfinish(session, exitstatus):
    config = session.config
    coverage = config.coverage_map
    if hasattr(config, "workerinput"):
        config.workeroutput["coverage_counts"] = coverage.export_counts()
        return
    folder = pathlib.Path(config.getoption("coverage_dir"))
    folder.mkdir(parents=True, exist_ok=True)
    coverage.save_json_report(output_file=str(folder / "coverage.json"))
    coverage.save_markdown_report(output_file=str(folder / "coverage.md"), is_pull_request=PULL_REQUEST)
    coverage.save_html_report(output_file=str(folder / "coverage.html"), title="Pet Store API coverage")
    config.coverage_written = [folder / "coverage.html", folder / "coverage.json", folder / "coverage.md"]
    config.coverage_misses = coverage.check_thresholds(**THRESHOLDS)
    if config.coverage_misses and session.exitstatus == pytest.ExitCode.OK:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    if hasattr(config, "workerinput"):
        return
    write = terminalreporter.write_line
    terminalreporter.section("API coverage")
    text = config.coverage_map.generate_text_report(width=config.get_terminal_writer().fullwidth,
                                                    colored=terminalreporter.hasmarkup)
    terminalreporter.write(text if text.endswith("\n") else text + "\n")
    for path in getattr(config, "coverage_written", []):
        write(f"wrote {path}")
    if config.coverage_misses:
        for miss in config.coverage_misses:
            write(f"coverage threshold missed: {miss['dimension']} {miss['actual']:.1f}% < {miss['minimum']:.1f}%",
                  red=True)
    else:
        wanted = ", ".join(f"{name} >= {value}%" for name, value in THRESHOLDS.items())
        write(f"coverage thresholds met ({wanted})", green=True)
