"""generate_text_report and generate_text_summary: their arguments, and what a terminal gets."""

import pathlib
import re

import pytest

from kestrova_community import CoverageMap

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/pets": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "ok"}},
            },
        },
        # A path key holding a terminal escape: the report must not pass it on.
        "/evil\x1b[2J\x1b]0;title\x07": {"get": {"responses": {"200": {"description": "ok"}}}},
    },
}

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "cpp" / "reports" / "golden"


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DESCRIPTION)


def test_width_is_required_and_bounded(coverage):
    with pytest.raises(TypeError):
        coverage.generate_text_report()
    assert coverage.generate_text_report(width=0).startswith("Operation")
    assert coverage.generate_text_report(width=65535)
    for width in (65536, 10**12, 2**64 - 1):
        with pytest.raises(ValueError, match="at most 65535"):
            coverage.generate_text_report(width=width)
    with pytest.raises(OverflowError):
        coverage.generate_text_report(width=-1)
    with pytest.raises(OverflowError):
        coverage.generate_text_report(width=2**64)
    with pytest.raises(TypeError):
        coverage.generate_text_report(width="80")


@pytest.mark.parametrize(
    "arguments",
    [{"colored": 1}, {"skip_covered": None}, {"skip_empty": "yes"}, {"show_missing": "parameter"}, {"show_missing": [1]}],
)
def test_arguments_of_the_wrong_type(coverage, arguments):
    with pytest.raises(TypeError):
        coverage.generate_text_report(width=80, **arguments)


def test_report_items(coverage):
    plain = coverage.generate_text_report(width=80)
    assert "Uncovered Parameters:" not in plain
    assert coverage.generate_text_report(width=80, show_missing=[]) == plain
    listed = coverage.generate_text_report(width=80, show_missing=("PARAMETER", "Parameter"))
    assert "Uncovered Parameters:\nGET /pets:\n    query: limit" in listed
    for items in (["parameters"], ["parameter", "keyword"]):
        with pytest.raises(ValueError) as raised:
            coverage.generate_text_report(width=80, show_missing=items)
        assert str(raised.value) == f"Unknown report item `{items[-1]}`; expected one of: parameter"


def test_terminal_escapes_from_the_description_are_replaced(coverage):
    for colored in (True, False):
        report = coverage.generate_text_report(width=120, colored=colored, show_missing=["parameter"])
        summary = coverage.generate_text_summary(colored=colored)
        assert "\x07" not in report and "\x1b[2J" not in report and "\x1b]" not in report
        assert "GET /evil\ufffd[2J\ufffd]0;title\ufffd" in report
        if not colored:
            assert "\x1b" not in report and "\x1b" not in summary


def test_summary_lines(coverage):
    summary = coverage.generate_text_summary(colored=False)
    assert summary == (
        "Operations          0/2    0.0%\n"
        "Parameters          0/1    0.0%\n"
        "Keywords            0/1    0.0%\n"
        "Responses           0/2    0.0%"
    )
    assert coverage.generate_text_summary().startswith("Operations          0/2  \x1b[31m  0.0%\x1b[0m\n")
    with pytest.raises(TypeError):
        coverage.generate_text_summary(colored=0)


def test_terminal_capture_shows_the_report_unchanged():
    """text_report_80_colored.txt is the C++ report tests' golden text; the capture beside it is what
    an 80-column terminal (tmux) showed for it. Without its colour sequences the report must be
    exactly what the terminal displayed: nothing wrapped, wide characters in their columns."""
    report = (GOLDEN / "text_report_80_colored.txt").read_text(encoding="utf-8")
    capture = (GOLDEN / "text_report_80_colored.capture").read_text(encoding="utf-8")
    plain = re.sub("\x1b\\[[0-9;]*m", "", report)
    shown = [line.rstrip() for line in capture.splitlines()]
    written = [line.rstrip() for line in plain.splitlines()]
    while written and not written[-1]:
        written.pop()
    assert written == shown
    assert "\u756a\u53f7" in capture and max(len(line) for line in shown) == 80


def test_a_recorded_path_cannot_drive_the_terminal(coverage):
    from types import SimpleNamespace

    # %1B decodes to ESC: however the log keeps the path, the report must not pass an ESC on.
    request = SimpleNamespace(method="get", url="http://localhost/x%1B%5B2J%1B%5D0;pwned%07", headers={}, body=None)
    coverage.record(request)
    for colored in (True, False):
        report = coverage.generate_text_report(width=100, colored=colored)
        assert "pwned" in report.split("Unmatched requests")[1]
        assert "\x1b[2J" not in report and "\x1b]" not in report and "\x07" not in report
    assert "Unmatched requests  1 (not counted above)" in coverage.generate_text_summary(colored=False)
