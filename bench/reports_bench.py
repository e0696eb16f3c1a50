"""The HTML report on real descriptions: page size and where its bytes go, render time, and how long
headless Chromium takes to reach DOMContentLoaded; plus the render time of a page whose every
operation carries a diagnostic.

1. Pages: each description of ../shared/data/descriptions, and the generated 1,000-operation
   description of bench/end_to_end_bench.py, loaded with CoverageMap.from_path and rendered with
   generate_html_report without any recorded traffic. Per page: bytes, render time (best of ROUNDS,
   environment variable KESTROVA_BENCH_ROUNDS, default 3), the share of the schema viewers' rows
   (split into row markup, code text and its leading indentation), of the Referenced Components
   sections, of the page's own stylesheet, icons and script, and DOMContentLoaded in headless
   Chromium (the page opened from a file, fonts host unreachable; left out when Chromium or
   chromedriver is missing).
2. Operations x diagnostics: 4,000 operations whose query parameter has no schema (one diagnostic
   each) against the same 4,000 operations with schemas (no diagnostic): the render time of both.
3. Chains: one request body behind a chain of 2,000, 8,000, 20,000 and 100,000 components (the
   chains of loading_bench.py --chains: each an "allOf" of the next one beside a property of its own,
   and each an object whose "next" property is the next one), the render time of the HTML, Markdown,
   text and JSON reports (best of ROUNDS) and each per link. Goal: rendering linear in the links (no
   report scans the chain's components once per component), the time per link flat as the chain
   grows; the HTML page of 100,000 links (about 240 MB) in seconds, not minutes.

Uses the module installed in .venv (scripts/build).

    .venv/bin/python bench/reports_bench.py [NAME...]     (NAME: a file name without its suffix,
                                                           or "large", "diagnostics" or "chains")
"""

import functools
import gzip
import json
import os
import pathlib
import re
import shutil
import sys
import tempfile
import time

from kestrova_community import CoverageMap

ROOT = pathlib.Path(__file__).resolve().parent.parent
DESCRIPTIONS = (ROOT / ".." / "shared" / "data" / "descriptions").resolve()
ROUNDS = int(os.environ.get("KESTROVA_BENCH_ROUNDS", "3"))

sys.path.insert(0, str(ROOT / "bench"))


def description_files():
    """(name, path) of every description, unpacked into a temporary directory when compressed."""
    unpacked = pathlib.Path(tempfile.mkdtemp(prefix="reports-bench-"))
    found = []
    for path in sorted(DESCRIPTIONS.iterdir()):
        if path.name.endswith(".gz"):
            target = unpacked / path.name[:-3]
            target.write_bytes(gzip.decompress(path.read_bytes()))
            found.append((target.name.rsplit(".", 1)[0], target))
        elif path.is_dir():
            entry = next((p for p in sorted(path.rglob("*")) if p.name.startswith(("swagger.", "openapi."))), None)
            if entry is not None:
                found.append((path.name, entry))
        elif path.suffix in (".json", ".yaml", ".yml"):
            found.append((path.name.rsplit(".", 1)[0], path))
    return unpacked, found


def large_file(directory):
    from end_to_end_bench import large_description  # the 1,000-operation description

    path = pathlib.Path(directory) / "large-1000.json"
    path.write_text(json.dumps(large_description()), encoding="utf-8")
    return path


def best_render(coverage):
    best, page = float("inf"), None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        page = coverage.generate_html_report()
        best = min(best, time.perf_counter() - start)
    return best, page


ROW = re.compile(r'<div class="sv-row[^"]*"><span class="ln">\d+</span>(?:<span class="cell [^"]*">[^<]*</span>){2}'
                 r'<span class="cl">(.*?)</span></div>')
INDENT = re.compile(r"^[ \t]*")
SECTION = re.compile(r'<details class="ref-components-section">')


def byte_shares(page):
    """Where the bytes of a page go, in bytes."""
    data = page.encode("utf-8")
    shares = {"total": len(data)}
    rows = code = indent = 0
    for match in ROW.finditer(page):
        row = len(match.group(0).encode("utf-8"))
        text = match.group(1)
        rows += row
        code += len(text.encode("utf-8"))
        indent += len(INDENT.match(text).group(0))
    shares["schema rows"] = rows
    shares["  row markup"] = rows - code
    shares["  code text"] = code
    shares["  of it indentation"] = indent
    # The Referenced Components sections, which repeat each component per schema that reaches it.
    components = 0
    for start in (m.start() for m in SECTION.finditer(page)):
        depth, at = 0, start
        for tag in re.finditer(r"<(/?)details\b", page[start:]):
            depth += -1 if tag.group(1) else 1
            if depth == 0:
                at = start + tag.end()
                break
        components += len(page[start:at].encode("utf-8"))
    shares["ref component sections"] = components
    inline = 0
    for tag in ("style", "script", "svg"):
        for match in re.finditer(rf"<{tag}\b.*?</{tag}>", page, flags=re.S):
            if len(match.group(0)) > 2000:  # the page's own assets, not the icons of a row
                inline += len(match.group(0).encode("utf-8"))
    shares["inline assets"] = inline
    return shares


