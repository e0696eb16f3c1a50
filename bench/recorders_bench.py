"""The extra time a tracked client spends per request recording it.

Runs the same request through an untracked and a tracked requests.Session (answered in-process by a
mounted transport adapter) and Flask test client, and prints the time per request of each, the
difference and the ratio. Uses the module installed in .venv (scripts/build)."""

import datetime
import time

import flask
import requests
import requests.adapters

from kestrova_community import CoverageMap

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "bench", "version": "1"},
    "paths": {"/users/{id}": {"get": {"responses": {"200": {"description": "ok"}}}}},
}
REQUESTS = 2000
ROUNDS = 7


class FixedAdapter(requests.adapters.HTTPAdapter):
    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code = 200
        response._content = b'{"id": 1}'
        response.headers["Content-Type"] = "application/json"
        response.request = request
        response.url = request.url
        response.elapsed = datetime.timedelta(0)
        return response


def per_request(untracked, tracked):
    """The best of ROUNDS runs of each, in microseconds per request; the runs alternate so that both
    see the same machine load."""
    best = [float("inf"), float("inf")]
    for _ in range(ROUNDS):
        for index, call in enumerate((untracked, tracked)):
            start = time.perf_counter_ns()
            for i in range(REQUESTS):
                call(i)
            best[index] = min(best[index], (time.perf_counter_ns() - start) / REQUESTS / 1000)
    return best


def requests_session(tracked):
    session = requests.Session()
    session.mount("http://api.test/", FixedAdapter())
    if tracked:
        CoverageMap.from_dict(DESCRIPTION).requests.track_session(session)
    return lambda i: session.get(f"http://api.test/users/{i}", headers={"Accept": "application/json"})


def flask_client(tracked):
    app = flask.Flask("bench")

    @app.route("/users/<id>")
    def user(id):
        return {"id": id}

    client = app.test_client()
    if tracked:
        CoverageMap.from_dict(DESCRIPTION).flask.track_client(client)
    return lambda i: client.get(f"/users/{i}", headers={"Accept": "application/json"})


def hook_alone():
    """What the hook adds to one requests call: ResponseHook.__call__ on a finished response."""
    session = requests.Session()
    session.mount("http://api.test/", FixedAdapter())
    response = session.get("http://api.test/users/1")
    hook = CoverageMap.from_dict(DESCRIPTION).requests.response_hook()
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter_ns()
        for _ in range(REQUESTS * 10):
            hook(response)
        best = min(best, (time.perf_counter_ns() - start) / (REQUESTS * 10) / 1000)
    return best


def main():
    print(f"{'client':<18}{'untracked µs':>14}{'tracked µs':>12}{'extra µs':>10}{'ratio':>8}")
    for name, make in (("requests.Session", requests_session), ("Flask test client", flask_client)):
        untracked, tracked = per_request(make(False), make(True))
        print(f"{name:<18}{untracked:>14.1f}{tracked:>12.1f}{tracked - untracked:>10.1f}{tracked / untracked:>8.3f}")
    print(f"one requests hook call alone: {hook_alone():.2f} µs")


if __name__ == "__main__":
    main()
