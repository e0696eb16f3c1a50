import json
import re
import struct

import pytest

from counts_block import VERSION, head, read_counts, read_varint, trailer, varint
from kestrova_community import CoverageMap

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/pets": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "ok"}},
            },
            "post": {"responses": {"201": {"description": "made"}}},
        }
    },
}

MALFORMED = "coverage counts are malformed or from another Kestrova version"
FOREIGN = "coverage counts were recorded against a different specification"


def slot_total(block):
    return read_varint(block, 1)[0]


def float_bits(value):
    """The bits of an elapsed-sum slot holding the 32-bit float `value`."""
    return struct.unpack("<I", struct.pack("<f", value))[0]


LARGEST_FLOAT = struct.unpack("<f", struct.pack("<I", 0x7F7FFFFF))[0]


def float32(value):
    """The 32-bit float nearest `value`, widened back; beyond the float range, its largest number."""
    return struct.unpack("<f", struct.pack("<f", min(value, LARGEST_FLOAT)))[0]


def elapsed_slot():
    """The slot of the elapsed sum of GET /pets's response 200."""
    from types import SimpleNamespace

    coverage = CoverageMap.from_dict(DESCRIPTION)
    coverage.record(SimpleNamespace(method="GET", url="http://localhost/pets", headers={}, body=None),
                    SimpleNamespace(status_code=200, headers={}, body=None, elapsed=0.5))
    (slot,) = [slot for slot, value in read_counts(coverage.export_counts()).slots.items() if value == float_bits(0.5)]
    return slot


def block_with_pairs(source, pairs, total=None):
    """A block for the map that exported `source`, holding (slot, value) pairs and nothing else
    (`total` replaces the slot total)."""
    own_total, fingerprint = head(source)
    out = bytearray([VERSION]) + varint(own_total if total is None else total) + fingerprint + varint(len(pairs))
    previous = 0
    for slot, value in pairs:
        out += varint(slot - previous) + varint(value)
        previous = slot
    return bytes(out + b"\x00\x00\x00\x00\x00" + trailer())


def test_empty_description_exports_its_fingerprint_and_ten_empty_counts():
    block = CoverageMap.from_dict({"paths": {}}).export_counts()
    assert len(block) == 20
    assert block[:2] == bytes([VERSION, 1]) and block[10:] == bytes(10)


def test_counts_travel_between_two_maps_of_one_description():
    worker = CoverageMap.from_dict(DESCRIPTION)
    empty = worker.export_counts()
    total = slot_total(empty)
    # The first operation's hit count and the final dropped-request slot.
    worker.merge_counts(block_with_pairs(empty, [(0, 5), (total - 1, 2)]))
    exported = worker.export_counts()
    assert exported == block_with_pairs(empty, [(0, 5), (total - 1, 2)])

    controller = CoverageMap.from_dict(DESCRIPTION)
    controller.merge_counts(counts=exported)
    assert controller.export_counts() == exported
    controller.merge_counts(exported)
    assert controller.export_counts() == block_with_pairs(empty, [(0, 10), (total - 1, 4)])


def test_subclass_of_bytes_is_accepted():
    class Blob(bytes):
        pass

    coverage = CoverageMap.from_dict(DESCRIPTION)
    assert coverage.merge_counts(Blob(coverage.export_counts())) is None


# A block of a version the map reads is refused with what is wrong with it; anything else may come
# from another release.
WRONG = "coverage counts are malformed: "


@pytest.mark.parametrize(
    "spoil, message",
    [
        (lambda block: b"", MALFORMED),
        (lambda block: b"\x01" + block[1:], MALFORMED),
        (lambda block: b"\x06" + block[1:], MALFORMED),
        (lambda block: block + b"\x00", WRONG + "bytes follow the end of the block"),
        (lambda block: block[:-1], WRONG + "the bytes end inside the block"),
        (lambda block: block_with_pairs(block, [(0, 0)]), WRONG + "a counter is out of order, 0, or past the "
                                                                  "block's slot total"),
        (lambda block: block_with_pairs(block, [(elapsed_slot(), float_bits(float("inf")))]),
         WRONG + "an elapsed-time sum is not a finite number"),
        (lambda block: block_with_pairs(block, [], total=slot_total(block) + 1), FOREIGN),
    ],
)
def test_refused_blocks_change_nothing(spoil, message):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    coverage.merge_counts(block_with_pairs(coverage.export_counts(), [(0, 1)]))
    before = coverage.export_counts()
    with pytest.raises(ValueError) as refused:
        coverage.merge_counts(spoil(before))
    assert str(refused.value) == message
    assert coverage.export_counts() == before


