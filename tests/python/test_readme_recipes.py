"""The README's conftest recipes for tracking the clients that tests build themselves, run as a user
runs them: each recipe, taken from the README as written, is the conftest of a small project (Flask,
Django, Starlette) whose tests build their own clients inside tests, at module level and through
Django's TestCase; pytest runs the project in a subprocess and the JSON report it writes must count
every request. The Flask project also runs on two pytest-xdist workers, whose counts must add up to
the same. The several-apps recipe runs a project of Starlette apps that describe themselves and one
of FastAPI apps in the shapes of FastAPI's own tests (its duplicate operation id warning tests,
functions patched around a client's first request, a client built before its app's routes, a route
added after a request, titles too long for a file name), each serially and on two workers, and a
project whose strict warnings fail its set-up."""

import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
SECTION = "### Tracking the clients that tests build themselves"


def recipes(heading=SECTION):
    """The Python blocks of the README section under `heading`, by the first word of their opening
    comment."""
    text = README.read_text(encoding="utf-8")
    section = text[text.index(heading):]
    section = section[:section.index("\n### ", len(heading))]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    return {block.split()[1].rstrip(":"): block for block in blocks}


def description(paths, media_type):
    """{path: {method: body schema or None}}, each body declared with `media_type`."""
    operations = {}
    for path, methods in paths.items():
        operations[path] = {}
        for method, body in methods.items():
            operation = {"responses": {"200": {"description": "ok"}, "302": {"description": "moved"}}}
            if body is not None:
                operation["requestBody"] = {"content": {media_type: {"schema": body}}}
            operations[path][method] = operation
    return json.dumps({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": operations})


NAME_FORM = {"type": "object", "required": ["name"], "properties": {"name": {"type": "string", "minLength": 1}}}


def run_project(folder, library, files, *args):
    """Writes the project (the README's conftest and the library's recipe, the description and
    `files`), runs pytest on it and returns its JSON report."""
    blocks = recipes()
    run_pytest(folder, blocks["conftest.py"] + "\n\n" + blocks[library], files, *args)
    return json.loads((folder / "coverage.json").read_text(encoding="utf-8"))


def run_pytest(folder, conftest, files, *args, passes=True):
    """Writes the project (`conftest` and `files`) and runs pytest on it, which must pass (or, with
    `passes` false, fail); returns what it printed."""
    (folder / "conftest.py").write_text(conftest, encoding="utf-8")
    for name, content in files.items():
        (folder / name).write_text(textwrap.dedent(content), encoding="utf-8")
    env = {name: value for name, value in os.environ.items()
           if name != "_KESTROVA_XDIST" and not name.startswith("PYTEST_")}
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             "-W", "ignore::DeprecationWarning", *args],
                            cwd=folder, env=env, capture_output=True, text=True, timeout=300)
    assert (result.returncode == 0) == passes, result.stdout + result.stderr
    return result


def hits(report):
    """{(method, path): hits} of every operation called, and by operation its bodies' (hits, keywords
    that saw a value): a body of NAME_FORM traced once with a valid value reaches all five."""
    called = {(op["method"], op["path"]): op["hits"] for op in report["operations"] if op["hits"]}
    bodies = {(op["method"], op["path"]): [(p["hits"], p["coverage"]["covered"] + p["coverage"]["partial"])
                                           for p in op.get("parameters", [])]
              for op in report["operations"] if op.get("parameters")}
    return called, bodies


FLASK_FILES = {
    "openapi.yaml": description({"/items": {"get": None, "post": NAME_FORM}, "/health": {"get": None}},
                                "application/x-www-form-urlencoded"),
    "app.py": """
        import flask

        def create_app():
            app = flask.Flask(__name__)

            @app.get("/items")
            def items():
                return flask.jsonify([])

            @app.post("/items")
            def add():
                return flask.jsonify({"name": flask.request.form["name"]})

            @app.get("/health")
            def health():
                return "ok"

            return app
        """,
    "test_items.py": """
        import flask.testing

        from app import create_app

        client = create_app().test_client()  # built at import, before any fixture


        def test_list():
            assert client.get("/items").json == []


        def test_add():
            own = create_app().test_client()
            assert own.post("/items", data={"name": "Rex"}).json == {"name": "Rex"}


        def test_subclassed_client():
            class Client(flask.testing.FlaskClient):
                pass

            app = create_app()
            app.test_client_class = Client
            assert app.test_client().get("/health").status_code == 200
        """,
}


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "two workers"])
def test_flask_recipe_tracks_clients_the_tests_build(tmp_path, workers):
    report = run_project(tmp_path, "Flask", FLASK_FILES, *workers)
    assert hits(report) == ({("GET", "/items"): 1, ("POST", "/items"): 1, ("GET", "/health"): 1},
                            {("POST", "/items"): [(1, 5)]})
    assert "unmatched" not in report  # left out when empty


