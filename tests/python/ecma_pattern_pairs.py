"""Generated (pattern, string) pairs answered by V8, and the pattern engines' answers to them.

Shared by the differential test (tests/python/test_ecma_pattern_differential.py) and its bench
(bench/ecma_pattern_differential_bench.py). Patterns are ECMA-262 in Unicode mode, as "pattern"
reads them; V8 runs through the `mini-racer` package (development requirement). Our answers come
from the JSON-Schema conformance runner of the C++ build (build/main), fed a generated suite of one
case per pair, once per pattern engine.
"""

import json
import os
import random
import re
import subprocess
import tempfile
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUNNER = ROOT / "build" / "main" / "tests" / "conformance" / "json_schema_conformance"

# Characters the texts are made of: ASCII word and non-word characters, and those on which the
# dialects disagree (Unicode digits, spaces and line terminators, the two characters that fold
# onto "s" and "k", a letter outside ASCII, one outside the BMP).
TEXT_CHARACTERS = [
    "a", "b", "c", "x", "A", "B", "s", "k", "S", "K", "0", "1", "9", "_", "-", " ", ",", "#", ".",
    "\n", "\r", "\t", "\u2028", "\u2029", "\u0085", "\u00a0", "\ufeff", "\u3000", "\u0663",
    "\u00e9", "\u017f", "\u212a", "\U0001f600",
]

# Pattern pieces.
LITERALS = ["a", "b", "c", "x", "A", "s", "k", "0", "-", " ", ",", "#", "\u00e9", "\u017f",
            "\u212a", "\\.", "\\n", "\\r", "\\u2028", "\\u{62}", "\\x69", "\\cJ", "\\0",
            "\\u{1F600}"]
ESCAPES = ["\\d", "\\w", "\\s", "\\D", "\\W", "\\S", ".", "\\p{L}", "\\p{Nd}", "\\P{L}"]
CLASSES = ["[a-z]", "[A-Z]", "[\\w\\s-]", "[^\\d]", "[\\s\\S]", "[a-\\u{62}--y]", "[\\x61-\\x63]",
           "[^]", "[]", "[-a]", "[a-]", "[\\p{L}]", "[\\u017f\\u212a]", "[^\\w]", "[\\d-]",
           "[\\u{61}-\\u{63}]", "[\\cJ\\cM]", "[\\0-\\x20]", "[0-9A-Fa-f]", "[\\b]"]
ASSERTIONS = ["^", "$", "\\b", "\\B"]
QUANTIFIERS = ["*", "+", "?", "{2}", "{1,3}", "{0,2}", "*?", "+?", "{2,}"]
GROUPS = ["(", "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?i:", "(?m:", "(?s:", "(?-i:", "(?<n>"]

# Shapes met in real descriptions and the smallest cases of known disagreements.
SEEDS = [
    "^(?=.*[A-Z])(?=.*\\d).{8,}$", "^(?!\\s)[\\w\\s-]+$", "^(?=)\\s*$", "^\\0?\\d$",
    "(?<=^|,)x", "(?<=\\s|^)#\\w+", "(?=a)a\\cJ", "\\cJ(?=)", "^(?:(a)|b)+\\1$",
    "[a-\\u{62}--y]", "(?i:a\\b)", "(?i:a\\B)", "(?m:^b)", "(?m:a$)", "\\B", "a\\Bb",
    "^[a-z]{1,1001}$", "^.{0,100000}$", "^(?!-)(\\p{L}+[- ]?){1,20}$", "^(?=.)(\\w\\w){20}$",
    "(?<a>x)\\k<a>", "^\\d{3}-\\d{4}$", "^[\\w.+-]+@[\\w-]+\\.[\\w.]+$", "(?i:\\w)", "(?i:\\W)",
    "^(?=.*\\s)", "(a)\\1\\d", "(?<!\\w)\\d+",
]


def _atom(rng, depth):
    roll = rng.random()
    if depth < 2 and roll < 0.18:
        opener = rng.choice(GROUPS)
        body = _alternation(rng, depth + 1)
        if opener == "(?<n>":
            return "(?<%s>" % rng.choice("nmpq") + body + ")", opener
        return opener + body + ")", opener
    if roll < 0.45:
        return rng.choice(LITERALS), "literal"
    if roll < 0.65:
        return rng.choice(ESCAPES), "escape"
    if roll < 0.82:
        return rng.choice(CLASSES), "class"
    if roll < 0.92:
        return rng.choice(ASSERTIONS), "assertion"
    return "\\1", "reference"


