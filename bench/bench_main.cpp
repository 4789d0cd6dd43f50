// Each plug-in path measured beside the same work done with jansson alone,
// and the text paths beside stock jansson 2.14 as well. The plug-in runs on
// a runtime whose entries cost next to nothing (bench/minimal_runtime.h) and
// is called through routines found once, as compiled Xojo code calls them;
// the difference between a pair is what the plug-in adds.
//
// Cases are named Case/side/argument, side being minimal (the plug-in on that
// runtime), jansson (the patched copy the plug-in carries), stock, for the
// text cases rapidjson (RapidJSON's exact DOM and its two writers, where the
// build found RapidJSON), or, for three typed-access cases, runtime (that
// runtime's entries alone around the same jansson calls; see below). By
// default every case runs five times, the repetitions of all cases shuffled
// together, and the run ends with a table of median ratios between the sides
// of each case, in CPU time, which a machine busy with other work disturbs
// less than wall time.
//
//   jsonbridge-bench [--benchmark_filter=Parse] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <jansson.h>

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

#include "bench/documents.h"
#include "bench/minimal_runtime.h"
#if JSONBRIDGE_BENCH_RAPIDJSON
#include "bench/rapidjson_side.h"
#endif
#include "bench/stock_jansson.h"

namespace {

using bench::arrayText;
using bench::key;
using bench::objectText;
using bench::recordsText;

using ParseFn = REALobject (*)(REALstring, RBBoolean, RBBoolean, RBBoolean, RBBoolean, RBBoolean);
using RootFn = REALobject (*)(REALobject, RBInteger);
using SourceFn = REALstring (*)(REALobject, RBBoolean, uint8_t, uint8_t, RBBoolean, RBBoolean,
                                RBBoolean, RBBoolean, RBBoolean);
using IntByKeyFn = int64_t (*)(REALobject, REALstring);
using SetIntByKeyFn = void (*)(REALobject, REALstring, int64_t);
using IntByIndexFn = int64_t (*)(REALobject, RBInteger);
using SetIntByIndexFn = void (*)(REALobject, RBInteger, int64_t);
using SubscriptFn = REALobject (*)(REALobject, RBInteger);
using AppendIntFn = void (*)(REALobject, int64_t);
using CloneFn = REALobject (*)(REALobject, RBBoolean);
using CompareFn = RBInteger (*)(REALobject, REALobject);
using IteratorFn = REALobject (*)(REALobject);
using HasValueFn = RBBoolean (*)(REALobject, RBInteger);
using ValueFn = REALobject (*)(REALobject, RBInteger);
using KeyFn = REALstring (*)(REALobject, RBInteger);
using MoveNextFn = void (*)(REALobject);

// These names become the last part of the case names, as in Parse/minimal/canada.json, and
// registerCorpus passes the pointers on to cases that run later, so the strings must outlive
// registration. Literals do.
const char *const kCorpus[] = {"canada.json", "citm_catalog.json", "twitter.json"};
// Seventeen significant digits are enough for a double to survive being written and read back.
// WriteMinimal passes the same 17 to GetSource, so the sides of a case format reals at one
// precision.
const size_t kJsonFlags = JSON_COMPACT | JSON_REAL_PRECISION(17);
const size_t kIndentedFlags = JSON_INDENT(4) | JSON_REAL_PRECISION(17);  // GetSource's defaults

// The environment variable wins over the folder fixed at build time, so another corpus can be
// measured without rebuilding. It must hold files with the names in kCorpus.
std::string corpusFolder() {
    const char *folder = std::getenv("JSONBRIDGE_CORPUS");
    return folder ? folder : JSONBRIDGE_CORPUS;
}

// Binary mode keeps line endings as they are on disk, so the size used for throughput is the
// file's own. A file that cannot be opened throws, and nothing here catches it, so the run ends
// there instead of timing an empty text.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string corpusText(const char *file) {
    return readFile(corpusFolder() + "/" + file);
}

// Returns a new reference that the caller gives back with json_decref. The length is passed along,
// so the text needs no terminator. With a null error argument a text that does not parse shows up
// only as a null root.
json_t *janssonTree(const std::string &text) {
    return json_loadb(text.data(), text.size(), 0, nullptr);
}

