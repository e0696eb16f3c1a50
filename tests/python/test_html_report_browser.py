"""The HTML report in a real browser: headless Chromium driven by Selenium.

The page is built from a small description, saved to a file and opened from there. The tests check
that the script runs without errors, and exercise the filter chips and the `filter` address
parameter, the search, expand and collapse all, the group deep link and a `$ref` jump. A second page
holds the shapes that strain the layout: long tag and parameter names, path parameters in the
unmatched-request table, undocumented responses, a problem whose cause text runs over a line, an
operation whose inline problem names cause pointers longer than a line. A third holds paths with a
slash at either end, right-to-left letters, bidirectional marks and controls and a path too long for
its row, each of which must be drawn as written at 1400, 1200 and 700 pixels: the long one cut at
its end at 1200 and on its left at 700.
Screenshots at 1200 and 700 pixels and the figures of a 1,000-operation page are kept under
build/browser-artifacts (or $KESTROVA_ARTIFACTS) for people to look at.

Skipped, with the reason, where Chromium or its driver cannot start."""

import json
import os
import pathlib
import shutil
import time
import urllib.parse
from types import SimpleNamespace

import pytest

from kestrova_community import CoverageMap

webdriver = pytest.importorskip("selenium.webdriver", reason="selenium is not installed")
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ARTIFACTS = pathlib.Path(os.environ.get("KESTROVA_ARTIFACTS",
                                        pathlib.Path(__file__).resolve().parents[2] / "build" / "browser-artifacts"))

OK = {"200": {"description": "ok"}}
DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "pets", "version": "1"},
    "paths": {
        "/pets": {
            "get": {
                "tags": ["pets"],
                "parameters": [{"name": "limit", "in": "query",
                                "schema": {"$ref": "#/components/schemas/Limit"}}],
                "responses": OK,
            },
            "post": {
                "tags": ["pets"],
                "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
                "responses": {"201": {"description": "created"}},
            },
        },
        "/pets/{id}": {
            "delete": {"tags": ["pets"], "deprecated": True,
                       "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                       "responses": OK},
        },
        "/caf\u00e9/items": {"get": {"tags": ["caf\u00e9"], "responses": OK}},
        "/orders": {"get": {"responses": OK}},
    },
    "components": {
        "schemas": {
            "Limit": {"type": "integer", "minimum": 1, "maximum": 100},
            "Pet": {"type": "object", "required": ["name"],
                    "properties": {"name": {"type": "string", "example": "Rex"},
                                   "tag": {"$ref": "#/components/schemas/Pet%20Tag"}}},
            "Pet Tag": {"type": "string", "maxLength": 20},
        }
    },
}


def _request(method, url):
    return SimpleNamespace(method=method, url=url, headers={}, body=None)


def _response(status=200):
    return SimpleNamespace(status_code=status, elapsed=0.01, body=None, headers={})


def fixture_page():
    coverage = CoverageMap.from_dict(DESCRIPTION)
    coverage.record(_request("GET", "http://localhost/pets?limit=5"), _response())
    coverage.record(_request("GET", "http://localhost/caf%C3%A9/items"), _response())
    coverage.record(_request("GET", "http://localhost/nowhere"), _response(404))
    return coverage.generate_html_report(title="Pet store")


