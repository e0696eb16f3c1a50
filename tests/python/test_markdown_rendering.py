"""The Markdown report as GitHub renders it: the golden documents of the C++ report tests (which
pin the renderer's exact output) go through a GFM renderer, and every table must come out well
formed, with code spans that keep their backticks and bars."""

import html
import html.parser
import pathlib

import cmarkgfm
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


def test_a_suggestion_quoting_a_value_renders_as_plain_text():
    _, page, _ = render("markdown_report_hostile.md")
    assert "Write `x|`y`` as type/subtype, such as `application/json`." in html.unescape(page)


def test_folded_rows_and_links():
    _, page, parser = render("markdown_report_hostile.md")
    untested = [t for t in parser.tables if t[0][1]["text"] == "Method" and t[0][0]["text"] == ""]
    assert [len(t) - 1 for t in untested[:2]] == [10, 40]
    assert "<summary>40 more</summary>" in page
    assert '… and 7 more - <a href="https://ci.example/full.html">view full report</a>' in page
