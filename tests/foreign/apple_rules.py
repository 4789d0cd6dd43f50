#!/usr/bin/python3
"""apple_rules.py --libsystem TBD [--stale-signature] FILE...

What Apple's loader and kernel refuse in a Mach-O plug-in, checked on each
slice of each FILE (thin or fat) without running it, from the formats
alone:

  - an arm64 slice must carry LC_CODE_SIGNATURE: a SuperBlob holding a
    CodeDirectory whose SHA-256 hash of every page matches the slice's bytes
    up to its code limit (a stale hash gets the process killed); a signature
    on another CPU's slice is checked the same way;
  - segments aligned to the slice's page size (16 KB on arm64, 4 KB on
    x86-64), none both writable and executable, __TEXT read and execute
    only;
  - every import exported by the libSystem of the oldest OS the builds name
    (TBD: Zig's text stub of macOS 11's; the C library of iOS is the Mac's),
    bound through that one library;
  - the install name @rpath/jsonbridge.dylib, and one LC_LOAD_DYLIB:
    /usr/lib/libSystem.B.dylib.

With --stale-signature each FILE is first checked sound, then copied with
one byte changed on one page of each signed slice, and that copy must fail
with that page's hash named.

As a module: problems = check_file(data, exports_by_arch) lists what one
file breaks, none when it is sound.
"""

import argparse
import hashlib
import re
import struct
import sys

FAT_MAGIC, FAT_MAGIC_64 = 0xCAFEBABE, 0xCAFEBABF
MH_MAGIC_64 = 0xFEEDFACF
CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
PAGE_SIZE = {"x86_64": 0x1000, "arm64": 0x4000}

LC_SYMTAB, LC_LOAD_DYLIB, LC_ID_DYLIB = 0x2, 0xC, 0xD
LC_SEGMENT_64, LC_CODE_SIGNATURE, LC_LAZY_LOAD_DYLIB = 0x19, 0x1D, 0x20
LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LOAD_UPWARD_DYLIB = 0x80000018, 0x8000001F, 0x80000023
LIBRARY_COMMANDS = {
    LC_LOAD_DYLIB: "LC_LOAD_DYLIB",
    LC_LOAD_WEAK_DYLIB: "LC_LOAD_WEAK_DYLIB",
    LC_REEXPORT_DYLIB: "LC_REEXPORT_DYLIB",
    LC_LAZY_LOAD_DYLIB: "LC_LAZY_LOAD_DYLIB",
    LC_LOAD_UPWARD_DYLIB: "LC_LOAD_UPWARD_DYLIB",
}
VM_READ, VM_WRITE, VM_EXECUTE = 1, 2, 4
N_STAB, N_TYPE, N_EXT, N_UNDF = 0xE0, 0x0E, 0x01, 0x0

# Code signing blobs: every field big-endian.
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_HASHTYPE_SHA256 = 2

INSTALL_NAME = "@rpath/jsonbridge.dylib"
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def slices(data):
    """[(offset, bytes)] of each thin image in a thin or fat file."""
    magic, = struct.unpack_from(">I", data, 0)
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        return [(0, data)]
    count, = struct.unpack_from(">I", data, 4)
    found = []
    for i in range(count):
        if magic == FAT_MAGIC_64:
            _, _, offset, size, _, _ = struct.unpack_from(">iiQQII", data, 8 + i * 32)
        else:
            _, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + i * 20)
        found.append((offset, data[offset : offset + size]))
    return found


def c_string(data, at):
    end = data.find(b"\0", at)
    return data[at : end if end >= 0 else len(data)].decode("utf-8", "replace")


def load_commands(image):
    """[(cmd, offset of the command)] of a 64-bit thin image."""
    _, _, _, _, ncmds, sizeofcmds = struct.unpack_from("<IiiIII", image, 0)
    commands, at, end = [], 32, 32 + sizeofcmds
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", image, at)
        if size < 8 or at + size > end:
            raise ValueError("load command at %d runs past the load commands" % at)
        commands.append((cmd, at))
        at += size
    return commands


