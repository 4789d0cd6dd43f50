// Each plug-in path measured beside the same work done with jansson alone,
// and the text paths beside stock jansson 2.14 as well. The plug-in is called
// through routines bound once, as compiled Xojo code calls them; the
// difference between a pair is what the plug-in and the simulated runtime add.
//
// Cases are named Case/side/argument, side being plugin, jansson (the patched
// copy the plug-in carries) or stock. By default every case runs five times,
// the repetitions of all cases shuffled together, and the run ends with a
// table of median ratios between the sides of each case.
//
//   jsonbridge-bench [--benchmark_filter=Parse] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <jansson.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/stock_jansson.h"
#include "host/runtime.h"

namespace {

using jbhost::Object;
using jbhost::String;

using ParseFn = REALobject (*)(REALstring, RBBoolean, RBBoolean, RBBoolean, RBBoolean, RBBoolean);
using RootFn = REALobject (*)(REALobject, RBInteger);
using SourceFn = REALstring (*)(REALobject, RBBoolean, uint8_t, uint8_t, RBBoolean, RBBoolean,
                                RBBoolean, RBBoolean, RBBoolean);
using ToVariantFn = REALobject (*)(REALobject, REALobject);
using FromVariantFn = REALobject (*)(REALobject);
using IntByKeyFn = int64_t (*)(REALobject, REALstring);
using SetIntByKeyFn = void (*)(REALobject, REALstring, int64_t);
using IntByIndexFn = int64_t (*)(REALobject, RBInteger);
using SetIntByIndexFn = void (*)(REALobject, RBInteger, int64_t);
using SubscriptFn = REALobject (*)(REALobject, RBInteger);
using AppendIntFn = void (*)(REALobject, int64_t);
using CloneFn = REALobject (*)(REALobject, RBBoolean);
using CompareFn = RBInteger (*)(REALobject, REALobject);

const char *const kCorpus[] = {"canada.json", "citm_catalog.json", "twitter.json"};
const size_t kJsonFlags = JSON_COMPACT | JSON_REAL_PRECISION(17);

std::string corpusFolder() {
    const char *folder = std::getenv("JSONBRIDGE_CORPUS");
    return folder ? folder : JSONBRIDGE_CORPUS;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string corpusText(const char *file) {
    return readFile(corpusFolder() + "/" + file);
}

jbhost::Runtime &runtime() {
    static jbhost::Runtime rt(jbhost::Options{.pluginPath = JSONBRIDGE_PLUGIN});
    return rt;
}

// The root of a parsed text, the parse result dropped.
Object pluginTree(const std::string &text) {
    jbhost::Runtime &rt = runtime();
    String source = rt.string(text);
    Object result =
        Object::adopt(rt.bind<ParseFn>("JSONPrimitive", "Parse")(source.raw(), 0, 0, 0, 0, 0));
    return Object::adopt(rt.bind<RootFn>("JSONParseResult", "Root")(result.raw(), 0));
}

json_t *janssonTree(const std::string &text) {
    return json_loadb(text.data(), text.size(), 0, nullptr);
}

// ---- generated documents of n items

std::string key(size_t i) {
    return "k" + std::to_string(i);
}

std::string objectText(size_t n) {
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) text += (i ? ",\"" : "\"") + key(i) + "\":" + std::to_string(i);
    return text + "}";
}

std::string arrayText(size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
    return text + "]";
}

// n items in objects of four members, a common shape of records.
std::string recordsText(size_t n) {
    std::string text = "[";
    for (size_t i = 0; i < n / 4; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) +
                ",\"name\":\"item\",\"price\":1.5,\"ok\":true}";
    return text + "]";
}

// Keys visited in a scattered order, so lookups do not ride one cache line.
std::vector<size_t> scattered(size_t n) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = (i * 7919) % n;
    return order;
}

// ---- text

