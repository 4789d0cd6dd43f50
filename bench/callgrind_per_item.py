#!/usr/bin/env python3
"""Instructions per item of the typed-access cases, by callgrind.

    bench/callgrind_per_item.py BUILD_DIR [SIZE]

Runs each side of ReadByKey, ReadByIndex, SubscriptWalk and Iterator at SIZE
items (1000 by default) under callgrind, three at a time, and prints, for
each case, the instructions per item of each side. A side's cost is its
case function's inclusive cost, less what its children called only a few
times cost (the set-up: document text, parse, keys, tree release), over the
call count of a child called once per item. Each side runs twice, for two
different lengths of time: when the case function was entered as many times
in both (so set-up ran as often), the cost per item is the difference of the
two inclusive costs over the difference of the item counts, which leaves out
set-up exactly, also where it runs inside a per-item child (the tree's
release in the runtime's release entry). A figure estimated from one run
alone is marked with ~.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

CASES = {  # case: {side: per-item child}
    "ReadByKey": {"jansson": "json_object_get", "runtime": "json_object_get",
                  "minimal": "IntegerValueByKey"},
    "ReadByIndex": {"jansson": "json_array_get", "minimal": "IntegerValueByIndex"},
    "SubscriptWalk": {"jansson": "json_array_get", "runtime": "json_array_get",
                      "minimal": "JSONArray_GetAt"},
    "Iterator": {"jansson": "json_object_iter_key", "runtime": "json_object_iter_key",
                 "minimal": "JSONObjectIterator_Key"},
}
SIDES = ("jansson", "runtime", "minimal")


def profile(bench, case, side, size, folder, seconds):
    out = os.path.join(folder, f"{case}-{side}-{seconds}.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", bench,
                    f"--benchmark_filter=^{case}/{side}/{size}$", "--benchmark_repetitions=1",
                    f"--benchmark_min_time={seconds}"], check=True, capture_output=True)
    return out


def counts(out, function, marker):
    """(inclusive cost, times entered, items, set-up estimate) of a case function."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=calling", out],
                          check=True, capture_output=True, text=True).stdout
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if "*  " in line and f"{function}(benchmark::State&) [" in line:
            inclusive = int(line.split()[0].replace(",", ""))
            setup, items = 0, None
            for child in lines[i + 1:]:
                if not child.strip() or "*  " in child:
                    break
                cost = int(child.split()[0].replace(",", ""))
                calls = re.search(r"\(([\d,]+)x\)", child)
                calls = int(calls.group(1).replace(",", "")) if calls else 1
                if marker in child:
                    items = calls
                if calls <= 60:
                    setup += cost
            entered = sum(int(m.group(1).replace(",", "")) for m in (
                re.search(rf"> .*{function}\(benchmark::State&\) \(([\d,]+)x\)", l)
                for l in lines) if m)
            return inclusive, entered, items, setup
    raise RuntimeError(f"no {function} in {out}")


def per_item(outs, function, marker):
    (i1, k1, n1, s1), (i2, k2, n2, _) = (counts(out, function, marker) for out in outs)
    if k1 == k2 and n1 != n2:
        return f"{(i2 - i1) / (n2 - n1):8.1f}", (i2 - i1) / (n2 - n1)
    estimate = (i1 - s1) / n1
    return f"{f'~{estimate:.1f}':>8}", estimate


def main():
    build = sys.argv[1]
    size = sys.argv[2] if len(sys.argv) > 2 else "1000"
    bench = os.path.join(build, "bin", "jsonbridge-bench")
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(3) as pool:
        runs = {(case, side): [pool.submit(profile, bench, case, side, size, folder, t)
                               for t in (0.2, 0.5)]
                for case, sides in CASES.items() for side in sides}
        print(f"{'instructions per item at ' + size:32} {'jansson':>8} {'runtime':>8} "
              f"{'minimal':>8}  minimal/jansson runtime/jansson")
        for case, sides in CASES.items():
            cost, shown = {}, {}
            for side in sides:
                try:
                    shown[side], cost[side] = per_item([r.result() for r in runs[case, side]],
                                                       case + side.capitalize(), sides[side])
                except RuntimeError:  # a build without that side
                    pass
            cells = [shown.get(s, f"{'-':>8}") for s in SIDES]
            floor = f"{cost['runtime'] / cost['jansson']:15.2f}" if "runtime" in cost else ""
            print(f"{case:32} {' '.join(cells)}  {cost['minimal'] / cost['jansson']:15.2f} {floor}")


if __name__ == "__main__":
    main()
