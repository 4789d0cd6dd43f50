// The middle of `convert` on the simulated runtime, ToVariant and then
// FromVariant of what it gave, at 10^3 to 10^6 members, as time per member.
// The runtime's one performance rule is that no path costs more than linear
// time in the values it holds, so every size's figure is to stay level with
// the smallest one's. Three shapes: one object of n members, n values in
// records of four members, and a chain of n arrays each inside the one before
// (1,000 and 10,000 levels, deeper than a parse allows: the conversions'
// guard against a container met again inside itself is to cost the same per
// level at any depth). Each figure is the median of --runs samples (5 by
// default), wall time; a sample of a small size repeats the conversion until
// it has converted --budget members (a million by default).
//
// Wall time per member also grows as the values outgrow the caches. The
// instructions per member do not, and callgrind counts them repeatably on a
// busy machine: one size at a time, counting only the conversions, as in
//   valgrind --tool=callgrind --toggle-collect='*convertRounds*'
//       jsonbridge-convert-scaling --shape object --members 100000 --runs 1
// (one command line), gives the instructions of --budget members' worth of
// conversions.
//
//   jsonbridge-convert-scaling [--runs N] [--budget N] [--shape NAME] [--members N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/documents.h"
#include "host/runtime.h"

namespace {

using ParseFn = REALobject (*)(REALstring, RBBoolean, RBBoolean, RBBoolean, RBBoolean, RBBoolean);
using RootFn = REALobject (*)(REALobject, RBInteger);
using ToVariantFn = REALobject (*)(REALobject, REALobject);
using FromVariantFn = REALobject (*)(REALobject);
using AppendFn = void (*)(REALobject, REALobject);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using jbhost::Object;

Object parsed(jbhost::Runtime &rt, const std::string &text) {
    jbhost::String source = rt.string(text);
    Object result =
        Object::adopt(rt.bind<ParseFn>("JSONPrimitive", "Parse")(source.raw(), 0, 0, 0, 0, 0));
    return Object::adopt(rt.bind<RootFn>("JSONParseResult", "Root")(result.raw(), 0));
}

// `levels` arrays, each inside the one before.
Object nested(jbhost::Runtime &rt, size_t levels) {
    auto append = rt.bind<AppendFn>("JSONArray", "Append");
    Object root = rt.make("JSONArray");
    Object inner = root;
    for (size_t i = 1; i < levels; ++i) {
        Object next = rt.make("JSONArray");
        append(inner.raw(), next.raw());
        inner = next;
    }
    return root;
}

// `rounds` times ToVariant of `root` and FromVariant of what it gave.
[[gnu::noinline]] void convertRounds(jbhost::Runtime &rt, const Object &root, size_t rounds) {
    auto toVariant = rt.bind<ToVariantFn>("JSONPrimitive", "ToVariant");
    auto fromVariant = rt.bind<FromVariantFn>("JSONPrimitive", "FromVariant");
    for (size_t i = 0; i < rounds; ++i) {
        Object values = Object::adopt(toVariant(root.raw(), nullptr));
        Object back = Object::adopt(fromVariant(values.raw()));
        if (back.isNil()) {
            std::fprintf(stderr, "FromVariant gave nil\n");
            std::exit(1);
        }
    }
}

// Nanoseconds per member of the conversions of `root`, the median of `runs`
// samples of `budget` members each.
double nsPerMember(jbhost::Runtime &rt, const Object &root, size_t members, size_t budget,
                   int runs) {
    const size_t rounds = std::max<size_t>(1, budget / members);
    std::vector<double> samples;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        convertRounds(rt, root, rounds);
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        samples.push_back(took.count() / double(rounds * members));
    }
    return median(samples);
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    size_t budget = 1000000, onlyMembers = 0;
    const char *onlyShape = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && valued) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--budget") == 0 && valued) {
            budget = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--shape") == 0 && valued) {
            onlyShape = argv[++i];
        } else if (std::strcmp(argv[i], "--members") == 0 && valued) {
            onlyMembers = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--budget N] [--shape object|records|nested] "
                         "[--members N]\n",
                         argv[0]);
            return 2;
        }
    }
    jbhost::Runtime rt({.pluginPath = JSONBRIDGE_PLUGIN});
    const struct {
        const char *name;
        Object (*make)(jbhost::Runtime &, size_t);
        size_t largest;
    } shapes[] = {
        {"object", [](jbhost::Runtime &rt, size_t n) { return parsed(rt, bench::objectText(n)); },
         1000000},
        {"records", [](jbhost::Runtime &rt, size_t n) { return parsed(rt, bench::recordsText(n)); },
         1000000},
        {"nested", nested, 10000},
    };
    std::printf("%-8s %10s %14s %10s\n", "shape", "members", "ns per member", "vs 10^3");
    for (const auto &shape : shapes) {
        if (onlyShape && std::strcmp(onlyShape, shape.name) != 0) continue;
        double smallest = 0;
        for (size_t n = 1000; n <= shape.largest; n *= 10) {
            if (onlyMembers && n != onlyMembers) continue;
            const double ns = nsPerMember(rt, shape.make(rt, n), n, budget, runs);
            if (n == 1000) smallest = ns;
            std::printf("%-8s %10zu %14.1f %10.2f\n", shape.name, n, ns,
                        smallest ? ns / smallest : 1.0);
            std::fflush(stdout);
        }
    }
    const jbhost::Live live = rt.live();
    if (!live.clean()) {
        std::fprintf(stderr, "the runtime is not clean: %s\n", live.describe().c_str());
        return 1;
    }
    return 0;
}