void ParsePlugin(benchmark::State &state, const char *file) {
    jbhost::Runtime &rt = runtime();
    const std::string text = corpusText(file);
    String source = rt.string(text);
    auto parse = rt.bind<ParseFn>("JSONPrimitive", "Parse");
    for (auto _ : state) {
        Object result = Object::adopt(parse(source.raw(), 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(result.raw());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ParseJansson(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    for (auto _ : state) {
        json_t *root = janssonTree(text);
        benchmark::DoNotOptimize(root);
        json_decref(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ParseStock(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    for (auto _ : state) {
        stock::Node *root = stock::loadb(text.data(), text.size(), 0);
        benchmark::DoNotOptimize(root);
        stock::decref(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void WritePlugin(benchmark::State &state, const char *file) {
    Object root = pluginTree(corpusText(file));
    auto getSource = runtime().bind<SourceFn>("JSONPrimitive", "GetSource");
    for (auto _ : state) {
        String text = String::adopt(getSource(root.raw(), 1, 0, 17, 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(text.raw());
    }
}

void WriteJansson(benchmark::State &state, const char *file) {
    json_t *root = janssonTree(corpusText(file));
    for (auto _ : state) {
        char *out = json_dumps(root, kJsonFlags);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    json_decref(root);
}

void WriteStock(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    stock::Node *root = stock::loadb(text.data(), text.size(), 0);
    for (auto _ : state) {
        char *out = stock::dumps(root, kJsonFlags);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    stock::decref(root);
}

// Heap a parsed document holds, as a counter (bytes); time is not the point.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

void HeldPlugin(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        Object root = pluginTree(text);
        bytes = heapInUse() - before;
    }
    state.counters["heap"] = double(bytes);
}

void HeldJansson(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        json_t *root = janssonTree(text);
        bytes = heapInUse() - before;
        json_decref(root);
    }
    state.counters["heap"] = double(bytes);
}

// ---- typed access, n items; one iteration visits every item

void perItem(benchmark::State &state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void ReadByKeyPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(objectText(n));
    std::vector<String> keys;
    for (size_t i : scattered(n)) keys.push_back(runtime().string(key(i)));
    auto read = runtime().bind<IntByKeyFn>("JSONObject", "IntegerValueByKey");
    for (auto _ : state)
        for (const String &k : keys) benchmark::DoNotOptimize(read(root.raw(), k.raw()));
    perItem(state, n);
}

void ReadByKeyJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(objectText(n));
    std::vector<std::string> keys;
    for (size_t i : scattered(n)) keys.push_back(key(i));
    for (auto _ : state)
        for (const std::string &k : keys)
            benchmark::DoNotOptimize(json_integer_value(json_object_get(root, k.c_str())));
    perItem(state, n);
    json_decref(root);
}

void WriteByKeyPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(objectText(n));
    std::vector<String> keys;
    for (size_t i : scattered(n)) keys.push_back(runtime().string(key(i)));
    auto write = runtime().bind<SetIntByKeyFn>("JSONObject", "IntegerValueByKey");
    for (auto _ : state)
        for (const String &k : keys) write(root.raw(), k.raw(), 7);
    perItem(state, n);
}

void WriteByKeyJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(objectText(n));
    std::vector<std::string> keys;
    for (size_t i : scattered(n)) keys.push_back(key(i));
    for (auto _ : state)
        for (const std::string &k : keys) json_object_set_new(root, k.c_str(), json_integer(7));
    perItem(state, n);
    json_decref(root);
}

void ReadByIndexPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(arrayText(n));
    auto read = runtime().bind<IntByIndexFn>("JSONArray", "IntegerValueByIndex");
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(read(root.raw(), RBInteger(i)));
    perItem(state, n);
}

void ReadByIndexJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(arrayText(n));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(json_integer_value(json_array_get(root, i)));
    perItem(state, n);
    json_decref(root);
}

void WriteByIndexPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(arrayText(n));
    auto write = runtime().bind<SetIntByIndexFn>("JSONArray", "IntegerValueByIndex");
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) write(root.raw(), RBInteger(i), 7);
    perItem(state, n);
}

void WriteByIndexJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(arrayText(n));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) json_array_set_new(root, i, json_integer(7));
    perItem(state, n);
    json_decref(root);
}

// A subscript hands out a handle per element: the raw twin takes and drops
// a reference likewise.
void SubscriptWalkPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(recordsText(4 * n));
    auto at = runtime().bind<SubscriptFn>("JSONArray", "Operator_Subscript");
    for (auto _ : state)
        for (size_t i = 0; i < n / 4; ++i) Object::adopt(at(root.raw(), RBInteger(i)));
    perItem(state, n / 4);
}

void SubscriptWalkJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(recordsText(4 * n));
    for (auto _ : state)
        for (size_t i = 0; i < n / 4; ++i) {
            json_t *item = json_incref(json_array_get(root, i));
            benchmark::DoNotOptimize(item);
            json_decref(item);
        }
    perItem(state, n / 4);
    json_decref(root);
}

void BuildArrayPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    auto append = runtime().bind<AppendIntFn>("JSONArray", "AppendInteger");
    for (auto _ : state) {
        Object array = runtime().make("JSONArray");
        for (size_t i = 0; i < n; ++i) append(array.raw(), int64_t(i));
    }
    perItem(state, n);
}

void BuildArrayJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    for (auto _ : state) {
        json_t *array = json_array();
        for (size_t i = 0; i < n; ++i)
            json_array_append_new(array, json_integer(static_cast<json_int_t>(i)));
        json_decref(array);
    }
    perItem(state, n);
}

void BuildObjectPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    std::vector<String> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(runtime().string(key(i)));
    auto write = runtime().bind<SetIntByKeyFn>("JSONObject", "IntegerValueByKey");
    for (auto _ : state) {
        Object object = runtime().make("JSONObject");
        for (size_t i = 0; i < n; ++i) write(object.raw(), keys[i].raw(), int64_t(i));
    }
    perItem(state, n);
}

void BuildObjectJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(key(i));
    for (auto _ : state) {
        json_t *object = json_object();
        for (size_t i = 0; i < n; ++i)
            json_object_set_new(object, keys[i].c_str(), json_integer(static_cast<json_int_t>(i)));
        json_decref(object);
    }
    perItem(state, n);
}

void ClonePlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(recordsText(n));
    auto clone = runtime().bind<CloneFn>("JSONPrimitive", "Clone");
    for (auto _ : state) Object::adopt(clone(root.raw(), 1));
    perItem(state, n);
}

void CloneJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(recordsText(n));
    for (auto _ : state) json_decref(json_deep_copy(root));
    perItem(state, n);
    json_decref(root);
}

void ComparePlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object a = pluginTree(recordsText(n)), b = pluginTree(recordsText(n));
    auto compare = runtime().bind<CompareFn>("JSONPrimitive", "Operator_Compare");
    for (auto _ : state) benchmark::DoNotOptimize(compare(a.raw(), b.raw()));
    perItem(state, n);
}

void CompareJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *a = janssonTree(recordsText(n)), *b = janssonTree(recordsText(n));
    for (auto _ : state) benchmark::DoNotOptimize(json_equal(a, b));
    perItem(state, n);
    json_decref(a);
    json_decref(b);
}

void ToVariantPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(recordsText(n));
    auto toVariant = runtime().bind<ToVariantFn>("JSONPrimitive", "ToVariant");
    for (auto _ : state) Object::adopt(toVariant(root.raw(), nullptr));
    perItem(state, n);
}

void FromVariantPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object values = Object::adopt(runtime().bind<ToVariantFn>("JSONPrimitive", "ToVariant")(
        pluginTree(recordsText(n)).raw(), nullptr));
    auto fromVariant = runtime().bind<FromVariantFn>("JSONPrimitive", "FromVariant");
    for (auto _ : state) Object::adopt(fromVariant(values.raw()));
    perItem(state, n);
}

// The raw twin of both conversions: a walk that makes every node anew.
void ToVariantJansson(benchmark::State &state) {
    CloneJansson(state);
}
void FromVariantJansson(benchmark::State &state) {
    CloneJansson(state);
}

