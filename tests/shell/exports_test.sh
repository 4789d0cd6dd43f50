#!/usr/bin/env bash
# The plug-in's dynamic symbol table defines REALPluginMain and nothing else.
set -euo pipefail
plugin=$1
exports=$(nm -D --defined-only "$plugin" | awk '{print $NF}' | sort)
if [ "$exports" != "REALPluginMain" ]; then
    echo "unexpected exports in $plugin:" >&2
    echo "$exports" >&2
    exit 1
fi
echo "exports: REALPluginMain only"