// Keys visited in a scattered order, so lookups do not ride one cache line.
std::vector<size_t> scattered(size_t n) {
    std::vector<size_t> order(n);
    // 7919 is prime and does not divide the powers of ten used as sizes, so the products modulo n
    // reach each index exactly once. For n = 1000 the order starts 0, 919, 838, 757. A size that
    // is a multiple of 7919 would collapse to index 0 throughout.
    for (size_t i = 0; i < n; ++i) order[i] = (i * 7919) % n;
    return order;
}

// ---- the plug-in on the minimal runtime

// Trees, strings, instances and routines of the plug-in.
struct Minimal {
    // The helpers below that need the plug-in call this first, so a case may start with any of
    // them. It therefore runs many times, and minimal::load has to accept being called again.
    static void load() { minimal::load(JSONBRIDGE_PLUGIN); }
    // Parses through the plug-in itself, so the tree under test is one the plug-in built. Parse
    // gives a result object and its Root getter a second reference. The result and the source
    // string are given back here, and the root is left for the caller to release.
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
    // The cast is unchecked: F must match the routine's real signature, or the call passes its
    // arguments wrongly. With setter true the lookup asks for the assigning half of a name that
    // can be both read and written, such as IntegerValueByKey.
    template <class F>
    static F routine(const char *cls, const char *name, bool setter = false) {
        load();
        return reinterpret_cast<F>(minimal::routine(cls, name, setter));
    }
    // Like routine, but finds a property's getter. The getter types used here take an extra
    // RBInteger after the object, and the callers pass 0 for it.
    template <class F>
    static F property(const char *cls, const char *name) {
        load();
        return reinterpret_cast<F>(minimal::getter(cls, name));
    }
    static void release(REALobject obj) { minimal::unlock(obj); }
    static void release(REALstring s) { minimal::unlock(s); }
};

// A reference the case holds, given back at its end.
template <class Raw>
struct Held {
    Raw raw;
    explicit Held(Raw r) : raw(r) {}
    // A copy would release the same reference twice. Deleting it also leaves the type without a
    // move, so a Held stays in the scope that made it.
    Held(const Held &) = delete;
    ~Held() { Minimal::release(raw); }
};

// Makes one runtime string per index, in the order given. Cases call this before their timed loop
// so that building key text is not measured, and must hand the vector to releaseKeys afterwards,
// since a vector of raw references releases nothing by itself.
std::vector<REALstring> hostKeys(const std::vector<size_t> &order) {
    std::vector<REALstring> keys;
    for (size_t i : order) keys.push_back(Minimal::string(key(i)));
    return keys;
}

void releaseKeys(std::vector<REALstring> &keys) {
    for (REALstring k : keys) Minimal::release(k);
}

// ---- text

