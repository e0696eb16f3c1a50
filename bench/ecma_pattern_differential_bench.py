"""ECMA-262 patterns: the pattern engines against V8 on generated (pattern, string) pairs.

Generates the pairs with a fixed seed (tests/python/ecma_pattern_pairs.py), has V8 answer them
(the `mini-racer` package), runs them through the conformance runner of build/main on each pattern
engine and prints, per engine, the pairs run, those set aside (V8's own faults), the differences by
class of construct and the refusals (valid patterns that do not compile) by reason, with one example
of each.

Then the same for the table of shapes (ecma_pattern_pairs.generate_shape_pairs: groups repeated no
times, empty iterations that back-references read, counted repeats of large counts up to "$").

Usage: bench/ecma_pattern_differential_bench.py [PAIRS] [SEED] [SHAPE_PAIRS]
       (defaults: 210000, 20250311, 30000)
Needs build/main (scripts/build) and mini-racer (scripts/requirements-dev.txt); another build's
runner (to compare with an older tree) may be named in KESTROVA_DIFFERENTIAL_RUNNER.
"""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))

import ecma_pattern_pairs as pairs_module  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 210000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20250311
    shape_count = int(sys.argv[3]) if len(sys.argv) > 3 else 30000
    runner = Path(os.environ.get("KESTROVA_DIFFERENTIAL_RUNNER") or pairs_module.RUNNER)
    if not runner.exists():
        print("ecma_pattern_differential: %s is missing (run scripts/build)" % runner)
        return 1
    tables = [("pairs", pairs_module.generate_pairs(seed, count)),
              ("shape pairs", pairs_module.generate_shape_pairs(seed, shape_count))]
    for name, pairs in tables:
        if pairs:
            compare_table(name, pairs, seed, runner)
    return 0


def compare_table(name, pairs, seed, runner):
    started = time.perf_counter()
    answers = pairs_module.v8_answers(pairs)
    refused_by_v8 = sum(1 for answer in answers if answer is None)
    print("\necma_pattern_differential: %d %s (seed %d), %d of them on patterns V8 refuses; "
          "V8 answered in %.1f s" % (len(pairs), name, seed, refused_by_v8, time.perf_counter() - started))
    for engine in ("backtracking", "automaton"):
        started = time.perf_counter()
        tally = pairs_module.compare(pairs, answers, engine, runner)
        print("\n[%s] %d pairs run in %.1f s; %d differ; %d refused (%d patterns)" % (
            engine, tally["run"], time.perf_counter() - started, sum(tally["differences"].values()),
            sum(tally["refusals"].values()), tally["patterns_refused"]))
        for reason, number in sorted(tally["set_aside"].items()):
            print("  set aside %7d  %s" % (number, reason))
        for key, number in tally["differences"].most_common():
            pattern, text, expected = tally["examples"][("differs", key)]
            shown = repr(text) if len(text) <= 60 else "%r... (%d characters)" % (text[:40], len(text))
            print("  differ    %7d  %-50s e.g. %r on %s (V8: %s)" % (
                number, key, pattern, shown, "match" if expected else "no match"))
        for key, number in tally["refusals"].most_common():
            pattern, _, _ = tally["examples"][("refused", key)]
            print("  refused   %7d  %-50s e.g. %r" % (number, key[:50], pattern))


if __name__ == "__main__":
    sys.exit(main())
