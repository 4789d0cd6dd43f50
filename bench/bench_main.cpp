// Each plug-in path measured beside the same work done with jansson alone,
// and the text paths beside stock jansson 2.14 as well. The plug-in is called
// through routines bound once, as compiled Xojo code calls them; the
// difference between a pair is what the plug-in and the simulated runtime add.
//
// Cases are named Case/side/argument, side being plugin (on the simulated
// runtime), minimal (the plug-in on a runtime whose entries cost next to
// nothing, bench/minimal_runtime.h), jansson (the patched copy the plug-in
// carries) or stock. By default every case runs five times,
// the repetitions of all cases shuffled together, and the run ends with a
// table of median ratios between the sides of each case, in CPU time, which
// a machine busy with other work disturbs less than wall time.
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

#include "bench/minimal_runtime.h"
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
using AppendFn = void (*)(REALobject, REALobject);
using CloneFn = REALobject (*)(REALobject, RBBoolean);
using CompareFn = RBInteger (*)(REALobject, REALobject);
using IteratorFn = REALobject (*)(REALobject);
using HasValueFn = RBBoolean (*)(REALobject, RBInteger);
using ValueFn = REALobject (*)(REALobject, RBInteger);
using KeyFn = REALstring (*)(REALobject, RBInteger);
using MoveNextFn = void (*)(REALobject);
using WalkFn = void (*)(REALobject, REALobject);

const char *const kCorpus[] = {"canada.json", "citm_catalog.json", "twitter.json"};
const size_t kJsonFlags = JSON_COMPACT | JSON_REAL_PRECISION(17);
const size_t kIndentedFlags = JSON_INDENT(4) | JSON_REAL_PRECISION(17);  // GetSource's defaults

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

