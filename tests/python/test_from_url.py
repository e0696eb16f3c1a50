import ctypes
import json
import os
import pathlib
import threading
import time

import pytest

from kestrova_community import CoverageMap

DOCUMENT = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/a": {}}}
MERGE_TEXT = '{"paths": {}, "<<": {"merged": true}}'


@pytest.mark.usefixtures("xdist_worker")
def test_fetches_and_keeps_the_url(server):
    server.body("/spec.json", json.dumps(DOCUMENT))
    url = server.url("/spec.json")
    coverage = CoverageMap.from_url(url, base_path="/api")
    assert coverage.get_schema()["paths"] == {"/a": {}}
    assert coverage.get_options() == {"base_path": "/api", "location": url}
    assert server.seen == [{"path": "/spec.json", "authorization": None}]


@pytest.mark.usefixtures("xdist_worker")
@pytest.mark.parametrize("path, merged", [
    ("/spec.yml?version=2", True),
    ("/spec.yaml#top", True),
    ("/spec.json?x=.yaml", False),
    ("/spec", False),
])
def test_url_path_decides_which_reader_goes_first(server, path, merged):
    server.body(path.split("?")[0].split("#")[0], MERGE_TEXT)
    schema = CoverageMap.from_url(server.url(path)).get_schema()
    assert ("merged" in schema) is merged


@pytest.mark.usefixtures("xdist_worker")
def test_redirects_are_followed_and_odd_statuses_read(server):
    server.body("/final.json", json.dumps(DOCUMENT), status=203)
    server.redirect("/start", "/middle")
    server.redirect("/middle", server.url("/final.json"), status=307)
    assert CoverageMap.from_url(server.url("/start")).get_schema() == DOCUMENT


@pytest.mark.usefixtures("xdist_worker")
def test_body_is_decoded_as_utf8_with_replacement(server):
    server.body("/spec.json", b'{"title": "caf\xe9 \xc3\xa9"}', content_type="application/json; charset=latin-1")
    assert CoverageMap.from_url(server.url("/spec.json")).get_schema() == {"title": "caf\ufffd \u00e9"}


@pytest.mark.parametrize("status", [400, 404, 500, 599])
def test_error_statuses_fail(server, status):
    server.body("/spec.json", json.dumps(DOCUMENT), status=status)
    server.expect_disconnects()  # the fetch stops at the status and resets the connection
    url = server.url("/spec.json")
    with pytest.raises(OSError) as caught:
        CoverageMap.from_url(url)
    assert str(caught.value) == f"Failed to fetch schema `{url}`: HTTP status {status}"


@pytest.mark.parametrize("announce_length", [True, False], ids=["announced", "streamed"])
def test_oversized_description_is_refused(server, announce_length):
    server.huge("/huge.json", 300 << 20, announce_length)
    url = server.url("/huge.json")
    with pytest.raises(OSError) as caught:
        CoverageMap.from_url(url)
    assert str(caught.value) == f"Failed to fetch schema `{url}`: the description is larger than 256 MiB"


def test_unparsable_body(server):
    server.body("/spec.json", "{")
    url = server.url("/spec.json")
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_url(url)
    message = str(caught.value)
    assert message.startswith(f"Failed to parse schema `{url}`: Parse error:\n  JSON: ")
    assert "\n  YAML: " in message


def test_redirect_loop(server):
    server.redirect("/loop", "/loop")
    with pytest.raises(OSError) as caught:
        CoverageMap.from_url(server.url("/loop"))
    assert str(caught.value).startswith(f"Failed to fetch schema `{server.url('/loop')}`: ")
    assert 10 <= len(server.seen) <= 11


@pytest.mark.parametrize("target", ["file:///etc/passwd", "ftp://127.0.0.1/spec.json", "dict://127.0.0.1/"])
def test_only_http_and_https(server, target):
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_url(target)
    assert str(caught.value) == f"Invalid URL `{target}`: expected an absolute http or https URL"
    server.redirect("/elsewhere", target)
    with pytest.raises(OSError, match="^Failed to fetch schema"):
        CoverageMap.from_url(server.url("/elsewhere"))