DJANGO_FILES = {
    "openapi.yaml": description({"/users": {"get": None}, "/upload": {"post": NAME_FORM}, "/moved": {"get": None}},
                                "multipart/form-data"),
    "site_app.py": """
        import django
        from django.conf import settings
        from django.http import HttpResponseRedirect, JsonResponse
        from django.urls import path


        def users(request):
            return JsonResponse([], safe=False)


        def upload(request):
            return JsonResponse({"name": request.POST["name"], "files": sorted(request.FILES)})


        def moved(request):
            return HttpResponseRedirect("/users")


        urlpatterns = [path("users", users), path("upload", upload), path("moved", moved)]

        settings.configure(DEBUG=True, ALLOWED_HOSTS=["testserver"], ROOT_URLCONF=__name__, SECRET_KEY="t",
                           MIDDLEWARE=[], INSTALLED_APPS=[], DATABASES={})
        django.setup()
        """,
    "test_site.py": """
        import asyncio

        import site_app  # noqa: F401  (configures Django)
        from django.core.files.uploadedfile import SimpleUploadedFile
        from django.test import AsyncClient, Client, SimpleTestCase


        def test_client_built_in_the_test():
            form = {"name": "Rex", "file": SimpleUploadedFile("rex.txt", b"woof")}
            assert Client().post("/upload", data=form).json() == {"name": "Rex", "files": ["file"]}


        def test_async_client():
            assert asyncio.run(AsyncClient().get("/users")).status_code == 200


        class TestRedirect(SimpleTestCase):
            def test_follow(self):
                self.assertRedirects(self.client.get("/moved"), "/users")
        """,
}


def test_django_recipe_tracks_clients_the_tests_build(tmp_path):
    report = run_project(tmp_path, "Django", DJANGO_FILES)
    # assertRedirects fetches the target itself with the same client: /users is called twice.
    assert hits(report) == ({("POST", "/upload"): 1, ("GET", "/users"): 2, ("GET", "/moved"): 1},
                            {("POST", "/upload"): [(1, 5)]})


STARLETTE_FILES = {
    "openapi.yaml": description({"/items": {"get": None, "post": NAME_FORM}}, "application/json"),
    "test_api.py": """
        from starlette.applications import Starlette
        from starlette.responses import JSONResponse
        from starlette.routing import Route
        from starlette.testclient import TestClient


        async def items(request):
            if request.method == "POST":
                return JSONResponse({"name": (await request.json())["name"]})
            return JSONResponse([])


        app = Starlette(routes=[Route("/items", items, methods=["GET", "POST"])])
        client = TestClient(app)  # module level, as FastAPI's own tests write it


        def test_list():
            assert client.get("/items").json() == []


        def test_add_inside_a_with_block():
            with TestClient(app) as own:
                assert own.post("/items", json={"name": "Rex"}).json() == {"name": "Rex"}
        """,
}


def test_starlette_recipe_tracks_clients_the_tests_build(tmp_path):
    report = run_project(tmp_path, "Starlette", STARLETTE_FILES)
    assert hits(report) == ({("GET", "/items"): 1, ("POST", "/items"): 1}, {("POST", "/items"): [(1, 5)]})


SEVERAL_APPS_SECTION = "### Suites with several apps or descriptions"

# Every warning is an error, as in FastAPI's own suite, but Starlette's about its test client on httpx.
STRICT_WARNINGS = """
    [pytest]
    filterwarnings =
        error
        ignore:Using `httpx` with `starlette.testclient`
    """

