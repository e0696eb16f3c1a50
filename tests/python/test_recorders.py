"""The recorders of the HTTP client libraries, driven by the real libraries without the network:
requests against a local server and a mounted transport adapter, httpx with MockTransport (sync and
async), Django's test clients and Flask's test client. What a map counted is read back from its
exported counts block."""

import asyncio
import datetime

import flask
import httpx
import pytest
import requests
import requests.adapters
from django.http import HttpResponse

import django_site
from counts_block import hit_slots, hits, read_counts
from kestrova_community import CoverageMap

METHODS = ["get", "post", "put", "patch", "delete", "head", "options", "trace"]
DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "users", "version": "1"},
    "paths": {
        "/users": {method: {"responses": {"200": {"description": "ok"}}} for method in METHODS},
        "/users/{id}": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/moved": {"get": {"responses": {"302": {"description": "moved to /users"}}}},
        "/upload": {"post": {
            "requestBody": {"content": {"multipart/form-data": {"schema": {
                "type": "object", "required": ["name"], "properties": {"name": {"type": "string"}}}}}},
            "responses": {"200": {"description": "ok"}},
        }},
        "/login": {"post": {
            "requestBody": {"content": {media_type: {"schema": {
                "type": "object", "required": ["login", "password"],
                "properties": {"login": {"type": "string", "minLength": 1}, "password": {"type": "string"}}}}
                for media_type in ("multipart/form-data", "application/x-www-form-urlencoded")}},
            "responses": {"302": {"description": "signed in"}, "400": {"description": "refused"}},
        }},
    },
}
SLOTS = hit_slots(DESCRIPTION, {**{m: (m, "http://localhost/users") for m in METHODS},
                                "get_user": ("get", "http://localhost/users/1"),
                                "moved": ("get", "http://localhost/moved"),
                                "upload": ("post", "http://localhost/upload"),
                                "login": ("post", "http://localhost/login")})
INVALID_METHOD = ("Invalid HTTP method: PROPFIND. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, "
                  "PATCH, TRACE, QUERY")


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DESCRIPTION)


def counted(coverage):
    """Hits per operation that has any, and the unmatched log as (method code, host, path, count)."""
    counts = read_counts(coverage.export_counts())
    operations = {name: counts.slots[slot] for name, slot in SLOTS.items() if counts.slots.get(slot)}
    return operations, sorted((m, host, path, n) for m, host, path, _, n in counts.unmatched)


# ---- requests ----

class FixedAdapter(requests.adapters.HTTPAdapter):
    """Answers every request itself with the given status and content."""

    def __init__(self, status=201, content=b'{"id": 1}'):
        super().__init__()
        self.status, self.content = status, content

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code = self.status
        response._content = self.content
        response.headers["Content-Type"] = "application/json"
        response.request = request
        response.url = request.url
        response.elapsed = datetime.timedelta(milliseconds=5)
        return response


def test_requests_session_records_real_traffic(coverage, server):
    server.body("/users", "[]")
    session = requests.Session()
    seen = []
    session.hooks["response"] = [lambda response, **kwargs: seen.append(response.status_code)]
    assert coverage.requests.track_session(session) is session
    assert coverage.requests.track_session(session) is session  # tracked once, counted once
    assert [type(hook).__name__ for hook in session.hooks["response"]] == ["function", "ResponseHook"]
    session.get(server.url("/users"))
    session.get(server.url("/nowhere"))
    session.mount("http://api.test/", FixedAdapter())
    session.post("http://api.test/users", data="name=a", headers={"X-Trace": "1"})
    session.close()
    port = server.origin.rsplit(":", 1)[1]
    assert counted(coverage) == ({"get": 1, "post": 1}, [(1, f"127.0.0.1:{port}", "/nowhere", 1)])
    assert seen == [200, 404, 201]  # the user's own hook still runs


