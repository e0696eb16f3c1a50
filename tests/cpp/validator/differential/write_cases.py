#!/usr/bin/env python3
"""Writes generated_cases.json and known_faults.json beside this file.

generated_cases.json: the first schema_pairs.FIXTURE_CASES generated cases of the schema
differential (tests/python/schema_pairs.py, seed schema_pairs.SEED), each instance with the verdict
of python `jsonschema` mended of its known faults (null where it has none), for
generated_cases_test.cc in validator_tests.

known_faults.json: the pairs of the differential's default run (schema_pairs.CI_CASES cases) that
our validator answers wrongly, each under the fault that explains it (schema_pairs.OUR_FAULTS).
A pair that no fault explains is printed and not written, and the writer fails. With --runner,
the answers come from another build's conformance runner: one under AddressSanitizer also finds
the pairs that read freed memory.

Run it with the development environment after changing the generator or mending a fault, and
commit the output:
    .venv/bin/python tests/cpp/validator/differential/write_cases.py [--runner build/asan/...]
tests/python/test_schema_differential.py fails while the committed files differ from a run of the
generator.
"""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "python"))

import schema_pairs  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runner", type=Path, default=schema_pairs.RUNNER)
    arguments = parser.parse_args()
    cases = schema_pairs.generate_cases(schema_pairs.SEED, schema_pairs.CI_CASES)
    verdicts = [schema_pairs.jsonschema_answers(case) for case in cases]
    count = schema_pairs.FIXTURE_CASES
    schema_pairs.FIXTURE.write_text(schema_pairs.fixture_text(cases[:count], verdicts[:count]),
                                    encoding="utf-8")
    print("wrote %d cases, %d pairs to %s" % (
        count, sum(len(case["instances"]) for case in cases[:count]), schema_pairs.FIXTURE))

    answers, messages = schema_pairs.our_answers(cases, arguments.runner)
    _, found = schema_pairs.compare(cases, verdicts, answers, messages)
    faults = schema_pairs.our_faults(cases, verdicts, found, messages, arguments.runner)
    schema_pairs.KNOWN_FAULTS.write_text(schema_pairs.known_faults_text(cases, faults),
                                         encoding="utf-8")
    print("wrote %d known faults to %s" % (len(faults), schema_pairs.KNOWN_FAULTS))
    unexplained = [(kind, pair) for kind, pairs in found.items() for pair in pairs
                   if pair not in faults]
    for kind, (case_index, index) in unexplained:
        print("\n-- %s, explained by no known fault:" % kind)
        print(schema_pairs.describe(cases, verdicts, answers, messages, case_index, index))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
