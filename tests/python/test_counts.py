import pytest

from counts_block import read_varint, varint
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


def block_with_pairs(total, pairs):
    """A block holding (slot, value) pairs and nothing else."""
    out = bytearray([1]) + varint(total) + varint(len(pairs))
    previous = 0
    for slot, value in pairs:
        out += varint(slot - previous) + varint(value)
        previous = slot
    return bytes(out + b"\x00\x00\x00\x00\x00")


def test_empty_description_exports_eight_bytes():
    assert CoverageMap.from_dict({"paths": {}}).export_counts() == bytes([1, 1, 0, 0, 0, 0, 0, 0])


def test_counts_travel_between_two_maps_of_one_description():
    worker = CoverageMap.from_dict(DESCRIPTION)
    total = slot_total(worker.export_counts())
    # The first operation's hit count and the final dropped-request slot.
    worker.merge_counts(block_with_pairs(total, [(0, 5), (total - 1, 2)]))
    exported = worker.export_counts()
    assert exported == block_with_pairs(total, [(0, 5), (total - 1, 2)])

    controller = CoverageMap.from_dict(DESCRIPTION)
    controller.merge_counts(counts=exported)
    assert controller.export_counts() == exported
    controller.merge_counts(exported)
    assert controller.export_counts() == block_with_pairs(total, [(0, 10), (total - 1, 4)])


def test_subclass_of_bytes_is_accepted():
    class Blob(bytes):
        pass

    coverage = CoverageMap.from_dict(DESCRIPTION)
    assert coverage.merge_counts(Blob(coverage.export_counts())) is None


@pytest.mark.parametrize(
    "spoil, message",
    [
        (lambda block: b"", MALFORMED),
        (lambda block: b"\x02" + block[1:], MALFORMED),
        (lambda block: block + b"\x00", MALFORMED),
        (lambda block: block[:-1], MALFORMED),
        (lambda block: block_with_pairs(slot_total(block) + 1, []), FOREIGN),
    ],
)
def test_refused_blocks_change_nothing(spoil, message):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    total = slot_total(coverage.export_counts())
    coverage.merge_counts(block_with_pairs(total, [(0, 1)]))
    before = coverage.export_counts()
    with pytest.raises(ValueError, match=message):
        coverage.merge_counts(spoil(before))
    assert coverage.export_counts() == before


def test_block_of_another_description_is_refused():
    other = CoverageMap.from_dict({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {}})
    coverage = CoverageMap.from_dict(DESCRIPTION)
    with pytest.raises(ValueError, match=FOREIGN):
        coverage.merge_counts(other.export_counts())


@pytest.mark.parametrize("value", ["text", bytearray(b"\x01"), memoryview(b"\x01"), None])
def test_counts_must_be_bytes(value):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    with pytest.raises(TypeError):
        coverage.merge_counts(value)
