"""Small descriptions built to exhaust time, memory or stack end quickly with an error or load."""
import contextvars
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

from kestrova_community import CoverageMap

DEEP_ON_A_SMALL_STACK = textwrap.dedent("""
    import json, os, sys, threading
    from kestrova_community import CoverageMap as C
    os.environ["_KESTROVA_XDIST"] = "1"
    depth, folder, version = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    def chain(keyword):
        schema = {"type": "string"}
        for _ in range(depth):
            schema = {keyword: schema}
        return schema
    def document(schema, extra):
        if version == "2.0":
            return {"swagger": "2.0", "info": {"title": "t", "version": "1"}, "x-deep": extra,
                    "paths": {"/p": {"post": {
                        "consumes": ["application/json"], "produces": ["application/json"],
                        "parameters": [{"name": "b", "in": "body", "schema": schema}],
                        "responses": {"200": {"description": "ok", "schema": schema}}}}}}
        media = {"application/json": {"schema": schema}}
        top = {"openapi": "3.1.0" if version == "2019-09" else version}
        if version == "2019-09":
            top["jsonSchemaDialect"] = "https://json-schema.org/draft/2019-09/schema"
        return {**top, "info": {"title": "t", "version": "1"}, "x-deep": extra,
                "paths": {"/p": {"post": {
                    "parameters": [{"name": "q", "in": "query", "schema": schema}],
                    "requestBody": {"content": media},
                    "responses": {"200": {"description": "ok", "content": media}}}}}}
    objects, arrays = {}, []
    for _ in range(depth):
        objects, arrays = {"a": objects}, [arrays]
    json_path, yaml_path = os.path.join(folder, "deep.json"), os.path.join(folder, "deep.yaml")
    sys.setrecursionlimit(10000)  # for json.dumps on the main thread
    with open(json_path, "w") as out:
        out.write(json.dumps(document(chain("items"), objects)))
    with open(yaml_path, "w") as out:
        out.write(json.dumps(document(chain("not"), arrays)))  # flow-style YAML
    import functools, http.server
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    handler.log_message = lambda *args: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/deep.json"
    def run():
        for name, call in [
            ("from_url json", lambda: C.from_url(url).get_schema()),
            ("from_path json", lambda: C.from_path(json_path).get_schema()),
            ("from_path yaml", lambda: C.from_path(yaml_path).get_schema()),
            ("from_dict items", lambda: C.from_dict(document(chain("items"), objects)).get_schema()),
            ("from_dict not", lambda: C.from_dict(document(chain("not"), arrays)).get_schema()),
        ]:
            call()
            print(name, "ok", flush=True)
    threading.stack_size(256 * 1024)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
""")


@pytest.mark.parametrize("version", ["3.1.0", "3.0.3", "2.0", "2019-09"])
def test_deep_documents_load_on_a_thread_with_a_small_stack(tmp_path, version):
    # Schemas nested just under the limit, through each constructor (from_url from a server on
    # 127.0.0.1): the readers, the converters both ways, the loader's walks over the schemas (the
    # meta-schema check of each draft among them) and the map's end all fit a thread with a
    # 256 KiB stack (a crash shows as a negative return code). 3.0.3 and 2.0 schemas are draft 4,
    # the "2019-09" variant is a 3.1 description whose dialect is draft 2019-09.
    environment = {name: value for name, value in os.environ.items() if not name.lower().endswith("_proxy")}
    finished = subprocess.run([sys.executable, "-c", DEEP_ON_A_SMALL_STACK, "1000", str(tmp_path), version],
                              capture_output=True, text=True, timeout=120, env=environment)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout.split("\n")[:-1] == [
        "from_url json ok", "from_path json ok", "from_path yaml ok", "from_dict items ok", "from_dict not ok"]


def shared_levels(levels):
    # What yaml.safe_load gives for a chain of aliases: one dict reused twice per level.
    value = {"type": "string"}
    for _ in range(levels):
        value = {"allOf": [value, value]}
    return value


def with_parameter_schema(schema):
    return {"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
            "paths": {"/p": {"get": {"parameters": [{"name": "q", "in": "query", "schema": schema}],
                                     "responses": {"200": {"description": "ok"}}}}}}


