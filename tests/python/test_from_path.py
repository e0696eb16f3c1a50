import json
import os
import pathlib
import threading

import pytest

from kestrova_community import CoverageMap

DOCUMENT = {"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/a": {}}}
YAML_TEXT = "openapi: 3.0.3\ninfo:\n  title: t\n  version: '1'\npaths:\n  /a: {}\n"
# JSON reads "<<" as an ordinary member; YAML applies it as a merge key. Which reader went first
# shows in the loaded document.
MERGE_TEXT = '{"paths": {}, "<<": {"merged": true}}'


def write(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


@pytest.mark.usefixtures("xdist_worker")
@pytest.mark.parametrize("name, content", [
    ("spec.json", json.dumps(DOCUMENT)),
    ("spec.yaml", json.dumps(DOCUMENT)),  # YAML first, and YAML reads JSON text
    ("spec.json", YAML_TEXT),  # JSON fails, YAML reads it
    ("spec.yml", YAML_TEXT),
    ("spec", YAML_TEXT),
])
def test_reads_json_and_yaml_whatever_the_name(tmp_path, name, content):
    path = write(tmp_path, name, content)
    coverage = CoverageMap.from_path(str(path), base_path="/api")
    assert coverage.get_schema()["paths"] == {"/a": {}}
    assert coverage.get_options() == {"base_path": "/api", "location": str(path)}


@pytest.mark.usefixtures("xdist_worker")
@pytest.mark.parametrize("name, merged", [
    ("spec.yaml", True),
    ("spec.yml", True),
    ("x.tar.yaml", True),
    ("spec.YAML", False),
    ("spec.json", False),
    (".yaml", False),
    ("spec", False),
])
def test_extension_decides_which_reader_goes_first(tmp_path, name, merged):
    schema = CoverageMap.from_path(write(tmp_path, name, MERGE_TEXT)).get_schema()
    if merged:
        assert schema == {"merged": True, "paths": {}}
    else:
        assert schema == {"<<": {"merged": True}, "paths": {}}


@pytest.mark.usefixtures("xdist_worker")
def test_pathlib_path_is_kept_as_its_str(tmp_path):
    path = write(tmp_path, "spec.json", json.dumps(DOCUMENT))

    class MyPath(type(pathlib.Path())):
        pass

    for given in (path, MyPath(path)):
        assert CoverageMap.from_path(given).get_options()["location"] == str(path)


@pytest.mark.parametrize("value, type_name", [
    (b"spec.json", "bytes"),
    (pathlib.PurePosixPath("spec.json"), "PurePosixPath"),
    (None, "NoneType"),
])
def test_path_must_be_str_or_pathlib_path(value, type_name):
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_path(value)
    assert str(caught.value) == f"path must be a string or pathlib.Path object, got {type_name}"


def test_base_path_is_checked_before_the_path():
    with pytest.raises(TypeError) as caught:
        CoverageMap.from_path(b"spec.json", base_path=5)
    assert caught.value.__notes__ == ["while processing 'base_path'"]


def test_unparsable_text(tmp_path):
    path = write(tmp_path, "spec.json", "{")
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_path(path)
    message = str(caught.value)
    assert message.startswith(f"Failed to parse schema `{path}`: Parse error:\n  JSON: ")
    assert "\n  YAML: " in message


def test_missing_file(tmp_path):
    path = str(tmp_path / "missing.json")
    with pytest.raises(FileNotFoundError) as caught:
        CoverageMap.from_path(path)
    assert caught.value.filename == path
    assert caught.value.errno == 2
    assert caught.value.strerror == "No such file or directory"


def test_directory(tmp_path):
    with pytest.raises(IsADirectoryError) as caught:
        CoverageMap.from_path(tmp_path)
    assert caught.value.filename == str(tmp_path)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file(tmp_path):
    path = write(tmp_path, "spec.json", "{}")
    path.chmod(0)
    with pytest.raises(PermissionError):
        CoverageMap.from_path(path)


def test_content_that_is_not_utf8(tmp_path):
    path = write(tmp_path, "spec.json", b'{"x": "\xff"}')
    with pytest.raises(OSError) as caught:
        CoverageMap.from_path(path)
    assert type(caught.value) is OSError
    assert str(caught.value).endswith(f": {path}")


def test_embedded_null_byte_is_refused(tmp_path):
    # The operating system would stop at the NUL and read spec.json, another file than the one named.
    write(tmp_path, "spec.json", json.dumps(DOCUMENT))
    for given in (f"{tmp_path}/spec.json\0.yaml", pathlib.Path(f"{tmp_path}/spec.json\0")):
        with pytest.raises(ValueError) as caught:
            CoverageMap.from_path(given)
        assert str(caught.value) == "embedded null byte"


def _from_path_within(path, seconds=10):
    """from_path on a thread of its own: a read that blocks fails the test instead of hanging it."""
    outcome = {}

    def run():
        try:
            CoverageMap.from_path(path)
        except BaseException as error:  # noqa: BLE001 - handed to the test
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(seconds)
    assert not thread.is_alive(), f"from_path({path!r}) still reading after {seconds} seconds"
    return outcome.get("error")


@pytest.mark.parametrize("kind", ["fifo", "device"])
def test_only_regular_files_are_read(tmp_path, kind):
    # A pipe would block the read forever and /dev/zero would never end it.
    if kind == "fifo":
        path = str(tmp_path / "spec.json")
        os.mkfifo(path)
    else:
        path = "/dev/zero"
    error = _from_path_within(path)
    assert type(error) is OSError
    assert str(error) == f"not a regular file: {path}"


def test_files_over_256_mib_are_refused(tmp_path):
    path = tmp_path / "spec.json"
    with open(path, "wb") as file:
        file.truncate((256 << 20) + 1)  # sparse: no disk space, no time
    with pytest.raises(OSError) as caught:
        CoverageMap.from_path(path)
    assert type(caught.value) is OSError
    assert str(caught.value) == f"file is larger than 256 MiB: {path}"


def _number(text):
    return {"$kestrova_number": text}


@pytest.mark.usefixtures("xdist_worker")
def test_yaml_scalars_keep_their_text_where_a_number_would_change_it(tmp_path):
    text = ("paths: {}\n"
            "x-codes: [044925, 0755, 00, -012, 0, -0.5, 12, 0x1F]\n"
            "x-words: [yes, on, no, off, true]\n"
            "x-twice: first\n"
            "x-twice: last\n")
    schema = CoverageMap.from_path(write(tmp_path, "spec.yaml", text)).get_schema()
    assert schema["x-codes"] == ["044925", "0755", "00", "-012", _number("0"), _number("-0.5"), _number("12"),
                                 _number("31")]
    assert schema["x-words"] == ["yes", "on", "no", "off", True]
    assert schema["x-twice"] == "last"


def test_a_location_or_reference_holding_a_nul_names_no_file(tmp_path):
    # from_dict's location is where references to files resolve: refused like a path.
    with pytest.raises(ValueError) as caught:
        CoverageMap.from_dict(DOCUMENT, location=f"{tmp_path}/api.json\0/x")
    assert str(caught.value) == "embedded null byte"
    # A reference that decodes to a name holding a NUL is unreadable, never the file before the NUL.
    write(tmp_path, "other.json", json.dumps({"type": "integer"}))
    document = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/x": {"get": {
        "parameters": [{"name": "q", "in": "query", "schema": {"$ref": "other.json%00.yaml"}}],
        "responses": {"200": {"description": "ok"}}}}}}
    coverage = CoverageMap.from_path(write(tmp_path, "api.json", json.dumps(document)))
    assert [(d["kind"], d["reference"]) for d in coverage.diagnostics()] == [
        ("unreadable_reference", "other.json%00.yaml")]