def _sequence(rng, depth):
    items = []
    for _ in range(rng.randint(1, 4)):
        text, kind = _atom(rng, depth)
        quantifiable = kind not in ("assertion", "(?=", "(?!", "(?<=", "(?<!")
        if quantifiable and rng.random() < 0.3:
            text += rng.choice(QUANTIFIERS)
        items.append(text)
    return "".join(items)


def _alternation(rng, depth):
    branches = [_sequence(rng, depth)]
    while rng.random() < 0.25:
        branches.append(_sequence(rng, depth))
    return "|".join(branches)


def _text(rng):
    return "".join(rng.choice(TEXT_CHARACTERS) for _ in range(rng.randint(0, 6)))


def generate_pairs(seed, count, texts_per_pattern=6):
    """`count` pairs: the seeds' patterns first, then generated ones, each with several texts."""
    rng = random.Random(seed)
    pairs = []
    patterns = list(SEEDS)
    while len(pairs) < count:
        pattern = patterns.pop(0) if patterns else _alternation(rng, 0)
        if "\\1" in pattern and not re.search(r"\((?!\?)|\(\?<[a-z]", pattern):
            # A reference needs a group to refer to.
            pattern = "(" + _sequence(rng, 1) + ")" + pattern
        for _ in range(texts_per_pattern):
            pairs.append((pattern, _text(rng)))
    return pairs[:count]


# The shapes of the findings, and patterns around them:
# - a group repeated no times, whatever it holds (it matches the empty text);
# - a repeat whose body may match the empty text, with a capture a back-reference reads
#   (ECMA-262 fails an empty iteration once the least count is met, so its capture never counts);
# - counted repeats of a large count over classes that take characters of several bytes,
#   searched unanchored up to "$", with look-around beside them, on texts of about the count's
#   length: near misses that make a search from every start position give up (the engine then
#   searches backwards from the end).
ZERO_BODIES = ["a", "(?=b)", "(?=b)c", "()", "(?=K)_", "(?!a)", "\\b", "^", "(a)", "(?<=a)", "$",
               "a*", "(?:b|)"]
EMPTY_BODIES = ["a|", "|a", "a?", "a*", "a*?", "(?:a|b)?", "b|a|", "(?=a)|a", "a|(?=b)", "a??",
                "(?:)", "\\b|a", "a|b", "(?:a|)+"]
# Bodies whose own groups stand in alternatives of the repeated group (so that every iteration
# sets or clears each of them: README's Limits name the captures an iteration leaves as they were).
EMPTY_ALTERNATIVES = ["(a)|", "|(a)", "(a)|b|", "(a?)|b", "()a|", "(a|)|b", "(?=(a))|a"]
EMPTY_QUANTIFIERS = ["*", "+", "?", "{0,2}", "{1,3}", "{2,}", "{2,4}", "*?", "+?", "{2,}?", "{3}",
                     "{0}", "{1,}"]
# Inner repeats nested in a repeated group run at least once, so their captures are set anew in
# every iteration of the outer group.
INNER_QUANTIFIERS = ["+", "{1,3}", "{2,}", "+?", "{2}"]
# (The classes of many ranges, \\p{L} and its like, take the linear-time engine long to compile at
# these counts: a few fixed pairs below hold them.)
COUNTED_CLASSES = [".", "[^x]", "[a-z]", "\\S", "[^\\n]", "\\w", "[\\u00e0-\\u00ff]", "[\\s\\S]",
                   "[^a]", "\\D"]
COUNTED_BEFORE = ["", "", "(?=a)", "(?=.)", "(?<=a)", "(?!x)", "x", "\\b", "(?:a|b)", "^", "\\B",
                  "(?<!\\n)", "(?:\\n|^)"]
COUNTED_AFTER = ["", "", "", "!", "[a-z]", "\\d?", "(?<=a)", "(?<!x)", "\\b", "(?=$)", "a{2}"]
COUNTED_CHARACTERS = ["a", "a", "\u00e9", "\u00e9", "x", "!", "\n", "\u2028", "\U0001f600", "5",
                      "\u0663", " "]