def check_signature(image, dataoff, datasize):
    """Problems of the code signature at dataoff: its CodeDirectory's page
    hashes against the image's bytes."""
    blob = image[dataoff : dataoff + datasize]
    if len(blob) < 12 or len(blob) != datasize:
        return ["the code signature runs past the end of the file"]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return ["the code signature is no SuperBlob (magic 0x%08x)" % magic]
    directory = None
    for i in range(count):
        kind, offset = struct.unpack_from(">II", blob, 12 + i * 8)
        if kind == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None:
        return ["the code signature holds no CodeDirectory"]
    (magic, length, _, _, hash_offset, _, _, code_slots, code_limit,
     hash_size, hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    if magic != CSMAGIC_CODEDIRECTORY:
        return ["the signature's CodeDirectory has magic 0x%08x" % magic]
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        return ["the CodeDirectory's hashes are of type %d, %d bytes, not SHA-256"
                % (hash_type, hash_size)]
    if code_limit != dataoff:
        return ["the signature covers %d bytes, the code before it is %d" % (code_limit, dataoff)]
    page = 1 << page_shift
    if code_slots != (code_limit + page - 1) // page:
        return ["%d page hashes for %d bytes in pages of %d" % (code_slots, code_limit, page)]
    if hash_offset + code_slots * hash_size > length:
        return ["the page hashes run past the CodeDirectory"]
    problems = []
    hashes = directory + hash_offset
    for slot in range(code_slots):
        start, end = slot * page, min((slot + 1) * page, code_limit)
        stored = blob[hashes + slot * 32 : hashes + (slot + 1) * 32]
        if hashlib.sha256(image[start:end]).digest() != stored:
            problems.append("stale hash of page %d (bytes %d to %d)" % (slot, start, end))
    return problems


def check_slice(image, exports_by_arch):
    """(CPU name, problems) of one thin image."""
    magic, cputype = struct.unpack_from("<Ii", image, 0)
    if magic != MH_MAGIC_64:
        return "?", ["no 64-bit Mach-O image (magic 0x%08x)" % magic]
    arch = CPU_NAMES.get(cputype & 0xFFFFFFFF)
    if arch is None:
        return "?", ["CPU type 0x%x" % (cputype & 0xFFFFFFFF)]
    problems = []
    signature, install_names, libraries, symtab = None, [], [], None
    for cmd, at in load_commands(image):
        if cmd == LC_SEGMENT_64:
            name = c_string(image[at + 8 : at + 24], 0)
            vmaddr, _, fileoff, _, maxprot, initprot = struct.unpack_from("<QQQQii", image, at + 24)
            page = PAGE_SIZE[arch]
            if vmaddr % page or fileoff % page:
                problems.append("segment %s not aligned to %d bytes" % (name, page))
            for prot, which in ((initprot, "initial"), (maxprot, "maximum")):
                if prot & VM_WRITE and prot & VM_EXECUTE:
                    problems.append("segment %s both writable and executable (%s)" % (name, which))
                if name == "__TEXT" and prot != VM_READ | VM_EXECUTE:
                    problems.append(
                        "__TEXT's %s protection is %d, not read and execute" % (which, prot))
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", image, at + 8)
        elif cmd == LC_ID_DYLIB:
            install_names.append(c_string(image, at + struct.unpack_from("<I", image, at + 8)[0]))
        elif cmd in LIBRARY_COMMANDS:
            name = c_string(image, at + struct.unpack_from("<I", image, at + 8)[0])
            libraries.append("%s %s" % (LIBRARY_COMMANDS[cmd], name))
        elif cmd == LC_SYMTAB:
            symtab = struct.unpack_from("<IIII", image, at + 8)

    if signature is not None:
        problems += check_signature(image, *signature)
    elif arch == "arm64":
        problems.append("no LC_CODE_SIGNATURE")
    if install_names != [INSTALL_NAME]:
        problems.append("install names %s, not %s" % (install_names, INSTALL_NAME))
    if libraries != ["LC_LOAD_DYLIB " + LIBSYSTEM]:
        problems.append("loads %s, not %s alone" % (libraries, LIBSYSTEM))

    if symtab is None:
        problems.append("no LC_SYMTAB")
        return arch, problems
    symoff, nsyms, stroff, _ = symtab
    exported = exports_by_arch[arch]
    for i in range(nsyms):
        strx, kind, _, desc, _ = struct.unpack_from("<IBBHQ", image, symoff + i * 16)
        if kind & N_STAB or kind & N_TYPE != N_UNDF or not kind & N_EXT:
            continue
        name = c_string(image, stroff + strx)
        if name not in exported:
            problems.append("imports %s, which libSystem does not export for %s" % (name, arch))
        if desc >> 8 != 1:  # the library ordinal: the first (and only) one
            problems.append(
                "imports %s from library ordinal %d, not libSystem's" % (name, desc >> 8))
    return arch, problems


def check_file(data, exports_by_arch):
    problems = []
    for offset, image in slices(data):
        try:
            arch, found = check_slice(image, exports_by_arch)
        except (struct.error, ValueError) as e:
            arch, found = "?", ["unreadable: %s" % e]
        problems += ["%s slice at %d: %s" % (arch, offset, p) for p in found]
    return problems


def stub_exports(tbd_text, arch):
    """The names a tbd text stub exports for ARCH-macos: the symbols of
    every exports or re-exports block whose targets name it."""
    want, wanted, names = arch + "-macos", False, set()
    for key, items in re.findall(r"([a-z-]+):\s*\[([^\]]*)\]", tbd_text):
        values = [v.strip().strip("'") for v in items.split(",") if v.strip()]
        if key == "targets":
            wanted = want in values
        elif key in ("symbols", "weak-symbols") and wanted:
            names.update(values)
    return names


def libsystem_exports(tbd_path):
    with open(tbd_path, encoding="utf-8") as f:
        text = f.read()
    return {arch: stub_exports(text, arch) for arch in PAGE_SIZE}


def signed_pages(data):
    """[(file offset of a byte to change, slice offset, page)]: one byte in
    the middle of the second signed page of each signed slice."""
    found = []
    for offset, image in slices(data):
        for cmd, at in load_commands(image):
            if cmd != LC_CODE_SIGNATURE:
                continue
            dataoff, _ = struct.unpack_from("<II", image, at + 8)
            _, _, count = struct.unpack_from(">III", image, dataoff)
            for i in range(count):
                kind, blob = struct.unpack_from(">II", image, dataoff + 12 + i * 8)
                if kind == CSSLOT_CODEDIRECTORY:
                    page = 1 << image[dataoff + blob + 39]  # pageSize, a power of two
                    found.append((offset + page + page // 2, offset, 1))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--libsystem", required=True)
    parser.add_argument("--stale-signature", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    exports = libsystem_exports(args.libsystem)
    failed = False
    for path in args.files:
        with open(path, "rb") as f:
            data = f.read()
        problems = check_file(data, exports)
        for p in problems:
            print("%s: %s" % (path, p), file=sys.stderr)
        failed |= bool(problems)
        if not args.stale_signature or problems:
            state = "broken" if problems else "sound"
            print("%s: %d slice(s), %s" % (path, len(slices(data)), state))
            continue
        targets = signed_pages(data)
        if not targets:
            print("%s: no signed slice to change" % path, file=sys.stderr)
            failed = True
        for byte, slice_offset, page in targets:
            changed = bytearray(data)
            changed[byte] ^= 0x01
            found = check_file(bytes(changed), exports)
            named = "at %d: stale hash of page %d " % (slice_offset, page)
            wanted = [p for p in found if named in p]
            if len(found) != 1 or len(wanted) != 1:
                print("%s: byte %d changed after signing gives %s, not the one stale page hash"
                      % (path, byte, found), file=sys.stderr)
                failed = True
            else:
                print("%s: byte %d changed: %s" % (path, byte, found[0]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