def chromium():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None
    binary = shutil.which("chromium") or shutil.which("chromium-browser") or shutil.which("google-chrome")
    driver_path = shutil.which("chromedriver")
    if binary is None or driver_path is None:
        return None
    options = Options()
    options.binary_location = binary
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1200,900",
                     "--host-resolver-rules=MAP fonts.googleapis.com 127.0.0.1:9, MAP fonts.gstatic.com 127.0.0.1:9"]:
        options.add_argument(argument)
    try:
        return webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as error:  # noqa: BLE001 - a browser that cannot start only leaves the figure out
        print(f"   (Chromium could not start: {error})")
        return None


def dom_content_loaded_ms(driver, path):
    best = float("inf")
    for _ in range(ROUNDS):
        driver.get("about:blank")
        driver.get(path.as_uri())
        best = min(best, driver.execute_script(
            "return performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd"))
    return best


def diagnostics_description(operations=4000, with_diagnostics=True):
    """operations GETs, each with a query parameter: without a schema (a diagnostic each) or with one."""
    parameter = {"name": "q", "in": "query"}
    if not with_diagnostics:
        parameter["schema"] = {"type": "string"}
    paths = {f"/r{i}": {"get": {"parameters": [parameter], "responses": {"200": {"description": "ok"}}}}
             for i in range(operations)}
    return {"openapi": "3.1.0", "info": {"title": "diagnostics", "version": "1"}, "paths": paths}


def page_figures(name, path, driver, directory):
    coverage = CoverageMap.from_path(str(path))
    seconds, page = best_render(coverage)
    shares = byte_shares(page)
    print(f"{name}: {shares['total'] / 1e6:8.2f} MB   render {seconds * 1000:8.1f} ms", end="")
    if driver is not None:
        saved = pathlib.Path(directory) / f"{name}.html"
        saved.write_text(page, encoding="utf-8")
        print(f"   DOMContentLoaded {dom_content_loaded_ms(driver, saved):8.0f} ms", end="")
        saved.unlink()
    print()
    for label, size in shares.items():
        if label != "total":
            print(f"   {label:<26}{size / 1e6:8.2f} MB  {100 * size / max(shares['total'], 1):5.1f}%")


def diagnostics_figures():
    for with_diagnostics in (False, True):
        coverage = CoverageMap.from_dict(diagnostics_description(with_diagnostics=with_diagnostics))
        seconds, _ = best_render(coverage)
        count = len(coverage.diagnostics())
        print(f"4,000 operations, {count:5} diagnostics: render {seconds * 1000:8.1f} ms")


CHAIN_LINKS = (2_000, 8_000, 20_000, 100_000)
REPORTS = (("HTML", "generate_html_report", {}), ("Markdown", "generate_markdown_report", {}),
           ("text", "generate_text_report", {"width": 100}), ("JSON", "generate_json_report", {}))


def best_seconds(render):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        render()
        best = min(best, time.perf_counter() - start)
    return best


def chain_figures():
    from loading_bench import chain_description

    print("One body behind a chain of components: render seconds (microseconds per link)")
    print(f"{'chain':>8} {'links':>8}" + "".join(f" {name:>20}" for name, _, _ in REPORTS))
    for form in ("allOf", "next"):
        for links in CHAIN_LINKS:
            coverage = CoverageMap.from_dict(chain_description(links, form))
            cells = []
            for _, method, arguments in REPORTS:
                seconds = best_seconds(functools.partial(getattr(coverage, method), **arguments))
                cells.append(f"{seconds:9.3f} ({seconds * 1e6 / links:6.1f} us)")
            print(f"{form:>8} {links:8,}" + "".join(f" {cell:>20}" for cell in cells), flush=True)


def main():
    wanted = set(sys.argv[1:])
    unpacked, files = description_files()
    driver = chromium() if not wanted or wanted - {"diagnostics", "chains"} else None
    try:
        if not wanted or wanted - {"diagnostics", "chains"}:
            print("HTML report pages (no traffic recorded)")
        if not wanted or "large" in wanted:
            page_figures("large-1000", large_file(unpacked), driver, unpacked)
        for name, path in files:
            if not wanted or name in wanted:
                page_figures(name, path, driver, unpacked)
        if not wanted or "diagnostics" in wanted:
            diagnostics_figures()
        if not wanted or "chains" in wanted:
            chain_figures()
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(unpacked, ignore_errors=True)


if __name__ == "__main__":
    main()
