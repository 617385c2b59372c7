#!/usr/bin/env python3
"""Writes a C++ source that carries a file's bytes as a constant array."""
import os
import sys

source, output, symbol = sys.argv[1:4]
data = open(source, "rb").read()
os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
with open(output, "w") as out:
    out.write("// Generated from %s; do not edit.\n#include <cstddef>\n\n" % source.split("/")[-1])
    out.write("extern const unsigned char %s[];\nextern const std::size_t %s_size;\n" % (symbol, symbol))
    out.write("const unsigned char %s[] = {\n" % symbol)
    for start in range(0, len(data), 24):
        out.write(",".join(str(b) for b in data[start:start + 24]) + ",\n")
    if not data:
        out.write("0\n")
    out.write("};\nconst std::size_t %s_size = %d;\n" % (symbol, len(data)))
