#!/usr/bin/env python3
"""Prints the resource types a Windows executable carries, one per line, by name where known
(icon, version, manifest, ...): the installer test checks the window program's resources."""
import struct
import sys

NAMES = {3: "icon", 14: "group-icon", 16: "version", 24: "manifest"}

data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
optional = pe + 24
# PE32+: the data directories start 112 bytes into the optional header; resources are the third.
resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
table = optional + optional_size
for i in range(sections):
    _, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
    if rva <= resource_rva < rva + max(virtual_size, raw_size):
        root = raw_offset + resource_rva - rva
        named, numbered = struct.unpack_from("<HH", data, root + 12)
        for entry in range(named, named + numbered):
            type_id = struct.unpack_from("<I", data, root + 16 + 8 * entry)[0]
            print(NAMES.get(type_id, str(type_id)))
        break
