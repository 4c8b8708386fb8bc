#!/usr/bin/python3
# Checks that a Windows binary marked for Control Flow Guard (GUARD_CF in
# its header) names, in its table of valid call targets
# (GuardCFFunctionTable), every function whose address it holds in its
# data: Windows ends a guarded process (0xC0000409) when a guarded
# indirect call, its own or the run-time's (ucrtbase's _initterm calls
# each .CRT$XI/.CRT$XC initializer so), goes to a function that is not in
# the table of the module it lies in.
# What counts as a held address:
#   - a based 64-bit pointer (a DIR64 base relocation) in a section that
#     is not code, whose value is the start of a function: by the
#     binary's symbols (where it still has them) and by its unwind table
#     (.pdata, each entry that is not a chained fragment)
#   - every TLS callback (the TLS directory's list)
#   - every entry of the run-time's initializer and terminator lists
#     (.CRT$X*, merged into the .CRT section)
# The only exceptions are the guard pointers' own first values (the
# check and dispatch functions the load configuration's
# GuardCFCheckFunctionPointer and GuardCFDispatchFunctionPointer point
# at), which Windows replaces before any code runs.
# A binary without GUARD_CF passes: it enforces nothing, and no guarded
# call of another module consults its table. Prints one line a binary,
# and each missing target, by name where the symbols tell.
# Usage: check_guard_targets.py BINARY...   (exit 1 when a target is missing)
# Debian's python3-pefile reads the tables; run by Debian's python3.
import struct
import sys

import pefile

GUARD_CF = 0x4000
DIR64 = 10
EXECUTE = 0x20000000
CODE = 0x00000020
UNW_FLAG_CHAININFO = 0x4


def section_of(pe, rva):
    for section in pe.sections:
        start = section.VirtualAddress
        if start <= rva < start + max(section.Misc_VirtualSize, section.SizeOfRawData):
            return section
    return None


def is_code(section):
    return bool(section.Characteristics & (EXECUTE | CODE))


def section_name(section):
    return section.Name.rstrip(b"\0").decode("ascii", "replace")


def read_u64(pe, rva):
    return struct.unpack("<Q", pe.get_data(rva, 8))[0]


def coff_symbols(pe, path):
    """{rva: name} of the function symbols (type 0x20) and of all the
    symbols of the COFF symbol table, where the binary still has one."""
    header = pe.FILE_HEADER
    functions, everything = {}, {}
    if not header.PointerToSymbolTable or not header.NumberOfSymbols:
        return functions, everything
    data = open(path, "rb").read()
    table = header.PointerToSymbolTable
    strings = table + 18 * header.NumberOfSymbols
    index = 0
    while index < header.NumberOfSymbols:
        record = data[table + 18 * index:table + 18 * index + 18]
        if len(record) < 18:
            break
        raw, value, number, kind, storage, aux = struct.unpack("<8sIhHBB", record)
        if raw[:4] == b"\0\0\0\0":
            offset = struct.unpack("<I", raw[4:])[0]
            end = data.index(b"\0", strings + offset)
            name = data[strings + offset:end].decode("ascii", "replace")
        else:
            name = raw.rstrip(b"\0").decode("ascii", "replace")
        if 0 < number <= len(pe.sections):
            rva = pe.sections[number - 1].VirtualAddress + value
            everything.setdefault(rva, name)
            if (kind & 0x30) == 0x20:
                functions.setdefault(rva, name)
        index += 1 + aux
    return functions, everything


def where(everything, section, rva):
    """RVA as the symbol it lies in names it (table+0x8), else as its
    section."""
    start = section.VirtualAddress
    below = [at for at in everything if start <= at <= rva]
    if not below:
        return section_name(section)
    at = max(below)
    return everything[at] + (f"+0x{rva - at:x}" if rva != at else "")


def function_starts(pe):
    """The start of every function the unwind table describes (a chained
    entry continues a function begun elsewhere: no start)."""
    starts = set()
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXCEPTION"]]
    for offset in range(0, directory.Size - directory.Size % 12, 12):
        begin, end, unwind = struct.unpack("<III", pe.get_data(directory.VirtualAddress + offset, 12))
        if not begin:
            continue
        flags = pe.get_data(unwind & ~1, 1)[0] >> 3 if not unwind & 1 else UNW_FLAG_CHAININFO
        if not flags & UNW_FLAG_CHAININFO:
            starts.add(begin)
    return starts


def check(path):
    pe = pefile.PE(path, fast_load=True)
    name = path.rsplit("/", 1)[-1]
    if not pe.OPTIONAL_HEADER.DllCharacteristics & GUARD_CF:
        print(f"{name}: not marked GUARD_CF: Windows enforces no guard for it; nothing to check")
        return 0
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
    base = pe.OPTIONAL_HEADER.ImageBase
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if config is None or not config.struct.GuardCFFunctionTable:
        print(f"FAIL: {name}: marked GUARD_CF, but its load configuration has no table of valid call targets")
        return 1
    conf = config.struct
    stride = 4 + ((conf.GuardFlags >> 28) & 0xF)
    table_rva = conf.GuardCFFunctionTable - base
    table = pe.get_data(table_rva, stride * conf.GuardCFFunctionCount)
    targets = {struct.unpack_from("<I", table, stride * i)[0] for i in range(conf.GuardCFFunctionCount)}
    exempt = set()
    for field in ("GuardCFCheckFunctionPointer", "GuardCFDispatchFunctionPointer"):
        pointer = getattr(conf, field, 0)
        if pointer:
            exempt.add(read_u64(pe, pointer - base) - base)

    names, everything = coff_symbols(pe, path)
    starts = function_starts(pe) | {rva for rva in names if section_of(pe, rva) and is_code(section_of(pe, rva))}
    held = {}  # rva of the function -> where its address is held

    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type != DIR64:
                continue
            section = section_of(pe, entry.rva)
            if section is None or is_code(section):
                continue
            target = read_u64(pe, entry.rva) - base
            if target in starts:
                held.setdefault(target, f"a pointer in {section_name(section)} at 0x{entry.rva + base:x}"
                                        f" ({where(everything, section, entry.rva)})")
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is not None and tls.struct.AddressOfCallBacks:
        at = tls.struct.AddressOfCallBacks - base
        while True:
            callback = read_u64(pe, at)
            if not callback:
                break
            held[callback - base] = f"the TLS callback at 0x{at + base:x}"
            at += 8
    for section in pe.sections:
        if section_name(section) == ".CRT" or section_name(section).startswith(".CRT$X"):
            for at in range(section.VirtualAddress, section.VirtualAddress + section.Misc_VirtualSize - 7, 8):
                entry = read_u64(pe, at)
                if entry:
                    held[entry - base] = f"the run-time's initializer list (.CRT) at 0x{at + base:x}"

    missing = sorted(rva for rva in held if rva not in targets and rva not in exempt)
    for rva in missing:
        label = names.get(rva, "(no symbol)")
        print(f"FAIL: {name}: {label} at 0x{rva + base:x}, held by {held[rva]}, is not in the table of valid call targets")
    print(f"{name}: GUARD_CF; {len(targets)} valid call targets; {len(held)} functions whose address it holds;"
          f" {len(missing)} of them not valid targets")
    return 1 if missing else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_guard_targets.py BINARY...")
    sys.exit(max(check(path) for path in sys.argv[1:]))