def test_reused_objects_are_bounded_like_yaml_aliases():
    # 2**40 values if expanded; the conversion stops once reuse has added a million.
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_dict(with_parameter_schema(shared_levels(40)))
    assert str(caught.value) == ("reused objects expand to more than 1000000 values while converting "
                                 "to a JSON value")
    assert caught.value.__notes__ == ["while processing 'schema'"]


@pytest.mark.usefixtures("xdist_worker")
def test_modest_reuse_converts_in_full():
    shared = {"type": "string", "maxLength": 3}
    document = with_parameter_schema({"anyOf": [shared] * 1000})
    schema = CoverageMap.from_dict(document).get_schema()
    parameter = schema["paths"]["/p"]["get"]["parameters"][0]["schema"]
    assert parameter["anyOf"] == [{"type": "string", "maxLength": {"$kestrova_number": "3"}}] * 1000


def test_a_long_conversion_lets_signals_through():
    # The handler's exception ends the conversion itself (it carries the argument's note), rather
    # than waiting for the call to return.
    code = textwrap.dedent("""
        import signal
        from kestrova_community import CoverageMap as C
        def interrupt(*_):
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        values = [[str(i) for i in range(1000)] for _ in range(3000)]
        signal.setitimer(signal.ITIMER_REAL, 0.01)
        try:
            C.from_dict({"x-values": values})
            print("finished")
        except KeyboardInterrupt as interrupted:
            print("interrupted", getattr(interrupted, "__notes__", None))
    """)
    finished = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert finished.stdout == "interrupted [\"while processing 'schema'\"]\n", finished.stderr


HUGE = 10 * 1024 * 1024  # characters of one input


def huge_type():
    return type("T" * HUGE, (), {})()


def huge_yaml(tmp_path):
    path = tmp_path / "huge.yaml"
    path.write_text("openapi: !!int " + "9x" * (HUGE // 2) + "\n")
    return str(path)


def minimal_map():
    return CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}})


def request_of(method="GET", url="http://localhost/p"):
    from types import SimpleNamespace
    return SimpleNamespace(method=method, url=url, headers={}, body=None)


class HugeRepr:
    def __repr__(self):
        return "R" * HUGE


def record_with_context_labels(labels):
    from kestrova import _labels

    def run():
        _labels.CURRENT.set(labels)
        minimal_map().record(request_of())

    contextvars.copy_context().run(run)


# Each call quotes a 10 MB input in its message: (call, exception type, start of the message).
HUGE_INPUTS = [
    # A label that is no str is quoted by its repr.
    (lambda _: minimal_map().record(request_of(), labels=["a", b"b" * HUGE]), TypeError, "label b'bbb"),
    (lambda _: minimal_map().record(request_of(), labels=(HugeRepr(),)), TypeError, "label RRR"),
    (lambda _: record_with_context_labels(("a", b"c" * HUGE)), TypeError, "label b'ccc"),
    (lambda _: minimal_map().record(request_of(method="M" * HUGE)), ValueError, "Invalid HTTP method: MMM"),
    (lambda _: minimal_map().record(request_of(url="/" + "u" * HUGE)), ValueError, "Invalid request URL `/uuu"),
    (lambda _: CoverageMap.from_url("ftp://" + "h" * HUGE), ValueError, "Invalid URL `ftp://hhh"),
    (lambda _: CoverageMap.from_path("p" * HUGE), OSError, "[Errno 36] File name too long: 'ppp"),
    (lambda tmp_path: CoverageMap.from_path(huge_yaml(tmp_path)), ValueError, "Failed to parse schema `"),
    (lambda _: CoverageMap.from_dict(huge_type()), TypeError, "'TTT"),
    (lambda _: CoverageMap.from_dict({"x": {"$kestrova_number": "n" * HUGE}}), ValueError,
     "the value under `$kestrova_number` must be the text of a JSON number, got 'nnn"),
    (lambda _: CoverageMap.from_dict({}, **{"k" * HUGE: 1}), TypeError,
     "CoverageMap.from_dict() got an unexpected keyword argument 'kkk"),
    (lambda _: minimal_map().generate_report(format="f" * HUGE), ValueError, "Unknown format `fff"),
    (lambda _: minimal_map().save_report(output_file="d" * HUGE), OSError, "Failed to create file ddd"),
    (lambda _: minimal_map().generate_markdown_report(columns=["c" * HUGE]), ValueError, "Unknown column `ccc"),
    (lambda _: minimal_map().generate_text_report(width=80, show_missing=["s" * HUGE]), ValueError,
     "Unknown report item `sss"),
]