@pytest.mark.parametrize("hooks, error", [
    ({}, None),
    ({"response": (print,)}, "Session response hooks must be a list"),
    ([], "Session hooks must be a dictionary"),
])
def test_requests_hook_lists(coverage, hooks, error):
    session = requests.Session()
    session.hooks = hooks
    if error is None:
        coverage.requests.track_session(session)
        assert [type(hook).__name__ for hook in session.hooks["response"]] == ["ResponseHook"]
    else:
        with pytest.raises(TypeError, match=error):
            coverage.requests.track_session(session)


def test_requests_refusals(coverage):
    with pytest.raises(TypeError, match=r"Expected a `requests.Session` instance"):
        coverage.requests.track_session(object())
    session = coverage.requests.track_session(requests.Session())
    session.mount("http://api.test/", FixedAdapter())
    with pytest.raises(TypeError, match=r"^'bytes' object is not an instance of 'str'$"):
        session.get("http://api.test/users", headers={"X-Raw": b"\x00"})
    with pytest.raises(TypeError, match=r"^'generator' object is not an instance of 'str'$"):
        session.post("http://api.test/users", data=(chunk for chunk in [b"a"]))
    assert counted(coverage) == ({}, [])


def test_requests_record_and_hook_directly(coverage):
    prepared = requests.Request("POST", "http://api.test/users", data="a=1").prepare()
    plugin = coverage.requests
    plugin.record(prepared)  # the request side alone
    response = FixedAdapter(content=None).send(prepared)
    plugin.record(prepared, response, 1_700_000_000)
    plugin.response_hook()(response, timestamp=5.0, verify=True, proxies={})
    with pytest.raises(TypeError):
        plugin.response_hook()(response, 5.0, "third")
    with pytest.raises(TypeError, match=r"^'bytearray' object is not an instance of 'bytes'$"):
        response._content = bytearray(b"x")
        plugin.record(prepared, response)
    assert counted(coverage) == ({"post": 3}, [])


# ---- httpx ----

def handler(request):
    if request.url.path == "/fail":
        raise httpx.ConnectError("refused", request=request)
    return httpx.Response(200, json={"ok": True}, headers={"X-Served": "mock"})


def test_httpx_sync_client_records_through_its_hook(coverage, server):
    server.body("/users", "[]")
    seen = []
    client = httpx.Client(transport=httpx.MockTransport(handler), event_hooks={"response": [seen.append]})
    assert coverage.httpx.track_client(client) is client
    coverage.httpx.track_client(client)
    assert [type(hook).__name__ for hook in client.event_hooks["response"]] == ["method", "SyncResponseHook"] or \
        [type(hook).__name__ for hook in client.event_hooks["response"]] == ["builtin_function_or_method",
                                                                             "SyncResponseHook"]
    client.get("http://api.test/users", params={"limit": 2})
    client.put("http://api.test/users", content=b"x", headers={"X-A": "1"})
    with pytest.raises(httpx.ConnectError):
        client.get("http://api.test/fail")
    with coverage.httpx.track_client(httpx.Client()) as real:
        real.get(server.url("/users"))
    client.close()
    assert counted(coverage) == ({"get": 2, "put": 1}, [])
    assert len(seen) == 2


def test_httpx_async_client_records_when_the_hook_is_awaited(coverage):
    async def main():
        async with httpx.AsyncClient(transport=httpx.MockTransport(handler)) as client:
            assert coverage.httpx.track_client(client) is client
            assert [type(h).__name__ for h in client.event_hooks["response"]] == ["AsyncResponseHook"]
            response = await client.delete("http://api.test/users")
            assert response.status_code == 200
            await client.get("http://api.test/users/7")

    asyncio.run(main())
    assert counted(coverage) == ({"delete": 1, "get_user": 1}, [])


@pytest.mark.parametrize("client, error", [
    (object(), "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`"),
    (httpx.Client(event_hooks={"response": []}), None),
])
def test_httpx_track_client_refusals(coverage, client, error):
    if error:
        with pytest.raises(TypeError, match=error):
            coverage.httpx.track_client(client)
        return
    client.event_hooks = {}
    client._event_hooks = {"response": (print,)}  # what httpx's property hands back
    with pytest.raises(TypeError, match="Client response hooks must be a list"):
        coverage.httpx.track_client(client)