def test_block_of_another_description_is_refused():
    other = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}})
    coverage = CoverageMap.from_dict(DESCRIPTION)
    with pytest.raises(ValueError, match=FOREIGN):
        coverage.merge_counts(other.export_counts())


def test_block_of_another_description_with_the_same_layout_is_refused():
    # Slot for slot the same shape: a worker's hits on GET /pets must not land on GET /users.
    users = {**DESCRIPTION, "paths": {"/users": DESCRIPTION["paths"]["/pets"]}}
    worker = CoverageMap.from_dict(users)
    worker.merge_counts(block_with_pairs(worker.export_counts(), [(0, 3)]))
    coverage = CoverageMap.from_dict(DESCRIPTION)
    assert slot_total(worker.export_counts()) == slot_total(coverage.export_counts())
    before = coverage.export_counts()
    with pytest.raises(ValueError, match=FOREIGN):
        coverage.merge_counts(worker.export_counts())
    assert coverage.export_counts() == before


@pytest.mark.parametrize("value", ["text", bytearray(b"\x01"), memoryview(b"\x01"), None])
def test_counts_must_be_bytes(value):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    with pytest.raises(TypeError):
        coverage.merge_counts(value)


# Every field of a form body satisfies its "type" when it is there, so "properties" needs only its
# valid side: a keyword whose count its own outcomes make, that its node also marks (a dependent).
FORM_ITEM = {
    "type": "object",
    "properties": {
        "name": {"type": "string"},
        "other": {"type": "string"},
    },
    "additionalProperties": True,
}
BODIES_DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "bodies", "version": "1"},
    "paths": {"/items": {"post": {
        "requestBody": {"content": {media: {"schema": FORM_ITEM} for media in (
            "application/x-www-form-urlencoded", "multipart/form-data", "application/json")}},
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": FORM_ITEM}}}},
    }}},
}
FIELDS = [{"name": "rex"}, {"name": "r"}, {"other": "1"}, {"name": "rexy", "other": "2"}, {"extra": "a"},
          {"name": "ab", "other": "x"}, {}, {"name": "longer", "extra": "b"}]


def multipart(fields):
    parts = b"".join(f'--X\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode()
                     for k, v in fields.items())
    return parts + b"--X--"


def json_value(fields):
    out = {}
    for key, value in fields.items():
        out[key] = int(value) if key == "other" and value.isdigit() else value
    return out


def interactions():
    """Requests in three media types, each with a JSON response body, in recording order. (Elapsed
    times are sums of 32-bit floats, whose order would show in their last digit but for a time that
    adds up exactly.)"""
    from types import SimpleNamespace
    from urllib.parse import urlencode

    out = []
    for fields in FIELDS:
        for content_type, body in [
            ("application/x-www-form-urlencoded", urlencode(fields).encode()),
            ("multipart/form-data; boundary=X", multipart(fields)),
            ("application/json", json.dumps(json_value(fields)).encode()),
        ]:
            request = SimpleNamespace(method="POST", url="http://localhost/items",
                                      headers={"Content-Type": content_type}, body=body)
            response = SimpleNamespace(status_code=200, headers={"Content-Type": "application/json"},
                                       body=json.dumps(json_value(fields)).encode(), elapsed=0.25)
            out.append((request, response))
    return out


def report_lines(coverage):
    """Every report the map gives, line by line, without the time it was made."""
    json_report = json.loads(coverage.generate_json_report())
    json_report.pop("generated_at")
    lines = {"json": json.dumps(json_report, indent=1, sort_keys=True).splitlines(),
             "markdown": coverage.generate_markdown_report().splitlines(),
             "text": coverage.generate_text_report(width=160).splitlines(),
             "html": re.sub(r'<div class="time" data-iso="[^"]*">.*?</div>', "",
                            coverage.generate_html_report()).splitlines()}
    return lines


SCHEMA_ROW = re.compile(r'<span class="cell v \w+">([^<]*)</span><span class="cell i \w+">([^<]*)</span>'
                        r'<span class="cl">([^<]*)</span>')


def schema_view_rows(coverage):
    """The rows of every schema view of the HTML report: (valid, invalid, schema text)."""
    return SCHEMA_ROW.findall(coverage.generate_html_report())


def properties_rows(coverage):
    return [row for row in schema_view_rows(coverage) if row[2].strip() == '"properties": {']