void ParseMinimal(benchmark::State &state, const char *file) {
    // The text, the runtime string and the routine lookup are prepared once, outside the loop, so
    // an iteration holds just the call and the release of its result.
    const std::string text = corpusText(file);
    Held<REALstring> source(Minimal::string(text));
    auto parse = Minimal::routine<ParseFn>("JSONPrimitive", "Parse");
    for (auto _ : state) {
        // Held ends with the loop body, so releasing the result is timed in each iteration, just
        // as json_decref is in ParseJansson. Moving it out of the loop would make the pair unequal
        // and pile up results.
        Held<REALobject> result(parse(source.raw, 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(result.raw);
    }
    // Iterations are final only after the loop has ended. Ten iterations over a text of 2,000
    // bytes count as 20,000 bytes, from which the library derives bytes per second.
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
void WriteMinimal(benchmark::State &state, const char *file) {
    // Parsing happens before the loop, so just the writing is timed. The tree is reused by all
    // iterations, and each one releases the string it was given.
    Held<REALobject> root(Minimal::tree(corpusText(file)));
    auto getSource = Minimal::routine<SourceFn>("JSONPrimitive", "GetSource");
    for (auto _ : state) {
        // The arguments mirror the jansson flags: the compact case passes true and indent 0 beside
        // JSON_COMPACT, the indented one false and 4 beside JSON_INDENT(4), both with precision
        // 17. Change them together with kJsonFlags and kIndentedFlags, or the sides write
        // different texts.
        Held<REALstring> text(
            getSource(root.raw, !kIndented, kIndented ? 4 : 0, 17, 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(text.raw);
    }
}

template <bool kIndented>
void WriteJansson(benchmark::State &state, const char *file) {
    json_t *root = janssonTree(corpusText(file));
    for (auto _ : state) {
        char *out = json_dumps(root, kIndented ? kIndentedFlags : kJsonFlags);
        benchmark::DoNotOptimize(out);
        // json_dumps allocates a new string per call and the caller owns it. Freeing it inside the
        // loop keeps memory level and matches the string release in WriteMinimal.
        free(out);
    }
    json_decref(root);
}

template <bool kIndented>
void WriteStock(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    stock::Node *root = stock::loadb(text.data(), text.size(), 0);
    for (auto _ : state) {
        // The flag values come from the jansson header included above but are read by the stock
        // copy, so both must give these bits the same meaning.
        char *out = stock::dumps(root, kIndented ? kIndentedFlags : kJsonFlags);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    stock::decref(root);
}

#if JSONBRIDGE_BENCH_RAPIDJSON
void ParseRapid(benchmark::State &state, const char *file) {
    const std::string text = corpusText(file);
    for (auto _ : state) {
        rapid::Tree *tree = rapid::parse(text);
        if (!tree) {
            // After SkipWithError the loop has to be left by hand, because the library does not
            // stop the running iteration. The case is then reported as an error and the other
            // cases go on.
            state.SkipWithError("RapidJSON does not parse the text");
            break;
        }
        benchmark::DoNotOptimize(tree);
        rapid::release(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <bool kIndented>
void WriteRapid(benchmark::State &state, const char *file) {
    rapid::Tree *tree = rapid::parse(corpusText(file));
    if (!tree) {
        state.SkipWithError("RapidJSON does not parse the text");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(rapid::write(tree, kIndented));
    rapid::release(tree);
}
#endif

// ---- typed access, n items; one iteration visits every item

void perItem(benchmark::State &state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void ReadByKeyJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    json_t *root = janssonTree(objectText(n));
    // Keys are built ahead in the same scattered order that ReadByKeyMinimal uses, so both sides
    // make the same lookups in the same sequence. json_object_get lends its result, so there is
    // nothing to release per read.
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
    // json_object_set_new takes over the new integer's reference and drops the value it replaces,
    // so repeated iterations do not leak. Allocating the integer belongs to the measured work.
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
    // json_array_set_new takes over the integer and releases the element it replaces. The array
    // keeps its length, so each iteration starts from the same shape.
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
    // For n = 1000 this parses recordsText(4000) and visits the first 250 elements.
    // SubscriptWalkMinimal and SubscriptWalkRuntime use the same two figures, and all three must
    // change together to stay comparable.
    walkElements(state, recordsText(4 * n), n / 4);
}

void BuildArrayJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    // Each iteration starts from an empty array, so its growth is measured every time. The
    // json_decref at the end frees the array with its integers and is timed too, as the release in
    // BuildArrayMinimal is.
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
    // Keys are inserted in ascending index order, not scattered, and BuildObjectMinimal does the
    // same through its identity order.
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
    // The copy is dropped at once, so an iteration covers both making and freeing it. The original
    // is left unchanged for the next one.
    for (auto _ : state) json_decref(json_deep_copy(root));
    perItem(state, n);
    json_decref(root);
}

void CompareJansson(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    // The same text is parsed twice on purpose. json_equal answers at once when both pointers are
    // the same, so comparing a tree with itself would measure nothing, while two equal trees have
    // to be walked to the end.
    json_t *a = janssonTree(recordsText(n)), *b = janssonTree(recordsText(n));
    for (auto _ : state) benchmark::DoNotOptimize(json_equal(a, b));
    perItem(state, n);
    json_decref(a);
    json_decref(b);
}

void ReadByKeyMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(objectText(n)));
    std::vector<REALstring> keys = hostKeys(scattered(n));
    auto read = Minimal::routine<IntByKeyFn>("JSONObject", "IntegerValueByKey");
    for (auto _ : state)
        for (REALstring k : keys) benchmark::DoNotOptimize(read(root.raw, k));
    perItem(state, n);
    releaseKeys(keys);
}

void WriteByKeyMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(objectText(n)));
    std::vector<REALstring> keys = hostKeys(scattered(n));
    // The setter form of the same name that ReadByKeyMinimal reads through. Leaving out the true
    // would fetch the getter and call it with the wrong signature.
    auto write = Minimal::routine<SetIntByKeyFn>("JSONObject", "IntegerValueByKey", true);
    for (auto _ : state)
        for (REALstring k : keys) write(root.raw, k, 7);
    perItem(state, n);
    releaseKeys(keys);
}

void ReadByIndexMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(arrayText(n)));
    auto read = Minimal::routine<IntByIndexFn>("JSONArray", "IntegerValueByIndex");
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(read(root.raw, RBInteger(i)));
    perItem(state, n);
}

void WriteByIndexMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(arrayText(n)));
    auto write = Minimal::routine<SetIntByIndexFn>("JSONArray", "IntegerValueByIndex", true);
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i) write(root.raw, RBInteger(i), 7);
    perItem(state, n);
}

