#!/usr/bin/python3
"""xojo_plugin.py --source DIR --dist DIR --version X.Y.Z [--out FILE] [--folder DIR]

Packs the release builds installed in dist/ into the package the Xojo IDE
installs: the zip dist/jsonbridge.xojo_plugin and, for developers who want it
unpacked, the same files as the folder dist/unpacked/jsonbridge.xojo_plugin.

    jsonbridge/Build Resources/<target folder>/<plug-in>   every release build
    jsonbridge/IDE Resources/Help/                          the reference as HTML
    jsonbridge/Licenses/<target folder>/                    the plug-in's notices

Every release preset of CMakePresets.json must have been built and installed:
a missing one fails. The zip is the same, byte for byte, for the same inputs:
entries in a fixed order, one fixed time, fixed modes and no owner names.
"""

import argparse
import io
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import targets  # noqa: E402

PLUGIN_NAME = "jsonbridge"
PACKAGE_NAME = PLUGIN_NAME + ".xojo_plugin"
# The oldest time a zip can hold: no build's clock gets in.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
# Notices of the host tool alone: the package holds only the plug-ins.
TOOL_ONLY_NOTICES = {"libffi.txt"}


class PackageError(Exception):
    pass


def read(path):
    with open(path, "rb") as f:
        return f.read()


def package_files(source_dir, dist_dir, version):
    """{path in the package: (bytes, executable)} of every file."""
    try:
        wanted = targets.release_targets(source_dir)
    except KeyError as e:
        raise PackageError(e.args[0])
    files = {}
    root = PLUGIN_NAME + "/"
    for t in wanted:
        folder = os.path.join(dist_dir, t.dist)
        library = os.path.join(folder, t.library)
        if not os.path.isfile(library):
            raise PackageError(
                "%s is missing: the release build for %s (dist/%s) has not been installed"
                % (library, t.folder, t.dist)
            )
        files[root + "Build Resources/%s/%s" % (t.folder, t.library)] = (read(library), True)
        notices = os.path.join(folder, "licenses")
        for name in sorted(os.listdir(notices)) if os.path.isdir(notices) else []:
            if name not in TOOL_ONLY_NOTICES:
                path = root + "Licenses/%s/%s" % (t.folder, name)
                files[path] = (read(os.path.join(notices, name)), False)
        if not any(p.startswith(root + "Licenses/%s/" % t.folder) for p in files):
            raise PackageError("%s has no licence notices" % notices)

    try:
        import help_pages
    except ImportError as e:
        raise PackageError(
            "%s: the help needs Python's Markdown library (Debian: python3-markdown, "
            "which scripts/install-deps.sh installs)" % e
        )
    pages = help_pages.help_files(source_dir, version, [t.folder for t in wanted])
    for name, data in pages.items():
        files[root + "IDE Resources/Help/" + name] = (data, False)
    return files


def folders_of(paths):
    """Every folder above the paths, each once."""
    found = set()
    for p in paths:
        parts = p.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            found.add("/".join(parts[:i]) + "/")
    return found


def zip_bytes(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for path in sorted(folders_of(files) | set(files)):
            info = zipfile.ZipInfo(path, date_time=ZIP_TIME)
            info.create_system = 3  # Unix: the modes below are read as such
            if path.endswith("/"):
                info.external_attr = (0o040755 << 16) | 0x10  # and MS-DOS's folder bit
                z.writestr(info, b"")
                continue
            data, executable = files[path]
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    return out.getvalue()


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def write_folder(folder, files):
    """The package unpacked as `folder`, which it replaces."""
    shutil.rmtree(folder, ignore_errors=True)
    for path, (data, executable) in files.items():
        target = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        os.chmod(target, 0o755 if executable else 0o644)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[1])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--dist", required=True, help="where the release builds are installed")
    parser.add_argument("--version", required=True, help="the project version")
    parser.add_argument("--out", help="the zip (default: DIST/%s)" % PACKAGE_NAME)
    parser.add_argument(
        "--folder",
        help="the unpacked form (default: DIST/unpacked/%s; '' for none)" % PACKAGE_NAME,
    )
    args = parser.parse_args(argv)
    out = args.out or os.path.join(args.dist, PACKAGE_NAME)
    folder = args.folder
    if folder is None:
        folder = os.path.join(args.dist, "unpacked", PACKAGE_NAME)
    try:
        files = package_files(args.source, args.dist, args.version)
    except PackageError as e:
        print("xojo_plugin.py: " + str(e), file=sys.stderr)
        return 1
    write_atomically(out, zip_bytes(files))
    if folder:
        write_folder(folder, files)
    print("%s: %d files" % (out, len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