@pytest.mark.parametrize("workers", [1, 3])
@pytest.mark.parametrize("controller_records", [False, True], ids=["fresh controller", "recording controller"])
def test_merged_counts_equal_serial_counts_on_every_report_line(workers, controller_records):
    # A serial run records every interaction into one map; a parallel one deals them out in turn to
    # workers (the controller itself taking a share when it records), each recording at the same
    # times as the serial run, and the controller merges the workers' blocks.
    serial = CoverageMap.from_dict(BODIES_DESCRIPTION)
    controller = CoverageMap.from_dict(BODIES_DESCRIPTION)
    maps = [CoverageMap.from_dict(BODIES_DESCRIPTION) for _ in range(workers)]
    shares = maps + ([controller] if controller_records else [])
    for number, (request, response) in enumerate(interactions()):
        timestamp = 1_700_000_000.0 + number
        serial.record(request, response, timestamp=timestamp)
        shares[number % len(shares)].record(request, response, timestamp=timestamp)
    for worker in maps:
        controller.merge_counts(worker.export_counts())
    # "properties" of the form bodies counts every value that named a property, merged or not.
    assert ("6", "n/a", '  "properties": {') in properties_rows(serial)
    assert properties_rows(controller) == properties_rows(serial)
    merged, expected = report_lines(controller), report_lines(serial)
    for kind in expected:
        assert merged[kind] == expected[kind], kind
    assert controller.export_counts() == serial.export_counts()


def test_a_fresh_map_takes_a_form_bodys_counts_as_they_were():
    from types import SimpleNamespace

    description = {**BODIES_DESCRIPTION, "paths": {"/items": {"post": {
        "requestBody": {"content": {"application/x-www-form-urlencoded": {"schema": FORM_ITEM}}},
        "responses": {"200": {"description": "ok"}},
    }}}}
    one = CoverageMap.from_dict(description)
    for body in (b"name=rex", b"name=r", b"other=1"):
        one.record(SimpleNamespace(method="POST", url="http://localhost/items",
                                   headers={"Content-Type": "application/x-www-form-urlencoded"}, body=body))
    fresh = CoverageMap.from_dict(description)
    fresh.merge_counts(one.export_counts())
    assert properties_rows(one) == [("3", "n/a", '  "properties": {')]
    assert schema_view_rows(fresh) == schema_view_rows(one)
    assert fresh.export_counts() == one.export_counts()


@pytest.mark.parametrize("elapsed, total, left_out", [
    # (elapsed times recorded, their sum in seconds, how many are left out of it)
    ([float("inf")], 0.0, 1),
    ([float("nan")], 0.0, 1),
    ([float("-inf")], 0.0, 1),
    ([-1], 0.0, 1),
    ([1.0, float("nan")], 1.0, 1),
    ([0.5, float("nan"), -0.25, 0.25], 0.75, 2),
    # Sums past the float range saturate at its largest number.
    ([1e300], LARGEST_FLOAT, 0),
    ([1e308, 1e308], LARGEST_FLOAT, 0),
    ([3e38, 3e38, 0.5], LARGEST_FLOAT, 0),
])
def test_every_block_a_map_exports_is_one_merge_counts_takes(elapsed, total, left_out):
    from types import SimpleNamespace

    worker = CoverageMap.from_dict(DESCRIPTION)
    request = SimpleNamespace(method="GET", url="http://localhost/pets", headers={}, body=None)
    for seconds in elapsed:
        worker.record(request, SimpleNamespace(status_code=200, headers={}, body=None, elapsed=seconds))
    (response,) = json.loads(worker.generate_json_report())["operations"][0]["responses"]
    assert response["hits"] == len(elapsed)
    # The mean of the times counted, which the report writes in its shortest decimal form (32 bits);
    # null where no time was counted.
    counted = len(elapsed) - left_out
    average = float32(float32(total / counted) * 1000) if counted else None
    assert (float32(response["avg_elapsed_ms"]) if counted else response["avg_elapsed_ms"]) == average
    (own,) = worker.operation_reports()[0]["responses"]
    assert (float32(own["avg_elapsed_ms"]) == average) if counted else own["avg_elapsed_ms"] is None
    assert worker.statistic()["responses"]["elapsed_total_seconds"] == float32(total)
    said = [{"severity": "warning", "kind": "elapsed_not_counted", "count": left_out, "at": {"in": "recording"}}]
    assert [d for d in worker.diagnostics() if d["kind"] == "elapsed_not_counted"] == (said if left_out else [])

    # A controller of two such workers takes both blocks, sums saturating, the times left out told.
    controller = CoverageMap.from_dict(DESCRIPTION)
    controller.merge_counts(worker.export_counts())
    controller.merge_counts(worker.export_counts())
    assert controller.statistic()["responses"]["elapsed_total_seconds"] == float32(2 * float32(total))
    assert [d["count"] for d in controller.diagnostics() if d["kind"] == "elapsed_not_counted"] == \
        ([2 * left_out] if left_out else [])
    controller.merge_counts(controller.export_counts())