// A subscript hands out a handle per element: the raw twin takes and drops
// a reference likewise.
void SubscriptWalkMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(recordsText(4 * n)));
    auto at = Minimal::routine<SubscriptFn>("JSONArray", "Operator_Subscript");
    // Each handle is released before the next is asked for, so at most one is held at a time, as
    // in walkElements.
    for (auto _ : state)
        for (size_t i = 0; i < n / 4; ++i) Minimal::release(at(root.raw, RBInteger(i)));
    perItem(state, n / 4);
}

void BuildArrayMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    auto append = Minimal::routine<AppendIntFn>("JSONArray", "AppendInteger");
    for (auto _ : state) {
        // Made and released inside the loop, so creating the instance and tearing it down count
        // towards the time. That fixed cost is spread over n appends and weighs most at n = 1000.
        Held<REALobject> array(Minimal::make("JSONArray"));
        for (size_t i = 0; i < n; ++i) append(array.raw, int64_t(i));
    }
    perItem(state, n);
}

void BuildObjectMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::vector<REALstring> keys = hostKeys(order);
    auto write = Minimal::routine<SetIntByKeyFn>("JSONObject", "IntegerValueByKey", true);
    for (auto _ : state) {
        Held<REALobject> object(Minimal::make("JSONObject"));
        for (size_t i = 0; i < n; ++i) write(object.raw, keys[i], int64_t(i));
    }
    perItem(state, n);
    releaseKeys(keys);
}

void CloneMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(recordsText(n)));
    auto clone = Minimal::routine<CloneFn>("JSONPrimitive", "Clone");
    for (auto _ : state) Minimal::release(clone(root.raw, 1));
    perItem(state, n);
}

void CompareMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    // Two parses of one text give separate but equal trees, as in CompareJansson, so the
    // comparison cannot end early on a difference.
    Held<REALobject> a(Minimal::tree(recordsText(n))), b(Minimal::tree(recordsText(n)));
    auto compare = Minimal::routine<CompareFn>("JSONPrimitive", "Operator_Compare");
    for (auto _ : state) benchmark::DoNotOptimize(compare(a.raw, b.raw));
    perItem(state, n);
}