@pytest.mark.parametrize("call, error, start", HUGE_INPUTS)
def test_messages_quote_a_few_hundred_characters_of_an_input(tmp_path, call, error, start):
    with pytest.raises(error) as raised:
        call(tmp_path)
    message = str(raised.value)
    assert message.startswith(start), message[:300]
    assert len(message) < 1500 and "..." in message, message[:1500]


def test_a_foreign_exceptions_text_is_bounded_in_a_batch_error():
    class Loud:
        @property
        def request(self):
            raise RuntimeError("r" * HUGE)

    coverage = minimal_map()
    with pytest.raises(ValueError) as raised:
        coverage.record_dravinquolet_interactions("GET", "/p", [Loud()])
    message = str(raised.value)
    assert message.startswith("Error parsing interaction at index 0: RuntimeError: rrr"), message[:200]
    assert len(message) < 1500 and message.endswith("...")


DROP_ON_A_TINY_STACK = textwrap.dedent("""
    import json, os, sys, threading
    os.environ["_KESTROVA_XDIST"] = "1"
    from kestrova_community import CoverageMap as C
    folder = sys.argv[1]
    nested = []
    for _ in range(1022):  # with the innermost [] and the document, the 1024 levels every reader accepts
        nested = [nested]
    document = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}, "x-deep": nested}
    sys.setrecursionlimit(10000)
    with open(os.path.join(folder, "deep.json"), "w") as out:
        out.write(json.dumps(document))
    with open(os.path.join(folder, "deep.yaml"), "w") as out:
        out.write(json.dumps(document))  # flow-style YAML
    maps = [C.from_path(os.path.join(folder, "deep.json")), C.from_path(os.path.join(folder, "deep.yaml")),
            C.from_dict(document)]
    del document, nested
    threading.stack_size(int(sys.argv[2]))
    thread = threading.Thread(target=maps.clear)
    thread.start()
    thread.join()
    print(len(maps), flush=True)
""")


def smallest_thread_stack(start, limit):
    """The smallest thread stack from `start` up, in 4 KiB steps, that this interpreter accepts;
    None when it takes none up to `limit` (CPython 3.14 refuses less than 52 KiB, 3.13 less than
    32 KiB)."""
    previous = threading.stack_size()
    try:
        for size in range(start, limit + 1, 4096):
            try:
                threading.stack_size(size)
            except ValueError:
                continue
            return size
        return None
    finally:
        threading.stack_size(previous)


