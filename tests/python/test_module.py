import inspect

import pytest

import kestrova_community
from kestrova_community import CoverageMap

SPEC = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}}


def test_module_exports_only_coverage_map():
    public = {name for name in dir(kestrova_community) if not name.startswith("__")}
    assert public == {"CoverageMap"}
    assert kestrova_community.__all__ == ["CoverageMap"]
    assert kestrova_community.__doc__ == ""


def test_coverage_map_class_surface():
    assert CoverageMap.__module__ == "builtins"
    assert CoverageMap.__qualname__ == "CoverageMap"
    assert CoverageMap.__doc__.startswith("Tracks API test coverage against an `OpenAPI` specification.")
    assert CoverageMap.__doc__.endswith('>>> coverage.save_report(output_file="coverage.html")\n```')
    with pytest.raises(TypeError):
        CoverageMap()


def test_the_class_docstring_example_runs_as_written(tmp_path, monkeypatch):
    """The example imports the support package `kestrova` and reaches the class through it."""
    import json

    import requests
    import requests.adapters

    import kestrova

    assert kestrova.CoverageMap is CoverageMap
    example = CoverageMap.__doc__.split("```python\n", 1)[1].rsplit("```", 1)[0]
    lines = [line.removeprefix(">>>").removeprefix(" ") for line in example.splitlines()]
    users = {"get": {"responses": {"200": {"description": "ok"}}}}
    (tmp_path / "openapi.json").write_text(json.dumps({**SPEC, "paths": {"/users": users}}))

    def send(adapter, request, **kwargs):  # the example's GET, answered without a server
        response = requests.Response()
        response.status_code, response._content, response.request, response.url = 200, b"", request, request.url
        return response

    monkeypatch.setattr(requests.adapters.HTTPAdapter, "send", send)
    monkeypatch.chdir(tmp_path)
    scope = {}
    exec(compile("\n".join(lines), "CoverageMap.__doc__", "exec"), scope)
    assert scope["coverage"].operation_report("get", "/users")["hits"] == 1
    assert (tmp_path / "coverage.html").read_text(encoding="utf-8").startswith("<!DOCTYPE html>")


SIGNATURES = [
    ("from_dict", "($cls, schema, *, base_path=None, location=None)"),
    ("from_path", "($cls, path, *, base_path=None)"),
    ("from_url", "($cls, url, *, base_path=None)"),
    ("record_error", "($self, method, path, message)"),
    ("record_dravinquolet_interactions",
     "($self, method, path, interactions, labels=None, *, events=True)"),
    ("record", "($self, request, response=None, timestamp=None, labels=None)"),
    ("label_overflow", "($self)"),
    ("statistic", "($self)"),
    ("uncovered_keywords", "($self)"),
    ("build_json_report", "($self)"),
    ("operation_report", "($self, method, path)"),
    ("operation_reports", "($self)"),
    ("coverage_gaps", "($self)"),
    ("unmatched_requests", "($self)"),
    ("diagnostics", "($self)"),
    ("unmatched_overflow", "($self)"),
    ("dropped_requests", "($self)"),
    ("check_thresholds", "($self, *, operations=None, parameters=None, keywords=None, examples=None, "
                         "responses=None, response_keywords=None)"),
    ("generate_text_report",
     "($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)"),
    ("generate_text_summary", "($self, *, colored=True)"),
    ("generate_markdown_report", "($self, *, report_url=None, weak_threshold=None, "
                                 "is_pull_request=False, sub_text=None, columns=None)"),
    ("generate_report", '($self, *, format="html", title=None)'),
    ("save_report", '($self, *, output_file=None, format="html", title=None)'),
    ("generate_html_report", "($self, *, title=None)"),
    ("generate_json_report", "($self)"),
    ("save_html_report", "($self, *, output_file=None, title=None)"),
    ("save_json_report", "($self, *, output_file=None)"),
    ("save_markdown_report", "($self, *, output_file=None, report_url=None, weak_threshold=None, "
                             "is_pull_request=False, sub_text=None, columns=None)"),
    ("export_counts", "($self)"),
    ("merge_counts", "($self, counts)"),
    ("get_options", "($self)"),
    ("get_schema", "($self)"),
]