class FakeResponse:
    def __init__(self, closed, status=200, method="GET"):
        self.request = httpx.Request(method, "http://api.test/users")
        self.status_code = status
        self.is_closed = closed
        self.elapsed = datetime.timedelta(seconds=2)
        self.content = b"done"
        self.headers = {"Content-Type": "text/plain"}
        self.reads = 0

    def read(self):
        self.reads += 1

    def close(self):
        self.is_closed = True


def drive(awaitable):
    async def main():
        return await awaitable

    return asyncio.run(main())


def test_hook_awaitable_protocol(coverage):
    hook = coverage.httpx.async_response_hook()
    open_response = FakeResponse(closed=False)
    assert drive(hook(open_response)) is None
    assert counted(coverage) == ({}, [])  # recorded once it is read or closed
    open_response.close()
    assert open_response.reads == 0 and type(open_response) is FakeResponse
    assert counted(coverage) == ({"get": 1}, [])
    awaitable_type = type(hook(open_response))
    for result in ("text", (1, 2), None, 0):
        assert drive(awaitable_type(coverage, open_response.request, FakeResponse(True), result)) == result
    finished = hook(FakeResponse(closed=True))
    with pytest.raises(StopIteration):
        next(finished)
    assert next(finished) is finished  # nothing more is recorded
    assert finished.__await__() is finished and iter(finished) is finished
    assert counted(coverage) == ({"get": 6}, [])


def test_hook_awaitable_refusals(coverage):
    hook = coverage.httpx.async_response_hook()
    odd = FakeResponse(closed=1)
    with pytest.raises(TypeError, match=r"^'int' object is not an instance of 'bool'$"):
        drive(hook(odd))
    wrong = FakeResponse(closed=True, method="PROPFIND")
    awaitable = hook(wrong)
    with pytest.raises(StopIteration):  # not a measured method: dropped, not raised
        next(awaitable)
    assert next(awaitable) is awaitable
    with pytest.raises(AttributeError):
        hook(object())
    assert counted(coverage) == ({}, [])
    assert coverage.dropped_requests() == 1


JSON_USERS = {
    "openapi": "3.1.0",
    "info": {"title": "users", "version": "1"},
    "paths": {"/users": {"get": {"responses": {"200": {
        "description": "ok", "content": {"application/json": {"schema": {"type": "array"}}}}}}}},
}


def users_response(coverage):
    """(hits, whether a body was traced, whether an elapsed time was kept) of GET /users 200."""
    (response,) = coverage.operation_report("get", "/users")["responses"]
    reached = sum(body["coverage"]["reached"] for body in response.get("bodies", []))
    return response["hits"], reached > 0, response.get("avg_elapsed_ms", 0) > 0


async def httpx_async_exchange(coverage, url, how):
    async with coverage.httpx.track_client(httpx.AsyncClient()) as client:
        if how == "send":
            response = await client.get(url)
            assert response.json() == [1, 2]
            return response
        async with client.stream("GET", url) as response:
            assert users_response(coverage)[0] == 0  # nothing read or closed yet: not recorded
            if how == "stream-read":
                assert await response.aread() == b"[1, 2]"
            elif how == "stream-iterated":
                assert b"".join([chunk async for chunk in response.aiter_bytes()]) == b"[1, 2]"
        return response


def httpx_sync_exchange(coverage, url, how):
    with coverage.httpx.track_client(httpx.Client()) as client:
        if how == "send":
            response = client.get(url)
            assert response.json() == [1, 2]
            return response
        with client.stream("GET", url) as response:
            assert users_response(coverage)[0] == 0
            if how == "stream-read":
                assert response.read() == b"[1, 2]"
            elif how == "stream-iterated":
                assert b"".join(response.iter_bytes()) == b"[1, 2]"
        return response