def test_a_worker_map_keeping_the_deepest_document_is_dropped_on_a_tiny_stack(tmp_path):
    # Inside a pytest-xdist worker a map keeps its description; the thread that drops the map frees
    # it, and a thread with a tiny stack (48 KiB, or the least above it that the interpreter
    # allows) can (a crash shows as a negative return code). A drop that recursed once per level,
    # at 64 bytes or more a level, would need 64 KiB for the 1024 levels: a stack that large no
    # longer tells the two apart.
    size = smallest_thread_stack(48 * 1024, 64 * 1024 - 4096)
    if size is None:
        pytest.skip("this interpreter allows no thread stack below 64 KiB, which a per-level recursion "
                    "through the 1024-level document would fit")
    finished = subprocess.run([sys.executable, "-c", DROP_ON_A_TINY_STACK, str(tmp_path), str(size)],
                              capture_output=True, text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == "0\n"


def reference_chain(links, link):
    """A request body schema through `links` components, each reaching the next one as `link`
    writes it, down to a leaf whose string property "leaf" has a maxLength."""
    schemas = {f"A{i}": link(f"#/components/schemas/A{i + 1}", i) for i in range(links)}
    schemas[f"A{links}"] = {"type": "object", "required": ["leaf"],
                            "properties": {"leaf": {"type": "string", "maxLength": 3}}}
    body = {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/A0"}}}}
    return {"openapi": "3.0.3", "info": {"title": "chain", "version": "1"},
            "paths": {"/c": {"post": {"requestBody": body, "responses": {"204": {"description": "ok"}}}}},
            "components": {"schemas": schemas}}


def all_of_link(target, i):
    """A link of a chain: an allOf of a reference to the next beside a property of its own."""
    return {"allOf": [{"$ref": target}], "properties": {f"p{i}": {"type": "integer"}}}


@pytest.mark.parametrize("link", [
    all_of_link,
    lambda target, i: {"type": "object", "properties": {f"p{i}": {"type": "integer"}, "next": {"$ref": target}}},
    lambda target, i: {"allOf": [{"$ref": target}], "description": f"link {i}"},
], ids=["all_of", "property", "quiet_all_of"])
def test_a_long_chain_of_references_loads_and_its_leaf_is_measured(link):
    # 10,000 links took ten seconds to load once (every link's tests walked the rest of the chain);
    # now the load is one pass over it, and the leaf at its end is measured like any keyword.
    links = 10_000
    coverage = CoverageMap.from_dict(reference_chain(links, link))
    (body,) = coverage.operation_report("POST", "/c")["parameters"]
    keywords = {k["schema_path"]: k["state"] for k in body["keywords"]}
    leaf = f"/components/schemas/A{links}"
    assert keywords[leaf + "/properties/leaf/maxLength"] == "miss"
    assert keywords[leaf + "/required"] == "miss"
    # Every link is measured too, not only the end of the chain.
    assert body["coverage"]["total"] >= links


def test_the_reference_chain_bound_is_for_description_objects_not_schemas():
    # A parameter reached through 1,000 references stops at the 256th; a body schema reached through
    # as many is followed to its leaf by the validator, which measures it.
    links = 1000
    schemas = {f"S{i}": {"$ref": f"#/components/schemas/S{i + 1}"} for i in range(links)}
    schemas[f"S{links}"] = {"type": "string", "maxLength": 3}
    parameters = {f"Q{i}": {"$ref": f"#/components/parameters/Q{i + 1}"} for i in range(links)}
    parameters[f"Q{links}"] = {"name": "q", "in": "query", "schema": {"type": "string"}}
    ok = {"200": {"description": "ok"}}
    coverage = CoverageMap.from_dict({
        "openapi": "3.1.0", "info": {"title": "chains", "version": "1"},
        "paths": {"/s": {"post": {"requestBody": {"content": {"application/json": {
                                      "schema": {"$ref": "#/components/schemas/S0"}}}}, "responses": ok}},
                  "/q": {"get": {"parameters": [{"$ref": "#/components/parameters/Q0"}], "responses": ok}}},
        "components": {"schemas": schemas, "parameters": parameters}})
    assert [(d["at"]["path"], d["kind"], d["reference"]) for d in coverage.diagnostics()] == [
        ("/q", "unresolvable_reference", "#/components/parameters/Q256 (chain longer than 256 references)")]
    (body,) = coverage.operation_report("POST", "/s")["parameters"]
    assert {k["schema_path"]: k["state"] for k in body["keywords"]}[f"/components/schemas/S{links}/maxLength"] == "miss"


def test_the_schemas_of_a_load_share_one_hydration_budget():
    # 2**24 copied values for the whole load: each body pays for the component it reaches, though
    # the load holds one copy of it, so sixteen bodies of 2**20 values fit and the seventeenth's
    # reference asks for more than is left.
    component = {"type": "string", "x-data": [0] * (2**20 - 3)}  # 2**20 values with the object itself
    paths = {f"/p{i:02}": {"post": {"requestBody": {"content": {"application/json": {"schema": {
        "allOf": [{"$ref": "#/components/schemas/Big"}], "title": f"body {i}"}}}},
        "responses": {"200": {"description": "ok"}}}} for i in range(17)}
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "copies", "version": "1"},
                                      "paths": paths, "components": {"schemas": {"Big": component}}})
    assert [(d["at"]["path"], d["kind"], d["reference"]) for d in coverage.diagnostics()] == [
        ("/p16", "unresolvable_reference", "#/components/schemas/Big")]