def _zero_repeat(rng):
    body = "|".join(rng.sample(ZERO_BODIES, rng.randint(1, 3)))
    group = rng.choice(["(?:", "("])
    pattern = (rng.choice(["", "", "x", "^", "[5a]"]) + group + body + ")" +
               rng.choice(["{0}", "{0,0}", "{0}?"]) + rng.choice(["", "5", "[5]", "\\d", "$", "a"]))
    if "(" in pattern.replace("(?", "") and rng.random() < 0.4:
        pattern += "\\1"
    texts = ["".join(rng.choice("5ab_Kc") for _ in range(rng.randint(0, 3))) for _ in range(4)]
    return pattern, texts


def _empty_iterations(rng):
    if rng.random() < 0.3:
        body = "(?:" + rng.choice(EMPTY_ALTERNATIVES) + ")"
    else:
        body = "(" + rng.choice(EMPTY_BODIES) + ")"
    nested = rng.random() < 0.4
    repeat = body + rng.choice(INNER_QUANTIFIERS if nested else EMPTY_QUANTIFIERS)
    if nested and rng.random() < 0.5:
        repeat = "(" + repeat + ")" + rng.choice(EMPTY_QUANTIFIERS)
    elif nested:
        repeat = "(?:" + repeat + "|b)" + rng.choice(EMPTY_QUANTIFIERS)
    groups = len(re.findall(r"\((?!\?[:=!<])", repeat))
    references = "".join("\\%d" % rng.randint(1, groups) for _ in range(rng.randint(1, 2)))
    middle = rng.choice(["", "", "b", "a", "(?:b|)"])
    pattern = (rng.choice(["^", "^", ""]) + repeat + middle + references +
               rng.choice(["$", "$", "", "b"]))
    texts = ["".join(rng.choice("aab") for _ in range(rng.randint(0, 5))) for _ in range(6)]
    return pattern, texts


def _counted_text(rng, count, pattern):
    length = max(0, count + rng.randint(-2, 3))
    base = rng.choice(["a", "a", "\u00e9", "\U0001f600", "b"])
    characters = [base] * length
    for _ in range(rng.randint(0, 2)):
        # A near miss close to the end, or anywhere.
        at = length - 1 - rng.randint(0, 3) if rng.random() < 0.6 else rng.randint(0, max(0, length - 1))
        if 0 <= at < length:
            characters[at] = rng.choice(COUNTED_CHARACTERS)
    head = "".join(rng.choice(COUNTED_CHARACTERS) for _ in range(rng.choice([0, 0, 1, 3])))
    if rng.random() < 0.15:
        head += base * rng.randint(1, 3000)
    return head + "".join(characters) + rng.choice(["", "", "", "!", "a", "\n"])