// Write: compact on one line; WriteIndented: GetSource's defaults (indent 4).
template <bool kIndented>
void WritePlugin(benchmark::State &state, const char *file) {
    Object root = pluginTree(corpusText(file));
    auto getSource = runtime().bind<SourceFn>("JSONPrimitive", "GetSource");
    for (auto _ : state) {
        String text =
            String::adopt(getSource(root.raw(), !kIndented, kIndented ? 4 : 0, 17, 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(text.raw());
    }
}

template <bool kIndented>
void WriteJansson(benchmark::State &state, const char *file) {
    json_t *root = janssonTree(corpusText(file));
    for (auto _ : state) {
        char *out = json_dumps(root, kIndented ? kIndentedFlags : kJsonFlags);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    json_decref(root);
}

template <bool kIndented>
void WriteStock(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    stock::Node *root = stock::loadb(text.data(), text.size(), 0);
    for (auto _ : state) {
        char *out = stock::dumps(root, kIndented ? kIndentedFlags : kJsonFlags);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    stock::decref(root);
}

// Heap a parsed document holds, as a counter (bytes); time is not the point.
// The simulated runtime keeps its objects and strings in a heap of its own.
size_t heapInUse() {
    return mallinfo2().uordblks + runtime().heapBytes();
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

// Heap in use after 10 and after 1,000 ToVariant calls (counters, bytes): a
// runtime that keeps something per call shows it as growth.
void SteadyToVariant(benchmark::State &state, const char *file) {
    Object root = pluginTree(corpusText(file));
    auto toVariant = runtime().bind<ToVariantFn>("JSONPrimitive", "ToVariant");
    size_t after10 = 0, after1000 = 0;
    for (auto _ : state)
        for (int call = 1; call <= 1000; ++call) {
            Object::adopt(toVariant(root.raw(), nullptr));
            if (call == 10) after10 = heapInUse();
            if (call == 1000) after1000 = heapInUse();
        }
    state.counters["after10"] = double(after10);
    state.counters["after1000"] = double(after1000);
}

// ---- typed access, n items; one iteration visits every item

void perItem(benchmark::State &state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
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

void ReadByIndexJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(arrayText(n));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(json_integer_value(json_array_get(root, i)));
    perItem(state, n);
    json_decref(root);
}

void WriteByIndexJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(arrayText(n));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) json_array_set_new(root, i, json_integer(7));
    perItem(state, n);
    json_decref(root);
}

// The first `count` elements of the array text, each taken and dropped.
void walkElements(benchmark::State &state, const std::string &text, size_t count) {
    json_t *root = janssonTree(text);
    for (auto _ : state)
        for (size_t i = 0; i < count; ++i) {
            json_t *item = json_incref(json_array_get(root, i));
            benchmark::DoNotOptimize(item);
            json_decref(item);
        }
    perItem(state, count);
    json_decref(root);
}

void SubscriptWalkJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    walkElements(state, recordsText(4 * n), n / 4);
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

void CloneJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(recordsText(n));
    for (auto _ : state) json_decref(json_deep_copy(root));
    perItem(state, n);
    json_decref(root);
}

void CompareJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *a = janssonTree(recordsText(n)), *b = janssonTree(recordsText(n));
    for (auto _ : state) benchmark::DoNotOptimize(json_equal(a, b));
    perItem(state, n);
    json_decref(a);
    json_decref(b);
}

// The plug-in's side of a case, on either runtime: Host gives trees, strings,
// instances and bound routines.
struct Simulated {
    static REALobject tree(const std::string &text) { return pluginTree(text).release(); }
    static REALstring string(const std::string &text) { return runtime().string(text).release(); }
    static REALobject make(const char *cls) { return runtime().make(cls).release(); }
    template <class F>
    static F routine(const char *cls, const char *name, bool /*setter*/ = false) {
        return runtime().bind<F>(cls, name);  // the form follows F
    }
    template <class F>
    static F property(const char *cls, const char *name) {
        return runtime().bind<F>(cls, name);
    }
    static void release(REALobject obj) { Object::adopt(obj); }
    static void release(REALstring s) { String::adopt(s); }
};

struct Minimal {
    static void load() { minimal::load(JSONBRIDGE_PLUGIN); }
    static REALobject tree(const std::string &text) {
        load();
        REALstring source = minimal::string(text);
        REALobject result = routine<ParseFn>("JSONPrimitive", "Parse")(source, 0, 0, 0, 0, 0);
        REALobject root =
            reinterpret_cast<RootFn>(minimal::getter("JSONParseResult", "Root"))(result, 0);
        minimal::unlock(result);
        minimal::unlock(source);
        return root;
    }
    static REALstring string(const std::string &text) {
        load();
        return minimal::string(text);
    }
    static REALobject make(const char *cls) {
        load();
        return minimal::make(cls);
    }
    template <class F>
    static F routine(const char *cls, const char *name, bool setter = false) {
        load();
        return reinterpret_cast<F>(minimal::routine(cls, name, setter));
    }
    template <class F>
    static F property(const char *cls, const char *name) {
        load();
        return reinterpret_cast<F>(minimal::getter(cls, name));
    }
    static void release(REALobject obj) { minimal::unlock(obj); }
    static void release(REALstring s) { minimal::unlock(s); }
};

template <class Host>
struct Held {
    REALobject raw;
    explicit Held(REALobject obj) : raw(obj) {}
    Held(const Held &) = delete;
    ~Held() { Host::release(raw); }
};

template <class Host>
std::vector<REALstring> hostKeys(const std::vector<size_t> &order) {
    std::vector<REALstring> keys;
    for (size_t i : order) keys.push_back(Host::string(key(i)));
    return keys;
}

template <class Host>
void releaseKeys(std::vector<REALstring> &keys) {
    for (REALstring k : keys) Host::release(k);
}

template <class Host>
void ReadByKeyPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(objectText(n)));
    std::vector<REALstring> keys = hostKeys<Host>(scattered(n));
    auto read = Host::template routine<IntByKeyFn>("JSONObject", "IntegerValueByKey");
    for (auto _ : state)
        for (REALstring k : keys) benchmark::DoNotOptimize(read(root.raw, k));
    perItem(state, n);
    releaseKeys<Host>(keys);
}

template <class Host>
void WriteByKeyPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(objectText(n)));
    std::vector<REALstring> keys = hostKeys<Host>(scattered(n));
    auto write = Host::template routine<SetIntByKeyFn>("JSONObject", "IntegerValueByKey", true);
    for (auto _ : state)
        for (REALstring k : keys) write(root.raw, k, 7);
    perItem(state, n);
    releaseKeys<Host>(keys);
}

template <class Host>
void ReadByIndexPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(arrayText(n)));
    auto read = Host::template routine<IntByIndexFn>("JSONArray", "IntegerValueByIndex");
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(read(root.raw, RBInteger(i)));
    perItem(state, n);
}

template <class Host>
void WriteByIndexPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(arrayText(n)));
    auto write = Host::template routine<SetIntByIndexFn>("JSONArray", "IntegerValueByIndex", true);
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) write(root.raw, RBInteger(i), 7);
    perItem(state, n);
}

// A subscript hands out a handle per element: the raw twin takes and drops
// a reference likewise.
template <class Host>
void SubscriptWalkPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(recordsText(4 * n)));
    auto at = Host::template routine<SubscriptFn>("JSONArray", "Operator_Subscript");
    for (auto _ : state)
        for (size_t i = 0; i < n / 4; ++i) Host::release(at(root.raw, RBInteger(i)));
    perItem(state, n / 4);
}

template <class Host>
void BuildArrayPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    auto append = Host::template routine<AppendIntFn>("JSONArray", "AppendInteger");
    for (auto _ : state) {
        Held<Host> array(Host::make("JSONArray"));
        for (size_t i = 0; i < n; ++i) append(array.raw, int64_t(i));
    }
    perItem(state, n);
}

