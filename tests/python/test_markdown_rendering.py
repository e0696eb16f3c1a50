"""The Markdown report as GitHub renders it: the golden documents of the C++ report tests (which
pin the renderer's exact output) go through a GFM renderer, and every table must come out well
formed, with code spans that keep their backticks and bars."""

import html
import html.parser
import pathlib

import cmarkgfm
import pytest
from cmarkgfm.cmark import Options

GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "cpp" / "reports" / "golden"


class _Tables(html.parser.HTMLParser):
    """Collects each table as rows of cells; each cell as its text and the texts of its <code> spans."""

    def __init__(self):
        super().__init__()
        self.tables, self.codes, self.emphasis = [], [], 0
        self._cell = self._code = None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self._cell = {"text": "", "codes": []}
            self.tables[-1][-1].append(self._cell)
        elif tag == "code":
            self._code = ""
        elif tag in ("em", "strong") and self._cell is not None:
            self.emphasis += 1

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self._cell = None
        elif tag == "code":
            if self._cell is not None:
                self._cell["codes"].append(self._code)
            self.codes.append(self._code)
            self._code = None

    def handle_data(self, data):
        if self._code is not None:
            self._code += data
        if self._cell is not None:
            self._cell["text"] += data


def render(name):
    text = (GOLDEN / name).read_text(encoding="utf-8")
    page = cmarkgfm.github_flavored_markdown_to_html(text, options=Options.CMARK_OPT_UNSAFE)
    parser = _Tables()
    parser.feed(page)
    return text, page, parser


def source_tables(text):
    """The blocks of consecutive table lines of a Markdown text."""
    blocks, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            current.append(line)
        elif current:
            blocks.append(current)
            current = []
    return blocks


def test_every_table_row_has_the_header_cell_count():
    for name in ("markdown_report_fixture.md", "markdown_report_hostile.md"):
        text, _, parser = render(name)
        blocks = source_tables(text)
        assert len(parser.tables) == len(blocks) > 0, name
        for block, table in zip(blocks, parser.tables):
            # GFM pads or cuts a row whose cell count is off, so count the source cells too: a bar
            # that is not escaped would split a cell.
            counts = {len(line.replace("\\|", "").strip("|").split("|")) for line in block}
            assert counts == {len(table[0])}, block
            assert len(table) == len(block) - 1  # every row but the delimiter row
            assert all(len(row) == len(table[0]) for row in table)


def test_code_spans_keep_backticks_and_bars():
    _, page, parser = render("markdown_report_hostile.md")
    for expected in ("/a`b", "`/c", "/d|e", "/f``g`", "/h k", "/*em*_x_", "h|st`", "/p|`q"):
        assert expected in parser.codes, expected
    # Nothing inside a path turned into emphasis.
    assert parser.emphasis == 0
    unmatched = next(t for t in parser.tables if t[0][0]["text"] == "Method")
    assert [cell["text"] for cell in unmatched[1]] == ["GET", "h|st`", "/p|`q", "no matching path", "1"]


def test_a_suggestion_keeps_its_code_spans_and_quotes_the_value_as_one():
    _, page, parser = render("markdown_report_hostile.md")
    assert "<p>Write <code>x|`y`</code> as type/subtype, such as <code>application/json</code>.</p>" in page
    assert "x|`y`" in parser.codes
    # The fixed wording of the other suggestions shows no backslash or stray backtick either.
    text = html.unescape(page)
    assert "\\`" not in text and "\\|" not in text


def test_a_schema_message_reads_as_the_html_report_shows_it():
    """The message of an invalid schema: each backtick pair a code span, as the HTML report reads it,
    and the bars and asterisks of the quoted value neither split the cell nor turn into emphasis."""
    _, page, parser = render("markdown_report_hostile.md")
    problems = next(t for t in parser.tables if t[0][0]["text"] == "Detail" and "found" in t[-1][0]["text"])
    cell = problems[-1][0]
    assert cell["codes"] == ["/type", "type", '"in|t', '"']
    assert cell["text"] == ('/type: type must be one of "array", "boolean", "integer", "null", "number", "object", '
                            '"string" or an array; found "in|t*x*"')
    assert [c["text"] for c in problems[-1][1:]] == ["GET", "/d|e", "path / n"]