@pytest.mark.parametrize("exchange", ["sync", "async"])
@pytest.mark.parametrize("how, body", [
    ("send", True),              # the client reads the body after its hooks ran
    ("stream-read", True),       # the user reads the streamed body
    ("stream-iterated", False),  # the user iterates it: the recorder keeps no copy
    ("stream-unread", False),    # the user never reads it: neither does the recorder
])
def test_httpx_records_a_response_once_its_body_is_read_or_it_is_closed(server, exchange, how, body):
    server.body("/users", "[1, 2]")
    coverage = CoverageMap.from_dict(JSON_USERS)
    url = server.url("/users")
    if exchange == "sync":
        response = httpx_sync_exchange(coverage, url, how)
    else:
        response = asyncio.run(httpx_async_exchange(coverage, url, how))
    assert type(response) is httpx.Response  # its own class back once recorded
    assert users_response(coverage) == (1, body, True)


def test_httpx_record_directly(coverage):
    plugin = coverage.httpx
    request = httpx.Request("POST", "http://api.test/users", content=b"{}")
    plugin.record(request)
    response = httpx.Response(201, request=request)
    response.elapsed = datetime.timedelta(seconds=1)
    response.close()
    plugin.record(request, response, timestamp=7)
    with pytest.raises(ValueError, match=INVALID_METHOD):
        plugin.record(type("R", (), {"method": "PROPFIND"})())
    assert counted(coverage) == ({"post": 2}, [])


# ---- Django ----

@pytest.fixture(scope="module")
def django_ready():
    django_site.configure()


@pytest.mark.usefixtures("django_ready")
def test_django_client_records_all_eight_methods(coverage):
    from django.test import Client

    client = Client()
    original = client.request
    assert coverage.django.track_client(client) is client
    coverage.django.track_client(client)
    # Every verb sends through `request`: that is the one method the recorder wraps.
    wrapper = client.request
    assert type(wrapper).__name__ == "MethodWrapper"
    assert wrapper.__name__ == "request" and wrapper.__wrapped__ == original
    assert wrapper.__doc__ == original.__doc__
    for name in METHODS:
        response = getattr(client, name)("/users?limit=2", **({"data": "a=1", "content_type": "text/plain"}
                                                              if name in ("post", "put", "patch") else {}))
        assert response.status_code == 200
    client.get("/nowhere")
    with pytest.raises(RuntimeError, match="view failed"):
        client.get("/users/boom")
    assert counted(coverage) == ({name: 1 for name in METHODS}, [(1, "testserver", "/nowhere", 1)])


def django_call(client, method, *args, **kwargs):
    """Calls a Django test client's method, awaiting it for the asynchronous client."""
    called = getattr(client, method)(*args, **kwargs)
    return drive(called) if asyncio.iscoroutine(called) or hasattr(called, "__await__") else called


DJANGO_CLIENTS = ["Client", "AsyncClient"]


@pytest.mark.usefixtures("django_ready")
@pytest.mark.parametrize("client_class", DJANGO_CLIENTS)
def test_django_follow_records_each_response_of_the_chain_once(coverage, client_class):
    import django.test

    client = coverage.django.track_client(getattr(django.test, client_class)())
    response = django_call(client, "get", "/moved", follow=True)
    assert response.status_code == 200 and response.redirect_chain == [("/users", 302)]
    assert counted(coverage) == ({"moved": 1, "get": 1}, [])
    django_call(client, "get", "/moved")  # not followed: the redirect alone
    assert counted(coverage) == ({"moved": 2, "get": 1}, [])


def body_reach(coverage, path):
    """{media type: (hits, keywords that saw a value)} of the body targets of POST `path`."""
    return {body["media_type"]: (body["hits"], body["coverage"]["covered"] + body["coverage"]["partial"])
            for body in coverage.operation_report("post", path)["parameters"]}


UNREAD_BODY = ("request body not traced: Django no longer held its bytes when it was recorded (the view had "
               "parsed the form through request.POST or request.FILES before)")