// The iterator over n members: each step reads the value and the key.
void IteratorMinimal(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    Held<REALobject> root(Minimal::tree(objectText(n)));
    auto create = Minimal::routine<IteratorFn>("JSONObject", "CreateIterator");
    auto hasValue = Minimal::property<HasValueFn>("JSONObjectIterator", "HasValue");
    auto value = Minimal::property<ValueFn>("JSONObjectIterator", "Value");
    auto key = Minimal::property<KeyFn>("JSONObjectIterator", "Key");
    auto moveNext = Minimal::routine<MoveNextFn>("JSONObjectIterator", "MoveNext");
    for (auto _ : state) {
        // An iterator is used up once HasValue turns false, so each pass over the members needs a
        // fresh one. Its creation is timed with the walk.
        Held<REALobject> it(create(root.raw));
        for (; hasValue(it.raw, 0); moveNext(it.raw)) {
            // Value and Key each hand out a reference of their own. Both are released at every
            // step, or a pass over a million members would leave two million references behind.
            Minimal::release(value(it.raw, 0));
            Minimal::release(key(it.raw, 0));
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
        // The key pointer is lent by the object and no string is made for it, whereas the plug-in
        // hands out a runtime string per key. That difference is part of what minimal/jansson
        // shows for this case.
        json_object_foreach(root, k, v) {
            json_incref(v);
            benchmark::DoNotOptimize(k);
            json_decref(v);
        }
    }
    perItem(state, n);
    json_decref(root);
}

// ---- the minimal runtime's entries alone
//
// The runtime side of a typed-access case makes the calls into the minimal
// runtime that the plug-in makes for the same work, through the entries the
// plug-in is given, around the same jansson calls, with no plug-in code: a
// string's data fetched and given back per key, an instance made and
// released per handle (its destructor giving back the node's reference), a
// string built and released per key handed out. runtime/jansson is then what
// the runtime alone costs over raw jansson, a floor for minimal/jansson, and
// minimal/runtime what the plug-in's own code adds.

struct Runtime {
    using GetStringDataFn = RBBoolean(RB_CALL *)(REALstring, uint32_t, REALstringData *);
    using DisposeStringDataFn = void(RB_CALL *)(REALstringData *);
    using NewInstanceFn = REALobject(RB_CALL *)(REALclassDefinition *);
    using BuildStringFn = REALstring(RB_CALL *)(const char *, int32_t, uint32_t);
    using RegisterClassFn = void(RB_CALL *)(REALclassDefinition *);

    GetStringDataFn getStringData;
    DisposeStringDataFn disposeStringData;
    NewInstanceFn newInstance;
    BuildStringFn buildString;

    // Finds an entry of the minimal runtime by name. The plug-in is loaded first, and the cast
    // trusts the caller to give the entry's true signature.
    template <class F>
    static F entry(const char *name) {
        Minimal::load();
        return reinterpret_cast<F>(minimal::entry(name));
    }
    static Runtime get() {
        // The library may call a case several times, and three cases use this, so the flag keeps
        // each class definition from being registered twice. The base goes first because the
        // container names it as its superclass.
        static bool registered = false;
        if (!registered) {
            entry<RegisterClassFn>("PluginRegisterClass")(&handleClass);
            entry<RegisterClassFn>("PluginRegisterClass")(&containerClass);
            registered = true;
        }
        return {entry<GetStringDataFn>("PluginGetStringData"),
                entry<DisposeStringDataFn>("PluginDisposeStringData"),
                entry<NewInstanceFn>("PluginNewInstanceOfClass"),
                entry<BuildStringFn>("REALBuildStringWithEncoding")};
    }

    // The node pointer sits in the instance at the byte offset held in forSystemUse. Nothing here
    // sets that field, so the classes must be registered before an instance is touched. Using the
    // base class's offset for container instances too is right because the node belongs to the
    // base level.
    static json_t *&nodeOf(REALobject instance) {
        return *reinterpret_cast<json_t **>(reinterpret_cast<char *>(instance) +
                                            handleClass.forSystemUse);
    }
    // Gives back the reference that handle took. Clearing the slot leaves no dangling pointer
    // behind, and json_decref accepts null if the slot was never filled.
    static void RB_CALL destroy(REALobject instance) {
        json_t *&node = nodeOf(instance);
        json_decref(node);
        node = nullptr;
    }
    // Laid out as the plug-in's classes: a handle's node in the base level,
    // and a container class below it with a block of its own.
    static REALclassDefinition handleClass, containerClass;

    // The node comes in as a borrowed pointer, so a reference is taken for the instance and
    // destroy gives it back. Without it, releasing the handle would free a node the tree still
    // holds.
    REALobject handle(REALclassDefinition *cls, json_t *node) const {
        REALobject instance = newInstance(cls);
        nodeOf(instance) = json_incref(node);
        return instance;
    }
};

// The data block is exactly one json_t pointer, which is what nodeOf reads and writes. Storing
// more per instance means enlarging dataSize.
REALclassDefinition Runtime::handleClass = {.version = kREALPluginInterfaceVersion,
                                            .name = "RuntimeHandle",
                                            .dataSize = sizeof(json_t *),
                                            .destructor = Runtime::destroy};
// The single byte gives this level a block of its own. It has no destructor because it owns
// nothing: the node's reference belongs to the base class and is given back there.
REALclassDefinition Runtime::containerClass = {.version = kREALPluginInterfaceVersion,
                                               .name = "RuntimeContainer",
                                               .superName = "RuntimeHandle",
                                               .dataSize = 1};

void ReadByKeyRuntime(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    const Runtime rt = Runtime::get();
    json_t *root = janssonTree(objectText(n));
    std::vector<REALstring> keys = hostKeys(scattered(n));
    for (auto _ : state)
        for (REALstring k : keys) {
            REALstringData data;
            // The lookup must come between fetching and disposing the data, since the key pointer
            // leads into it. The bytes are passed as a C string and so have to end in a zero.
            // Disposing each time pairs with the fetch and is part of the measured cost.
            rt.getStringData(k, kREALTextEncodingUTF8, &data);
            benchmark::DoNotOptimize(
                json_integer_value(json_object_get(root, static_cast<const char *>(data.data))));
            rt.disposeStringData(&data);
        }
    perItem(state, n);
    releaseKeys(keys);
    json_decref(root);
}

void SubscriptWalkRuntime(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    const Runtime rt = Runtime::get();
    json_t *root = janssonTree(recordsText(4 * n));
    // Handles here are of containerClass, so the runtime builds and tears down two class levels
    // per element. IteratorRuntime uses the plain handleClass for its values.
    for (auto _ : state)
        for (size_t i = 0; i < n / 4; ++i)
            Minimal::release(rt.handle(&Runtime::containerClass, json_array_get(root, i)));
    perItem(state, n / 4);
    json_decref(root);
}

void IteratorRuntime(benchmark::State &state) {
    const size_t n = size_t(state.range(0));
    const Runtime rt = Runtime::get();
    json_t *root = janssonTree(objectText(n));
    for (auto _ : state)
        for (void *it = json_object_iter(root); it; it = json_object_iter_next(root, it)) {
            Minimal::release(rt.handle(&Runtime::handleClass, json_object_iter_value(it)));
            // The key's length is passed explicitly, so it need not be measured again. The string
            // is released at once, as the key is in IteratorMinimal.
            Minimal::release(rt.buildString(json_object_iter_key(it),
                                            int32_t(json_object_iter_key_len(it)),
                                            kREALTextEncodingUTF8));
        }
    perItem(state, n);
    json_decref(root);
}

// ---- median ratios between the sides of each case

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Gathers the aggregates while passing each report on to the console output. run_name carries
    // no aggregate suffix, so the median and the cv of a case land under the same key. With a
    // single repetition the library makes no aggregates, and the ratio table stays empty below its
    // heading.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
            if (run.aggregate_name == "cv")
                spreads_[run.run_name.str()] = run.cpu_accumulated_time;  // a fraction
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Run this after the benchmarks have finished, since it needs both sides of a case. Lines come
    // out in name order, whatever order the shuffled repetitions ran in.
    void printRatios() const {
        std::printf("\n%-44s %10s %8s %8s\n", "median CPU time ratio A/B", "ratio", "cv A", "cv B");
        for (const auto &[name, time] : medians_) {
            // For Parse/minimal/canada.json the slashes are at 5 and 13, so the side is minimal,
            // the twin becomes Parse/jansson/canada.json and the printed line is named
            // Parse/canada.json. A name with fewer than two slashes has no side and is skipped.
            const size_t first = name.find('/'), second = name.find('/', first + 1);
            if (second == std::string::npos) continue;
            const std::string side = name.substr(first + 1, second - first - 1);
            auto twin = [&](const char *other) {
                return name.substr(0, first + 1) + other + name.substr(second);
            };
            auto line = [&](const std::string &a, const std::string &b, const char *label) {
                auto ta = medians_.find(a), tb = medians_.find(b);
                // A twin is missing when a filter left it out, when the build has no RapidJSON, or
                // when the case has no such side. The line is then dropped without a message.
                if (ta == medians_.end() || tb == medians_.end()) return;
                // Above 1 means the first side is slower: medians of 30 and 20 print 1.500. The
                // two cv columns are turned into percentages, and a ratio whose distance from 1 is
                // no larger than these says little.
                std::printf("%-44s %10.3f %7.1f%% %7.1f%%\n",
                            (name.substr(0, first) + name.substr(second) + " " + label).c_str(),
                            ta->second / tb->second, 100 * spreads_.at(a), 100 * spreads_.at(b));
            };
            // Each pair is printed from its first side only, so no ratio appears again upside
            // down. Stock and rapidjson serve purely as the divisor and start no lines.
            if (side == "minimal") {
                line(name, twin("jansson"), "minimal/jansson");
                line(name, twin("stock"), "minimal/stock");
                line(name, twin("rapidjson"), "minimal/rapidjson");
                line(name, twin("runtime"), "minimal/runtime");
            } else if (side == "runtime") {
                line(name, twin("jansson"), "runtime/jansson");
            } else if (side == "jansson") {
                line(name, twin("stock"), "jansson/stock");
                line(name, twin("rapidjson"), "jansson/rapidjson");
            }
        }
    }

  private:
    std::map<std::string, double> medians_, spreads_;
};

