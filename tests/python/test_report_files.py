"""Generating and saving reports, and the dict form of the JSON report."""

import json
import os
import re
import stat
import threading

import pytest

from kestrova_community import CoverageMap
from test_results import counts, slot_total

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}},
}


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DESCRIPTION)


def without_time(report):
    return {key: value for key, value in report.items() if key != "generated_at"}


def test_build_json_report_keys_on_a_fresh_map():
    assert list(CoverageMap.from_dict(DESCRIPTION).build_json_report()) == [
        "$schema", "version", "kestrova_version", "generated_at", "summary", "operations"
    ]
    located = CoverageMap.from_dict(DESCRIPTION, location="/specs/api.json").build_json_report()
    assert list(located)[3:5] == ["schema_location", "generated_at"]
    assert located["schema_location"] == "/specs/api.json"


def test_build_json_report_matches_the_json_text(coverage):
    document = json.loads(coverage.generate_json_report())
    built = coverage.build_json_report()
    assert without_time(built) == without_time(document)
    assert list(built["summary"]) == [
        "operations", "parameters", "keywords", "examples", "responses", "response_keywords"
    ]


def test_build_json_report_adds_optional_members_only_when_they_hold_something(coverage):
    # The unmatched log and the dropped-request counter arrive through a counts block.
    counts(coverage, [(slot_total(coverage) - 1, 2)], unmatched_overflow=1,
           unmatched=[(1, "h", "/x", 0, 1, 1.0)])
    report = coverage.build_json_report()
    assert list(report)[-4:] == ["operations", "unmatched", "unmatched_overflow", "dropped_requests"]
    assert (report["unmatched_overflow"], report["dropped_requests"]) == (1, 2)
    assert report["unmatched"] == coverage.unmatched_requests()


def test_generate_report_reads_the_format_by_exact_name(coverage):
    by_name = json.loads(coverage.generate_report(format="json", title="ignored"))
    assert without_time(by_name) == without_time(json.loads(coverage.generate_json_report()))
    assert coverage.generate_report(format="markdown") == coverage.generate_report(format="markdown", title=None)
    for name in ["HTML", "", "md", "Json"]:
        with pytest.raises(ValueError) as raised:
            coverage.generate_report(format=name)
        assert str(raised.value) == f"Unknown format `{name}`; expected one of: html, json, markdown"


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda c: c.generate_report(format="json", title=1), "title"),
        (lambda c: c.generate_report(format=b"json"), "format"),
        (lambda c: c.save_report(output_file=os.curdir.encode()), "output_file"),
        (lambda c: c.save_json_report(output_file=__import__("pathlib").Path("x.json")), "output_file"),
    ],
)
def test_arguments_of_another_type_name_themselves(coverage, call, argument):
    with pytest.raises(TypeError) as raised:
        call(coverage)
    assert f"while processing '{argument}'" in raised.value.__notes__