template <class Host>
void BuildObjectPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::vector<REALstring> keys = hostKeys<Host>(order);
    auto write = Host::template routine<SetIntByKeyFn>("JSONObject", "IntegerValueByKey", true);
    for (auto _ : state) {
        Held<Host> object(Host::make("JSONObject"));
        for (size_t i = 0; i < n; ++i) write(object.raw, keys[i], int64_t(i));
    }
    perItem(state, n);
    releaseKeys<Host>(keys);
}

template <class Host>
void ClonePlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(recordsText(n)));
    auto clone = Host::template routine<CloneFn>("JSONPrimitive", "Clone");
    for (auto _ : state) Host::release(clone(root.raw, 1));
    perItem(state, n);
}

template <class Host>
void ComparePlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> a(Host::tree(recordsText(n))), b(Host::tree(recordsText(n)));
    auto compare = Host::template routine<CompareFn>("JSONPrimitive", "Operator_Compare");
    for (auto _ : state) benchmark::DoNotOptimize(compare(a.raw, b.raw));
    perItem(state, n);
}

// The iterator over n members: each step reads the value and the key.
template <class Host>
void IteratorPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<Host> root(Host::tree(objectText(n)));
    auto create = Host::template routine<IteratorFn>("JSONObject", "CreateIterator");
    auto hasValue = Host::template property<HasValueFn>("JSONObjectIterator", "HasValue");
    auto value = Host::template property<ValueFn>("JSONObjectIterator", "Value");
    auto key = Host::template property<KeyFn>("JSONObjectIterator", "Key");
    auto moveNext = Host::template routine<MoveNextFn>("JSONObjectIterator", "MoveNext");
    for (auto _ : state) {
        Held<Host> it(create(root.raw));
        for (; hasValue(it.raw, 0); moveNext(it.raw)) {
            Host::release(value(it.raw, 0));
            Host::release(key(it.raw, 0));
        }
    }
    perItem(state, n);
}

void IteratorJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(objectText(n));
    for (auto _ : state) {
        const char *k;
        json_t *v;
        json_object_foreach(root, k, v) {
            json_incref(v);
            benchmark::DoNotOptimize(k);
            json_decref(v);
        }
    }
    perItem(state, n);
    json_decref(root);
}

// Walk hands every element to a host delegate, here one that does nothing.
void WalkPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Object root = pluginTree(arrayText(n));
    Object visit =
        runtime().delegate("WalkJSONArrayDelegate",
                           [](const std::vector<jbhost::Value> &) { return jbhost::Value(); });
    auto walk = runtime().bind<WalkFn>("JSONArray", "Walk");
    for (auto _ : state) walk(root.raw(), visit.raw());
    perItem(state, n);
}

void WalkJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    walkElements(state, arrayText(n), n);
}

// ToVariant of `tree`, and FromVariant of what it gives, once an iteration.
void timeToVariant(benchmark::State &state, const Object &tree, size_t items) {
    auto toVariant = runtime().bind<ToVariantFn>("JSONPrimitive", "ToVariant");
    for (auto _ : state) Object::adopt(toVariant(tree.raw(), nullptr));
    perItem(state, items);
}

void timeFromVariant(benchmark::State &state, const Object &tree, size_t items) {
    Object values = Object::adopt(
        runtime().bind<ToVariantFn>("JSONPrimitive", "ToVariant")(tree.raw(), nullptr));
    auto fromVariant = runtime().bind<FromVariantFn>("JSONPrimitive", "FromVariant");
    for (auto _ : state) Object::adopt(fromVariant(values.raw()));
    perItem(state, items);
}

void ToVariantPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    timeToVariant(state, pluginTree(recordsText(n)), n);
}

void FromVariantPlugin(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    timeFromVariant(state, pluginTree(recordsText(n)), n);
}

// `levels` arrays, each inside the one before (deeper than a parse allows).
Object nestedTree(size_t levels) {
    auto append = runtime().bind<AppendFn>("JSONArray", "Append");
    Object root = runtime().make("JSONArray");
    Object inner = root;
    for (size_t i = 1; i < levels; ++i) {
        Object next = runtime().make("JSONArray");
        append(inner.raw(), next.raw());
        inner = next;
    }
    return root;
}

// Both conversions of one chain of nested arrays, per level: the guard
// against a container met again inside itself is to cost the same per
// level at any depth.
void NestedToVariant(benchmark::State &state) {
    const size_t levels = size_t(state.range(0));
    timeToVariant(state, nestedTree(levels), levels);
}

void NestedFromVariant(benchmark::State &state) {
    const size_t levels = size_t(state.range(0));
    timeFromVariant(state, nestedTree(levels), levels);
}

