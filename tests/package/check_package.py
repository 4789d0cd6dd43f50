"""Checks of the IDE package, written from the IDE's published facts and the
binary formats, independently of the table that made the package.

    problems = check_package(files, release_plugins)

`files` maps each path in the package to its bytes (folders end in "/");
every check returns the problems it found as lines of text, none when the
package is sound.
"""

import html.parser
import os
import re
import struct
import sys
import zipfile
from dataclasses import dataclass

ROOT = "jsonbridge/"
BUILD = ROOT + "Build Resources/"
HELP = ROOT + "IDE Resources/Help/"
LICENSES = ROOT + "Licenses/"


@dataclass(frozen=True)
class Elf:
    bits: int
    machine: int
    hard_float: bool = False  # 32-bit ARM: the hard-float EABI


@dataclass(frozen=True)
class Pe:
    machine: int


@dataclass(frozen=True)
class MachO:
    platform: str
    cpus: tuple  # every slice, in any order


EM_386, EM_ARM, EM_X86_64, EM_AARCH64 = 3, 40, 62, 183
PE_I386, PE_AMD64, PE_ARM64 = 0x14C, 0x8664, 0xAA64

# The IDE's target folders, character for character, and the one library
# format each can hold.
FACT_FOLDERS = {
    "Linux X86": Elf(32, EM_386),
    "Linux x86-64": Elf(64, EM_X86_64),
    "Linux ARM": Elf(32, EM_ARM, hard_float=True),
    "Linux arm64": Elf(64, EM_AARCH64),
    "Windows": Pe(PE_I386),
    "Windows x86-64": Pe(PE_AMD64),
    "Windows arm64": Pe(PE_ARM64),
    "Mac x86-64": MachO("macOS", ("x86_64",)),
    "Mac arm64": MachO("macOS", ("arm64",)),
    "Mac Universal": MachO("macOS", ("x86_64", "arm64")),
    # x86-64 Macs and Apple silicon ones run the simulator
    "iOS Simulator": MachO("iOS Simulator", ("x86_64", "arm64")),
    "iOS Device": MachO("iOS", ("arm64",)),
}


# ELF ------------------------------------------------------------------------

ELF_MACHINES = {EM_386: "x86", EM_ARM: "ARM", EM_X86_64: "x86-64", EM_AARCH64: "arm64"}
EF_ARM_EABI_MASK, EF_ARM_EABI_VER5, EF_ARM_ABI_FLOAT_HARD = 0xFF000000, 0x05000000, 0x400


def elf_format(data):
    """Elf(...) of a little-endian ELF shared object, or a text saying why not."""
    if data[:4] != b"\x7fELF":
        return None
    bits = {1: 32, 2: 64}.get(data[4])
    if bits is None or data[5] != 1:
        return "an ELF file of class %d, data encoding %d" % (data[4], data[5])
    e_type, machine = struct.unpack_from("<HH", data, 16)
    if e_type != 3:
        return "an ELF file of type %d, not a shared object" % e_type
    flags = struct.unpack_from("<I", data, 36 if bits == 32 else 48)[0]
    hard = (
        machine == EM_ARM
        and flags & EF_ARM_EABI_MASK == EF_ARM_EABI_VER5
        and bool(flags & EF_ARM_ABI_FLOAT_HARD)
    )
    return Elf(bits, machine, hard)


# PE ---------------------------------------------------------------------------

PE_MACHINES = {PE_I386: "x86", PE_AMD64: "x86-64", PE_ARM64: "arm64"}
IMAGE_FILE_DLL = 0x2000


