#!/usr/bin/python3
"""Checks the built Windows executables as files: subsystem, that they import
only DLLs Windows itself ships, and the launcher's icon, manifest and version
resources. Usage: check_executables.py LAUNCHER_EXE TOOL_EXE ICO SYSTEM32_DIR
Prints one line per problem; exit status 1 when there is any."""
import os
import struct
import sys

import pefile

launcher_path, tool_path, ico_path, system32 = sys.argv[1:5]
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def imports_only_system_dlls(pe, name):
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode().lower()
        check(os.path.exists(os.path.join(system32, dll)), f"{name} imports {dll}, which Windows does not ship")


def resources(pe, type_id):
    """{resource id: bytes} of one resource type (first language of each)."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if kind.id != type_id:
            continue
        for item in kind.directory.entries:
            data = item.directory.entries[0].data.struct
            found[item.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def ico_images(path):
    """[(width, bytes)] of the images in an .ico file, in file order."""
    blob = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", blob, 0)
    assert kind == 1
    images = []
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", blob, 6 + 16 * i)
        images.append((width or 256, blob[offset:offset + size]))
    return images


launcher = pefile.PE(launcher_path)
tool = pefile.PE(tool_path)
check(launcher.FILE_HEADER.Machine == 0x8664, "the launcher is not x86-64")
check(launcher.OPTIONAL_HEADER.Subsystem == 2, "the launcher is not a windowed (GUI) program")
check(tool.OPTIONAL_HEADER.Subsystem == 3, "quivex-tool is not a console program")
imports_only_system_dlls(launcher, "the launcher")
imports_only_system_dlls(tool, "quivex-tool")

# The icon resource: the same seven images as the icon file, in its order.
icons = resources(launcher, pefile.RESOURCE_TYPE["RT_ICON"])
groups = resources(launcher, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
expected = ico_images(ico_path)
check(sorted(w for w, _ in expected) == [16, 24, 32, 48, 64, 128, 256], "quivex.ico does not hold the seven sizes")
check(len(groups) == 1, f"{len(groups)} icon groups")
if groups:
    group = next(iter(groups.values()))
    _, _, count = struct.unpack_from("<HHH", group, 0)
    members = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    check(count == len(expected), f"icon group of {count} images")
    for (width, image), member in zip(expected, members):
        check(icons.get(member[7]) == image, f"the {width}-pixel icon image differs from quivex.ico")

manifest = resources(launcher, pefile.RESOURCE_TYPE["RT_MANIFEST"]).get(1, b"").decode("utf-8", "replace")
check('level="asInvoker"' in manifest, "the manifest does not ask for asInvoker")
check("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" in manifest, "the manifest does not declare Windows 7")
check("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in manifest, "the manifest does not declare Windows 10/11")

fixed = launcher.VS_FIXEDFILEINFO[0] if hasattr(launcher, "VS_FIXEDFILEINFO") else None
check(fixed is not None, "no version resource")
if fixed is not None:
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x10000, 0), "file version is not 1.0.0.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x10000, 0), "product version is not 1.0.0.0")
    strings = {}
    for info in launcher.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(strings.get("FileVersion") == "1.0.0.0", "FileVersion text is not 1.0.0.0")
    check(strings.get("ProductVersion") == "1.0.0.0", "ProductVersion text is not 1.0.0.0")
    check(strings.get("ProductName") == "Quivex Launcher", "ProductName is not Quivex Launcher")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