def _counted_repeat(rng):
    count = rng.choice([1000, 1001, 1200, 2047, 2500])
    klass = rng.choice(COUNTED_CLASSES)
    form = rng.choice(["{%d}", "{1,%d}", "{%d,}", "{0,%d}", "{%d,%d}"])
    quantifier = form % ((count, count + rng.randint(0, 40)) if form.count("%d") == 2 else count)
    core = klass + quantifier
    if rng.random() < 0.2:
        # (Not an alternation of two classes that overlap: V8 would backtrack exponentially. Not
        # a capture: PCRE2 refuses a group repeated that often as too large.)
        core = "(?:" + klass + ")" + quantifier
    pattern = rng.choice(COUNTED_BEFORE) + core + rng.choice(COUNTED_AFTER) + "$"
    if rng.random() < 0.15:
        pattern = pattern + "|" + rng.choice(COUNTED_CLASSES) + "{%d}$" % (count // 2)
    return pattern, [_counted_text(rng, count, pattern) for _ in range(4)]


# A look-ahead first, then a repeat that may match nothing (PCRE2's start optimisation took the
# look-ahead's character for the match's first and lost such matches on short texts), and their
# neighbours: behind a word boundary or inside a group, negative, searched or anchored.
LEADING_LOOKS = ["(?=a)", "(?=/)", "(?=x)", "(?=A)", "(?=[ab])", "(?=a|/)", "(?!b)", "(?=\\w)",
                 "(?=#)", "(?=-)", "(?<=a)", "(?=a)(?=\\w)"]
LEADING_REPEATS = ["b*", "[^/]*", "[^x]*", "[a]?", "a?", "\\w*", "\\d*", "b?", "(?:ab)*", "[b-z]{0,3}",
                   "b*?", ""]
LEADING_ENDS = ["a", "/", "x", "A", "#", "-", "a$", "\\b", "[a/]", ""]


def _leading_look_ahead(rng):
    body = rng.choice(LEADING_LOOKS) + rng.choice(LEADING_REPEATS) + rng.choice(LEADING_ENDS)
    pattern = rng.choice(["", "", "", "\\b", "^", "(?:x|)"]) + rng.choice(["%s", "%s", "(%s)", "(?:%s)"]) % body
    texts = ["".join(rng.choice("aab/x#-A ") for _ in range(rng.randint(0, 4))) for _ in range(4)]
    # Past the short texts the search as written runs on: a long prefix before the match.
    texts.append("." * rng.randint(60, 80) + rng.choice(["a", "a/", "x", "A", "#", "-"]))
    return pattern, texts


# A capture in an optional part of a repeated group, read after the repeat: ECMA-262 clears the
# group's captures at each iteration (so a later iteration that leaves the capture unset clears the
# text of an earlier one), and fails an empty iteration past the least count.
OPTIONAL_CAPTURES = ["(a|)", "(a?)", "(c?)", "(\\n|)", "(?<x1>a?)", "(a)?", "(a*)", "((a)|)", "(?:(a)|c)",
                     "((a)|c)", "(?=(b))", "(x|(a?))"]
OPTIONAL_OUTER = ["(?:%s)", "(%s)", "(?:%s|b)", "(?:%sb)", "(%s|b)", "(?:%s\\u{1f600})"]
OPTIONAL_INNER_QUANTIFIERS = ["", "", "*", "{0,}", "+", "?"]
OPTIONAL_OUTER_QUANTIFIERS = ["{2}", "{3}", "+", "*", "{2,}", "{4}", "{1,3}"]


def _optional_capture(rng):
    inner = rng.choice(OPTIONAL_CAPTURES) + rng.choice(OPTIONAL_INNER_QUANTIFIERS)
    repeat = rng.choice(OPTIONAL_OUTER) % inner + rng.choice(OPTIONAL_OUTER_QUANTIFIERS)
    groups = len(re.findall(r"\((?!\?[:=!<])|\(\?<[a-z]", repeat))
    references = "".join("\\%d" % rng.randint(1, groups) for _ in range(rng.randint(1, 2)))
    pattern = (rng.choice(["^", "^", ""]) + repeat + rng.choice(["", "", "b", "9"]) + references +
               rng.choice(["$", "$", ""]))
    texts = ["".join(rng.choice("aabcx9\n") for _ in range(rng.randint(0, 5))) for _ in range(6)]
    return pattern, texts


# A look-behind first, up to "$", on long texts: the look-behind prunes every start position going
# forwards; searched backwards it comes last. (The bodies match every character where the
# look-behind holds, or fail at once, so that V8's own search stays linear.)
LEADING_BEHIND = ["(?<=\\u{61})", "(?<=^|,)", "(?<=a)", "(?<!\\d)", "(?<=\\s|^)", "(?<=x)"]
BEHIND_BODIES = ["(?:.|\\P{L})+", "(?:\\w|.){2,}", "[^,]+", "(?:\\d|\\D)*", "(?:.|\\n)+"]


def _leading_look_behind(rng):
    pattern = rng.choice(LEADING_BEHIND) + rng.choice(BEHIND_BODIES) + "$"
    length = rng.choice([200, 250, 500, 700])
    texts = ["0" * length, "\n" + " a" * (length // 2), "b" * length + "!", "a" * length,
             rng.choice(["x", ","]) + "0" * length]
    return pattern, texts


def generate_shape_pairs(seed, count):
    """`count` pairs of the shapes above, in equal parts."""
    rng = random.Random(seed)
    pairs = []
    makers = [_zero_repeat, _empty_iterations, _counted_repeat, _leading_look_ahead, _optional_capture,
              _leading_look_behind]
    made = 0
    while len(pairs) < count:
        pattern, texts = makers[made % len(makers)](rng)
        made += 1
        pairs.extend((pattern, text) for text in texts)
    # The issue's own cases first.
    fixed = [("(?:a|(?=b)){0}", "5"), ("(?:a|(?=b)c){0}5", "5"), ("(?:()|(?=K)_){0}[5]", "5"),
             ("^(a|)+\\1$", "a"), ("^(a?)+b\\1$", "ab"), ("^(a*)+b\\1$", "ab"),
             (".{65535}$", "a" * 65535 + "!"), (".{65535}$", "\u00e9" * 65534 + "\n!"),
             ("[^x]{1,1001}$", "\u00e9" * 5000 + "x"), (".{1000}$", "\u00e9" * 3000 + "\n!"),
             ("(?=a)[a-z]{1000}$", "a" * 5000 + "!"), ("(?=a)[a-z]{1000}$", "a" * 5000),
             ("\\p{L}{1,1000}$", "\u00e9" * 16384 + "!"), ("\\p{L}{1,1000}$", "\u00e9" * 16384),
             ("(?<=a)\\p{L}{1000}$", "a" + "\u00e9" * 1000), ("(?<=a)\\p{L}{1000}$", "\u00e9" * 3000),
             ("\\P{Nd}{1000,}\\d$", "\u00e9" * 3000 + "\u0663"), ("\\P{Nd}{1000,}\\d$", "\u00e9" * 3000 + "5"),
             ("[a-z]{1,65536}$", "a" * 2047 + "!"), ("[a-z]{1,65536}$", "a" * 70000),
             ("x[a-z]{1,65536}$", "x" + "a" * 65536), ("x[a-z]{1,65536}$", "x" + "a" * 65537),
             ("(?=a)b*a", "a"), ("(?=/)[^/]*/", "a/"), ("(?=x)[^x]*x", "x"), ("(?=a)[a]?a", "a"),
             ("((?=A)a?A)", "A"), ("\\b(?=a)b*a", "a"), ("^(?=a)b*a", "a"),
             ("^(?:(a|)*){2}\\1$", "a"), ("^(?:(\\n|){0,}){3}\\1$", "\n"), ("^(?:(c?){0,}b){2}\\1", "cbb"),
             ("(?:(a?)?\\u{1f600}){4}\\1", "\U0001f600a\U0001f600\U0001f600\U0001f600"),
             ("^((?<x1>a?)|b){2,}\\k<x1>$", "aab"), ("^(x|(a?))+\\2$", "ax"),
             ("(?<=\\u{61})(?:.|\\P{L})+$", "0" * 500), ("(?<=^|,)(?:\\w|.){2,}$", "\n" + " a" * 250),
             ("((a)|b){2}\\2", "ab"), ("^((a)|){2}\\2$", "a"), ("((?<x1>a)|b){2}\\k<x1>", "ab"),
             ("((?=(b))|b){4}9\\2", "b9"), ("(\\1[\\w]){3}", "aaa"), ("^(?:((a)|c))+b\\2$", "acba")]
    return fixed + pairs[:max(0, count - len(fixed))]


_V8_RUNNER = r"""
function answer(pairs) {
  const compiled = new Map();
  return pairs.map(([pattern, text]) => {
    let re = compiled.get(pattern);
    if (re === undefined) {
      try { re = new RegExp(pattern, "u"); } catch (e) { re = null; }
      compiled.set(pattern, re);
    }
    return re === null ? null : re.test(text);
  });
}
"""


def v8_answers(pairs, batch=20000):
    """V8's answer for each pair: True, False, or None when V8 refuses the pattern."""
    from py_mini_racer import MiniRacer

    context = MiniRacer()
    try:
        context.eval(_V8_RUNNER)
        answers = []
        for start in range(0, len(pairs), batch):
            chunk = [list(pair) for pair in pairs[start:start + batch]]
            answers.extend(json.loads(context.eval("JSON.stringify(answer(%s))" % json.dumps(chunk))))
        return answers
    finally:
        context.close()


_MODIFIER_WITH_I = re.compile(r"\(\?[ims]*-?[ims]*:")


def set_aside(pattern, text):
    """Why V8 itself answers a pair wrongly, or None. V8 14.4 folds case wrongly inside modifier
    groups ("(?i:\u017f)" does not match "s") and lets a modifier group's flags leak out of an empty
    group; it finds \\B between the two halves of a surrogate pair."""
    for match in _MODIFIER_WITH_I.finditer(pattern):
        if "i" in match.group(0):
            return "V8 folds case wrongly inside modifier groups"
    if "\\B" in pattern and any(ord(c) > 0xFFFF for c in text):
        return "V8 finds \\B inside a surrogate pair"
    return None


# A look-behind holding a quantifier or a back-reference may be of variable length, which PCRE2
# before 10.43 does not run.
VARIABLE_LOOK_BEHIND = re.compile(r"\(\?<[=!].*?(?:[*+]|[^(]\?|\{\d+,|\\[1-9]|\\k<)")


def classify(pattern):
    """The construct a difference or refusal is filed under (the first that the pattern holds)."""
    names = re.findall(r"\(\?<([a-z]+)>", pattern)
    if len(names) != len(set(names)):
        return "one group name twice"
    if VARIABLE_LOOK_BEHIND.search(pattern):
        return "look-behind with a quantifier or reference"
    looks = re.search(r"\(\?<?[=!]|\\[1-9]|\\k<", pattern)
    if looks and re.search(r"\\[dDwWsS0c]", pattern):
        return "class escape with look-around or back-reference"
    if re.search(r"\(\?<[=!]", pattern):
        return "look-behind"
    if re.search(r"\\[1-9]|\\k<", pattern):
        return "back-reference"
    if "\\B" in pattern:
        return "\\B"
    if "\\b" in pattern:
        return "\\b"
    if "(?m" in pattern:
        return "multi-line anchors"
    if re.search(r"\{\d{4,}", pattern):
        return "large counts"
    if "[" in pattern:
        return "classes"
    return "other"


def engine_answers(pairs, engine, runner=RUNNER):
    """Our answers to the pairs V8 answered, through the conformance runner on one engine: a dict
    index -> ("differs", reason) or ("refused", reason) for each pair that did not agree with the
    expected answer; pairs absent from it agree. `pairs` holds (pattern, text, expected)."""
    with tempfile.TemporaryDirectory() as directory:
        folder = Path(directory) / "tests" / "draft2020-12"
        folder.mkdir(parents=True)
        cases = [
            {
                "description": "p%d" % index,
                "schema": {"pattern": pattern},
                "tests": [{"description": "t", "data": text, "valid": expected}],
            }
            for index, (pattern, text, expected) in enumerate(pairs)
        ]
        (folder / "pairs.json").write_text(json.dumps(cases), encoding="utf-8")
        output = subprocess.run(
            [str(runner), directory, "--engine", engine],
            check=True, capture_output=True, text=True, env=dict(os.environ),
        ).stdout
    failures = {}
    for line in output.splitlines():
        found = re.match(r"FAIL draft2020-12/pairs\.json \| p(\d+) \| (.*) \[\d+ tests\]$", line)
        if found:
            reason = found.group(2)
            kind = "refused" if reason.startswith("compile error") else "differs"
            failures[int(found.group(1))] = (kind, reason)
    return failures


def compare(pairs, answers, engine, runner=RUNNER):
    """Runs one engine over the pairs V8 answered; the tallies the bench prints and the test
    checks."""
    answered = []
    aside = Counter()
    for (pattern, text), answer in zip(pairs, answers):
        if answer is None:
            continue
        reason = set_aside(pattern, text)
        if reason:
            aside[reason] += 1
            continue
        answered.append((pattern, text, answer))
    failures = engine_answers(answered, engine, runner)
    differences = Counter()
    refusals = Counter()
    examples = {}
    refused_pairs = []
    for index, (kind, reason) in failures.items():
        pattern, text, expected = answered[index]
        if kind == "refused":
            # The message without the pattern it quotes, under the construct it is filed under.
            message = re.sub(r'"(?:[^"\\]|\\.)*" is not', "pattern is not", reason)
            message = re.sub(r"\s+by\s+\S+$", "", message).replace("compile error: ", "")
            key = "%s: %s" % (classify(pattern), message)
            refusals[key] += 1
            refused_pairs.append((pattern, message))
        else:
            key = classify(pattern)
            differences[key] += 1
        examples.setdefault((kind, key), (pattern, text, expected))
    return {
        "run": len(answered),
        "set_aside": aside,
        "differences": differences,
        "refusals": refusals,
        "examples": examples,
        "refused_pairs": refused_pairs,
        "patterns_refused": len({answered[i][0] for i, (k, _) in failures.items() if k == "refused"}),
    }