RECORD_ON_A_SMALL_STACK = textwrap.dedent("""
    import json, sys, threading
    from types import SimpleNamespace
    from kestrova_community import CoverageMap as C
    with open(sys.argv[1]) as given:
        case = json.load(given)
    coverage = C.from_dict(case["description"])
    request = SimpleNamespace(method="POST", url="http://localhost" + case["path"],
                              headers={"Content-Type": "application/json"}, body=json.dumps(case["body"]).encode())
    response = SimpleNamespace(status_code=204, elapsed=0.01, body=None, headers={})
    threading.stack_size(256 * 1024)
    def on_a_small_stack(work):
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
    on_a_small_stack(lambda: coverage.record(request, response))
    report = json.loads(coverage.generate_report(format="json"))
    keywords = [k for p in report["operations"][0].get("parameters", []) for k in p["keywords"]]
    print(json.dumps({"diagnostics": [d["kind"] + ": " + d.get("message", d.get("reason", "")) for d in report.get("diagnostics", [])],
                      "booked": {k["schema_path"]: [k["valid"], k["invalid"]] for k in keywords if "valid" in k}}))
    maps = [coverage]
    del coverage
    on_a_small_stack(maps.clear)
""")


def nested_not(levels):
    """A request body schema of `levels` "not"s around {"type": "string"}."""
    schema = {"type": "string"}
    for _ in range(levels):
        schema = {"not": schema}
    body = {"content": {"application/json": {"schema": schema}}}
    return {"openapi": "3.1.0", "info": {"title": "nesting", "version": "1"},
            "paths": {"/c": {"post": {"requestBody": body, "responses": {"204": {"description": "ok"}}}}}}


@pytest.mark.parametrize("description, body, expected, diagnostics", [
    # One ordinary body through 10,000 references: the property at the far end is booked. The
    # analysis of a chain this long whose links apply the next one in place reads it as far as it
    # nests and says so; the measuring does not stop there.
    (lambda: reference_chain(10000, all_of_link), {"p0": 1, "p9999": "x"},
     {"/components/schemas/A0/properties/p0/type": [1, 0],
      "/components/schemas/A9999/properties/p9999/type": [0, 1],
      "/components/schemas/A10000/type": [1, 0]},
     ["unsupported: the nesting limit of 2048 levels of subschemas and references"]),
    # As deep as the readers accept (1,024 levels of the description): measured, not refused.
    (lambda: nested_not(1016), "x", {"/not" * 1016 + "/type": [1, 0]}, []),
], ids=["chain", "nesting"])
def test_deep_schemas_are_recorded_and_dropped_on_a_thread_with_a_small_stack(tmp_path, description, body, expected,
                                                                               diagnostics):
    # Running a schema recurses a few frames per reference followed and per level of nesting, and
    # recording runs on the caller's own thread, here one with a 256 KiB stack (a crash shows as a
    # negative return code); the map is dropped on such a thread too.
    case = tmp_path / "case.json"
    case.write_text(json.dumps({"description": description(), "body": body, "path": "/c"}))
    finished = subprocess.run([sys.executable, "-c", RECORD_ON_A_SMALL_STACK, str(case)],
                              capture_output=True, text=True, timeout=300)
    assert finished.returncode == 0, finished.stderr[-2000:]
    outcome = json.loads(finished.stdout)
    assert outcome["diagnostics"] == diagnostics
    assert {path: outcome["booked"].get(path) for path in expected} == expected


FIRST_RECORD_ON_A_TINY_STACK = textwrap.dedent("""
    import sys, threading
    from types import SimpleNamespace
    from kestrova_community import CoverageMap as C
    coverage = C.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/p": {"get": {
        "parameters": [{"name": "q", "in": "query", "schema": {"type": "integer"}}],
        "responses": {"200": {"description": "ok"}}}}}})
    request = SimpleNamespace(method="GET", url="http://localhost/p?q=1", headers={}, body=None)
    failures = []
    def first_record():
        try:
            coverage.record(request)
        except BaseException as failure:
            failures.append(repr(failure))
    threading.stack_size(int(sys.argv[1]))
    thread = threading.Thread(target=first_record)
    thread.start()
    thread.join()
    print(failures, coverage.operation_report("GET", "/p")["hits"], flush=True)
""")