@pytest.mark.usefixtures("django_ready")
@pytest.mark.parametrize("client_class", DJANGO_CLIENTS)
@pytest.mark.parametrize("query", [
    "",           # the view parses the form (request.POST, request.FILES): Django keeps no raw body after it
    "?parse=no",  # the view reads the raw body itself
])
def test_django_form_bodies_are_traced_whatever_the_view_reads(coverage, client_class, query):
    import django.test
    from django.core.files.uploadedfile import SimpleUploadedFile

    client = coverage.django.track_client(getattr(django.test, client_class)())
    form = {"name": "Rex", "file": SimpleUploadedFile("rex.txt", b"woof")}
    response = django_call(client, "post", "/upload" + query, data=form)
    assert response.status_code == 200
    # The recorder takes the encoded body before the view runs and leaves the view all of it.
    if not query:
        assert response.json() == {"fields": {"name": "Rex"}, "files": {"file": "woof"}}
    assert counted(coverage) == ({"upload": 1}, [])
    assert body_reach(coverage, "/upload") == {"multipart/form-data": (1, 4)}
    assert coverage.operation_report("post", "/upload")["errors"] == []


@pytest.mark.usefixtures("django_ready")
@pytest.mark.parametrize("client_class", DJANGO_CLIENTS)
def test_django_sign_in_forms_are_traced_through_a_followed_redirect(coverage, client_class):
    import django.test

    client = coverage.django.track_client(getattr(django.test, client_class)())
    # The client's default encoding (multipart), the view parsing the form and redirecting.
    response = django_call(client, "post", "/login", data={"login": "rex", "password": "secret"}, follow=True)
    assert response.status_code == 200 and response.redirect_chain == [("/users", 302)]
    # A urlencoded form whose login is empty: refused.
    response = django_call(client, "post", "/login", data="login=&password=secret",
                           content_type="application/x-www-form-urlencoded")
    assert response.status_code == 400
    assert counted(coverage) == ({"login": 2, "get": 1}, [])
    reach = body_reach(coverage, "/login")
    assert reach == {"multipart/form-data": (1, 6), "application/x-www-form-urlencoded": (1, 6)}


@pytest.mark.usefixtures("django_ready")
def test_django_input_stream_the_caller_built_is_left_to_the_view(coverage):
    import io

    from django.test import Client

    client = coverage.django.track_client(Client())
    stream = io.BytesIO(b"a=1")
    response = client.request(REQUEST_METHOD="POST", PATH_INFO="/users", QUERY_STRING="", CONTENT_TYPE="text/plain",
                              CONTENT_LENGTH="3", **{"wsgi.input": stream})
    assert response.json() == {"method": "POST", "body": "a=1"}
    assert response.wsgi_request.META["wsgi.input"] is stream
    assert counted(coverage) == ({"post": 1}, [])


@pytest.mark.usefixtures("django_ready")
def test_django_body_the_view_has_parsed_is_reported_untraced(coverage):
    from django.test import RequestFactory

    # Recorded after the view parsed the form: Django no longer gives the raw bytes to anyone.
    for path in ("/upload", "/users"):
        request = RequestFactory().post(path, data={"name": "Rex"})
        assert request.POST["name"] == "Rex"
        coverage.django.record(request, HttpResponse(b"{}"))
    # Counted, untraced, and the operation's report says why; /users takes no body, so nothing to say.
    assert body_reach(coverage, "/upload") == {"multipart/form-data": (1, 0)}
    assert coverage.operation_report("post", "/upload")["errors"] == [UNREAD_BODY]
    assert coverage.operation_report("post", "/users")["errors"] == []
    assert UNREAD_BODY in coverage.generate_html_report()


@pytest.mark.usefixtures("django_ready")
def test_django_body_refused_for_its_size_is_reported_untraced_with_the_refusal(coverage):
    from django.test import RequestFactory, override_settings

    request = RequestFactory().post("/upload", data={"name": "Rex"})
    with override_settings(DATA_UPLOAD_MAX_MEMORY_SIZE=2):
        coverage.django.record(request, HttpResponse(b"{}"))
    assert body_reach(coverage, "/upload") == {"multipart/form-data": (1, 0)}
    assert coverage.operation_report("post", "/upload")["errors"] == [
        "request body not traced: reading request.body raised RequestDataTooBig"]