def test_folded_rows_and_links():
    _, page, parser = render("markdown_report_hostile.md")
    untested = [t for t in parser.tables if t[0][1]["text"] == "Method" and t[0][0]["text"] == ""]
    assert [len(t) - 1 for t in untested[:2]] == [10, 40]
    assert "<summary>40 more</summary>" in page
    assert '… and 7 more - <a href="https://ci.example/full.html">view full report</a>' in page


# generate_markdown_report on a loaded map: its options, and its output through the renderer.

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/pets|`all`": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1}}],
                "responses": {"200": {"description": "ok"}},
            },
            "delete": {"responses": {"204": {"description": "gone"}}},
        }
    },
}


def map_report(**options):
    from kestrova_community import CoverageMap

    return CoverageMap.from_dict(DESCRIPTION).generate_markdown_report(**options)


def test_generated_report_renders_to_well_formed_tables():
    text = map_report(report_url="https://ci.example/r.html", sub_text="<b>run</b>")
    page = cmarkgfm.github_flavored_markdown_to_html(text, options=Options.CMARK_OPT_UNSAFE)
    parser = _Tables()
    parser.feed(page)
    blocks = source_tables(text)
    assert len(parser.tables) == len(blocks) == 1
    assert [len(row) for row in parser.tables[0]] == [7, 7, 7]
    assert "/pets|`all`" in parser.codes
    assert text.startswith("<!-- kestrova-coverage-report -->\n## All 2 operations untested. Please review.\n")
    assert text.endswith("<sub><b>run</b></sub>\n")


def test_column_options():
    keywords_only = map_report(columns=["keywords", "KEYWORDS"])
    assert "| | Method | Path | Keywords |" in keywords_only
    assert "Parameters  " not in keywords_only
    assert map_report(weak_threshold=None) == map_report(weak_threshold=1.0) == map_report()
    assert map_report(weak_threshold=0)
    names = "parameters, keywords, responses, examples"
    with pytest.raises(ValueError) as raised:
        map_report(columns=[])
    assert str(raised.value) == f"`columns` is empty; expected one or more of: {names}"
    with pytest.raises(ValueError) as raised:
        map_report(columns=["keywords", "params"])
    assert str(raised.value) == f"Unknown column `params`; expected one of: {names}"
    for bad in ({"columns": "keywords"}, {"columns": [2]}, {"is_pull_request": 1}, {"weak_threshold": "high"},
                {"report_url": 5}):
        with pytest.raises(TypeError):
            map_report(**bad)
    assert "## Merging this PR will leave all 2" in map_report(is_pull_request=True)


def test_fixed_suggestions_and_control_characters_through_the_renderer():
    from kestrova_community import CoverageMap

    description = {
        "openapi": "3.1.0",
        "info": {"title": "t", "version": "1"},
        "paths": {
            "/a\x1b[31m\u009b": {
                "get": {
                    "parameters": [{"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/Missing"}}],
                    "responses": {"200": {"description": "ok"}},
                }
            }
        },
    }
    text = CoverageMap.from_dict(description).generate_markdown_report()
    assert "\x1b" not in text and "\u009b" not in text
    page = cmarkgfm.github_flavored_markdown_to_html(text, options=Options.CMARK_OPT_UNSAFE)
    parser = _Tables()
    parser.feed(page)
    # The fixed wording renders as written: its code spans are code, with no backslash shown.
    assert "<p>Point the <code>$ref</code> at a definition that exists.</p>" in page
    assert "/a\ufffd[31m\ufffd" in parser.codes
