"""Reads a map's exported counts block, so tests can see what a map counted."""

import struct
from dataclasses import dataclass, field


def varint(value):
    """The block's unsigned LEB128 form of `value`."""
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def text(value):
    """A length-prefixed UTF-8 text of the block."""
    data = value.encode()
    return varint(len(data)) + data


def double_bits(value):
    """The bits of a time slot holding the double `value`."""
    return struct.unpack("<Q", struct.pack("<d", value))[0]


VERSION = 5


def trailer(not_evaluated=(), marked_first=(), uncounted_elapsed=0, left_out=()):
    """What ends a block: two slot lists, entries noted as not evaluated (their not-applicable
    slots) and dependents whose counts began with a mark (their satisfied slots), each ascending;
    the number of elapsed times left out of the response times; and the responses with times left
    out, as ascending (hits slot, times left out) pairs."""
    out = bytearray()
    for slots in (not_evaluated, marked_first):
        out += varint(len(slots))
        previous = 0
        for slot in slots:
            out += varint(slot - previous)
            previous = slot
    out += varint(uncounted_elapsed) + varint(len(left_out))
    previous = 0
    for slot, count in left_out:
        out += varint(slot - previous) + varint(count)
        previous = slot
    return bytes(out)


def head(block):
    """The slot total and the layout fingerprint (8 bytes) of a block."""
    total, position = read_varint(block, 1)
    return total, bytes(block[position:position + 8])


def read_varint(data, position):
    value, shift = 0, 0
    while True:
        byte = data[position]
        position += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, position


@dataclass
class Counts:
    slot_total: int
    slots: dict                      # slot number -> non-zero value
    errors: dict = field(default_factory=dict)      # operation number -> sorted messages
    unexpected: dict = field(default_factory=dict)  # operation number -> [(status, count)]
    label_overflow: int = 0
    labels: list = field(default_factory=list)      # names in first-seen order
    unmatched: list = field(default_factory=list)   # (method code, host, path, reason, count)
    not_evaluated: list = field(default_factory=list)  # not-applicable slots of entries noted so
    marked_first: list = field(default_factory=list)   # satisfied slots of dependents marked first
    uncounted_elapsed: int = 0                          # elapsed times left out of the sums
    left_out: dict = field(default_factory=dict)        # a response's hits slot -> its times left out

    def time(self, slot):
        """A time slot's value as the double whose bits it holds."""
        return struct.unpack("<d", struct.pack("<Q", self.slots.get(slot, 0)))[0]


def read_counts(block):
    assert block[0] == VERSION
    position = 1

    def varint():
        nonlocal position
        value, position = read_varint(block, position)
        return value

    def text():
        nonlocal position
        size = varint()
        value = block[position:position + size].decode()
        position += size
        return value

    counts = Counts(varint(), {})
    position += 8  # the layout fingerprint
    slot = 0
    for _ in range(varint()):
        slot += varint()
        counts.slots[slot] = varint()
    for _ in range(varint()):
        number = varint()
        # status, count, elapsed sum, first time, times left out
        counts.unexpected[number] = [(varint(), varint(), varint(), varint(), varint())[:2] for _ in range(varint())]
        counts.errors[number] = [text() for _ in range(varint())]
    counts.label_overflow = varint()
    for _ in range(varint()):
        counts.labels.append(text())
        size = varint()
        position += size  # the bitmap
    varint()  # unmatched overflow
    for _ in range(varint()):
        method = block[position]
        position += 1
        host, path = text(), text()
        reason = block[position]
        position += 1
        counts.unmatched.append((method, host, path, reason, varint()))
        varint()  # first seen
    for slots in (counts.not_evaluated, counts.marked_first):
        slot = 0
        for _ in range(varint()):
            slot += varint()
            slots.append(slot)
    counts.uncounted_elapsed = varint()
    slot = 0
    for _ in range(varint()):
        slot += varint()
        counts.left_out[slot] = varint()
    assert position == len(block)
    return counts


def hit_slots(description, probes):
    """The hit-count slot of each operation named in `probes` ({name: (method, url)}): the first slot
    that recording that one request into a fresh map makes non-zero."""
    from types import SimpleNamespace

    from kestrova_community import CoverageMap

    slots = {}
    for name, (method, url) in probes.items():
        coverage = CoverageMap.from_dict(description)
        coverage.record(SimpleNamespace(method=method, url=url, headers={}, body=None), labels=())
        slots[name] = min(read_counts(coverage.export_counts()).slots)
    return slots


def hits(coverage, slot):
    return read_counts(coverage.export_counts()).slots.get(slot, 0)