def pe_format(data):
    if data[:2] != b"MZ" or len(data) < 64:
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at : at + 4] != b"PE\0\0":
        return "an MZ file without a PE header"
    machine, = struct.unpack_from("<H", data, at + 4)
    characteristics, = struct.unpack_from("<H", data, at + 22)
    magic, = struct.unpack_from("<H", data, at + 24)
    if not characteristics & IMAGE_FILE_DLL:
        return "a PE file that is not a DLL"
    wide = machine in (PE_AMD64, PE_ARM64)
    if magic != (0x20B if wide else 0x10B):
        return "a PE file for machine 0x%x with optional header 0x%x" % (machine, magic)
    return Pe(machine)


# Mach-O -------------------------------------------------------------------------

MH_MAGIC, MH_MAGIC_64 = 0xFEEDFACE, 0xFEEDFACF
FAT_MAGIC, FAT_MAGIC_64 = 0xCAFEBABE, 0xCAFEBABF
MH_DYLIB, MH_BUNDLE = 6, 8
CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64", 7: "i386", 12: "arm"}
LC_VERSION_MIN_MACOSX, LC_VERSION_MIN_IPHONEOS, LC_BUILD_VERSION = 0x24, 0x25, 0x32
PLATFORMS = {1: "macOS", 2: "iOS", 7: "iOS Simulator"}


def macho_slice(data):
    """(cpu, platform) of one thin image, or a text saying why not."""
    if len(data) < 28:
        return "a truncated Mach-O image"
    magic, cputype, _, filetype, ncmds = struct.unpack_from("<IiiII", data, 0)
    if magic not in (MH_MAGIC, MH_MAGIC_64):
        return "a Mach-O slice with magic 0x%08x" % magic
    if filetype not in (MH_DYLIB, MH_BUNDLE):
        return "a Mach-O image of file type %d, not a library" % filetype
    cpu = CPU_TYPES.get(cputype & 0xFFFFFFFF, "cpu 0x%x" % (cputype & 0xFFFFFFFF))
    at = 32 if magic == MH_MAGIC_64 else 28
    platform = None
    for _ in range(ncmds):
        if at + 8 > len(data):
            return "a Mach-O image whose load commands run past its end"
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == LC_BUILD_VERSION:
            number, = struct.unpack_from("<I", data, at + 8)
            platform = PLATFORMS.get(number, "platform %d" % number)
        elif cmd == LC_VERSION_MIN_MACOSX:
            platform = "macOS"
        elif cmd == LC_VERSION_MIN_IPHONEOS:  # no platform field: the CPU tells
            platform = "iOS Simulator" if cpu in ("x86_64", "i386") else "iOS"
        at += max(size, 8)
    if platform is None:
        return "a Mach-O image (%s) that names no platform" % cpu
    return cpu, platform


def macho_format(data):
    if len(data) < 8:
        return None
    magic_le, = struct.unpack_from("<I", data, 0)
    magic_be, = struct.unpack_from(">I", data, 0)
    if magic_le in (MH_MAGIC, MH_MAGIC_64):
        slices = [macho_slice(data)]
    elif magic_be in (FAT_MAGIC, FAT_MAGIC_64):
        count, = struct.unpack_from(">I", data, 4)
        wide = magic_be == FAT_MAGIC_64
        slices = []
        for i in range(count):
            if wide:
                _, _, offset, size = struct.unpack_from(">iiQQ", data, 8 + i * 32)
            else:
                _, _, offset, size = struct.unpack_from(">iiII", data, 8 + i * 20)
            slices.append(macho_slice(data[offset : offset + size]))
    else:
        return None
    for s in slices:
        if isinstance(s, str):
            return s
    platforms = {p for _, p in slices}
    if len(platforms) != 1:
        return "a Mach-O file with slices for " + ", ".join(sorted(platforms))
    return MachO(platforms.pop(), tuple(cpu for cpu, _ in slices))


# What a library is -----------------------------------------------------------


def binary_format(data):
    for read in (elf_format, pe_format, macho_format):
        found = read(data)
        if found is not None:
            return found
    return "no ELF, PE or Mach-O file"


