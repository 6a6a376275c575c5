#!/usr/bin/env python3
"""Writes the seed corpus of the record fuzz targets (corpus/<target>/<case>).

vl2_line:   one settings byte (bit 0 vx_mode, bit 1 country 370, bit 2 OEM/ANSI)
            followed by a VL2 line.
csv_to_vl2: the record ID (u16 little-endian) followed by a CSV command line.
bin_to_vl2: one 511-byte Telegram (header fields little-endian).
"""
import os
import struct

BASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def pad(s, n):
    return s + " " * (n - len(s))


def tel(flag, ken, steu, abt, ger, data):
    head = struct.pack("<BBHBBBHHHB", 255, 1, len(data), 0x20, 0xC2, flag, ken, steu, abt, ger)
    return (head + data + b"\0" * 497)[:511]


CASES = {
    "vl2_line": {
        "dept206": b"\x00" + ("0002060000000000" + "0007" + pad("Fleisch", 20) + "0003" + "01").encode(),
        "vendor204": b"\x00" + ("0002040000000000" + "0SB" + pad("Anna", 20)).encode(),
        "tare215": b"\x01" + b"0002150000000100" + b"07" + b"00012345",
        "var209": b"\x02" + b"0002090000000100" + b"000042" + b"3" + b"Hallo\xd2Welt",
        "double274": b"\x04" + b"0002740000000000" + b"00000025" + b"1A2F" + b"123",
        "word279": b"\x00" + b"0002790000000000" + b"2000" + b"4500" + b"00FF" + b"3600" + b"230" + b"10"
        + b"99" + b"230" + b"9999" + b"0x",
        "list206": b"\x00" + b"00020600070000000000",
        "answer512": b"\x00" + b"1005120003000102",
    },
    "csv_to_vl2": {
        "dept206": struct.pack("<H", 206) + b"206;x;0;0;7;Fleisch;3;1",
        "vendor204": struct.pack("<H", 204) + b"204;x;0;0;SB;Anna",
        "neg221": struct.pack("<H", 221) + b"221;x;0;0;3;Rabatt;RABATT;-12",
        "label230": struct.pack("<H", 230) + b"230;x;0;0;5;69;640;816;1",
        "unknown": struct.pack("<H", 999) + b"999;x;0;0",
        "var209": struct.pack("<H", 209) + b"209;x;1;0;42;3;Hallo Welt",
    },
    "bin_to_vl2": {
        "dept206": tel(1, 206, 3, 0, 1, struct.pack("<H", 7) + pad("Fleisch", 20).encode() + struct.pack("<HB", 3, 1)),
        "sub512": tel(1, 512, 3, 1, 2, bytes([0]) + struct.pack("<H", 1234) + bytes([17, 12, 21, 9, 30])
                      + struct.pack("<H", 5) + bytes([7, 100, 1, 3, 12]) + struct.pack("<iiii", 4711, -5, 1000, 0)),
        "plu207": tel(1, 207, 3, 1, 0, struct.pack("<I", 4711) + b"4000000000001" + pad("Apfel", 100).encode()),
        "label230": tel(1, 230, 3, 0, 0, bytes([5, 0x85]) + struct.pack("<HH", 640, 816) + b"\x01"),
        "double274": tel(1, 274, 3, 0, 0, struct.pack("<dHB", -2.5, 0x1A2F, 123)),
        "allff": b"\xff" * 511,
    },
}

for target, cases in CASES.items():
    os.makedirs(os.path.join(BASE, target), exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(BASE, target, name), "wb") as f:
            f.write(data)