// Builds the Case/side/file names that printRatios takes apart. A case must be spelled alike for
// all its sides, and neither it nor the side may contain a slash, or no twin is found.
template <class F>
void registerCorpus(const char *name, const char *side, F fn) {
    for (const char *file : kCorpus)
        benchmark::RegisterBenchmark((std::string(name) + "/" + side + "/" + file).c_str(), fn,
                                     file);
}

// Gives the sizes 1,000, 10,000, 100,000 and 1,000,000. The library appends the size to the name,
// as in ReadByKey/minimal/1000, which supplies the third part that printRatios needs.
void registerScaled(const char *name, const char *side, void (*fn)(benchmark::State &)) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + side).c_str(), fn)
        ->RangeMultiplier(10)
        ->Range(1000, 1000000);
}

void registerAll() {
    registerCorpus("Parse", "minimal", ParseMinimal);
    registerCorpus("Parse", "jansson", ParseJansson);
    registerCorpus("Parse", "stock", ParseStock);
    registerCorpus("Write", "minimal", WriteMinimal<false>);
    registerCorpus("Write", "jansson", WriteJansson<false>);
    registerCorpus("Write", "stock", WriteStock<false>);
    registerCorpus("WriteIndented", "minimal", WriteMinimal<true>);
    registerCorpus("WriteIndented", "jansson", WriteJansson<true>);
    registerCorpus("WriteIndented", "stock", WriteStock<true>);
#if JSONBRIDGE_BENCH_RAPIDJSON
    registerCorpus("Parse", "rapidjson", ParseRapid);
    registerCorpus("Write", "rapidjson", WriteRapid<false>);
    registerCorpus("WriteIndented", "rapidjson", WriteRapid<true>);
#endif
    using Case = void (*)(benchmark::State &);
    // One row registers both sides under a single name, so a pair cannot drift apart in spelling.
    // A new scaled case needs its two functions and a row here.
    const struct {
        const char *name;
        Case minimal, jansson;
    } scaled[] = {
        {"ReadByKey", ReadByKeyMinimal, ReadByKeyJansson},
        {"WriteByKey", WriteByKeyMinimal, WriteByKeyJansson},
        {"ReadByIndex", ReadByIndexMinimal, ReadByIndexJansson},
        {"WriteByIndex", WriteByIndexMinimal, WriteByIndexJansson},
        {"SubscriptWalk", SubscriptWalkMinimal, SubscriptWalkJansson},
        {"BuildArray", BuildArrayMinimal, BuildArrayJansson},
        {"BuildObject", BuildObjectMinimal, BuildObjectJansson},
        {"Iterator", IteratorMinimal, IteratorJansson},
        {"Clone", CloneMinimal, CloneJansson},
        {"Compare", CompareMinimal, CompareJansson},
    };
    for (const auto &c : scaled) {
        registerScaled(c.name, "minimal", c.minimal);
        registerScaled(c.name, "jansson", c.jansson);
    }
    // The names repeat those in the table above, which is how runtime/jansson and minimal/runtime
    // find their twins.
    registerScaled("ReadByKey", "runtime", ReadByKeyRuntime);
    registerScaled("SubscriptWalk", "runtime", SubscriptWalkRuntime);
    registerScaled("Iterator", "runtime", IteratorRuntime);
}

}  // namespace

int main(int argc, char **argv) {
    // Repeated and interleaved unless asked otherwise.
    std::vector<char *> args(argv, argv + argc);
    // Compares only the flag's own length, so --benchmark_repetitions=9 counts as given and the
    // default of 5 is not added.
    auto given = [&](const char *flag) {
        return std::any_of(args.begin(), args.end(), [&](const char *a) {
            return std::strncmp(a, flag, std::strlen(flag)) == 0;
        });
    };
    // Initialize takes pointers to non-const char, so the defaults are writable arrays rather than
    // literals. They are static so that the pointers in args stay valid for the whole run.
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.1";
    if (!given("--benchmark_repetitions")) args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
    if (!given("--benchmark_report_aggregates_only")) args.push_back(aggregates);
    if (!given("--benchmark_min_time")) args.push_back(minTime);
    int count = int(args.size());
    // Initialize removes the flags it knows and lowers count. Whatever is left beyond the program
    // name is unknown, and the run stops with 2 before any case is registered.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, because the reporter's maps are filled while the cases report.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
