#!/usr/bin/env bash
# The plug-in allocates with malloc only: no operator new, whose failure the
# plug-in (built without exceptions) could only answer by ending the process.
# In a build that links the shared C++ runtime, every use of it is an import.
set -euo pipefail
plugin=$1
imports=$(nm -D --undefined-only "$plugin" | awk '{print $NF}' | sed 's/@.*//' | c++filt)
if grep -E '^operator (new|delete)|__cxa_(allocate_exception|throw)' <<<"$imports"; then
    echo "$plugin imports the C++ runtime's allocation or exceptions (above)" >&2
    exit 1
fi
echo "C++ runtime imports:"
grep -E '^std::' <<<"$imports" || echo "(none)"