@pytest.mark.parametrize("given, reason", [
    # The HTTP client would guess http for these and fetch from the listening server.
    ("127.0.0.1:{port}/spec.json", " (relative URL without a base)"),
    ("localhost:{port}/spec.json", ""),
    ("//127.0.0.1:{port}/spec.json", " (relative URL without a base)"),
    ("spec.json", " (relative URL without a base)"),
    ("http://", " (empty host)"),
    ("", " (relative URL without a base)"),
])
def test_urls_that_are_not_absolute_http_urls_are_refused(server, given, reason):
    server.body("/spec.json", json.dumps(DOCUMENT))
    given = given.format(port=server.httpd.server_address[1])
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_url(given)
    assert str(caught.value) == f"Invalid URL `{given}`: expected an absolute http or https URL{reason}"
    assert server.seen == []


def test_embedded_null_byte_is_refused(server):
    # The client would stop at the NUL and fetch /spec.json, another URL than the one given.
    server.body("/spec.json", json.dumps(DOCUMENT))
    for given in (server.url("/spec.json\0/other.json"), server.url("/spec.json") + "\0"):
        with pytest.raises(ValueError) as caught:
            CoverageMap.from_url(given)
        assert str(caught.value) == "embedded null byte"
    assert server.seen == []


@pytest.mark.usefixtures("xdist_worker")
@pytest.mark.parametrize("spelling", ["http:/", "HTTP://", "http:\\\\", "  http://"])
def test_the_url_is_fetched_and_kept_as_the_parser_serialises_it(server, spelling):
    server.body("/spec.json", json.dumps(DOCUMENT))
    given = server.url("/spec.json").replace("http://", spelling)
    coverage = CoverageMap.from_url(given)
    assert coverage.get_options()["location"] == server.url("/spec.json")
    assert coverage.get_schema() == DOCUMENT
    assert server.seen == [{"path": "/spec.json", "authorization": None}]


def _watch_opens(directory):
    """An inotify descriptor that reports every file opened in `directory`."""
    libc = ctypes.CDLL(None, use_errno=True)
    descriptor = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    assert descriptor >= 0, os.strerror(ctypes.get_errno())
    in_open = 0x20
    assert libc.inotify_add_watch(descriptor, os.fsencode(directory), in_open) >= 0, os.strerror(ctypes.get_errno())
    return descriptor


def _opened_since_last_look(descriptor):
    try:
        return len(os.read(descriptor, 65536)) > 0
    except BlockingIOError:
        return False


def test_a_fetched_description_never_opens_local_files(server, tmp_path):
    # Served at a one-slash URL, the description's location once read as a local path, and its
    # references opened local files (/etc/passwd in the shared reproducer).
    hostile = pathlib.Path(__file__).resolve().parents[2].parent / "shared/data/hostile/url_single_slash_refs.json"
    server.body("/hostile.json", hostile.read_text())
    assert CoverageMap.from_url(server.url("/hostile.json").replace("http://", "http:/")) is not None

    referenced = tmp_path / "refs"
    referenced.mkdir()
    (referenced / "param.json").write_text(json.dumps({"name": "q", "in": "query", "schema": {}}))
    description = json.dumps({"openapi": "3.0.0", "paths": {"/p": {"get": {"parameters": [
        {"$ref": str(referenced / "param.json")},
        {"name": "s", "in": "query", "schema": {"$ref": str(referenced / "param.json") + "#/schema"}}]}}}})
    server.body("/spec.json", description)
    (tmp_path / "spec.json").write_text(description)
    watch = _watch_opens(referenced)
    try:
        # The watch sees the loader read the file for a description loaded from a file...
        CoverageMap.from_path(tmp_path / "spec.json")
        assert _opened_since_last_look(watch)
        # ... and never for one fetched, however the URL was spelt.
        for spelling in ("http://", "http:/", "http:"):
            CoverageMap.from_url(server.url("/spec.json").replace("http://", spelling))
            assert not _opened_since_last_look(watch), spelling
    finally:
        os.close(watch)


def test_no_connection():
    with pytest.raises(OSError, match=r"^Failed to fetch schema `http://127\.0\.0\.1:9/spec\.json`: "):
        CoverageMap.from_url("http://127.0.0.1:9/spec.json")