SEVERAL_APPS_FILES = {
    "pytest.ini": STRICT_WARNINGS,
    "apps.py": """
        import warnings

        from starlette.applications import Starlette
        from starlette.middleware.gzip import GZipMiddleware
        from starlette.responses import JSONResponse
        from starlette.routing import Route


        async def answer(request):
            return JSONResponse({"name": (await request.json())["name"]} if request.method == "POST" else [])


        class App(Starlette):
            \"\"\"A Starlette app that builds its own description, as FastAPI's do.\"\"\"

            def __init__(self, title, endpoints, warns=False, fails=False):
                super().__init__(routes=[Route(path, endpoint, methods=["GET", "POST"])
                                         for path, endpoint in endpoints.items()])
                self.title, self.paths, self.warns, self.fails = title, list(endpoints), warns, fails

            def openapi(self):
                if self.warns:
                    warnings.warn("Duplicate Operation ID items_items_get", UserWarning)
                if self.fails:
                    raise ValueError("this app's models cannot be described")
                form = {"type": "object", "required": ["name"], "properties": {"name": {"type": "string", "minLength": 1}}}
                return {"openapi": "3.1.0", "info": {"title": self.title, "version": "1"}, "paths": {
                    path: {"get": {"responses": {"200": {"description": "ok"}}},
                           "post": {"requestBody": {"content": {"application/json": {"schema": form}}},
                                    "responses": {"200": {"description": "ok"}}}}
                    for path in self.paths}}


        pets = App("pets", {"/pets": answer}, warns=True)
        shop = App("shop", {"/orders": answer, "/items": answer})
        # Titled and placed as shop, with another description: the two reports add their keys.
        outlet = App("shop", {"/outlet": answer})
        # Apps that cannot describe themselves: a plain Starlette app, shop behind middleware, and an
        # app whose openapi() fails.
        plain = Starlette(routes=[Route("/plain", answer)])
        compressed = GZipMiddleware(shop)
        broken = App("broken", {"/broken": answer}, fails=True)
        """,
    "other_shop.py": """
        from starlette.responses import JSONResponse

        from apps import App


        async def carts(request):
            return JSONResponse([])


        # Titled as shop, in a module of its own: its report is named after this module.
        shop = App("shop", {"/carts": carts})
        """,
    "test_pets.py": """
        from starlette.testclient import TestClient

        from apps import pets

        client = TestClient(pets)


        def test_list():
            assert client.get("/pets").json() == []


        def test_add():
            assert client.post("/pets", json={"name": "Rex"}).json() == {"name": "Rex"}
        """,
    "test_shop.py": """
        from starlette.testclient import TestClient

        from apps import shop


        def test_orders():
            assert TestClient(shop).get("/orders").json() == []


        def test_items_twice():
            with TestClient(shop) as client:
                assert client.get("/items").json() == []
                assert client.post("/items", json={"name": "x"}).json() == {"name": "x"}
        """,
    "test_second_shop_client.py": """
        from starlette.testclient import TestClient

        from apps import shop


        def test_items():
            assert TestClient(shop).get("/items").status_code == 200
        """,
    "test_other_apps.py": """
        from starlette.testclient import TestClient

        from apps import broken, compressed, outlet, plain
        import other_shop

        plain_client = TestClient(plain)  # module level, before any test


        def test_plain_starlette_app():
            assert plain_client.get("/plain").json() == []


        def test_app_behind_middleware():
            with TestClient(compressed) as client:
                assert client.get("/orders").json() == []


        def test_app_whose_description_fails():
            assert TestClient(broken).post("/broken", json={"name": "x"}).json() == {"name": "x"}


        def test_same_title_other_module():
            assert TestClient(other_shop.shop).get("/carts").json() == []


        def test_same_title_same_module():
            assert TestClient(outlet).get("/outlet").json() == []
        """,
}


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "two workers"])
def test_several_apps_recipe_keeps_a_map_per_description(tmp_path, workers):
    # Five apps that describe themselves, in two modules, and three that cannot, in four test files:
    # one map per description, whichever worker met it, each report named after the description's
    # title and its app's module (and its key, where those two do not tell it apart); the apps that
    # cannot describe themselves fail no test and make no report; the app whose description warns
    # while it is built fails no test under filterwarnings = error.
    run_pytest(tmp_path, recipes(SEVERAL_APPS_SECTION)["conftest.py"], SEVERAL_APPS_FILES, *workers)
    files = sorted(tmp_path.glob("coverage-*.json"))
    reports = {}
    for path in files:
        report = json.loads(path.read_text(encoding="utf-8"))
        assert "unmatched" not in report
        name = re.sub(r"-[0-9a-f]{16}\.json$", "-<key>.json", path.name)
        reports[name, min(op["path"] for op in report["operations"])] = hits(report)
    assert reports == {
        ("coverage-pets-apps.json", "/pets"): ({("GET", "/pets"): 1, ("POST", "/pets"): 1},
                                               {("POST", "/pets"): [(1, 5)]}),
        # The client of shop behind middleware is not tracked: /orders is called once here.
        ("coverage-shop-apps-<key>.json", "/items"): (
            {("GET", "/orders"): 1, ("GET", "/items"): 2, ("POST", "/items"): 1},
            {("POST", "/items"): [(1, 5)], ("POST", "/orders"): [(0, 0)]}),
        ("coverage-shop-apps-<key>.json", "/outlet"): ({("GET", "/outlet"): 1}, {("POST", "/outlet"): [(0, 0)]}),
        ("coverage-shop-other_shop.json", "/carts"): ({("GET", "/carts"): 1}, {("POST", "/carts"): [(0, 0)]}),
    }
    assert len(files) == len(reports)