@pytest.mark.usefixtures("django_ready")
def test_django_record_directly(coverage):
    from django.test import RequestFactory

    request = RequestFactory().post("/users?x=1", data=b"", content_type="application/json",
                                    HTTP_X_TRACE_ID="7")
    plugin = coverage.django
    plugin.record(request)
    plugin.record(request, HttpResponse(b"{}", status=201), timestamp=3, elapsed=0.5)
    with pytest.raises(TypeError) as raised:
        plugin.record(request, HttpResponse(b""), elapsed="slow")
    assert raised.value.__notes__ == ["while processing 'elapsed'"]
    with pytest.raises(TypeError, match="Expected an instance of `django.test.Client`"):
        plugin.track_client(object())
    assert counted(coverage) == ({"post": 2}, [])


class TupleResponse(tuple):
    """A response that is also a tuple, to show it is handed back whole."""


class Suspend:
    def __await__(self):
        received = yield "suspended"
        return received


@pytest.mark.usefixtures("django_ready")
@pytest.mark.filterwarnings("ignore:coroutine 'AsyncClient.get' was never awaited")
def test_django_async_client_records_at_completion(coverage):
    from django.test import AsyncClient

    client = AsyncClient()
    untracked = asyncio.run(AsyncClient().get("/users"))
    coverage.django.track_client(client)
    assert type(client.request).__name__ == "AsyncMethodWrapper"
    response = drive(client.get("/users"))
    assert response.status_code == untracked.status_code and response.content == untracked.content
    client.get("/users")  # never awaited: nothing recorded
    assert counted(coverage) == ({"get": 1}, [])


@pytest.mark.usefixtures("django_ready")
def test_django_async_awaitable_protocol(coverage):
    from django.test import AsyncClient, RequestFactory

    request = RequestFactory().get("/users")

    async def fake_request(path, fail=False):
        try:
            answer = await Suspend()
        except KeyError:
            answer = "handled"
        if fail:
            raise LookupError("coroutine failed")
        response = TupleResponse((1, 2))
        response.asgi_request = request
        response.answer = answer
        response.status_code, response.content, response.headers = 200, b"", {}
        return response

    client = AsyncClient()
    client.request = fake_request
    coverage.django.track_client(client)

    awaitable = client.request("/users")
    assert awaitable.send(None) == "suspended"
    with pytest.raises(StopIteration) as stop:
        awaitable.send("resumed")
    assert stop.value.value == (1, 2) and stop.value.value.answer == "resumed"
    with pytest.raises(RuntimeError):
        awaitable.send(None)  # the coroutine's own error once it has finished

    handled = client.request("/users")
    assert next(handled) == "suspended"
    with pytest.raises(StopIteration) as stop:
        handled.throw(KeyError("x"))
    assert stop.value.value.answer == "handled"

    failing = client.request("/users", fail=True)
    next(failing)
    with pytest.raises(LookupError):
        failing.send(None)
    unhandled = client.request("/users")
    next(unhandled)
    with pytest.raises(ValueError):
        unhandled.throw(ValueError("boom"))
    assert counted(coverage) == ({"get": 2}, [])


# ---- Werkzeug and Flask ----

@pytest.fixture
def app():
    application = flask.Flask("recorders")
    application.testing = True  # view errors reach the test

    @application.route("/users", methods=["GET", "POST"])
    def users():
        return {"count": 0}

    @application.route("/old")
    def old():
        return flask.redirect("/users")

    @application.route("/users/<id>")
    def user(id):
        raise RuntimeError("view failed")

    return application