// The raw twin of both conversions: a walk that makes every node anew.
void ToVariantJansson(benchmark::State &state) {
    CloneJansson(state);
}
void FromVariantJansson(benchmark::State &state) {
    CloneJansson(state);
}

// ---- median ratios between the sides of each case

constexpr int kShallow = 1000, kDeep = 10000;  // levels of the nesting cases

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
            if (run.aggregate_name == "cv")
                spreads_[run.run_name.str()] = run.cpu_accumulated_time;  // a fraction
            if (run.aggregate_name == "median" && run.counters.count("heap"))
                heaps_[run.run_name.str()] = run.counters.at("heap");
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\n%-44s %10s %8s %8s\n", "median CPU time ratio A/B", "ratio", "cv A", "cv B");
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
            } else if (side == "minimal") {
                line(name, twin("jansson"), "minimal/jansson");
            } else if (side == "jansson") {
                line(name, twin("stock"), "jansson/stock");
            }
        }
        // A nesting case's cost per level at its deepest against its shallowest.
        for (const char *nested : {"Nested/ToVariant/plugin", "Nested/FromVariant/plugin"}) {
            auto shallow = medians_.find(std::string(nested) + "/" + std::to_string(kShallow));
            auto deep = medians_.find(std::string(nested) + "/" + std::to_string(kDeep));
            if (shallow == medians_.end() || deep == medians_.end()) continue;
            std::printf("%-44s %10.3f\n",
                        (std::string(nested) + " per level " + std::to_string(kDeep) + "/" +
                         std::to_string(kShallow))
                            .c_str(),
                        (deep->second / kDeep) / (shallow->second / kShallow));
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
    registerCorpus("Write", "plugin", WritePlugin<false>);
    registerCorpus("Write", "jansson", WriteJansson<false>);
    registerCorpus("Write", "stock", WriteStock<false>);
    registerCorpus("WriteIndented", "plugin", WritePlugin<true>);
    registerCorpus("WriteIndented", "jansson", WriteJansson<true>);
    registerCorpus("WriteIndented", "stock", WriteStock<true>);
    for (const char *file : kCorpus) {
        benchmark::RegisterBenchmark((std::string("Held/plugin/") + file).c_str(), HeldPlugin, file)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("Held/jansson/") + file).c_str(), HeldJansson,
                                     file)
            ->Iterations(1);
    }
    using Case = void (*)(benchmark::State &);
    benchmark::RegisterBenchmark("Steady/plugin/citm_catalog.json", SteadyToVariant,
                                 "citm_catalog.json")
        ->Iterations(1)
        ->Repetitions(1);
    const struct {
        const char *name;
        Case simulated, minimal, jansson;
    } scaled[] = {
        {"ReadByKey", ReadByKeyPlugin<Simulated>, ReadByKeyPlugin<Minimal>, ReadByKeyJansson},
        {"WriteByKey", WriteByKeyPlugin<Simulated>, WriteByKeyPlugin<Minimal>, WriteByKeyJansson},
        {"ReadByIndex", ReadByIndexPlugin<Simulated>, ReadByIndexPlugin<Minimal>,
         ReadByIndexJansson},
        {"WriteByIndex", WriteByIndexPlugin<Simulated>, WriteByIndexPlugin<Minimal>,
         WriteByIndexJansson},
        {"SubscriptWalk", SubscriptWalkPlugin<Simulated>, SubscriptWalkPlugin<Minimal>,
         SubscriptWalkJansson},
        {"BuildArray", BuildArrayPlugin<Simulated>, BuildArrayPlugin<Minimal>, BuildArrayJansson},
        {"BuildObject", BuildObjectPlugin<Simulated>, BuildObjectPlugin<Minimal>,
         BuildObjectJansson},
        {"Iterator", IteratorPlugin<Simulated>, IteratorPlugin<Minimal>, IteratorJansson},
        {"Walk", WalkPlugin, nullptr, WalkJansson},
        {"Clone", ClonePlugin<Simulated>, ClonePlugin<Minimal>, CloneJansson},
        {"Compare", ComparePlugin<Simulated>, ComparePlugin<Minimal>, CompareJansson},
        {"ToVariant", ToVariantPlugin, nullptr, ToVariantJansson},
        {"FromVariant", FromVariantPlugin, nullptr, FromVariantJansson},
    };
    for (const auto &[name, fn] :
         {std::pair<const char *, Case>{"Nested/ToVariant/plugin", NestedToVariant},
          {"Nested/FromVariant/plugin", NestedFromVariant}})
        benchmark::RegisterBenchmark(name, fn)->Arg(kShallow)->Arg(kDeep);
    for (const auto &c : scaled) {
        registerScaled(c.name, "plugin", c.simulated);
        if (c.minimal) registerScaled(c.name, "minimal", c.minimal);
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
