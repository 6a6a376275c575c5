#!/usr/bin/env python3
"""Writes the OEM 850 <-> ANSI 1252 byte tables of src/code_pages.cpp.

A byte maps to the byte of the other page that shows the same character.
Bytes without such a counterpart (box drawing in 850; the typographic
characters and the holes of 1252) are paired among themselves, each with
itself where that byte is unpaired on the other side too and otherwise in
ascending order, so the two tables are inverse permutations.
"""

def page(name):
    out = {}
    for b in range(256):
        try:
            out[b] = bytes([b]).decode(name)
        except UnicodeDecodeError:
            out[b] = None
    return out

oem = page("cp850")
ansi = page("cp1252")
ansi_by_char = {c: b for b, c in ansi.items() if c is not None}

o2a = {}
for b, c in oem.items():
    if c is not None and c in ansi_by_char:
        o2a[b] = ansi_by_char[c]
free_oem = [b for b in range(256) if b not in o2a]
taken = set(o2a.values())
free_ansi = [b for b in range(256) if b not in taken]
assert len(free_oem) == len(free_ansi)
for b in [b for b in free_oem if b in free_ansi]:
    o2a[b] = b
rest_oem = [b for b in free_oem if b not in o2a]
rest_ansi = [b for b in free_ansi if b not in o2a.values()]
for a, b in zip(rest_oem, rest_ansi):
    o2a[a] = b
assert sorted(o2a.values()) == list(range(256))

rows = []
for i in range(0, 256, 16):
    rows.append("    " + ", ".join("0x%02X" % o2a[b] for b in range(i, i + 16)) + ",")
print("\n".join(rows))