// ---- median ratios between the sides of each case

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.aggregate_name == "cv")
                spreads_[run.run_name.str()] = run.real_accumulated_time;  // a fraction
            if (run.aggregate_name == "median" && run.counters.count("heap"))
                heaps_[run.run_name.str()] = run.counters.at("heap");
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\n%-44s %10s %8s %8s\n", "median time ratio", "ratio", "cv A", "cv B");
        for (const auto &[name, time] : medians_) {
            const size_t first = name.find('/'), second = name.find('/', first + 1);
            if (second == std::string::npos) continue;
            const std::string side = name.substr(first + 1, second - first - 1);
            auto twin = [&](const char *other) {
                return name.substr(0, first + 1) + other + name.substr(second);
            };
            auto line = [&](const std::string &a, const std::string &b, const char *label) {
                auto ta = medians_.find(a), tb = medians_.find(b);
                if (ta == medians_.end() || tb == medians_.end()) return;
                std::printf("%-44s %10.3f %7.1f%% %7.1f%%\n",
                            (name.substr(0, first) + name.substr(second) + " " + label).c_str(),
                            ta->second / tb->second, 100 * spreads_.at(a), 100 * spreads_.at(b));
            };
            if (side == "plugin") {
                line(name, twin("jansson"), "plugin/jansson");
                line(name, twin("stock"), "plugin/stock");
            } else if (side == "jansson") {
                line(name, twin("stock"), "jansson/stock");
            }
        }
        for (const auto &[name, bytes] : heaps_)
            std::printf("%-44s %10.1f MB\n", name.c_str(), bytes / 1e6);
    }

  private:
    std::map<std::string, double> medians_, spreads_, heaps_;
};

template <class F>
void registerCorpus(const char *name, const char *side, F fn) {
    for (const char *file : kCorpus)
        benchmark::RegisterBenchmark((std::string(name) + "/" + side + "/" + file).c_str(), fn,
                                     file);
}

void registerScaled(const char *name, const char *side, void (*fn)(benchmark::State &)) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + side).c_str(), fn)
        ->RangeMultiplier(10)
        ->Range(1000, 1000000);
}

void registerAll() {
    registerCorpus("Parse", "plugin", ParsePlugin);
    registerCorpus("Parse", "jansson", ParseJansson);
    registerCorpus("Parse", "stock", ParseStock);
    registerCorpus("Write", "plugin", WritePlugin);
    registerCorpus("Write", "jansson", WriteJansson);
    registerCorpus("Write", "stock", WriteStock);
    for (const char *file : kCorpus) {
        benchmark::RegisterBenchmark((std::string("Held/plugin/") + file).c_str(), HeldPlugin, file)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("Held/jansson/") + file).c_str(), HeldJansson,
                                     file)
            ->Iterations(1);
    }
    const struct {
        const char *name;
        void (*plugin)(benchmark::State &);
        void (*jansson)(benchmark::State &);
    } scaled[] = {
        {"ReadByKey", ReadByKeyPlugin, ReadByKeyJansson},
        {"WriteByKey", WriteByKeyPlugin, WriteByKeyJansson},
        {"ReadByIndex", ReadByIndexPlugin, ReadByIndexJansson},
        {"WriteByIndex", WriteByIndexPlugin, WriteByIndexJansson},
        {"SubscriptWalk", SubscriptWalkPlugin, SubscriptWalkJansson},
        {"BuildArray", BuildArrayPlugin, BuildArrayJansson},
        {"BuildObject", BuildObjectPlugin, BuildObjectJansson},
        {"Clone", ClonePlugin, CloneJansson},
        {"Compare", ComparePlugin, CompareJansson},
        {"ToVariant", ToVariantPlugin, ToVariantJansson},
        {"FromVariant", FromVariantPlugin, FromVariantJansson},
    };
    for (const auto &c : scaled) {
        registerScaled(c.name, "plugin", c.plugin);
        registerScaled(c.name, "jansson", c.jansson);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Repeated and interleaved unless asked otherwise.
    std::vector<char *> args(argv, argv + argc);
    auto given = [&](const char *flag) {
        return std::any_of(args.begin(), args.end(), [&](const char *a) {
            return std::strncmp(a, flag, std::strlen(flag)) == 0;
        });
    };
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    if (!given("--benchmark_repetitions")) args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
    if (!given("--benchmark_report_aggregates_only")) args.push_back(aggregates);
    if (!given("--benchmark_min_time")) args.push_back(minTime);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
