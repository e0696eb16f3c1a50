"""Folding big "multipleOf" divisors: the load of a description whose one request body is
{"type": "integer", "minimum": 1, "maximum": 10, "allOf": [{"multipleOf": 10^99 + 2i + 1}, ...]}
with N divisors of 100 digits ("multipleOf"), or the same with every branch {"not": {"multipleOf":
...}} ("not multipleOf"), with the schema analysis and without it (the C++ load of
build/bench/bench/load_analysis, fresh processes, the two alternating, best of ROUNDS each:
bench/loading_bench.py), and the
analysis' counts of one more run. Budget: at most 0.2 s with the analysis for 120 divisors.

    .venv/bin/python bench/divisor_fold_bench.py [N...]      (default: 30 60 120 240 480)
"""

import json
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import loading_bench  # noqa: E402

BUDGET_DIVISORS, BUDGET_SECONDS = 120, 0.2


def description(divisors, negated):
    branches = [{"multipleOf": 10**99 + 2 * i + 1} for i in range(divisors)]
    if negated:
        branches = [{"not": branch} for branch in branches]
    schema = {"type": "integer", "minimum": 1, "maximum": 10, "allOf": branches}
    body = {"content": {"application/json": {"schema": schema}}}
    return {"openapi": "3.0.3", "info": {"title": f"{divisors} divisors", "version": "1"},
            "paths": {"/fold": {"post": {"requestBody": body, "responses": {"204": {"description": "ok"}}}}}}


def main(counts):
    with tempfile.TemporaryDirectory() as temporary:
        print(f"{'branches':16} {'divisors':>8} {'bytes':>7} {'off s':>7} {'load s':>7}  budget  counts")
        for negated, divisors in [(negated, divisors) for negated in (False, True) for divisors in counts]:
            path = pathlib.Path(temporary) / f"divisors-{divisors}-{int(negated)}.json"
            path.write_text(json.dumps(description(divisors, negated)))
            off_time, _, load_time, _ = loading_bench.with_and_without_analysis(path)
            verdict = "-" if divisors != BUDGET_DIVISORS else ("ok" if load_time <= BUDGET_SECONDS else "OVER")
            kind = "not multipleOf" if negated else "multipleOf"
            print(f"{kind:16} {divisors:8} {path.stat().st_size:7} {off_time:7.3f} {load_time:7.3f}  {verdict:6}  "
                  f"{loading_bench.analysis_counts(path)}", flush=True)


if __name__ == "__main__":
    main([int(argument) for argument in sys.argv[1:]] or [30, 60, 120, 240, 480])