LONG_TAG = "Long running batch operations for the billing and invoicing reconciliation subsystem " * 2
UNBROKEN_TAG = "tag-" + "x" * 160
LONG_PARAMETER = "p" * 300
LONG_PROPERTY = "reconciliation" + "Identifier" * 14
LONG_NAMES = {
    "openapi": "3.1.0",
    "info": {"title": "long names", "version": "1"},
    "paths": {
        "/pets/{petId}": {
            "get": {
                "tags": [LONG_TAG],
                "parameters": [
                    {"name": "petId", "in": "path", "required": True, "schema": {"type": "integer"}},
                    {"name": LONG_PARAMETER, "in": "query", "schema": {"type": "string", "maxLength": 4}},
                ],
                "responses": OK,
            },
        },
        "/unbroken": {"get": {"tags": [UNBROKEN_TAG], "responses": OK}},
        "/short": {
            "get": {"tags": ["short"], "responses": OK},
            # No value satisfies the body: its problem's cause text runs longer than a line.
            "post": {"tags": ["short"], "responses": OK, "requestBody": {"content": {"application/json": {
                "schema": {"type": "object", "required": ["quantity"], "properties": {"quantity": {
                    "type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}}}}}},
            # Nor does this one's: its cause pointers name a property too long for a line.
            "put": {"tags": ["short"], "responses": OK, "requestBody": {"content": {"application/json": {
                "schema": {"type": "object", "required": [LONG_PROPERTY], "properties": {LONG_PROPERTY: {
                    "type": "integer", "allOf": [{"minimum": 5}, {"maximum": 3}]}}}}}}},
        },
    },
}
LONG_CAUSE = ('type: "integer" at /properties/quantity vs minimum: 5 at /properties/quantity/allOf/0 vs '
              'maximum: 3 at /properties/quantity/allOf/1')


def long_names_page():
    coverage = CoverageMap.from_dict(LONG_NAMES)
    coverage.record(_request("GET", "http://localhost/pets/7?" + LONG_PARAMETER + "=abc"), _response(418))
    coverage.record(_request("GET", "http://localhost/pets/8"), _response())
    coverage.record(_request("GET", "http://localhost/short"), _response())
    # Unmatched: a path holding a {param} (sent literally), an undocumented method, a long path.
    coverage.record(_request("GET", "http://localhost/things/{petId}/owners/{ownerId}"), _response(404))
    coverage.record(_request("PATCH", "http://localhost/pets/{petId}"), _response(405))
    coverage.record(_request("GET", "http://localhost/" + "/".join(f"{{segment{i}}}" for i in range(40))),
                    _response(404))
    return coverage.generate_html_report(title="Long names")


ORDER = {"$ref": "#/components/schemas/Order"}
SHARED = {
    "openapi": "3.1.0",
    "info": {"title": "shared components", "version": "1"},
    "paths": {
        # /orders0 and /orders2 read the same; /orders1 reaches the same components another way.
        f"/orders{i}": {"post": {
            "requestBody": {"content": {"application/json": {"schema": schema}}},
            "responses": OK,
        }} for i, schema in enumerate([ORDER, {"type": "object", "properties": {"order": ORDER}}, ORDER])
    },
    "components": {"schemas": {
        "Order": {"type": "object", "properties": {"item": {"$ref": "#/components/schemas/Item"}}},
        "Item": {"type": "object", "properties": {"note": {"$ref": "#/components/schemas/Note"}}},
        "Note": {"type": "string", "maxLength": 10},
    }},
}


# httpbin's /bytes/{n} declares n with {"type": "int"}: n is not measured, and the page must say so
# without measuring it against a schema the description never wrote. /range/{n} beside it measures
# its n as usual.
INVALID_PARAMETER = {
    "openapi": "3.0.3",
    "info": {"title": "httpbin", "version": "1"},
    "paths": {
        "/bytes/{n}": {"get": {
            "tags": ["Dynamic data"],
            "parameters": [{"name": "n", "in": "path", "required": True, "schema": {"type": "int"}}],
            "responses": OK,
        }},
        "/range/{n}": {"get": {
            "tags": ["Dynamic data"],
            "parameters": [{"name": "n", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": OK,
        }},
    },
}


def invalid_parameter_page():
    coverage = CoverageMap.from_dict(INVALID_PARAMETER)
    coverage.record(_request("GET", "http://localhost/bytes/8"), _response())
    coverage.record(_request("GET", "http://localhost/range/8"), _response())
    return coverage.generate_html_report(title="httpbin")


# Paths as FastAPI routes them: /items/ and /items are two routes, so a slash at either end must
# show where it is written; one path holds right-to-left letters, and one is too long for its row,
# where it ends in an ellipsis on wide screens and is cut on the left on narrow ones, so that its
# end stays in view. Bidirectional marks and controls in a path (a right-to-left mark before each of
# two segments, which would draw them in reverse order, an override that reverses what follows, an
# isolate's end that would close the one a narrow row puts around the path) and the other controls
# show as U+FFFD.
HEBREW_PATH = "/\u05e9\u05dc\u05d5\u05dd/items/"
LONG_PATH = ("/organisations/{organisationId}/projects/{projectId}/deployments/{deploymentId}/releases/"
             "{releaseId}/logs/")
MARKED_PATH = "/users/\u200f1/\u200f2"
BIDI_PATHS = ["/files/\u202egnp.exe/{id}", "/a\u2069/\u2067b/{c\u202d}/", MARKED_PATH, "/orders/\u061c1/\u061c2",
              "/l\u200e1/\u200f2/{x\u061c}", "/c\x7f1/\x9b2/\u20283"]
SLASHED_PATHS = ["/api/v1/items/", "/api/v1/items", "/", "/pets/{petId}/", HEBREW_PATH, LONG_PATH, *BIDI_PATHS]
# What acts on the display instead of showing: controls, DEL, C1 controls, the bidirectional marks,
# the line and paragraph separators, the embeddings, overrides and isolates.
ACTING = {*map(chr, range(0x20)), *map(chr, range(0x7f, 0xa0)), "\u061c", "\u200e", "\u200f", "\u2028", "\u2029",
          *map(chr, range(0x202a, 0x202f)), *map(chr, range(0x2066, 0x206a))}


def shown(path):
    """The path as the page writes it: what acts on the display as U+FFFD."""
    return "".join("\ufffd" if c in ACTING else c for c in path)


def slashed_paths_page():
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "slashes", "version": "1"},
                                      "paths": {path: {"get": {"responses": OK}} for path in SLASHED_PATHS}})
    coverage.record(_request("GET", "http://localhost/x%E2%80%AEy/%E2%81%A9z"), _response(404))
    return coverage.generate_html_report(title="Slashes")


def large_page(operations=1000):
    paths = {}
    for i in range(operations):
        paths[f"/area{i % 25}/items{i}/{{id}}"] = {"get": {
            "tags": [f"area {i % 25}"],
            "parameters": [
                {"name": "id", "in": "path", "required": True, "schema": {"type": "integer", "minimum": 1}},
                {"name": "q", "in": "query", "schema": {"type": "string", "maxLength": 40, "pattern": "^[a-z]+$"}},
            ],
            "responses": {"200": {"description": "ok"}, "404": {"description": "missing"}},
        }}
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "big", "version": "1"}, "paths": paths})
    for i in range(0, operations, 3):
        coverage.record(_request("GET", f"http://localhost/area{i % 25}/items{i}/7?q=abc"), _response())
    return coverage.generate_html_report()


@pytest.fixture(scope="module")
def browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser") or shutil.which("google-chrome")
    driver_path = shutil.which("chromedriver")
    if chromium is None or driver_path is None:
        pytest.skip("Chromium or chromedriver is not installed (Debian packages chromium and chromium-driver)")
    options = Options()
    options.binary_location = chromium
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--hide-scrollbars", "--window-size=1200,900",
                     # The web fonts are not needed: fail their hosts fast instead of waiting.
                     "--host-resolver-rules=MAP fonts.googleapis.com 127.0.0.1:9, MAP fonts.gstatic.com 127.0.0.1:9"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
    except WebDriverException as error:
        pytest.skip(f"Chromium could not start: {error.msg}")
    yield driver
    driver.quit()


@pytest.fixture(scope="module")
def page_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("html") / "report.html"
    path.write_text(fixture_page(), encoding="utf-8")
    return path


@pytest.fixture(scope="module")
def long_names_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("html") / "long-names.html"
    path.write_text(long_names_page(), encoding="utf-8")
    return path


def open_page(driver, path, query="", fragment=""):
    driver.get_log("browser")  # drop what earlier pages logged
    driver.get(path.as_uri() + query + fragment)
    driver.execute_script("return document.readyState")
    return driver


def script_errors(driver):
    # Network failures (the unreachable web fonts) are not script errors.
    return [entry for entry in driver.get_log("browser")
            if entry["level"] == "SEVERE" and entry.get("source") != "network"
            and "Failed to load resource" not in entry["message"]]


def visible_rows(driver):
    return [row.get_attribute("id") for row in driver.find_elements(By.CSS_SELECTOR, ".accordion")
            if row.is_displayed()]


def chip(driver, name):
    return driver.find_element(By.CSS_SELECTOR, f".filter-chip[data-filter='{name}']")


def filter_parameter(driver):
    query = urllib.parse.urlparse(driver.current_url).query
    return urllib.parse.parse_qs(query, keep_blank_values=True).get("filter")


def test_page_loads_without_script_errors(browser, page_file):
    open_page(browser, page_file)
    assert script_errors(browser) == []
    assert browser.find_element(By.CSS_SELECTOR, ".time .rel").text == "just now"
    assert len(visible_rows(browser)) == 4  # the deprecated operation starts hidden
    assert browser.find_element(By.ID, "empty-state").is_displayed() is False


def test_filter_chips_and_the_address(browser, page_file):
    open_page(browser, page_file, "?filter=uncovered")
    assert [c.get_attribute("aria-pressed") for c in browser.find_elements(By.CSS_SELECTOR, ".filter-chip")] == [
        "false", "false", "true", "false", "false"]
    states = {browser.find_element(By.ID, row).get_attribute("data-covered") for row in visible_rows(browser)}
    assert states == {"uncovered"}
    chip(browser, "covered").click()
    assert filter_parameter(browser) == ["covered,uncovered"]
    assert "covered" in {browser.find_element(By.ID, row).get_attribute("data-covered")
                         for row in visible_rows(browser)}
    # Back to the defaults: the parameter goes away.
    chip(browser, "partial").click()
    chip(browser, "unmeasurable").click()
    assert filter_parameter(browser) is None
    assert script_errors(browser) == []

    open_page(browser, page_file, "?filter=")
    assert visible_rows(browser) == []
    assert browser.find_element(By.ID, "empty-state").is_displayed()
    assert browser.find_element(By.ID, "empty-state-title").text == "Nothing to show"

    open_page(browser, page_file, "?filter=deprecated")
    assert visible_rows(browser) == []
    assert browser.find_element(By.ID, "empty-state-title").text == "No operations match"


def test_search_expand_and_collapse(browser, page_file):
    open_page(browser, page_file)
    search = browser.find_element(By.ID, "search-input")
    search.send_keys("  PETS ")
    time.sleep(0.4)
    rows = visible_rows(browser)
    assert rows and all("pets" in row for row in rows)
    assert browser.find_element(By.ID, "group-orders").is_displayed() is False
    search.clear()
    search.send_keys("no such path")
    time.sleep(0.4)
    assert browser.find_element(By.ID, "empty-state-title").text == "No operations match"
    browser.find_element(By.CSS_SELECTOR, ".clear-btn").click()
    assert len(visible_rows(browser)) == 4

    toggle = browser.find_element(By.ID, "toggle-all")
    toggle.click()
    boxes = browser.find_elements(By.CSS_SELECTOR, ".accordion > input[type='checkbox']")
    assert all(box.is_selected() for box in boxes)  # hidden rows too
    assert browser.find_element(By.ID, "toggle-text").text == "Collapse all"
    first = browser.find_element(By.CSS_SELECTOR, ".accordion .accordion-header")
    first.click()
    assert browser.find_element(By.ID, "toggle-text").text == "Expand all"
    toggle.click()
    assert browser.find_element(By.ID, "toggle-text").text == "Collapse all"
    toggle.click()
    assert not any(box.is_selected() for box in boxes)
    assert script_errors(browser) == []


def test_group_deep_link_is_percent_decoded(browser, page_file, tmp_path):
    # Groups start open; close them all so that only the script can open the linked one.
    closed = tmp_path / "closed.html"
    closed.write_text(page_file.read_text(encoding="utf-8").replace(
        '" open><summary class="group-head', '"><summary class="group-head'), encoding="utf-8")
    open_page(browser, closed, fragment="#group-caf%C3%A9")
    assert browser.find_element(By.ID, "group-caf\u00e9").get_attribute("open") is not None
    assert browser.find_element(By.ID, "group-pets").get_attribute("open") is None
    assert script_errors(browser) == []


def test_ref_link_opens_its_closed_row_and_group(browser, page_file, tmp_path):
    closed = tmp_path / "closed.html"
    closed.write_text(page_file.read_text(encoding="utf-8").replace(
        '" open><summary class="group-head', '"><summary class="group-head'), encoding="utf-8")
    open_page(browser, closed)
    links = browser.find_elements(By.CSS_SELECTOR, ".ref-link")
    assert links, "the fixture's schemas have component links"
    link = links[0]
    href = link.get_attribute("href").split("#", 1)[1]
    browser.execute_script("arguments[0].click()", link)
    target = browser.find_element(By.ID, urllib.parse.unquote(href))
    assert target.is_displayed()
    row = browser.execute_script("return arguments[0].closest('.accordion')", target)
    assert row.find_element(By.CSS_SELECTOR, "input[type='checkbox']").is_selected()
    group = browser.execute_script("return arguments[0].closest('details.group')", target)
    assert group.get_attribute("open") is not None
    assert urllib.parse.unquote(urllib.parse.urlparse(browser.current_url).fragment) == urllib.parse.unquote(href)
    assert script_errors(browser) == []


@pytest.mark.parametrize("width", [1200, 700])
def test_screenshots(browser, page_file, width):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    open_page(browser, page_file)
    browser.find_element(By.ID, "toggle-all").click()
    browser.set_window_size(width, 900)
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.set_window_size(width, min(height + 120, 6000))
    path = ARTIFACTS / f"html-report-{width}.png"
    assert browser.save_screenshot(str(path))
    print(f"screenshot: {path}")
    cards = browser.find_elements(By.CSS_SELECTOR, ".charts .mc")
    tops = sorted({card.location["y"] for card in cards})
    rings = [ring for ring in browser.find_elements(By.CSS_SELECTOR, ".mc-arc") if ring.is_displayed()]
    if width == 700:
        assert len(tops) == 3  # two cards a row, the fifth spanning both
        assert rings == []
    else:
        assert len(tops) == 1
        assert len(rings) == 5
    browser.set_window_size(1200, 900)
    assert script_errors(browser) == []


def rect(driver, element):
    return driver.execute_script("var r = arguments[0].getBoundingClientRect();"
                                 "return {left: r.left, right: r.right, top: r.top, height: r.height};", element)


@pytest.mark.parametrize("width", [1200, 700])
def test_long_names_and_unmatched_paths_keep_their_rows(browser, long_names_file, width):
    open_page(browser, long_names_file)
    browser.find_element(By.ID, "toggle-all").click()
    browser.set_window_size(width, 900)
    assert script_errors(browser) == []

    # Group heads: a long tag name is cut to one line, so its head is as tall as a short one's.
    heads = {head.find_element(By.CSS_SELECTOR, ".group-name").get_attribute("textContent").strip(): head
             for head in browser.find_elements(By.CSS_SELECTOR, ".group-head")}
    short = rect(browser, heads["short"])["height"]
    for name in (LONG_TAG.strip(), UNBROKEN_TAG):
        head = heads[name]
        assert rect(browser, head)["height"] <= short + 1, name
        name_box = rect(browser, head.find_element(By.CSS_SELECTOR, ".group-name"))
        assert name_box["right"] <= rect(browser, head)["right"] + 1, name

    # The 300-character parameter name wraps; its tally stays inside the item, on screen.
    item = next(element for element in browser.find_elements(By.CSS_SELECTOR, ".op-item")
                if element.find_element(By.CSS_SELECTOR, ".op-item-name").text == LONG_PARAMETER)
    item_box = rect(browser, item)
    meta_box = rect(browser, item.find_element(By.CSS_SELECTOR, ".op-item-meta"))
    assert item_box["left"] <= meta_box["left"] and meta_box["right"] <= item_box["right"] + 1
    assert meta_box["right"] <= width
    assert item.find_element(By.CSS_SELECTOR, ".op-item-meta").text == "1 / 2"

    # Unmatched paths stay on one line; a {param} inside them is coloured inline, not a block.
    paths = browser.find_elements(By.CSS_SELECTOR, ".unmatched-path > span")
    assert len(paths) == 3
    line = rect(browser, browser.find_element(By.CSS_SELECTOR, ".unmatched-host"))["height"]
    for path in paths:
        assert rect(browser, path)["height"] <= line + 1, path.get_attribute("title")
    variables = browser.find_elements(By.CSS_SELECTOR, ".unmatched-path .var")
    assert variables and {browser.execute_script("return getComputedStyle(arguments[0]).display", v)
                          for v in variables} == {"inline"}
    assert {browser.execute_script("return getComputedStyle(arguments[0]).borderLeftStyle", v)
            for v in variables} == {"none"}

    # The page itself never scrolls sideways.
    assert browser.execute_script("return document.documentElement.scrollWidth") <= max(width, 830)

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.set_window_size(width, min(height + 120, 6000))
    path = ARTIFACTS / f"html-report-long-names-{width}.png"
    assert browser.save_screenshot(str(path))
    print(f"screenshot: {path}")
    browser.set_window_size(1200, 900)


def drawn_path(driver, element):
    """The row's path as drawn: each character of its text with its box, and the path's box."""
    return driver.execute_script("""
        var element = arguments[0], chars = [], range = document.createRange();
        var walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (var node = walker.nextNode(); node; node = walker.nextNode()) {
          for (var i = 0; i < node.length; i++) {
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            var r = range.getBoundingClientRect();
            chars.push({text: node.data[i], left: r.left, right: r.right, top: r.top});
          }
        }
        var box = element.getBoundingClientRect();
        return {chars: chars, left: box.left, right: box.right};""", element)


def test_paths_read_as_written_at_every_width(browser, tmp_path):
    path = tmp_path / "slashes.html"
    path.write_text(slashed_paths_page(), encoding="utf-8")
    open_page(browser, path)
    orders = {}
    for width in (1400, 1200, 700):
        browser.set_window_size(width, 900)
        assert script_errors(browser) == []
        drawn = {element.get_attribute("title"): drawn_path(browser, element)
                 for element in browser.find_elements(By.CSS_SELECTOR, ".accordion-header .operation.path")}
        assert sorted(drawn) == sorted(map(shown, SLASHED_PATHS))
        for template in map(shown, SLASHED_PATHS):
            shape = drawn[template]
            chars = shape["chars"]
            assert "".join(char["text"] for char in chars) == template
            # One line, its characters drawn left to right in the order written.
            assert len({char["top"] for char in chars}) == 1, (width, template)
            orders[width, template] = sorted(range(len(chars)), key=lambda i: chars[i]["left"])
            if template != HEBREW_PATH:
                assert orders[width, template] == list(range(len(chars))), (width, template)
            start_shows = shape["left"] - 1 <= chars[0]["left"]
            end_shows = chars[-1]["right"] <= shape["right"] + 1
            # A path that fits shows whole; the long one is cut at its end at 1200 pixels and on its
            # left, where sibling routes share their start, at 700.
            if template != LONG_PATH:
                assert start_shows and end_shows, (width, template)
            elif width == 1200:
                assert (start_shows, end_shows) == (True, False), width
            elif width == 700:
                assert (start_shows, end_shows) == (False, True), width
        # The path with a right-to-left mark before each of its numbers reads as written, not as
        # "/users/2/1": its characters ordered by where they are drawn give the path.
        chars = drawn[shown(MARKED_PATH)]["chars"]
        assert "".join(char["text"] for char in sorted(chars, key=lambda char: char["left"])) == "/users/\ufffd1/\ufffd2"
        # The unmatched table writes a request's path as the rows do.
        unmatched = browser.find_element(By.CSS_SELECTOR, ".unmatched-path > span")
        assert unmatched.get_attribute("title") == unmatched.get_attribute("textContent") == "/x\ufffdy/\ufffdz"
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        height = browser.execute_script("return document.documentElement.scrollHeight")
        browser.set_window_size(width, min(height + 120, 6000))
        shot = ARTIFACTS / f"html-report-paths-{width}.png"
        assert browser.save_screenshot(str(shot))
        print(f"screenshot: {shot}")
    # Right-to-left letters inside a path are drawn in the same order at every width.
    assert orders[700, HEBREW_PATH] == orders[1200, HEBREW_PATH] == orders[1400, HEBREW_PATH]
    browser.set_window_size(1200, 900)


def test_a_parameter_whose_schema_is_invalid_is_shown_unmeasured(browser, tmp_path):
    path = tmp_path / "httpbin.html"
    path.write_text(invalid_parameter_page(), encoding="utf-8")
    open_page(browser, path)
    browser.find_element(By.ID, "toggle-all").click()
    assert script_errors(browser) == []
    found = 'found "int"'

    # /bytes/{n}: n stands under "Not measured" with the schema's message, and nothing measures it:
    # no schema rows, no keyword tally, no tick.
    detail = browser.find_element(By.CSS_SELECTOR, "#op-get--bytes--n- .op-detail")
    sections = [section.get_attribute("textContent")
                for section in detail.find_elements(By.CSS_SELECTOR, ".op-section > span:first-child")]
    assert sections == ["Not measured", "Responses"]
    item = detail.find_element(By.CSS_SELECTOR, ".op-item")
    assert item.find_element(By.CSS_SELECTOR, ".op-item-name").text == "n"
    assert item.find_element(By.CSS_SELECTOR, ".op-item-meta").text == "path"
    assert found in detail.find_element(By.CSS_SELECTOR, ".dg-why").text
    assert detail.find_elements(By.CSS_SELECTOR, ".svb, .sv-row, .op-item-meta.ok") == []
    assert "keywords covered" not in detail.text
    # /range/{n} beside it measures its n against its own schema.
    measured = browser.find_element(By.CSS_SELECTOR, "#op-get--range--n- .op-detail")
    assert '"integer"' in measured.find_element(By.CSS_SELECTOR, ".svb").text

    # The problems section, opened, gives the same message under the keyword's location.
    problems = browser.find_element(By.ID, "diagnostics")
    if problems.get_attribute("open") is None:
        problems.find_element(By.CSS_SELECTOR, "summary").click()
    location = problems.find_element(By.CSS_SELECTOR, ".dg-loc")
    assert location.find_element(By.CSS_SELECTOR, ".detail").text == "/type"
    assert found in location.find_element(By.CSS_SELECTOR, ".why").text

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    height = browser.execute_script("return document.documentElement.scrollHeight")
    browser.set_window_size(1200, min(height + 120, 6000))
    shot = ARTIFACTS / "html-report-invalid-parameter-schema.png"
    assert browser.save_screenshot(str(shot))
    print(f"screenshot: {shot}")


@pytest.mark.parametrize("width", [1200, 700])
def test_long_problem_details_wrap_instead_of_being_cut(browser, long_names_file, width):
    open_page(browser, long_names_file)
    browser.set_window_size(width, 900)
    problems = browser.find_element(By.ID, "diagnostics")
    if problems.get_attribute("open") is None:
        problems.find_element(By.CSS_SELECTOR, "summary").click()
    details = browser.find_elements(By.CSS_SELECTOR, ".dg-loc .detail")
    detail = next(element for element in details if LONG_CAUSE in element.text)
    # The whole text shows, over several lines, inside its row; nothing is left to a tooltip.
    assert detail.text.endswith(LONG_CAUSE), detail.text
    assert "\u2026" not in detail.text
    assert not browser.execute_script("return arguments[0].hasAttribute('title')", detail)
    style = browser.execute_script(
        "var s = getComputedStyle(arguments[0]); return [s.whiteSpace, s.textOverflow, s.overflowX];", detail)
    assert style == ["normal", "clip", "visible"], style
    assert browser.execute_script("return arguments[0].scrollWidth <= arguments[0].clientWidth + 1", detail)
    line = float(browser.execute_script("return parseFloat(getComputedStyle(arguments[0]).lineHeight)", detail))
    box = rect(browser, detail)
    assert box["height"] >= 2 * line - 1, (box, line)
    row = rect(browser, browser.execute_script("return arguments[0].closest('.dg-loc')", detail))
    assert row["left"] <= box["left"] and box["right"] <= row["right"] + 1
    assert box["right"] <= width
    assert browser.execute_script("return document.documentElement.scrollWidth") <= max(width, 830)
    assert script_errors(browser) == []

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    browser.execute_script("arguments[0].scrollIntoView()", problems)
    path = ARTIFACTS / f"html-report-problems-{width}.png"
    assert browser.save_screenshot(str(path))
    print(f"screenshot: {path}")
    browser.set_window_size(1200, 900)


@pytest.mark.parametrize("width", [1200, 700])
def test_inline_cause_pointers_wrap_and_cut_group_names_show_whole_on_hover(browser, long_names_file, width):
    open_page(browser, long_names_file)
    browser.find_element(By.ID, "toggle-all").click()
    browser.set_window_size(width, 900)
    assert script_errors(browser) == []

    # The operation panel's inline problem: each cause pointer in its code span wraps inside the
    # panel, whole, instead of running past the panel's edge where the row's box cuts it off.
    pointer = f"/properties/{LONG_PROPERTY}/allOf/0"
    code = next(element for element in browser.find_elements(By.CSS_SELECTOR, ".dg-inline .dg-line code")
                if element.get_attribute("textContent") == pointer)
    assert code.text == pointer
    body = browser.execute_script("return arguments[0].closest('.dg-body')", code)
    panel = browser.execute_script("return arguments[0].closest('.accordion-content')", code)
    boxes = browser.execute_script(
        "return Array.from(arguments[0].getClientRects(), r => ({left: r.left, right: r.right}))", code)
    assert len(boxes) >= 2, boxes  # over more than one line
    limit = min(rect(browser, body)["right"], rect(browser, panel)["right"], width)
    assert all(box["right"] <= limit + 1 for box in boxes), (boxes, limit)
    assert browser.execute_script("return arguments[0].scrollWidth <= arguments[0].clientWidth + 1", body)
    assert browser.execute_script("return arguments[0].scrollWidth <= arguments[0].clientWidth + 1", panel)

    # Group names: a name cut to one line ends in an ellipsis and shows its whole text on hover.
    names = browser.find_elements(By.CSS_SELECTOR, ".group-name")
    assert names and all(name.get_attribute("title") == name.get_attribute("textContent") for name in names)
    cut = next(name for name in names if name.get_attribute("textContent") == LONG_TAG.strip())
    assert browser.execute_script("return arguments[0].scrollWidth > arguments[0].clientWidth", cut)
    assert browser.execute_script("return getComputedStyle(arguments[0]).textOverflow", cut) == "ellipsis"

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", code)
    path = ARTIFACTS / f"html-report-inline-problem-{width}.png"
    assert browser.save_screenshot(str(path))
    print(f"screenshot: {path}")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", cut)
    path = ARTIFACTS / f"html-report-group-names-{width}.png"
    assert browser.save_screenshot(str(path))
    print(f"screenshot: {path}")
    browser.set_window_size(1200, 900)


def test_repeated_components_and_blocks_are_copied_when_opened(browser, tmp_path):
    path = tmp_path / "shared.html"
    page = CoverageMap.from_dict(SHARED).generate_html_report()
    # /orders1's Item and Note entries, and /orders2's whole block.
    assert page.count('"ref-component-content" data-copy=') == 2
    assert page.count('<div class="svb" id="svb2" data-copy="svb0"></div>') == 1
    path.write_text(page, encoding="utf-8")
    open_page(browser, path)
    assert browser.find_elements(By.CSS_SELECTOR, "#svb2 .sv-row") == []

    # The whole block of /orders2 arrives when its row opens, under its own ids and links.
    row = browser.execute_script("return document.getElementById('svb2').closest('.accordion')")
    row.find_element(By.CSS_SELECTOR, ".accordion-header").click()
    copied = browser.find_element(By.ID, "svb2")
    assert [r.get_attribute("textContent") for r in copied.find_elements(By.CSS_SELECTOR, ".sv-row")] == [
        r.get_attribute("textContent") for r in browser.find_elements(By.CSS_SELECTOR, "#svb0 .sv-row")]
    assert copied.find_element(By.CSS_SELECTOR, ".ic").get_attribute("id") == "acc2-ref-Order"
    assert {e.get_attribute("id").split("-ref-")[0] for e in copied.find_elements(By.CSS_SELECTOR, "[id]")} == {"acc2"}
    assert {link.get_attribute("href").split("#", 1)[1].split("-ref-")[0]
            for link in copied.find_elements(By.CSS_SELECTOR, "a.ref-link")} == {"acc2"}

    # A component entry of /orders1 written without rows takes them from /orders0's when opened.
    browser.find_element(By.ID, "toggle-all").click()
    copy = next(e for e in browser.find_elements(By.CSS_SELECTOR, "#svb1 details.ref-component")
                if e.get_attribute("id") == "acc1-ref-Item")
    content = copy.find_element(By.CSS_SELECTOR, ".ref-component-content")
    assert content.get_attribute("data-copy") == "acc0-ref-Item"
    assert content.find_elements(By.CSS_SELECTOR, ".sv-row") == []
    section = browser.execute_script("return arguments[0].closest('.ref-components-section')", copy)
    section.find_element(By.CSS_SELECTOR, "summary.ref-components-toggle").click()
    copy.find_element(By.CSS_SELECTOR, "summary").click()
    # The browser fires "toggle" after the click returns: the rows arrive a moment later.
    rows = WebDriverWait(browser, 10).until(lambda _: content.find_elements(By.CSS_SELECTOR, ".sv-row"))
    originals = browser.find_elements(By.CSS_SELECTOR, "[id='acc0-ref-Item'] .sv-row")
    assert rows and [r.get_attribute("textContent") for r in rows] == [
        r.get_attribute("textContent") for r in originals]
    # The copied link leads to Note of the entry's own block, and opening it copies Note's rows too.
    link = content.find_element(By.CSS_SELECTOR, "a.ref-link")
    assert link.get_attribute("href").split("#", 1)[1] == "acc1-ref-Note"
    browser.execute_script("arguments[0].click()", link)
    note = browser.find_element(By.ID, "acc1-ref-Note")
    assert note.get_attribute("open") is not None
    assert WebDriverWait(browser, 10).until(
        lambda _: note.find_elements(By.CSS_SELECTOR, ".ref-component-content .sv-row"))
    assert script_errors(browser) == []


def test_thousand_operation_page_weight(browser, tmp_path):
    started = time.perf_counter()
    page = large_page()
    rendered = time.perf_counter() - started
    path = tmp_path / "large.html"
    path.write_text(page, encoding="utf-8")
    open_page(browser, path)
    timing = browser.execute_script(
        "var n = performance.getEntriesByType('navigation')[0];"
        "return {dom: n.domContentLoadedEventEnd, load: n.loadEventEnd};")
    started = time.perf_counter()
    browser.find_element(By.ID, "toggle-all").click()
    browser.execute_script("return document.body.offsetHeight")
    expanded = time.perf_counter() - started
    assert len(browser.find_elements(By.CSS_SELECTOR, ".accordion")) == 1000
    assert script_errors(browser) == []
    figures = {"operations": 1000, "bytes": len(page.encode("utf-8")), "render_seconds": round(rendered, 3),
               "dom_content_loaded_ms": round(timing["dom"]), "load_ms": round(timing["load"]),
               "expand_all_seconds": round(expanded, 3)}
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    (ARTIFACTS / "html-report-1000-operations.json").write_text(json.dumps(figures, indent=2))
    print(f"page weight: {figures}")
