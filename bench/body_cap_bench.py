"""Memory and time of recording JSON bodies at and past the traced-body cap (32 MiB): each case
runs in a fresh process, which builds the body first, then records it once as a request body and
once as a response body, and reports the peak resident memory the recording added (VmHWM after
the call, reset just before it, less VmRSS then) against the body's size, and the time of each call. Shapes: an
array of one-character strings (4 bytes an element), an array of small objects, an array of
small integers (2 bytes an element) and a text of one long string. Bodies one byte past the cap
are booked untraced: their time is the copy of the body, nothing more."""

import json
import subprocess
import sys
import textwrap

CAP = 32 << 20
BUDGET = 8.0

PROGRAM = textwrap.dedent("""
    import json, sys, time
    from types import SimpleNamespace
    from kestrova_community import CoverageMap
    shape, size, side = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    units = {"strings": '"a",', "objects": '{"id":1,"n":"ab"},', "numbers": "1,"}
    if shape == "string":
        text = '"' + "s" * (size - 2) + '"'
        body = text.encode()
    else:
        unit = units[shape]
        count = (size - 2) // len(unit)
        text = "[" + unit * count
        text = text[:-1] + "]"
        body = (text + " " * (size - len(text))).encode()
    assert len(body) == size
    media = {"application/json": {"schema": {"type": ["array", "string"], "items": {"type": ["object", "string", "integer"],
             "properties": {"id": {"type": "integer", "minimum": 0}}}}}}
    coverage = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/b": {"post": {
        "requestBody": {"content": media}, "responses": {"200": {"description": "ok", "content": media}}}}}})
    def memory(field):
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field + ":"))
    headers = {"Content-Type": "application/json"}
    request = SimpleNamespace(method="POST", url="http://localhost/b", headers=headers, body=body if side == "request" else None)
    response = None
    if side == "response":
        response = SimpleNamespace(status_code=200, elapsed=0.1, headers=headers, body=body)
    del text
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak starts again from what is resident now
    before = memory("VmRSS")
    started = time.perf_counter()
    coverage.record(request, response)
    seconds = time.perf_counter() - started
    peak = memory("VmHWM") - before
    operation = coverage.build_json_report()["operations"][0]
    keywords = [k for target in operation["parameters"] for k in target.get("keywords", [])]
    bodies = [b for r in operation["responses"] for b in r.get("bodies", [])]
    traced = any(k.get("valid", 0) + k.get("invalid", 0) > 0 for k in keywords) or any(
        b["coverage"]["reached"] > 0 for b in bodies)
    print(json.dumps({"seconds": seconds, "peak": peak, "traced": traced}))
""")


def main():
    print(f"{'shape':<9} {'side':<9} {'body MB':>8} {'traced':>6} {'peak MB':>8} {'peak/body':>9} {'seconds':>8}")
    for shape in ("strings", "objects", "numbers", "string"):
        for size in (CAP, CAP + 1):
            for side in ("request", "response"):
                out = subprocess.run([sys.executable, "-c", PROGRAM, shape, str(size), side], check=True,
                                     capture_output=True, text=True)
                figures = json.loads(out.stdout)
                ratio = figures["peak"] / size
                verdict = "" if not figures["traced"] else ("ok" if ratio <= BUDGET else "OVER")
                print(f"{shape:<9} {side:<9} {size / 1e6:>8.1f} {str(figures['traced']):>6} "
                      f"{figures['peak'] / 1e6:>8.1f} {ratio:>9.2f} {figures['seconds']:>8.3f} {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
