"""The README's conftest recipes for tracking the clients that tests build themselves, run as a user
runs them: each recipe, taken from the README as written, is the conftest of a small project (Flask,
Django, Starlette) whose tests build their own clients inside tests, at module level and through
Django's TestCase; pytest runs the project in a subprocess and the JSON report it writes must count
every request. The Flask project also runs on two pytest-xdist workers, whose counts must add up to
the same."""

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


def run_pytest(folder, conftest, files, *args):
    """Writes the project (`conftest` and `files`) and runs pytest on it, which must pass."""
    (folder / "conftest.py").write_text(conftest, encoding="utf-8")
    for name, content in files.items():
        (folder / name).write_text(textwrap.dedent(content), encoding="utf-8")
    env = {name: value for name, value in os.environ.items()
           if name != "_KESTROVA_XDIST" and not name.startswith("PYTEST_")}
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             "-W", "ignore::DeprecationWarning", *args],
                            cwd=folder, env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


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

SEVERAL_APPS_FILES = {
    "pytest.ini": """
        [pytest]
        filterwarnings =
            error
            ignore:Using `httpx` with `starlette.testclient`
        """,
    "apps.py": """
        import json
        import warnings

        from starlette.applications import Starlette
        from starlette.responses import JSONResponse
        from starlette.routing import Route


        class App(Starlette):
            \"\"\"A Starlette app that builds its own description, as FastAPI's do.\"\"\"

            def __init__(self, title, paths, warns=False):
                async def answer(request):
                    if request.url.path == "/openapi.json":
                        return JSONResponse(self.openapi())
                    return JSONResponse({"name": (await request.json())["name"]} if request.method == "POST" else [])

                routes = [Route(path, answer, methods=["GET", "POST"]) for path in [*paths, "/openapi.json"]]
                super().__init__(routes=routes)
                self.title, self.paths, self.warns = title, paths, warns

            def openapi(self):
                if self.warns:
                    warnings.warn("Duplicate Operation ID items_items_get", UserWarning)
                form = {"type": "object", "required": ["name"], "properties": {"name": {"type": "string", "minLength": 1}}}
                return {"openapi": "3.1.0", "info": {"title": self.title, "version": "1"}, "paths": {
                    path: {"get": {"responses": {"200": {"description": "ok"}}},
                           "post": {"requestBody": {"content": {"application/json": {"schema": form}}},
                                    "responses": {"200": {"description": "ok"}}}}
                    for path in self.paths}}


        pets = App("pets", ["/pets"], warns=True)
        shop = App("shop", ["/orders", "/items"])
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
}


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "two workers"])
def test_several_apps_recipe_keeps_a_map_per_description(tmp_path, workers):
    # Two apps, three test files: one map per description, whichever worker met it; the app whose
    # description warns while it is built fails no test under filterwarnings = error.
    run_pytest(tmp_path, recipes(SEVERAL_APPS_SECTION)["conftest.py"], SEVERAL_APPS_FILES, *workers)
    reports = [json.loads(path.read_text(encoding="utf-8")) for path in sorted(tmp_path.glob("coverage-*.json"))]
    by_title = {}
    for report in reports:
        paths = {op["path"] for op in report["operations"]}
        by_title["pets" if paths == {"/pets"} else "shop"] = hits(report)
    assert by_title == {
        "pets": ({("GET", "/pets"): 1, ("POST", "/pets"): 1}, {("POST", "/pets"): [(1, 5)]}),
        "shop": ({("GET", "/orders"): 1, ("GET", "/items"): 2, ("POST", "/items"): 1},
                 {("POST", "/items"): [(1, 5)], ("POST", "/orders"): [(0, 0)]}),
    }
    assert all("unmatched" not in report for report in reports)