FASTAPI_FILES = {
    "pytest.ini": STRICT_WARNINGS,
    # FastAPI's own test of the warning, as its suite writes it: the app warns once per duplicate
    # operation id when it builds its description, and only then.
    "test_duplicate_operation_id.py": """
        import warnings

        from fastapi import FastAPI
        from fastapi.testclient import TestClient
        from pydantic import BaseModel


        class Item(BaseModel):
            name: str


        def test_warn_duplicate_operation_id():
            app = FastAPI(generate_unique_id_function=lambda route: "foo")

            @app.post("/")
            def post_root(item1: Item):
                return item1

            @app.post("/second")
            def post_second(item1: Item):
                return item1

            @app.post("/third")
            def post_third(item1: Item):
                return item1

            client = TestClient(app)
            with warnings.catch_warnings(record=True) as w:
                warnings.simplefilter("always")
                client.get("/openapi.json")
                assert len(w) >= 2
                duplicate_warnings = [warning for warning in w if issubclass(warning.category, UserWarning)]
                assert len(duplicate_warnings) > 0
                assert "Duplicate Operation ID" in str(duplicate_warnings[0].message)
        """,
    # One router included twice gives its operation two paths with one operation id. The module's
    # client calls them first, under filterwarnings = error; the last test asks for the description
    # with a client of its own and looks for the warning last raised.
    "test_include_router.py": """
        import warnings

        from fastapi import APIRouter, FastAPI
        from fastapi.testclient import TestClient

        router = APIRouter()


        @router.get("/items/", operation_id="read_items")
        def read_items():
            return []


        app = FastAPI(title="routers")
        app.include_router(router, prefix="/v1")
        app.include_router(router, prefix="/v2")


        @app.get("/health")
        def health():
            return "ok"


        client = TestClient(app)


        def test_paths():
            assert client.get("/v1/items/").json() == []
            # Redirected to /v1/items/ by the app and followed by the client.
            assert client.get("/v1/items").json() == []


        def test_openapi():
            client = TestClient(app)
            with warnings.catch_warnings(record=True) as w:
                warnings.simplefilter("always")
                response = client.get("/openapi.json")
                assert issubclass(w[-1].category, UserWarning)
                assert "Duplicate Operation ID" in str(w[-1].message)
            assert sorted(response.json()["paths"]) == ["/health", "/v1/items/", "/v2/items/"]
        """,
    "test_early_client.py": """
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        app = FastAPI(title="early")
        client = TestClient(app)  # built before the routes are declared


        @app.get("/x")
        def read_x():
            return {"x": 1}


        def test_x():
            assert client.get("/x").json() == {"x": 1}
        """,
    # What a test wraps around its client's first request sees nothing of the conftest: FastAPI's own
    # test of its fast path (a module-level client; the json module's dumps, patched around the
    # first request, is never called), a json.loads that fails, and the app's openapi() counted.
    "test_patched_functions.py": """
        import json
        from unittest.mock import patch

        import pytest
        from fastapi import FastAPI
        from fastapi.responses import PlainTextResponse
        from fastapi.testclient import TestClient


        def text_app(title):
            app = FastAPI(title=title)
            app.get("/text", response_class=PlainTextResponse)(lambda: "text")
            return app


        app = text_app("plain text")
        client = TestClient(app)


        def test_default_response_class_skips_json_dumps():
            with patch("starlette.responses.json.dumps", wraps=json.dumps) as mock_dumps:
                response = client.get("/text")
            assert response.text == "text"
            mock_dumps.assert_not_called()


        # By the title of a new app: what is patched around its client's first request, the path
        # requested and the calls the test expects of the patched function.
        PATCHES = {
            "loads": (lambda app: patch("json.loads", side_effect=Exception), "/text", 0),
            "openapi": (lambda app: patch.object(app, "openapi", wraps=app.openapi), "/openapi.json", 1),
        }


        @pytest.mark.parametrize("title", PATCHES)
        def test_patched_around_the_first_request(title):
            patched, path, calls = PATCHES[title]
            app = text_app(title)
            with patched(app) as mock:
                assert TestClient(app).get(path).status_code == 200
            assert mock.call_count == calls
        """,
    # The app's description is its own to build, and to warn about, when the test asks for it after
    # a request, in the same test or a later one.
    "test_openapi_after_request.py": """
        import pytest
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        app = FastAPI(title="duplicates", generate_unique_id_function=lambda route: "same")
        app.get("/a")(lambda: "a")
        app.get("/b")(lambda: "b")
        client = TestClient(app)


        def test_request():
            assert client.get("/a").json() == "a"


        def test_description_warns():
            assert client.get("/b").json() == "b"
            with pytest.warns(UserWarning, match="Duplicate Operation ID"):
                assert sorted(app.openapi()["paths"]) == ["/a", "/b"]
        """,
    # A route the app gains after its client's first request is booked under its own path.
    "test_routes_added.py": """
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        app = FastAPI(title="growing")
        app.get("/first")(lambda: "first")
        client = TestClient(app)


        def test_route_added_after_a_request():
            assert client.get("/first").json() == "first"
            app.get("/later")(lambda: "later")
            assert client.get("/later").json() == "later"
        """,
    # A response the app failed while sending (the test sees the app's error) is booked all the same.
    "test_server_error.py": """
        import pytest
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        app = FastAPI(title="failing")


        @app.get("/boom")
        def boom():
            raise RuntimeError("boom")


        def test_server_error_raised_in_the_test():
            with pytest.raises(RuntimeError):
                TestClient(app).get("/boom")
        """,
    # A response is booked as a tracked client books it, after the test: with the labels of the
    # context that received it, and a method outside the measured ones counted as dropped.
    "test_labels_and_methods.py": """
        from fastapi import FastAPI
        from fastapi.testclient import TestClient
        from kestrova._labels import CURRENT

        app = FastAPI(title="labelled")
        app.get("/l")(lambda: "l")


        def test_labelled_request_and_unmeasured_method():
            client = TestClient(app)
            context = CURRENT.set(("smoke",))
            try:
                assert client.get("/l").json() == "l"
            finally:
                CURRENT.reset(context)
            assert client.request("PROPFIND", "/l").status_code == 405
        """,
    # Titles too long for a file name: in Latin letters, in a script of three bytes a letter, and two
    # that differ only past where the name is cut.
    "test_long_titles.py": """
        import pytest
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        TITLES = ["Inventory service " * 15, "\u5728\u5eab\u7ba1\u7406\u30b5\u30fc\u30d3\u30b9" * 10,
                  "Inventory service " * 15 + "east", "Inventory service " * 15 + "west"]


        def app_titled(title, path):
            app = FastAPI(title=title)
            app.get(path)(lambda: [])
            return app


        @pytest.mark.parametrize("number", range(len(TITLES)))
        def test_title(number):
            path = f"/stock{number}"
            assert TestClient(app_titled(TITLES[number], path)).get(path).json() == []
        """,
    # Its report cannot be written (a folder stands where it goes): the others are written all the
    # same, and the run passes.
    "test_blocked.py": """
        from fastapi import FastAPI
        from fastapi.testclient import TestClient

        app = FastAPI(title="blocked")
        app.get("/b")(lambda: [])


        def test_b():
            assert TestClient(app).get("/b").json() == []
        """,
}


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "two workers"])
def test_several_apps_recipe_runs_fastapi_test_shapes(tmp_path, workers):
    # FastAPI's own shapes pass as they do without the conftest: its two tests of the duplicate
    # operation id warning see the warning, and so does a test that asks the app for its description
    # after a request; functions patched around a client's first request see no call of the
    # conftest's; a client built before its app's routes measures the description the app serves,
    # a route added after a request is booked under its path, and so is a response the app failed
    # while sending; titles too long for a file name
    # give reports named within 200 bytes, cut between letters, keys kept; a report that cannot be
    # written is said in a warning and the others are written.
    (tmp_path / "coverage-blocked-test_blocked.json").mkdir()
    result = run_pytest(tmp_path, recipes(SEVERAL_APPS_SECTION)["conftest.py"], FASTAPI_FILES, *workers)
    assert "coverage-blocked-test_blocked.json was not written" in result.stdout, result.stdout
    reports = {}
    for path in tmp_path.glob("coverage-*.json"):
        if path.is_dir():
            continue
        assert len(path.name.encode()) <= len("coverage-.json") + 200, path.name
        report = json.loads(path.read_text(encoding="utf-8"))
        unmatched = [(entry["method"], entry["path"], entry["count"]) for entry in report.get("unmatched", [])]
        name = re.sub(r"-[0-9a-f]{16}\.json$", "-<key>.json", path.name)
        # A long title is cut to what its module and key leave of the 200 bytes, not left out.
        for start, end in [("coverage-Inventory-service-", "-test_long_titles-<key>.json"),
                           ("coverage-\u5728\u5eab", "-test_long_titles.json")]:
            if name.startswith(start):
                assert name.endswith(end) and len(path.name.encode()) > 180, path.name
                name = f"{start}...{end}"
        reports.setdefault(name, []).append((hits(report)[0], unmatched))
    assert {name: sorted(found, key=str) for name, found in reports.items()} == {
        # Asked for by the test itself, the description counts as an unmatched request.
        "coverage-FastAPI-test_duplicate_operation_id.json": [({}, [("GET", "/openapi.json", 1)])],
        # The redirect of /v1/items and the request that follows it are booked under /v1/items/.
        "coverage-routers-test_include_router.json": [({("GET", "/v1/items/"): 3}, [("GET", "/openapi.json", 1)])],
        "coverage-early-test_early_client.json": [({("GET", "/x"): 1}, [])],
        "coverage-plain-text-test_patched_functions.json": [({("GET", "/text"): 1}, [])],
        "coverage-loads-test_patched_functions.json": [({("GET", "/text"): 1}, [])],
        "coverage-openapi-test_patched_functions.json": [({}, [("GET", "/openapi.json", 1)])],
        "coverage-duplicates-test_openapi_after_request.json": [({("GET", "/a"): 1, ("GET", "/b"): 1}, [])],
        "coverage-growing-test_routes_added.json": [({("GET", "/first"): 1, ("GET", "/later"): 1}, [])],
        "coverage-failing-test_server_error.json": [({("GET", "/boom"): 1}, [])],
        "coverage-labelled-test_labels_and_methods.json": [({("GET", "/l"): 1}, [])],
        # The three Latin titles read the same where they are cut: their keys tell them apart.
        "coverage-Inventory-service-...-test_long_titles-<key>.json": [
            ({("GET", f"/stock{number}"): 1}, []) for number in (0, 2, 3)],
        "coverage-\u5728\u5eab...-test_long_titles.json": [({("GET", "/stock1"): 1}, [])],
    }
    labelled = json.loads((tmp_path / "coverage-labelled-test_labels_and_methods.json").read_text(encoding="utf-8"))
    assert labelled["labels"]["smoke"]["operations"]["covered"] == 1, labelled["labels"]
    assert labelled["dropped_requests"] == 1, labelled