def describe(fmt):
    if isinstance(fmt, str):
        return fmt
    if isinstance(fmt, Elf):
        machine = ELF_MACHINES.get(fmt.machine, "machine %d" % fmt.machine)
        return "ELF %d-bit %s%s" % (fmt.bits, machine, " hard-float" if fmt.hard_float else "")
    if isinstance(fmt, Pe):
        return "PE DLL for %s" % PE_MACHINES.get(fmt.machine, "machine 0x%x" % fmt.machine)
    return "Mach-O for %s, slices %s" % (fmt.platform, " + ".join(fmt.cpus))


def same_format(found, wanted):
    if isinstance(wanted, MachO) and isinstance(found, MachO):
        return found.platform == wanted.platform and sorted(found.cpus) == sorted(wanted.cpus)
    return found == wanted


# The package ---------------------------------------------------------------------


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: (b"" if i.is_dir() else z.read(i)) for i in z.infolist()}


def read_folder(folder):
    files = {}
    for top, dirs, names in os.walk(folder):
        rel = os.path.relpath(top, folder).replace(os.sep, "/")
        prefix = "" if rel == "." else rel + "/"
        for d in dirs:
            files[prefix + d + "/"] = b""
        for n in names:
            with open(os.path.join(top, n), "rb") as f:
                files[prefix + n] = f.read()
    return files


def children(files, folder):
    """The names right below `folder` (sub-folders with a trailing "/")."""
    found = set()
    for path in files:
        if path.startswith(folder) and path != folder:
            rest = path[len(folder) :]
            found.add(rest.split("/", 1)[0] + ("/" if "/" in rest else ""))
    return found


def check_layout(files, release_plugins):
    """The target folders: names, one library each of the folder's format, and
    exactly the release builds' plug-ins ({preset: bytes of its plug-in})."""
    problems = []
    outside = sorted(p for p in files if not p.startswith(ROOT))
    if outside:
        problems.append("outside %s: %s" % (ROOT, ", ".join(outside)))
    placed = {}
    for entry in sorted(children(files, BUILD)):
        name = entry.rstrip("/")
        if not entry.endswith("/"):
            problems.append("a file in Build Resources itself: %r" % name)
            continue
        if name not in FACT_FOLDERS:
            problems.append("unknown target folder %r" % name)
            continue
        inside = children(files, BUILD + entry)
        if len(inside) != 1 or any(n.endswith("/") for n in inside):
            problems.append("%r holds %s, not one library" % (name, sorted(inside) or "nothing"))
            continue
        data = files[BUILD + entry + inside.pop()]
        found = binary_format(data)
        if not same_format(found, FACT_FOLDERS[name]):
            problems.append(
                "%r holds %s, not %s" % (name, describe(found), describe(FACT_FOLDERS[name]))
            )
        placed[data] = name
    for preset, data in sorted(release_plugins.items()):
        if data not in placed:
            problems.append(
                "missing target: the plug-in of preset %s is not in the package" % preset
            )
    for data, name in sorted(placed.items(), key=lambda item: item[1]):
        if data not in release_plugins.values():
            problems.append("%r holds no release build's plug-in" % name)
    for name in sorted(placed.values()):
        for notice in ("jsonbridge.txt", "jansson.txt"):
            if LICENSES + name + "/" + notice not in files:
                problems.append("no %s among the notices of %r" % (notice, name))
    return problems


