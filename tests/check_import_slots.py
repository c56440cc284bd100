#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a Windows executable's code reads an import slot that no loader fills.

The loader fills the slots that the import directory lists, and a delay-load helper those of the
delay-import directory. A slot that the linker put among them from an import library whose table
names neither (as mingw-w64's i686 delay-load libraries do) holds 0 for ever, and the first call
through it jumps to address 0. Every address in the import section that an instruction names
(i686: `call *0x4a43d4`; x86_64: the target objdump prints beside a RIP-relative operand) must
therefore be one of those slots.

Usage: check_import_slots.py OBJDUMP EXECUTABLE
"""

import re
import struct
import subprocess
import sys


class Image:
    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header : header + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
        optional = header + 24
        self.wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
        self.base = struct.unpack_from("<Q" if self.wide else "<I", data,
                                       optional + (24 if self.wide else 28))[0]
        directories = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(sections):
            entry = optional + optional_size + 40 * i
            name = data[entry : entry + 8].rstrip(b"\0").decode("ascii", "replace")
            virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((name, address, max(virtual_size, raw_size), raw))

    def offset(self, rva):
        for _, address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} is in no section")

    def dword(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def pointer(self, rva):
        return struct.unpack_from("<Q" if self.wide else "<I", self.data, self.offset(rva))[0]

    def thunks(self, table):
        """The slots of one table of thunks, up to and with its terminating 0."""
        size = 8 if self.wide else 4
        slot = table
        while True:
            yield self.base + slot
            if self.pointer(slot) == 0:
                return
            slot += size

    def filled_slots(self):
        slots = set()
        imports, _ = self.directories[1]
        while imports and any(self.dword(imports + 4 * i) for i in range(5)):
            slots.update(self.thunks(self.dword(imports + 16)))  # FirstThunk
            imports += 20
        delayed, _ = self.directories[13]
        while delayed and any(self.dword(delayed + 4 * i) for i in range(8)):
            slots.update(self.thunks(self.dword(delayed + 12)))  # ImportAddressTableRVA
            delayed += 32
        return slots

    def section_range(self, name):
        for section, address, size, _ in self.sections:
            if section == name:
                return self.base + address, self.base + address + size
        return None


def main():
    objdump, executable = sys.argv[1:3]
    with open(executable, "rb") as file:
        image = Image(file.read())
    import_section = image.section_range(".idata")
    if import_section is None:
        print(f"check_import_slots: {executable} has no import section")
        return 0
    filled = image.filled_slots()
    disassembly = subprocess.run([objdump, "-d", "--no-show-raw-insn", executable], check=True,
                                 capture_output=True, text=True).stdout
    # An address operand, never an immediate ($0x...), nor a RIP-relative displacement.
    operand = re.compile(r"(?<![$\w])0x([0-9a-f]+)\b(?!\(%rip\))")
    unfilled = {}
    for line in disassembly.splitlines():
        if not re.match(r"^\s+[0-9a-f]+:\t", line):
            continue
        for match in operand.finditer(line):
            address = int(match.group(1), 16)
            if import_section[0] <= address < import_section[1] and address not in filled:
                unfilled.setdefault(address, line.strip())
    for address, line in sorted(unfilled.items()):
        print(f"check_import_slots: {executable}: the code reads {address:#x}, an import slot that "
              f"no loader fills: {line}", file=sys.stderr)
    if unfilled:
        return 1
    print(f"check_import_slots: {executable}: every import slot its code reads is filled "
          f"({len(filled)} slots)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
