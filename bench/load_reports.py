"""Writes, for every description of ../shared/data/descriptions and the synthetic ring of
loading_bench.py, what a load gives: the JSON, text, Markdown and HTML reports (the page's instant
of rendering replaced by a fixed one), the counts block and the document as the map keeps it, one
file each under OUT_DIR. Two runs (for example before and after a
change to the loader) are compared with `diff -r`; every byte must agree.

    .venv/bin/python bench/load_reports.py OUT_DIR
"""

import json
import pathlib
import re
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import loading_bench  # noqa: E402

from kestrova_community import CoverageMap  # noqa: E402

# The page's instant of rendering, in its two spellings.
INSTANT = re.compile(r"\d{4}-\d\d-\d\d(?:T\d\d:\d\d:\d\dZ| \d\d:\d\d:\d\d)")


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temporary:
        for name, path, _ in loading_bench.prepare(pathlib.Path(temporary)):
            loaded = CoverageMap.from_path(str(path))
            report = json.loads(loaded.generate_json_report())
            report.pop("generated_at", None)
            texts = {
                "report.json": json.dumps(report, indent=1, sort_keys=True),
                "report.txt": loaded.generate_text_report(width=100),
                "report.md": loaded.generate_markdown_report(),
                "report.html": INSTANT.sub("INSTANT", loaded.generate_html_report()),
                "counts": repr(loaded.export_counts()),
                "schema.json": json.dumps(loaded.get_schema(), sort_keys=True),
            }
            for suffix, text in texts.items():
                # The descriptions stand in a new temporary folder each run.
                (out / f"{name}.{suffix}").write_text(text.replace(temporary, "DESCRIPTIONS"))
            print(name, flush=True)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