class PageReader(html.parser.HTMLParser):
    """The ids, links, heading texts and anything active in one page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.refs, self.active, self.headings = set(), [], [], []
        self.text = ""
        self._heading = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag in ("script", "iframe", "object", "embed", "base"):
            self.active.append("<%s>" % tag)
        for name, value in attrs.items():
            if name.startswith("on"):
                self.active.append("%s= on <%s>" % (name, tag))
            if name in ("href", "src") and value is not None:
                self.refs.append(value)
        if attrs.get("style") and "url(" in attrs["style"]:
            self.active.append("url() in a style attribute")
        if re.fullmatch(r"h[1-6]", tag):
            self._heading = [attrs.get("id"), ""]

    def handle_data(self, data):
        self.text += data
        if self._heading is not None:
            self._heading[1] += data

    def handle_endtag(self, tag):
        if self._heading is not None and re.fullmatch(r"h[1-6]", tag):
            self.headings.append(tuple(self._heading))
            self._heading = None


def read_pages(files):
    pages = {}
    for name in children(files, HELP):
        if name.endswith(".html"):
            reader = PageReader()
            reader.feed(files[HELP + name].decode("utf-8"))
            pages[name] = reader
    return pages


FILES_NOT_IN_PACKAGE = r"\b[\w-]+\.md\b|\bjsonbridge-host\b|\bCHANGELOG\b|\bexamples/"


def check_help(files, reference_text):
    """index.html, no sub-folder, nothing active or remote, every link
    resolving, and an anchor for every heading of the reference."""
    problems = []
    names = children(files, HELP)
    if "index.html" not in names:
        problems.append("no Help/index.html")
    for name in sorted(names):
        if name.endswith("/"):
            problems.append("a sub-folder in Help: %r" % name)
        elif not re.search(r"\.(html|css|png|jpg|gif|svg)$", name):
            problems.append("a file the help does not use: %r" % name)
    pages = read_pages(files)
    for name, page in sorted(pages.items()):
        problems += ["%s: %s" % (name, a) for a in page.active]
        for ref in page.refs:
            target, _, anchor = ref.partition("#")
            if re.match(r"[a-zA-Z][a-zA-Z0-9+.-]*:|//", ref):
                problems.append("%s: a link out of the help: %s" % (name, ref))
            elif "/" in target or (target and target not in names):
                problems.append("%s: %s: no such file in Help" % (name, ref))
            elif anchor and target.endswith(".css"):
                problems.append("%s: %s: an anchor in a stylesheet" % (name, ref))
            elif anchor and anchor not in pages[target or name].ids:
                problems.append("%s: %s: no such anchor" % (name, ref))
        # The package holds the help alone: no README, changelog, host tool
        # or folder of examples for a page to send the reader to.
        for mention in sorted(set(re.findall(FILES_NOT_IN_PACKAGE, page.text))):
            problems.append("%s: names %s, which the package lacks" % (name, mention))
    for name in names:
        if name.endswith(".css"):
            css = files[HELP + name].decode("utf-8")
            if re.search(r"@import|url\(", css):
                problems.append("%s loads something" % name)

    # Each "## " section of the reference is a page whose first heading is
    # the section's title; each of its "### " headings is on it with an id.
    section = None
    fence = False
    for line in reference_text.split("\n"):
        fence = fence != line.startswith("```")
        if fence or line.startswith("```"):
            continue
        heading = re.match(r"(##|###) (.*)$", line)
        if not heading:
            continue
        text = heading.group(2).replace("`", "")
        if heading.group(1) == "##":
            section = next(
                (n for n, p in pages.items() if p.headings and p.headings[0][1] == text), None
            )
            if section is None:
                problems.append("no page for the section %r" % text)
        elif section and not any(i and t == text for i, t in pages[section].headings):
            problems.append("%s: no anchored heading for %r" % (section, text))
    return problems


def release_plugins(source_dir, dist_dir):
    """{preset: bytes of the plug-in it installed into dist/}."""
    sys.path.insert(0, os.path.join(source_dir, "package"))
    import targets

    found = {}
    for preset, dist in targets.release_dist_folders(
        os.path.join(source_dir, "CMakePresets.json")
    ).items():
        for name in ("jsonbridge.so", "jsonbridge.dll", "jsonbridge.dylib"):
            path = os.path.join(dist_dir, dist, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    found[preset] = f.read()
        if preset not in found:
            found[preset] = b"(not installed: dist/%s has no plug-in)" % dist.encode()
    return found
