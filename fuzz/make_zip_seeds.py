#!/usr/bin/env python3
"""Writes the extraction fuzzer's seed packages into corpus/extract/.

Small archives that reach every branch of the extraction: stored and deflated
data, folders, refused names, links, the launcher's own files, the kept
settings, Unix and MS-DOS attributes, a bad CRC-32. Deterministic.
"""
import pathlib
import warnings
import struct
import zipfile
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "extract"
FIXED_DATE = (2024, 1, 2, 3, 4, 6)


def entry(name, data=b"", mode=None, dos=None, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, FIXED_DATE)
    info.compress_type = method
    if mode is not None:
        info.create_system = 3
        info.external_attr = mode << 16
    if dos is not None:
        info.create_system = 0
        info.external_attr = dos
    return info, data


def write(name, entries):
    path = OUT / name
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in entries:
            archive.writestr(info, data)
    return path


def main():
    warnings.filterwarnings("ignore", "Duplicate name")
    OUT.mkdir(parents=True, exist_ok=True)
    write("client", [
        entry("bin/", mode=0o040755),
        entry("bin/client.exe", b"MZ" + b"\x00" * 40, mode=0o100755),
        entry("data/things/a.dat", b"abc" * 30),
        entry("README.txt", b"stored text\n", method=zipfile.ZIP_STORED),
        entry("assets\\b.png", b"\x89PNG", dos=0x01),
        entry("otc/", dos=0x10),
    ])
    write("refused", [
        entry("../escape.dll", b"x"),
        entry("bin/../../x", b"x"),
        entry("/root.txt", b"x"),
        entry("C:\\Windows\\x.dll", b"x"),
        entry("\\\\server\\share\\x", b"x"),
        entry("notes..txt", b"x"),
        entry("link", b"../sentinel", mode=0o120777),
        entry("./", mode=0o040755),
        entry("a/./b//c.txt", b"c"),
    ])
    write("kept", [
        entry("Quivex-Launcher.EXE", b"x"),
        entry("bin/quivex-launcher.bat", b"x"),
        entry("clientoptions.json", b"{}"),
        entry("lua51.dll", b"x", mode=0o100444),
        entry("lua51.dll", b"again"),
    ])
    bad_crc = write("bad_crc", [entry("file.bin", b"payload" * 8, method=zipfile.ZIP_STORED)])
    raw = bytearray(bad_crc.read_bytes())
    crc = struct.pack("<I", zlib.crc32(b"payload" * 8))
    for at in range(len(raw) - 3):
        if raw[at:at + 4] == crc:
            raw[at] ^= 0xFF
    bad_crc.write_bytes(bytes(raw))
    write("folder_then_file", [entry("a/", mode=0o040755), entry("a", b"x"), entry("a/b/c", b"y")])


if __name__ == "__main__":
    main()