# README's strict warnings alone, and a stand-in for httpx2 that cannot be imported: Starlette's test
# client then runs on httpx and warns when it is imported, whatever this environment holds.
STARLETTE_ON_HTTPX_FILES = {
    "pytest.ini": """
        [pytest]
        filterwarnings = error
        """,
    "httpx2.py": """
        raise ModuleNotFoundError("No module named 'httpx2'", name="httpx2")
        """,
    "test_client.py": """
        from starlette.applications import Starlette
        from starlette.testclient import TestClient


        def test_client():
            assert TestClient(Starlette()).get("/").status_code == 404
        """,
}


@pytest.mark.parametrize("conftest", ["README's", "none"])
def test_several_apps_recipe_says_why_its_set_up_failed(tmp_path, conftest):
    # The warning fails the import of Starlette's test client in the conftest's pytest_configure, as
    # it fails the collection of the test module without a conftest: the run fails and says that
    # warning, and nothing the conftest does after it hides it.
    recipe = recipes(SEVERAL_APPS_SECTION)["conftest.py"] if conftest == "README's" else ""
    result = run_pytest(tmp_path, recipe, STARLETTE_ON_HTTPX_FILES, passes=False)
    output = result.stdout + result.stderr
    assert "StarletteDeprecationWarning: Using `httpx` with `starlette.testclient` is deprecated" in output, output
    assert "AttributeError" not in output, output