def test_flask_client_records_each_call_once(coverage, app):
    client = app.test_client()
    untracked = app.test_client().get("/users")
    assert coverage.flask.track_client(client) is client
    coverage.flask.track_client(client)
    assert type(client.open).__name__ == "OpenWrapper" and client.open.__name__ == "open"
    response = client.get("/users?q=%FF")
    assert response.get_json() == untracked.get_json()
    client.post("/users", data=b"x=1")
    # Following a redirect, Werkzeug opens the new location through `open` again: that hop is
    # recorded by the inner call, and the outer call records the first response of the history
    # with its own request. Each response is counted once.
    followed = client.get("/old", follow_redirects=True)
    assert followed.request.path == "/users"
    with pytest.raises(RuntimeError, match="view failed"):
        client.get("/users/1")
    assert counted(coverage) == ({"get": 2, "post": 1}, [(1, "localhost", "/old", 1)])


def test_flask_request_body_read_by_the_app_is_still_recorded():
    # The view consumes the request stream before the recorder sees the request.
    application = flask.Flask("bodies")

    @application.post("/pets")
    def pets():
        return {"name": flask.request.get_json()["name"]}

    body_schema = {"type": "object", "required": ["name"]}
    coverage = CoverageMap.from_dict({
        "openapi": "3.1.0",
        "info": {"title": "pets", "version": "1"},
        "paths": {"/pets": {"post": {
            "requestBody": {"content": {"application/json": {"schema": body_schema}}},
            "responses": {"200": {"description": "ok"}},
        }}},
    })
    client = coverage.flask.track_client(application.test_client())
    assert client.post("/pets", json={"name": "Rex"}).get_json() == {"name": "Rex"}
    (body,) = coverage.operation_report("post", "/pets")["parameters"]
    assert body["hits"] == 1
    assert {keyword["schema_path"]: keyword["state"] for keyword in body["keywords"]} == {
        "/type": "partial", "/required": "partial"}


def test_flask_refusals(coverage, app):
    plugin = coverage.flask
    with pytest.raises(TypeError, match=r"Expected an instance of `werkzeug.test.Client`"):
        plugin.track_client(object())
    request = flask.Request.from_values("/users", method="GET")
    request.query_string = "a=1"
    with pytest.raises(TypeError, match=r"^'str' object is not an instance of 'bytes'$"):
        plugin.record(request)

    class Unreadable(flask.Request):
        def get_data(self, *args, **kwargs):
            raise OSError("stream gone")

    plugin.record(Unreadable.from_values("/users", method="POST"), timestamp=1.5, elapsed=2)
    assert counted(coverage) == ({"post": 1}, [])


def propfind_requests(coverage):
    session = coverage.requests.track_session(requests.Session())
    session.mount("http://api.test/", FixedAdapter())
    return session.request("PROPFIND", "http://api.test/users").status_code


def propfind_httpx(coverage):
    client = coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(handler)))
    return client.request("REPORT", "http://api.test/users").status_code


def propfind_httpx_async(coverage):
    async def main():
        async with coverage.httpx.track_client(httpx.AsyncClient(transport=httpx.MockTransport(handler))) as client:
            return (await client.request("PROPFIND", "http://api.test/users")).status_code

    return asyncio.run(main())


def propfind_django(client_class):
    def send(coverage):
        import django.test

        django_site.configure()
        client = coverage.django.track_client(getattr(django.test, client_class)())
        return django_call(client, "generic", "PROPFIND", "/users").status_code

    return send


def propfind_flask(coverage):
    application = flask.Flask("propfind")
    application.add_url_rule("/users", "users", lambda: "ok", methods=["PROPFIND"])
    return coverage.flask.track_client(application.test_client()).open("/users", method="PROPFIND").status_code


@pytest.mark.parametrize("send", [propfind_requests, propfind_httpx, propfind_httpx_async, propfind_django("Client"),
                                  propfind_django("AsyncClient"), propfind_flask])
def test_tracked_clients_drop_methods_outside_the_measured_set(coverage, send):
    assert send(coverage) in (200, 201)  # the user's call is not failed
    assert counted(coverage) == ({}, [])
    assert coverage.dropped_requests() == 1
