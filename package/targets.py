"""The targets of the IDE package: which folder of dist/ becomes which
target folder under "Build Resources", and the release presets that fill
dist/.

One table for every target the IDE knows that jsonbridge is or will be built
for. Names of target folders are the IDE's own, case-sensitive.
"""

import json
import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Target:
    dist: str  # the folder of dist/ its release build installs into
    folder: str  # the IDE's target folder under "Build Resources"
    library: str  # the plug-in's file name in both


TARGETS = (
    Target("linux-x86", "Linux X86", "jsonbridge.so"),
    Target("linux-x86_64", "Linux x86-64", "jsonbridge.so"),
    Target("linux-armhf", "Linux ARM", "jsonbridge.so"),
    Target("linux-arm64", "Linux arm64", "jsonbridge.so"),
    Target("windows-x86", "Windows", "jsonbridge.dll"),
    Target("windows-x86_64", "Windows x86-64", "jsonbridge.dll"),
    Target("windows-arm64", "Windows arm64", "jsonbridge.dll"),
    Target("mac-x86_64", "Mac x86-64", "jsonbridge.dylib"),
    Target("mac-arm64", "Mac arm64", "jsonbridge.dylib"),
    Target("mac-universal", "Mac Universal", "jsonbridge.dylib"),
    Target("ios-simulator", "iOS Simulator", "jsonbridge.dylib"),
    Target("ios-device", "iOS Device", "jsonbridge.dylib"),
)

BY_DIST = {t.dist: t for t in TARGETS}


def release_dist_folders(presets_file):
    """The dist/ folder of every configure preset that installs one, in the
    order of the presets file: {preset name: dist folder}."""
    with open(presets_file, encoding="utf-8") as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}

    def dist_name(preset):
        value = preset.get("cacheVariables", {}).get("JSONBRIDGE_DIST_NAME")
        if value is not None:
            return value if isinstance(value, str) else value.get("value", "")
        inherits = preset.get("inherits", [])
        for parent in [inherits] if isinstance(inherits, str) else inherits:
            found = dist_name(presets[parent])
            if found is not None:
                return found
        return None

    return {
        name: dist_name(p)
        for name, p in presets.items()
        if not p.get("hidden") and dist_name(p)
    }


def release_targets(source_dir):
    """The targets of the release presets, in the table's order; raises
    KeyError naming a dist/ folder the table does not know."""
    folders = release_dist_folders(os.path.join(source_dir, "CMakePresets.json"))
    unknown = sorted(set(folders.values()) - BY_DIST.keys())
    if unknown:
        raise KeyError("no IDE target folder for dist/" + ", dist/".join(unknown))
    wanted = set(folders.values())
    return [t for t in TARGETS if t.dist in wanted]