@pytest.mark.parametrize("name, signature", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_method_text_signatures(name, signature):
    method = getattr(CoverageMap, name)
    assert method.__text_signature__ == signature
    inspect.signature(method)  # Python can read every one of them


@pytest.mark.parametrize("name, doc", [
    ("from_path", None),
    ("statistic", None),
    ("record", None),
    ("uncovered_keywords", "Returns keywords without full coverage."),
    ("get_options", "Return the arguments this map was built with, as a dict with keys `base_path`\n"
                    "and location (both str | None). Empty values outside a pytest-xdist worker.\n\n"
                    "Used by xdist workers so the controller can rebuild an equivalent map."),
    ("check_thresholds", None),
])
def test_method_docstrings(name, doc):
    actual = getattr(CoverageMap, name).__doc__
    if name == "check_thresholds":
        assert "percentages (0\u2013100)" in actual and "threshold \u2014 it must" in actual
    else:
        assert actual == doc


@pytest.mark.parametrize("call, message", [
    (lambda: CoverageMap.from_path("a", "b"),
     "CoverageMap.from_path() takes 1 positional arguments but 2 were given"),
    (lambda: CoverageMap.from_dict(SPEC, bogus=1),
     "CoverageMap.from_dict() got an unexpected keyword argument 'bogus'"),
    (lambda: CoverageMap.from_dict(),
     "CoverageMap.from_dict() missing 1 required positional argument: 'schema'"),
    (lambda: CoverageMap.from_dict(SPEC, schema=SPEC),
     "CoverageMap.from_dict() got multiple values for argument 'schema'"),
    (lambda: CoverageMap.from_url(url="http://127.0.0.1:1/", base_path="/", x=1),
     "CoverageMap.from_url() got an unexpected keyword argument 'x'"),
    (lambda: CoverageMap.from_dict(SPEC).record(),
     "CoverageMap.record() missing 1 required positional argument: 'request'"),
    (lambda: CoverageMap.from_dict(SPEC).record(1, 2, 3, 4, 5),
     "CoverageMap.record() takes from 1 to 4 positional arguments but 5 were given"),
    (lambda: CoverageMap.from_dict(SPEC).record_error(),
     "CoverageMap.record_error() missing 3 required positional arguments: 'method', 'path', and 'message'"),
    (lambda: CoverageMap.from_dict(SPEC).operation_report("GET"),
     "CoverageMap.operation_report() missing 1 required positional argument: 'path'"),
    (lambda: CoverageMap.from_dict(SPEC).record_dravinquolet_interactions("GET"),
     "CoverageMap.record_dravinquolet_interactions() missing 2 required positional arguments: "
     "'path' and 'interactions'"),
    (lambda: CoverageMap.from_dict(SPEC).generate_text_report(),
     "CoverageMap.generate_text_report() missing 1 required keyword argument: 'width'"),
    (lambda: CoverageMap.from_dict(SPEC).check_thresholds(1),
     "CoverageMap.check_thresholds() takes 0 positional arguments but 1 was given"),
    (lambda: CoverageMap.from_dict(SPEC).requests.record(),
     "RequestsPlugin.record() missing 1 required positional argument: 'request'"),
    (lambda: type(CoverageMap.from_dict(SPEC).requests)(),
     "RequestsPlugin.__new__() missing 1 required positional argument: 'coverage'"),
])
def test_binding_failures(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_html_report_binds_its_arguments_and_renders(tmp_path):
    coverage = CoverageMap.from_dict(SPEC)
    with pytest.raises(TypeError):
        coverage.generate_html_report(1, 2, 3, 4, 5, 6, 7, 8, 9)
    with pytest.raises(TypeError):
        coverage.generate_html_report(title=5)
    page = coverage.generate_html_report()
    assert page.startswith("<!DOCTYPE html>")
    assert "<title>Kestrova Report</title>" in page
    assert "<title>A &lt;b&gt; &amp; c</title>" in coverage.generate_html_report(title="A <b> & c")
    target = tmp_path / "report.html"
    coverage.save_html_report(output_file=str(target), title="Saved")
    assert "<title>Saved</title>" in target.read_text(encoding="utf-8")
    assert coverage.generate_report(format="html").startswith("<!DOCTYPE html>")
    empty = CoverageMap.from_dict({"paths": {}}).generate_html_report()
    assert empty.count('<div class="mc magnitude state-neutral" style="--pct: 0">') == 5


@pytest.mark.parametrize("value, expected_type", [
    (5, "'int' object is not an instance of 'str'"),
    (b"/api", "'bytes' object is not an instance of 'str'"),
])
@pytest.mark.parametrize("argument", ["base_path", "location"])
def test_optional_text_arguments_are_checked_with_a_note(argument, value, expected_type):
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_dict(SPEC, **{argument: value})
    assert str(caught.value) == expected_type
    assert caught.value.__notes__ == [f"while processing '{argument}'"]


def test_url_must_be_str():
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_url(None)
    assert str(caught.value) == "'None' is not an instance of 'str'"
    assert caught.value.__notes__ == ["while processing 'url'"]


PLUGINS = [
    ("requests", "RequestsPlugin", ["track_session", "record", "response_hook"]),
    ("httpx", "HttpxPlugin", ["track_client", "record", "response_hook", "async_response_hook"]),
    ("django", "DjangoPlugin", ["track_client", "record"]),
    ("flask", "FlaskPlugin", ["track_client", "record"]),
]


@pytest.mark.parametrize("attribute, class_name, methods", PLUGINS, ids=[p[0] for p in PLUGINS])
def test_plugin_properties(attribute, class_name, methods):
    coverage = CoverageMap.from_dict(SPEC)
    first, second = getattr(coverage, attribute), getattr(coverage, attribute)
    assert first is not second
    plugin_class = type(first)
    assert type(second) is plugin_class
    assert plugin_class.__name__ == class_name and plugin_class.__module__ == "builtins"
    assert plugin_class.__text_signature__ == "(coverage)"
    assert not hasattr(kestrova_community, class_name)
    for method in methods:
        assert hasattr(first, method)
    # The class can be called with a map as well.
    assert type(plugin_class(coverage)) is plugin_class
    assert type(plugin_class(coverage=coverage)) is plugin_class
    with pytest.raises(AttributeError):
        first.anything = 1


@pytest.mark.parametrize("value, message", [
    (42, "'int' object is not an instance of 'CoverageMap'"),
    (None, "'None' is not an instance of 'CoverageMap'"),
])
def test_plugin_constructor_wants_a_map(value, message):
    plugin_class = type(CoverageMap.from_dict(SPEC).requests)
    with pytest.raises(TypeError) as caught:
        plugin_class(value)
    assert str(caught.value) == message
    assert caught.value.__notes__ == ["while processing 'coverage'"]


def test_plugins_hand_out_hooks_of_their_library():
    coverage = CoverageMap.from_dict(SPEC)
    hooks = {
        "ResponseHook": coverage.requests.response_hook(),
        "SyncResponseHook": coverage.httpx.response_hook(),
        "AsyncResponseHook": coverage.httpx.async_response_hook(),
    }
    for name, hook in hooks.items():
        assert type(hook).__name__ == name
        assert type(hook).__text_signature__ == "(coverage)"
        assert callable(hook)
    assert coverage.requests.response_hook() is not coverage.requests.response_hook()
