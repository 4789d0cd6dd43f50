#!/usr/bin/python3
"""unpack_plugin.py --source DIR --dist DIR --dist-name NAME --out FILE

Takes this build's plug-in out of dist/jsonbridge.xojo_plugin, from the
target folder of the build's dist/ folder NAME, into FILE, for the
registration test to load; it must be the very file installed in dist/NAME.
"""

import argparse
import os
import sys
import zipfile


def main(argv):
    parser = argparse.ArgumentParser()
    for name in ("--source", "--dist", "--dist-name", "--out"):
        parser.add_argument(name, required=True)
    args = parser.parse_args(argv)
    sys.path.insert(0, os.path.join(args.source, "package"))
    import targets

    target = targets.BY_DIST[args.dist_name]
    package = os.path.join(args.dist, "jsonbridge.xojo_plugin")
    inside = "jsonbridge/Build Resources/%s/%s" % (target.folder, target.library)
    if not os.path.isfile(package):
        print("%s is missing: ./dev.sh build makes it" % package, file=sys.stderr)
        return 1
    with zipfile.ZipFile(package) as z:
        if inside not in z.namelist():
            print("%s has no %s" % (package, inside), file=sys.stderr)
            return 1
        data = z.read(inside)
    with open(os.path.join(args.dist, args.dist_name, target.library), "rb") as f:
        if f.read() != data:
            print("%s in %s is not the plug-in installed in dist/%s: make the package again"
                  % (inside, package, args.dist_name), file=sys.stderr)
            return 1
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "wb") as f:
        f.write(data)
    print("%s: %s (%d bytes)" % (args.out, inside, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