def test_save_report_writes_the_default_names_in_the_working_directory(coverage, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert coverage.save_report(format="markdown") is None
    assert coverage.save_report(format="json", title="ignored") is None
    assert sorted(os.listdir(tmp_path)) == ["coverage.json", "coverage.md"]
    assert (tmp_path / "coverage.md").read_text() == coverage.generate_report(format="markdown")
    assert without_time(json.loads((tmp_path / "coverage.json").read_text())) == without_time(
        json.loads(coverage.generate_json_report())
    )


def test_save_report_writes_html_by_default(coverage, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert coverage.save_report(title="<Pets>") is None
    assert coverage.save_html_report() is None
    assert sorted(os.listdir(tmp_path)) == ["coverage.html"]
    page = (tmp_path / "coverage.html").read_text(encoding="utf-8")
    assert page.startswith("<!DOCTYPE html>") and "<title>Kestrova Report</title>" in page


def test_save_markdown_report_writes_what_generate_markdown_report_returns(coverage, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    options = dict(report_url="https://example.test/r.html", is_pull_request=True, sub_text="run 7")
    assert coverage.save_markdown_report(**options) is None
    assert (tmp_path / "coverage.md").read_text() == coverage.generate_markdown_report(**options)
    target = tmp_path / "nested" / "pr.md"
    coverage.save_markdown_report(output_file=str(target), weak_threshold=0.5)
    assert target.read_text() == coverage.generate_markdown_report(weak_threshold=0.5)
    with pytest.raises(TypeError):
        coverage.save_markdown_report(output_file=3)


def test_saving_creates_nested_directories_and_replaces_a_longer_file(coverage, tmp_path):
    target = tmp_path / "a" / "b" / "report.json"
    assert coverage.save_json_report(output_file=str(target)) is None
    json.loads(target.read_text())
    target.write_text("x" * 100_000)
    coverage.save_report(output_file=str(target), format="markdown")
    assert target.read_text() == coverage.generate_report(format="markdown")
    assert os.listdir(target.parent) == ["report.json"]  # no temporary file left behind


@pytest.mark.parametrize("where", ["", "dir", "file/report.md", "file/deeper/report.md"])
def test_saving_where_no_file_can_be_made_raises_oserror(coverage, tmp_path, where):
    (tmp_path / "dir").mkdir()
    (tmp_path / "file").write_text("keep")
    path = str(tmp_path / where) if where else ""
    with pytest.raises(OSError) as raised:
        coverage.save_report(output_file=path, format="markdown")
    assert str(raised.value).startswith(f"Failed to create file {path}: ")
    assert str(raised.value).endswith(")") and "(os error " in str(raised.value)
    assert (tmp_path / "file").read_text() == "keep"
    assert sorted(os.listdir(tmp_path)) == ["dir", "file"] and os.listdir(tmp_path / "dir") == []


def test_saving_keeps_a_replaced_files_permissions_and_takes_the_longest_names(coverage, tmp_path):
    private = tmp_path / "private.json"
    private.write_text("old")
    os.chmod(private, 0o600)
    coverage.save_json_report(output_file=str(private))
    assert os.stat(private).st_mode & 0o7777 == 0o600
    assert json.loads(private.read_text())
    longest = os.pathconf(tmp_path, "PC_NAME_MAX")
    for length in (longest - 32, longest):
        target = tmp_path / ("n" * length)
        coverage.save_report(output_file=str(target), format="markdown")
        coverage.save_report(output_file=str(target), format="markdown")  # and replaced
        assert target.read_text() == coverage.generate_report(format="markdown")
        target.unlink()
    assert os.listdir(tmp_path) == ["private.json"]


def without_clock(report):
    """A report without the time it was made (the JSON report's member, the HTML page's clock)."""
    if report.startswith("{"):
        return without_time(json.loads(report))
    return re.sub(r'<div class="time" data-iso="[^"]*">.*?</div>', "", report)


# Every saving method, with what it writes: the generating call that gives the same text.
SAVERS = [
    pytest.param(lambda c, path: c.save_html_report(output_file=path), lambda c: c.generate_html_report(),
                 id="save_html_report"),
    pytest.param(lambda c, path: c.save_json_report(output_file=path), lambda c: c.generate_json_report(),
                 id="save_json_report"),
    pytest.param(lambda c, path: c.save_markdown_report(output_file=path), lambda c: c.generate_markdown_report(),
                 id="save_markdown_report"),
    pytest.param(lambda c, path: c.save_report(output_file=path, format="markdown"),
                 lambda c: c.generate_report(format="markdown"), id="save_report"),
]


@pytest.mark.parametrize("save, generate", SAVERS)
def test_saving_to_a_device_node_writes_into_it_and_keeps_it(coverage, tmp_path, save, generate):
    # A private null device (major 1, minor 3): `output_file="/dev/null"` throws a report away and
    # must leave the node as it was, also when run as root.
    device = tmp_path / "null"
    try:
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        os.close(os.open(device, os.O_WRONLY))
    except OSError as error:
        pytest.skip(f"no usable device node can be made here: {error}")
    (tmp_path / "link").symlink_to(device)
    for path in (device, tmp_path / "link"):
        assert save(coverage, str(path)) is None
    info = os.stat(device)
    assert stat.S_ISCHR(info.st_mode) and info.st_rdev == os.makedev(1, 3)
    assert os.path.islink(tmp_path / "link")
    assert sorted(os.listdir(tmp_path)) == ["link", "null"]


@pytest.mark.parametrize("save, generate", SAVERS)
def test_saving_to_a_fifo_hands_the_report_to_its_reader(coverage, tmp_path, save, generate):
    fifo = tmp_path / "report.fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_text(encoding="utf-8")), daemon=True)
    reader.start()
    try:
        assert save(coverage, str(fifo)) is None
    except BaseException:
        with open(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK), "w"):  # lets the reader go
            pass
        raise
    finally:
        reader.join(timeout=30)
    assert not reader.is_alive()
    assert [without_clock(text) for text in received] == [without_clock(generate(coverage))]
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert os.listdir(tmp_path) == ["report.fifo"]


# The six ways to save, every format of save_report included.
ALL_SAVERS = SAVERS[:3] + [
    pytest.param(lambda c, path: c.save_report(output_file=path, format=format), None, id=f"save_report-{format}")
    for format in ("html", "json", "markdown")
]


@pytest.mark.parametrize("save, generate", ALL_SAVERS)
def test_a_path_holding_a_nul_is_refused_and_nothing_is_written(coverage, tmp_path, save, generate):
    # The operating system reads a name up to its NUL: "dir/json.x\0.y" would write dir/json.x.
    (tmp_path / "report.json").write_text("keep")
    for path in (f"{tmp_path}/dir/json.x\0.y", f"{tmp_path}/new\0/report.md", f"{tmp_path}/report.json\0"):
        with pytest.raises(ValueError) as refused:
            save(coverage, path)
        assert str(refused.value) == "embedded null byte"
    assert sorted(os.listdir(tmp_path)) == ["report.json"]
    assert (tmp_path / "report.json").read_text() == "keep"


# Every character that acts on a display instead of showing: the C0 controls, DEL, the C1 controls,
# the bidirectional marks, the line and paragraph separators, the embeddings, overrides and isolates.
ACTING = ("".join(map(chr, range(0x20))) + "\x7f" + "".join(map(chr, range(0x80, 0xa0)))
          + "\u061c\u200e\u200f\u2028\u2029\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069")
WHITE_SPACE = "\t\n\r"


def acting(text):
    return text + ACTING


def hostile_description(folder):
    """A description holding ACTING in every place a user's text reaches a report."""
    component = acting("Pet")
    schema = {"type": "string", "enum": [acting("a"), "b"], "examples": [acting("e")], "default": acting("a"),
              "pattern": acting("^a"), "description": acting("d")}
    return {
        "openapi": "3.1.0",
        "info": {"title": acting("t"), "version": "1"},
        "paths": {
            "/files/" + ACTING + "/{name}": {"get": {"responses": {"200": {"description": acting("ok")}}}},
            "/users/{id" + ACTING + "}": {"get": {
                "operationId": acting("op"), "summary": acting("s"), "description": acting("d"),
                "tags": [acting("tag")],
                "parameters": [
                    {"name": "id" + ACTING, "in": "path", "required": True, "schema": {"type": "integer"}},
                    {"name": acting("q"), "in": "query", "schema": schema},
                    {"name": acting("broken"), "in": "query", "schema": {"type": "string", "pattern": acting("(")}},
                    {"name": acting("typed"), "in": "header", "schema": {"type": acting("int")}},
                    {"name": acting("lost"), "in": "header", "schema": {"$ref": "#/components/schemas/" + acting("No")}},
                    {"name": acting("far"), "in": "cookie", "schema": {"$ref": acting("missing") + ".json"}},
                ],
                "requestBody": {"content": {"application/json": {"schema": {
                    "type": "object", "properties": {acting("name"): {"$ref": "#/components/schemas/" + component,
                                                                      "example": acting("rex")}}}}}},
                "responses": {"200": {"description": acting("ok"), "content": {"application/json": {
                                  "schema": {"$ref": "#/components/schemas/" + component}}}},
                              "404": {"description": acting("missing")}},
            }},
        },
        "components": {"schemas": {component: {"type": "string", "enum": [acting("x")], "example": acting("x")}}},
    }


def test_no_user_text_reaches_the_html_report_with_a_control_or_a_bidirectional_mark(tmp_path):
    import urllib.parse
    from types import SimpleNamespace

    source = tmp_path / "spec.json"
    source.write_text(json.dumps(hostile_description(tmp_path)))
    coverage = CoverageMap.from_path(str(source))
    kinds = {d["kind"] for d in coverage.diagnostics()}
    assert {"unresolvable_reference", "uncompilable_pattern", "invalid_schema", "unreadable_reference"} <= kinds, kinds
    quoted = urllib.parse.quote(ACTING.replace("\0", ""), safe="")
    for url, status in [("http://localhost/users/7?" + urllib.parse.quote(acting("q")) + "=a", 200),
                        ("http://localhost/elsewhere/" + quoted, 404)]:
        coverage.record(SimpleNamespace(method="GET", url=url, headers={}, body=None),
                        SimpleNamespace(status_code=status, elapsed=0.01, body=None, headers={}))
    path = "/users/{id" + ACTING + "}"
    coverage.record_error("get", path, acting("error `code") + "` " + ACTING)
    page = coverage.generate_html_report(title=acting("T").replace("\0", ""))

    found = sorted({f"U+{ord(c):04X}" for c in page if c in ACTING and c not in WHITE_SPACE})
    assert found == []
    # Names and values show white space as U+FFFD too; prose keeps it.
    replaced = "\ufffd" * len(ACTING)
    assert f"<title>T{replaced[1:]}</title>" in page
    assert f'data-search="/users/{{id{replaced}}}"' in page
    assert f'data-search="/files/{replaced}/{{name}}"' in page
    assert f'<span class="group-name" title="tag{replaced}">' in page
    assert f'<span class="op-item-name">q{replaced}</span>' in page
    prose = "".join(c if c in WHITE_SPACE else "\ufffd" for c in ACTING)
    assert f'title="ok{prose}">ok{prose}</span>' in page
    # The JSON report keeps the description's texts exactly.
    report = coverage.build_json_report()
    assert sorted(operation["path"] for operation in report["operations"]) == ["/files/" + ACTING + "/{name}", path]