@pytest.mark.usefixtures("xdist_worker")
def test_basic_auth_is_sent_and_the_password_never_shown(server):
    server.basic_auth("/private.json", "reader", "s3cret", json.dumps(DOCUMENT))
    url = server.url("/private.json").replace("http://", "http://reader:s3cret@")
    coverage = CoverageMap.from_url(url)
    assert coverage.get_schema() == DOCUMENT
    assert coverage.get_options()["location"] == url.replace("reader:s3cret@", "***@")

    for wrong in (server.url("/private.json").replace("http://", "http://reader:wrong@"),
                  url.replace("/private.json", "/missing.json")):
        with pytest.raises(OSError) as caught:
            CoverageMap.from_url(wrong)
        message = str(caught.value)
        assert "s3cret" not in message and "wrong" not in message and "reader" not in message
        assert message.startswith("Failed to fetch schema `http://***@127.0.0.1:")


def test_password_is_masked_in_parse_errors(server):
    server.body("/spec.json", "{")
    url = server.url("/spec.json").replace("http://", "http://me:pa55@")
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_url(url)
    assert "pa55" not in str(caught.value)
    assert f"`{url.replace('me:pa55@', '***@')}`" in str(caught.value)


def test_credentials_do_not_follow_a_redirect_to_another_server(server):
    other = type(server)()
    try:
        other.body("/spec.json", json.dumps(DOCUMENT))
        server.redirect("/spec.json", other.url("/spec.json"))
        url = server.url("/spec.json").replace("http://", "http://me:pa55@")
        CoverageMap.from_url(url)
        assert server.seen[0]["authorization"] is not None
        assert other.seen == [{"path": "/spec.json", "authorization": None}]
    finally:
        other.close()


def test_silent_server_times_out_without_holding_up_other_threads(server):
    # The fetch releases the interpreter while it waits: this thread keeps building maps meanwhile.
    server.silent("/slow.json", 15)
    url = server.url("/slow.json")
    outcome = {}

    def fetch():
        started = time.monotonic()
        try:
            CoverageMap.from_url(url)
        except OSError as error:
            outcome["error"] = str(error)
        outcome["seconds"] = time.monotonic() - started

    fetcher = threading.Thread(target=fetch)
    fetcher.start()
    time.sleep(0.2)
    started = time.monotonic()
    for _ in range(200):
        CoverageMap.from_dict({"paths": {}})
    assert time.monotonic() - started < 5
    assert fetcher.is_alive()
    fetcher.join(timeout=20)
    assert not fetcher.is_alive()
    assert outcome["error"] == f"Failed to fetch schema `{url}`: no response within 10 seconds"
    assert 9.5 <= outcome["seconds"] < 13


# The whole user information goes: a user name alone is often a token.
@pytest.mark.parametrize("given, shown", [
    ("http://u:pw@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("HTTP://u:pw@127.0.0.1:9/x?q=1", "http://***@127.0.0.1:9/x?q=1"),
    ("http://u:p%40w@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("http://u:p@w@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("http://:pw@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("http:u:pw@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("http://u@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("https://ghp_T0KEN@127.0.0.1:9/x", "https://***@127.0.0.1:9/x"),
    ("http://u:@127.0.0.1:9/x", "http://***@127.0.0.1:9/x"),
    ("http://@127.0.0.1:9/x", "http://127.0.0.1:9/x"),
])
def test_user_information_is_masked(given, shown):
    with pytest.raises(OSError) as caught:
        CoverageMap.from_url(given)
    message = str(caught.value)
    assert message.startswith(f"Failed to fetch schema `{shown}`: ")
    for secret in ("pw", "p%40w", "p@w", "u:", "//u@", "T0KEN"):
        assert secret not in message


@pytest.mark.usefixtures("xdist_worker")
@pytest.mark.parametrize("location, kept", [
    ("http://u:pw@h/openapi.json", "http://***@h/openapi.json"),
    ("https://TOKEN@h/openapi.json", "https://***@h/openapi.json"),
    ("http:TOKEN@h/openapi.json", "http://***@h/openapi.json"),
    ("specs/user@host.json", "specs/user@host.json"),
    ("/srv/a:b@c/openapi.json", "/srv/a:b@c/openapi.json"),
])
def test_from_dict_location_keeps_no_user_information(location, kept):
    coverage = CoverageMap.from_dict({"paths": {}}, location=location)
    assert coverage.get_options()["location"] == kept