@pytest.mark.parametrize("start", [32 * 1024, 64 * 1024], ids=["smallest allowed", "64 KiB"])
def test_the_first_record_of_a_fresh_process_runs_on_a_tiny_thread_stack(start):
    # Recording imports nothing of its own: what it needs is imported with the module, on the
    # importing thread, so a recording thread with the least stack the interpreter allows (52 KiB
    # on CPython 3.14) records as any other.
    size = smallest_thread_stack(start, 64 * 1024)
    if size is None:
        pytest.skip("this interpreter allows no thread stack up to 64 KiB")
    finished = subprocess.run([sys.executable, "-c", FIRST_RECORD_ON_A_TINY_STACK, str(size)],
                              capture_output=True, text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == "[] 1\n"


# The longest URL fetched: every URL up to it fits libcurl's bound of a request (1 MiB), a longer one
# is refused before any connection.
URL_LIMIT = 500_000


@pytest.mark.parametrize("extra", [0, 1, 1000])
def test_a_url_at_or_past_the_limit_fails_the_fetch(server, extra):
    # A URL the parser reads is handed to libcurl, which used to take one of up to 8,000,000 bytes and
    # then fail one past its request bound with "Out of memory". At the limit the request goes out
    # (the test server refuses its long request line); past it the limit's own message says why.
    server.expect_disconnects()
    prefix = server.url("/")
    url = prefix + "x" * (URL_LIMIT + extra - len(prefix))
    with pytest.raises(OSError) as caught:
        CoverageMap.from_url(url)
    message = str(caught.value)
    assert message.startswith("Failed to fetch schema `http://127.0.0.1:") and len(message) < 400
    if extra:
        assert message.endswith(f"the URL is longer than the client takes ({len(url)} bytes, at most 500000)")
        assert server.seen == []
    else:
        assert "Out of memory" not in message and "longer than the client takes" not in message


def parameter_path(count):
    return "".join(f"/{{s{i}}}" for i in range(count))


def many_parameters_description(version, count):
    responses = {"200": {"description": "ok"}}
    parameters = [{"name": f"s{i}", "in": "path", "required": True,
                   **({"type": "string", "maxLength": 2} if version == "2.0"
                      else {"schema": {"type": "string", "maxLength": 2}})} for i in range(count)]
    paths = {parameter_path(count): {"get": {"parameters": parameters, "responses": responses}},
             "/other": {"get": {"responses": responses}}}
    head = {"swagger": "2.0"} if version == "2.0" else {"openapi": version}
    return {**head, "info": {"title": "t", "version": "1"}, "paths": paths}


@pytest.mark.parametrize("version", ["2.0", "3.0.3", "3.1.0"])
@pytest.mark.parametrize("constructor", ["from_dict", "from_path", "from_url"])
@pytest.mark.parametrize("count", [26, 300])
def test_a_path_with_more_parameters_than_the_router_takes_loads_and_is_measured(server, tmp_path, version,
                                                                                  constructor, count):
    description = many_parameters_description(version, count)
    if constructor == "from_dict":
        coverage = CoverageMap.from_dict(description)
    elif constructor == "from_path":
        (tmp_path / "spec.json").write_text(json.dumps(description))
        coverage = CoverageMap.from_path(str(tmp_path / "spec.json"))
    else:
        server.body("/spec.json", json.dumps(description))
        coverage = CoverageMap.from_url(server.url("/spec.json"))
    path = parameter_path(count)
    assert coverage.diagnostics() == [
        {"severity": "warning", "kind": "unroutable", "reason": "too_many_params",
         "at": {"path": path, "in": "path_item"}},
    ]
    # The path is matched by its template: every parameter is read, one value too long for its
    # schema. The rest of the description is measured as usual.
    from types import SimpleNamespace

    values = ["v"] * (count - 1) + ["toolong"]
    for url in ["http://localhost/" + "/".join(values), "http://localhost/other"]:
        coverage.record(SimpleNamespace(method="GET", url=url, headers={}, body=None),
                        SimpleNamespace(status_code=200, headers={}, body=None, elapsed=0.0))
    assert coverage.unmatched_requests() == []
    report = coverage.build_json_report()
    assert report["summary"]["operations"]["covered"] == 2
    [operation] = [o for o in report["operations"] if o["path"] == path]
    max_length = {target["name"]: [(k["valid"], k["invalid"]) for k in target["keywords"]]
                  for target in operation["parameters"]}
    assert max_length == {f"s{i}": [(1, 0) if i < count - 1 else (0, 1)] for i in range(count)}
    # Every report shows the diagnostic.
    title = "Path has more parameters than the router takes"
    assert title in coverage.generate_markdown_report()
    assert title in coverage.generate_html_report()
    assert f"{title} - matched after the routed paths (1)" in coverage.generate_text_report(width=120)
    assert json.loads(coverage.generate_json_report())["diagnostics"] == coverage.diagnostics()
