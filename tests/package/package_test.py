#!/usr/bin/python3
"""package_test.py --source DIR --dist DIR --version X.Y.Z --work DIR [unittest arguments]

The package ./dev.sh build leaves in dist/: its layout and libraries, its
help, its unpacked form, that wrong packages are told apart, and that the
same inputs give the same bytes.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

import check_package as check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "foreign"))
import apple_rules  # noqa: E402

ARGS = None
PACKAGE_NAME = "jsonbridge.xojo_plugin"


def package_path():
    return os.path.join(ARGS.dist, PACKAGE_NAME)


def reference():
    with open(os.path.join(ARGS.source, "docs", "reference.md"), encoding="utf-8") as f:
        return f.read()


class ShippedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = check.read_zip(package_path()) if os.path.isfile(package_path()) else None

    def setUp(self):
        self.assertIsNotNone(self.files, "%s is missing: ./dev.sh build makes it" % package_path())

    def test_layout_and_libraries(self):
        plugins = check.release_plugins(ARGS.source, ARGS.dist)
        self.assertEqual(check.check_layout(self.files, plugins), [])
        self.assertEqual(len(plugins), len(check.children(self.files, check.BUILD)))

    def test_every_target_the_ide_knows(self):
        folders = {f.rstrip("/") for f in check.children(self.files, check.BUILD)}
        self.assertEqual(sorted(folders), sorted(check.FACT_FOLDERS))

    def test_mach_o_files_keep_apple_loader_rules(self):
        """Every Mach-O library as packed: signature hashes still those of
        its bytes, segments, imports, install name and libraries."""
        exports = apple_rules.libsystem_exports(
            os.path.join(ARGS.source, "build", "tools", "zig-0.11.0", "lib", "libc", "darwin",
                         "libSystem.11.tbd"))
        checked = 0
        for path, data in sorted(self.files.items()):
            if path.startswith(check.BUILD) and isinstance(check.macho_format(data), check.MachO):
                with self.subTest(path):
                    self.assertEqual(apple_rules.check_file(data, exports), [])
                checked += 1
        self.assertEqual(checked, 5)

    def test_help(self):
        self.assertEqual(check.check_help(self.files, reference()), [])
        index = self.files[check.HELP + "index.html"].decode("utf-8")
        self.assertIn("jsonbridge %s" % ARGS.version, index)

    def test_dist_readme_names_every_folder_and_its_host_tool(self):
        sys.path.insert(0, os.path.join(ARGS.source, "package"))
        import targets

        with open(os.path.join(ARGS.source, "docs", "dist-README.md"), encoding="utf-8") as f:
            rows = {m.group(1): m.group(2) for m in
                    re.finditer(r"^\| `([\w-]+)/` \| [^|]* \| [^|]* \| ([^|]*) \|$", f.read(), re.M)}
        folders = sorted(t.dist for t in targets.TARGETS)
        self.assertEqual(sorted(rows), folders)
        for folder in folders:
            tools = [n for n in ("jsonbridge-host", "jsonbridge-host.exe")
                     if os.path.isfile(os.path.join(ARGS.dist, folder, n))]
            self.assertEqual(rows[folder].strip("` "), tools[0] if tools else "\u2014", folder)

    def test_changelog_newest_entry_is_this_version(self):
        with open(os.path.join(ARGS.source, "CHANGELOG.md"), encoding="utf-8") as f:
            entries = re.findall(r"^## (.*)$", f.read(), re.M)
        self.assertEqual(entries[0], ARGS.version)

    def test_help_is_a_manual(self):
        pages = check.read_pages(self.files)
        # The guides are linked from the first page and in every page's navigation.
        for guide in ("getting-started.html", "coming-from-jsonitem-and-parsejson.html"):
            for name, page in pages.items():
                self.assertIn(guide, page.refs, name)
        # A subclass's page links each inherited member to its entry.
        primitive = pages["JSONPrimitive.html"]
        for subclass in ("JSONObject.html", "JSONArray.html"):
            inherited = [r[len("JSONPrimitive.html#"):] for r in pages[subclass].refs
                         if r.startswith("JSONPrimitive.html#")]
            for member in ("getsource", "tovariant", "operator_compare", "isobject", "type-as"):
                self.assertTrue(any(a.startswith(member) for a in inherited), (subclass, member))
            self.assertTrue(all(a in primitive.ids for a in inherited), subclass)
            self.assertNotIn("constructor", inherited, subclass)

    def test_unpacked_folder_holds_the_same_files(self):
        folder = os.path.join(ARGS.dist, "unpacked", PACKAGE_NAME)
        self.assertEqual(check.read_folder(folder), self.files)

    def test_entries_carry_no_time_owner_or_host(self):
        with zipfile.ZipFile(package_path()) as z:
            for info in z.infolist():
                self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0), info.filename)
                self.assertEqual(info.extra, b"", info.filename)  # no owner ids, no times
                self.assertEqual(info.create_system, 3, info.filename)


def tampered(files, change):
    files = dict(files)
    change(files)
    return files


def rename_folder(old, new):
    def change(files):
        for path in [p for p in files if p.startswith(check.BUILD + old + "/")]:
            files[check.BUILD + new + path[len(check.BUILD + old) :]] = files.pop(path)

    return change


def drop_folder(name):
    def change(files):
        for path in [p for p in files if p.startswith(check.BUILD + name + "/")]:
            del files[path]

    return change


def swap_libraries(a, b):
    def change(files):
        pa = next(p for p in files if p.startswith(check.BUILD + a + "/") and p[-1] != "/")
        pb = next(p for p in files if p.startswith(check.BUILD + b + "/") and p[-1] != "/")
        files[pa], files[pb] = files[pb], files[pa]

    return change


def edit_page(name, old, new):
    def change(files):
        path = check.HELP + name
        files[path] = files[path].replace(old.encode(), new.encode(), 1)

    return change


def add(path, data=b""):
    def change(files):
        files[path] = data

    return change


class WrongPackages(unittest.TestCase):
    """Each change to a sound package is found, and named."""

    def test_each_fault_is_found(self):
        files = {
            check.BUILD + "Linux X86/": b"",
            check.BUILD + "Linux X86/jsonbridge.so": elf(32, check.EM_386),
            check.BUILD + "Linux x86-64/": b"",
            check.BUILD + "Linux x86-64/jsonbridge.so": elf(64, check.EM_X86_64),
            check.BUILD + "Windows/": b"",
            check.BUILD + "Windows/jsonbridge.dll": pe(check.PE_I386),
        }
        files[check.BUILD + "iOS Simulator/"] = b""
        files[check.BUILD + "iOS Simulator/jsonbridge.dylib"] = fat(
            macho("x86_64", platform=7), macho("arm64", platform=7))
        files[check.BUILD + "iOS Device/"] = b""
        files[check.BUILD + "iOS Device/jsonbridge.dylib"] = macho("arm64", platform=2)
        for folder in ("Linux X86", "Linux x86-64", "Windows", "iOS Simulator", "iOS Device"):
            for notice in ("jsonbridge.txt", "jansson.txt"):
                files[check.LICENSES + folder + "/" + notice] = b"notice"
        plugins = {
            "i386-release": files[check.BUILD + "Linux X86/jsonbridge.so"],
            "x86_64-release": files[check.BUILD + "Linux x86-64/jsonbridge.so"],
            "windows-x86": files[check.BUILD + "Windows/jsonbridge.dll"],
            "ios-simulator": files[check.BUILD + "iOS Simulator/jsonbridge.dylib"],
            "ios-device": files[check.BUILD + "iOS Device/jsonbridge.dylib"],
        }
        self.assertEqual(check.check_layout(files, plugins), [])
        cases = [
            ("a folder name in another case", rename_folder("Linux x86-64", "Linux X86-64"),
             ["unknown target folder 'Linux X86-64'",
              "missing target: the plug-in of preset x86_64-release is not in the package"]),
            ("a missing target", drop_folder("Windows"),
             ["missing target: the plug-in of preset windows-x86 is not in the package"]),
            ("libraries in each other's folder", swap_libraries("Linux X86", "Linux x86-64"),
             ["'Linux X86' holds ELF 64-bit x86-64, not ELF 32-bit x86",
              "'Linux x86-64' holds ELF 32-bit x86, not ELF 64-bit x86-64"]),
            ("a second file beside a library", add(check.BUILD + "Windows/readme.txt"),
             ["'Windows' holds ['jsonbridge.dll', 'readme.txt'], not one library",
              "missing target: the plug-in of preset windows-x86 is not in the package"]),
            ("no iOS Device folder", drop_folder("iOS Device"),
             ["missing target: the plug-in of preset ios-device is not in the package"]),
            ("the simulator's file for a device",
             swap_libraries("iOS Simulator", "iOS Device"),
             ["'iOS Device' holds Mach-O for iOS Simulator, slices x86_64 + arm64, "
              "not Mach-O for iOS, slices arm64",
              "'iOS Simulator' holds Mach-O for iOS, slices arm64, "
              "not Mach-O for iOS Simulator, slices x86_64 + arm64"]),
            ("a stray build", add(check.BUILD + "Windows/jsonbridge.dll", pe(check.PE_I386, 1)),
             ["missing target: the plug-in of preset windows-x86 is not in the package",
              "'Windows' holds no release build's plug-in"]),
        ]
        for what, change, problems in cases:
            with self.subTest(what):
                self.assertEqual(check.check_layout(tampered(files, change), plugins), problems)

    def test_each_help_fault_is_found(self):
        self.assertTrue(os.path.isfile(package_path()), "no package to start from")
        files = check.read_zip(package_path())
        cases = [
            ("no index", lambda f: f.pop(check.HELP + "index.html"), "no Help/index.html"),
            ("a sub-folder", add(check.HELP + "images/"), "a sub-folder in Help: 'images/'"),
            ("a script", edit_page("JSONArray.html", "<main>", "<main><script></script>"),
             "JSONArray.html: <script>"),
            ("a remote stylesheet",
             edit_page("JSONArray.html", 'href="help.css"', 'href="https://example.com/a.css"'),
             "JSONArray.html: a link out of the help: https://example.com/a.css"),
            ("a missing anchor",
             edit_page("index.html", 'href="limits.html"', 'href="limits.html#x"'),
             "index.html: limits.html#x: no such anchor"),
            ("a file the package lacks",
             edit_page("index.html", "<main>", "<main><p>See CHANGELOG.md</p>"),
             "index.html: names CHANGELOG.md, which the package lacks"),
            ("a member without its anchor",
             edit_page("JSONObject.html", 'id="clear"', 'class="clear"'),
             "JSONObject.html: no anchored heading for 'Clear()'"),
        ]
        for what, change, problem in cases:
            with self.subTest(what):
                self.assertIn(problem, check.check_help(tampered(files, change), reference()))


def elf(bits, machine):
    data = bytearray(64)
    data[:6] = b"\x7fELF" + bytes([1 if bits == 32 else 2, 1])
    struct.pack_into("<HH", data, 16, 3, machine)
    return bytes(data)


def pe(machine, stamp=0):
    data = bytearray(0x100)
    data[:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, 0x80)
    data[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHI", data, 0x84, machine, 1, stamp)
    struct.pack_into("<H", data, 0x80 + 22, check.IMAGE_FILE_DLL)
    wide = machine in (check.PE_AMD64, check.PE_ARM64)
    struct.pack_into("<H", data, 0x80 + 24, 0x20B if wide else 0x10B)
    return bytes(data)


CPU = {"x86_64": 0x01000007, "arm64": 0x0100000C}


def macho(cpu, platform=1, command=check.LC_BUILD_VERSION, filetype=check.MH_DYLIB):
    """A thin 64-bit image with one load command naming the platform."""
    body = struct.pack("<IIIIII", command, 24, platform, 0x000D0000, 0x000D0000, 0)
    head = struct.pack("<IiiIIIII", check.MH_MAGIC_64, CPU[cpu], 3, filetype, 1, len(body), 0, 0)
    return head + body


def fat(*slices):
    header = struct.pack(">II", check.FAT_MAGIC, len(slices))
    offset, arches, data = 4096, b"", b""
    for s in slices:
        cputype, = struct.unpack_from("<i", s, 4)
        arches += struct.pack(">iiIII", cputype, 3, offset + len(data), len(s), 12)
        data += s + b"\0" * (4096 - len(s) % 4096)
    return header + arches + b"\0" * (offset - len(header) - len(arches)) + data


class MachOFormats(unittest.TestCase):
    """The Mach-O reading, on images made here to the format."""

    def test_platforms_cpus_and_slices(self):
        cases = [
            ("Mac x86-64", macho("x86_64"), True),
            ("Mac arm64", macho("arm64"), True),
            ("Mac arm64", macho("arm64", command=check.LC_VERSION_MIN_MACOSX), True),
            ("Mac Universal", fat(macho("x86_64"), macho("arm64")), True),
            ("Mac Universal", fat(macho("arm64"), macho("x86_64")), True),
            ("iOS Simulator", fat(macho("x86_64", platform=7), macho("arm64", platform=7)), True),
            (
                "iOS Simulator",
                fat(macho("x86_64", command=check.LC_VERSION_MIN_IPHONEOS), macho("arm64", platform=7)),
                True,
            ),
            ("iOS Simulator", macho("x86_64", platform=7), False),  # no slice for Apple silicon
            ("Mac x86-64", macho("arm64"), False),
            ("Mac x86-64", macho("x86_64", platform=7), False),
            ("iOS Simulator", macho("x86_64"), False),
            ("Mac Universal", fat(macho("x86_64")), False),
            ("Mac Universal", fat(macho("x86_64"), macho("arm64", platform=7)), False),
            ("Mac x86-64", fat(macho("x86_64"), macho("arm64")), False),
            ("Mac x86-64", macho("x86_64", filetype=1), False),  # an object file
            ("iOS Device", macho("arm64", platform=2), True),
            ("iOS Device", macho("arm64", command=check.LC_VERSION_MIN_IPHONEOS), True),
            ("iOS Device", macho("arm64", platform=7), False),  # the simulator's
            ("iOS Device", macho("arm64"), False),  # the Mac's
            ("iOS Device", fat(macho("arm64", platform=2), macho("x86_64", platform=2)), False),
            ("iOS Simulator", macho("arm64", platform=2), False),
        ]
        for folder, data, matches in cases:
            found = check.binary_format(data)
            with self.subTest(folder=folder, found=check.describe(found)):
                self.assertEqual(check.same_format(found, check.FACT_FOLDERS[folder]), matches)


class Reproducible(unittest.TestCase):
    def make(self, dist, out):
        run = subprocess.run(
            [sys.executable, os.path.join(ARGS.source, "package", "xojo_plugin.py"),
             "--source", ARGS.source, "--dist", dist, "--version", ARGS.version,
             "--out", out, "--folder", ""],
            capture_output=True, text=True,
        )
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_same_inputs_same_bytes(self):
        """Made twice from a copy of dist/ whose files got new times and
        modes in between: the same bytes, and those of the shipped package."""
        work = os.path.join(ARGS.work, "reproducible")
        shutil.rmtree(work, ignore_errors=True)
        dist = os.path.join(work, "dist")
        shutil.copytree(ARGS.dist, dist, ignore=shutil.ignore_patterns("unpacked", "*.xojo_plugin"))
        first = self.make(dist, os.path.join(work, "first.zip"))
        for top, _, names in os.walk(dist):
            for n in names:
                os.utime(os.path.join(top, n), (1.7e9, 1.7e9))
                os.chmod(os.path.join(top, n), 0o600)
        second = self.make(dist, os.path.join(work, "second.zip"))
        self.assertEqual(first, second)
        with open(package_path(), "rb") as f:
            self.assertEqual(first, f.read(), "the shipped package differs from one made now")
        shutil.rmtree(work)

    def test_a_missing_release_build_fails(self):
        work = os.path.join(ARGS.work, "missing")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        run = subprocess.run(
            [sys.executable, os.path.join(ARGS.source, "package", "xojo_plugin.py"),
             "--source", ARGS.source, "--dist", work, "--version", ARGS.version],
            capture_output=True, text=True,
        )
        self.assertEqual(run.returncode, 1)
        self.assertIn("has not been installed", run.stderr)
        self.assertEqual(os.listdir(work), [])
        shutil.rmtree(work)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("--source", "--dist", "--version", "--work"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
