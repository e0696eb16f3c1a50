"""The generated meta-schema validators are what the generator writes from the embedded meta-schemas."""
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# What a Python format string leaves behind when it lacks its "f": a replacement field ("{name}",
# "{self.profile.count}", "{v.fn('x')}", "{names[0]!r}") or an escaped brace ("{{", "}}"). The C++
# the generators write holds neither: its braces open blocks and initialisers with spaces or
# arguments around them.
PLACEHOLDER = re.compile(r"\{[A-Za-z_][\w.]*(?:\([^(){}]*\)|\[[^\[\]{}]*\])*(?:![rsa])?\}|\{\{|\}\}")


def placeholders(text):
    return [(number, match.group(0)) for number, line in enumerate(text.splitlines(), 1)
            for match in PLACEHOLDER.finditer(line)]


def test_regenerating_changes_nothing():
    finished = subprocess.run([sys.executable, str(ROOT / "scripts" / "gen_meta_validators.py"), "--check"],
                              capture_output=True, text=True, timeout=60)
    assert finished.returncode == 0, finished.stderr


def test_generated_text_holds_no_unformatted_placeholders():
    sys.path.insert(0, str(ROOT / "scripts"))
    try:
        import gen_meta_validators
        files = gen_meta_validators.generate()
    finally:
        sys.path.remove(str(ROOT / "scripts"))
    assert files
    left = {path.name: found for path, text in files.items() if (found := placeholders(text))}
    assert left == {}


@pytest.mark.parametrize("line, found", [
    ("// then the {self.profile.count} vocabularies", ["{self.profile.count}"]),
    ("bool {p}_root_is_valid(const json::Value& instance)", ["{p}"]),
    ("return {v.fn('is_valid')}(instance);", ["{v.fn('is_valid')}"]),
    ("error({names[0]!r});", ["{names[0]!r}"]),
    ("if (x) {{", ["{{"]),
    ("if (instance.is_object()) {", []),
    ("auto f = [&] { return check(instance); };", []),
    ("std::string{text.begin(), text.end()}", []),
    ("Frame frame{.depth = 1};", []),
    ("const Entered every_error(ScopeForm::EveryError, entry_of(&draft202012_root_iter_errors));", []),
])
def test_placeholder_scan(line, found):
    assert [text for _, text in placeholders(line)] == found
