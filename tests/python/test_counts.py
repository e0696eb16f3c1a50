import pytest

from counts_block import VERSION, head, read_varint, varint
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


def block_with_pairs(source, pairs, total=None):
    """A block for the map that exported `source`, holding (slot, value) pairs and nothing else
    (`total` replaces the slot total)."""
    own_total, fingerprint = head(source)
    out = bytearray([VERSION]) + varint(own_total if total is None else total) + fingerprint + varint(len(pairs))
    previous = 0
    for slot, value in pairs:
        out += varint(slot - previous) + varint(value)
        previous = slot
    return bytes(out + b"\x00\x00\x00\x00\x00")


def test_empty_description_exports_its_fingerprint_and_six_empty_counts():
    block = CoverageMap.from_dict({"paths": {}}).export_counts()
    assert len(block) == 16
    assert block[:2] == bytes([VERSION, 1]) and block[10:] == bytes(6)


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


@pytest.mark.parametrize(
    "spoil, message",
    [
        (lambda block: b"", MALFORMED),
        (lambda block: b"\x01" + block[1:], MALFORMED),
        (lambda block: block + b"\x00", MALFORMED),
        (lambda block: block[:-1], MALFORMED),
        (lambda block: block_with_pairs(block, [], total=slot_total(block) + 1), FOREIGN),
    ],
)
def test_refused_blocks_change_nothing(spoil, message):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    coverage.merge_counts(block_with_pairs(coverage.export_counts(), [(0, 1)]))
    before = coverage.export_counts()
    with pytest.raises(ValueError, match=message):
        coverage.merge_counts(spoil(before))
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
