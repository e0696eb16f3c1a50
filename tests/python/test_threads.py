import concurrent.futures
import json
import threading

import pytest

from kestrova_community import CoverageMap

THREADS = 8
ROUNDS = 25


def document(i):
    return {"openapi": "3.1.0", "info": {"title": f"api {i}", "version": "1"},
            "paths": {f"/items/{i}": {"get": {"responses": {"200": {"description": "ok"}}}}},
            "x-ratio": 0.5 + i}


@pytest.mark.usefixtures("xdist_worker")
def test_maps_are_built_and_queried_from_many_threads(server, tmp_path):
    for i in range(THREADS):
        server.body(f"/spec{i}.json", json.dumps(document(i)))
        (tmp_path / f"spec{i}.yaml").write_text(json.dumps(document(i)))
    barrier = threading.Barrier(THREADS)
    shared = CoverageMap.from_dict(document(99), base_path="/shared")

    def work(i):
        barrier.wait()
        expected = CoverageMap.from_dict(document(i)).get_schema()
        for round_ in range(ROUNDS):
            base = f"/t{i}/{round_}"
            built = [
                (CoverageMap.from_dict(document(i), base_path=base, location=f"mem{i}"), f"mem{i}"),
                (CoverageMap.from_path(tmp_path / f"spec{i}.yaml", base_path=base),
                 str(tmp_path / f"spec{i}.yaml")),
            ]
            if round_ % 5 == 0:
                url = server.url(f"/spec{i}.json")
                built.append((CoverageMap.from_url(url, base_path=base), url))
            for coverage, location in built:
                assert coverage.get_options() == {"base_path": base, "location": location}
                assert coverage.get_schema() == expected
            # One map read by every thread at once.
            assert shared.get_options()["base_path"] == "/shared"
            assert shared.get_schema()["info"]["title"] == "api 99"
            assert type(shared.requests).__name__ == "RequestsPlugin"
        return i

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        assert sorted(pool.map(work, range(THREADS))) == list(range(THREADS))
