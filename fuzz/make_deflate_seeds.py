#!/usr/bin/env python3
"""Writes the deflate entry fuzzer's seeds into corpus/deflate_entries/.

Real zlib raw streams (dynamic, fixed, stored, sync-flushed) behind a few
targets, in the fuzzer's input layout: a target count, u16 steps, the stream.
Deterministic.
"""
import pathlib
import random
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "deflate_entries"


def raw(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, mem_level=8, flush_every=0):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    step = flush_every or len(data)
    out = b""
    for at in range(0, len(data), step):
        out += compressor.compress(data[at:at + step])
        if at + step < len(data):
            out += compressor.flush(zlib.Z_SYNC_FLUSH)
    return out + compressor.flush(zlib.Z_FINISH)


def seed(name, stream, steps):
    OUT.joinpath(name).write_bytes(bytes([len(steps)]) + b"".join(struct.pack("<H", s) for s in steps) + stream)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    rng = random.Random(5)
    text = b"".join(rng.choice([b"stone ", b"river ", b"tower ", b"gate ", b"ember "]) for _ in range(400))
    noise = bytes(rng.getrandbits(8) for _ in range(1500))
    seed("dynamic", raw(text), [0, 7, 300, 1000])
    seed("fixed", raw(text[:600], strategy=zlib.Z_FIXED), [3, 100, 200])
    seed("stored", raw(noise[:500], level=0), [0, 499])
    seed("mixed-blocks", raw(text[:800] + noise + text[:700], level=6, mem_level=1), [10, 900, 1200, 700])
    seed("sync-flushed", raw(text, flush_every=500), [0, 499, 1, 1000])


if __name__ == "__main__":
    main()