def test_averages_are_of_the_times_counted_merged_as_recorded():
    # One map that recorded every time, and two workers each of half of them: the controller's
    # reports equal the one map's, every average the mean of the times counted.
    from types import SimpleNamespace

    nan, inf = float("nan"), float("inf")
    times = [1.0, nan, 0.5, -1, inf, 0.25]
    request = SimpleNamespace(method="GET", url="http://localhost/pets", headers={}, body=None)
    serial, first, second = (CoverageMap.from_dict(DESCRIPTION) for _ in range(3))
    for i, seconds in enumerate(times):
        timestamp = 1_700_000_000.0 + 3 * i
        for coverage in (serial, first if i < 3 else second):
            for step, (status, elapsed) in enumerate([(200, seconds), (503, seconds), (200 if i else 503, nan)]):
                coverage.record(request, SimpleNamespace(status_code=status, headers={}, body=None, elapsed=elapsed),
                                timestamp=timestamp + step)
    controller = CoverageMap.from_dict(DESCRIPTION)
    controller.merge_counts(first.export_counts())
    controller.merge_counts(second.export_counts())
    assert controller.export_counts() == serial.export_counts()
    merged, expected = report_lines(controller), report_lines(serial)
    for kind in expected:
        assert merged[kind] == expected[kind], kind
    operation = json.loads(controller.generate_json_report())["operations"][0]
    average = float32(float32(1.75 / 3) * 1000)
    assert [(r["hits"], float32(r["avg_elapsed_ms"])) for r in operation["responses"]] == [(11, average)]
    assert [(r["hits"], float32(r["avg_elapsed_ms"])) for r in operation["unexpected_responses"]] == [(7, average)]
    assert [d["count"] for d in controller.diagnostics() if d["kind"] == "elapsed_not_counted"] == [12]


def earlier_block(source, version, pairs):
    """A block of `version` 3 (a4ad014 wrote those) or 4 for the map that exported `source`, holding
    (slot, value) pairs and nothing else."""
    total, fingerprint = head(source)
    out = bytearray([version]) + varint(total) + fingerprint + varint(len(pairs))
    previous = 0
    for slot, value in pairs:
        out += varint(slot - previous) + varint(value)
        previous = slot
    return bytes(out + bytes(5) + trailer()[:2 if version == 3 else 3])


@pytest.mark.parametrize("make_block", [
    # a4ad014 added every time to the sum: one request that booked elapsed=-1.
    lambda source, slot: earlier_block(source, 3, [(slot - 1, 1), (slot, float_bits(-1.0))]),
    # A map of 9b850ee that merged such a block carried the sum on.
    lambda source, slot: earlier_block(source, 4, [(slot - 1, 1), (slot, float_bits(-1.0))]),
    # A forged one, the lowest float.
    lambda source, slot: block_with_pairs(source, [(slot - 1, 1), (slot, float_bits(-LARGEST_FLOAT))]),
])
def test_a_block_whose_time_sum_is_below_zero_merges_as_no_time(make_block):
    slot = elapsed_slot()
    coverage = CoverageMap.from_dict(DESCRIPTION)
    coverage.merge_counts(make_block(coverage.export_counts(), slot))
    (response,) = json.loads(coverage.generate_json_report())["operations"][0]["responses"]
    assert (response["hits"], response["avg_elapsed_ms"]) == (1, None)
    assert coverage.statistic()["responses"]["elapsed_total_seconds"] == 0.0
    assert [d["count"] for d in coverage.diagnostics() if d["kind"] == "elapsed_not_counted"] == [1]
    # Booked as a time left out: the map's own block says so, and a time counted later averages alone.
    assert read_counts(coverage.export_counts()).left_out == {slot - 1: 1}
    from types import SimpleNamespace
    coverage.record(SimpleNamespace(method="GET", url="http://localhost/pets", headers={}, body=None),
                    SimpleNamespace(status_code=200, headers={}, body=None, elapsed=0.5))
    (response,) = json.loads(coverage.generate_json_report())["operations"][0]["responses"]
    assert (response["hits"], response["avg_elapsed_ms"]) == (2, 500.0)
