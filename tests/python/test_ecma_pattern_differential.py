"""Both pattern engines against V8 on a generated, fixed-seed table of (pattern, string) pairs.

V8 (the `mini-racer` package) answers the pairs live; the pattern engines answer through the C++
conformance runner of build/main (the module exposes no engine choice), one suite case per pair.
Pairs on which V8 14.4 is itself wrong are set aside (ecma_pattern_pairs.set_aside says why). The
bench bench/ecma_pattern_differential_bench.py runs the same comparison on 200,000 pairs and more.
"""

import re

import pytest

import ecma_pattern_pairs

SEED = 20250311
PAIRS = 3000
# The shapes of the last findings and their neighbours (ecma_pattern_pairs.generate_shape_pairs).
SHAPE_SEED = 20250412
SHAPE_PAIRS = 1500

pytest.importorskip("py_mini_racer")
if not ecma_pattern_pairs.RUNNER.exists():
    pytest.skip("the conformance runner is not built (scripts/build)", allow_module_level=True)


@pytest.fixture(scope="module")
def table():
    pairs = ecma_pattern_pairs.generate_pairs(SEED, PAIRS)
    return pairs, ecma_pattern_pairs.v8_answers(pairs)


@pytest.fixture(scope="module")
def tallies(table):
    pairs, answers = table
    return {engine: ecma_pattern_pairs.compare(pairs, answers, engine)
            for engine in ("backtracking", "automaton")}


@pytest.fixture(scope="module")
def shape_tallies():
    pairs = ecma_pattern_pairs.generate_shape_pairs(SHAPE_SEED, SHAPE_PAIRS)
    answers = ecma_pattern_pairs.v8_answers(pairs)
    return {engine: ecma_pattern_pairs.compare(pairs, answers, engine)
            for engine in ("backtracking", "automaton")}


def test_the_table_reaches_the_constructs_in_question(table):
    pairs, answers = table
    answered = [pair for pair, answer in zip(pairs, answers) if answer is not None]
    assert len(answered) > 2000
    kinds = {ecma_pattern_pairs.classify(pattern) for pattern, _ in answered}
    assert {"class escape with look-around or back-reference", "look-behind", "back-reference",
            "\\B", "\\b", "multi-line anchors", "classes"} <= kinds


@pytest.mark.parametrize("engine", ["backtracking", "automaton"])
def test_every_answer_is_v8s(tallies, engine):
    tally = tallies[engine]
    assert tally["run"] > 1500
    differing = {key: tally["examples"][("differs", key)] for key in tally["differences"]}
    assert differing == {}


# What a pattern may hold that an engine may refuse (README, Limits); the runner reports no more
# than that a pattern did not compile, so the pattern itself tells. The C++ tests check the
# engines' reasons.
LINEAR_ENGINE_LIMITS = re.compile(
    r"\(\?<?[=!]|\\[1-9]|\\k<"  # look-around, back-references
    r"|\(\?[a-z-]*m"  # line anchors of a modifier group
    r"|\(\?[a-z-]*i[^)]*\\[bB]"  # word boundaries under the i flag
    r"|\{[\d,]*\d{4,}"  # counts that make a program past RE2's size
)


def allowed_refusal(engine, pattern):
    # Variable-length look-behind (PCRE2 before 10.43); one group name in two alternatives.
    if ecma_pattern_pairs.classify(pattern) in ("look-behind with a quantifier or reference",
                                                "one group name twice"):
        return True
    return engine == "automaton" and bool(LINEAR_ENGINE_LIMITS.search(pattern))


@pytest.mark.parametrize("engine", ["backtracking", "automaton"])
def test_valid_patterns_compile(tallies, engine):
    refused = sorted({pattern for pattern, _ in tallies[engine]["refused_pairs"]
                      if not allowed_refusal(engine, pattern)})
    assert refused == []


# A group repeated no times, empty iterations of a repeat whose captures a back-reference reads,
# counted repeats of large counts up to "$" on long texts: every answer is V8's, and every pattern
# compiles on the default engine (the linear-time one may refuse counts past its size).
@pytest.mark.parametrize("engine", ["backtracking", "automaton"])
def test_the_shapes_answer_as_v8(shape_tallies, engine):
    tally = shape_tallies[engine]
    assert tally["run"] > 1400
    differing = {key: tally["examples"][("differs", key)] for key in tally["differences"]}
    assert differing == {}
    refused = sorted({pattern for pattern, _ in tally["refused_pairs"]
                      if not allowed_refusal(engine, pattern)})
    assert refused == []
