// Each plug-in path measured beside the same work done with jansson alone.
// The plug-in is called through routines bound once, as compiled Xojo code
// calls them; the difference between a pair is what the plug-in and the
// simulated runtime add.
//
//   jsonbridge-bench [--benchmark_filter=Parse]      corpus from JSONBRIDGE_CORPUS
#include <benchmark/benchmark.h>
#include <jansson.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "host/runtime.h"

namespace {

using ParseFn = REALobject (*)(REALstring, RBBoolean, RBBoolean, RBBoolean, RBBoolean, RBBoolean);
using RootFn = REALobject (*)(REALobject, RBInteger);
using SourceFn = REALstring (*)(REALobject, RBBoolean, uint8_t, uint8_t, RBBoolean, RBBoolean,
                                RBBoolean, RBBoolean, RBBoolean);
using ToVariantFn = REALobject (*)(REALobject, REALobject);
using FromVariantFn = REALobject (*)(REALobject);

const char *const kCorpus[] = {"canada.json", "citm_catalog.json", "twitter.json"};

std::string corpusFolder() {
    const char *folder = std::getenv("JSONBRIDGE_CORPUS");
    return folder ? folder : JSONBRIDGE_CORPUS;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

jbhost::Runtime &runtime() {
    static jbhost::Runtime rt(jbhost::Options{.pluginPath = JSONBRIDGE_PLUGIN});
    return rt;
}

void ParsePlugin(benchmark::State &state, const char *file) {
    jbhost::Runtime &rt = runtime();
    const std::string text = readFile(corpusFolder() + "/" + file);
    jbhost::String source = rt.string(text);
    auto parse = rt.bind<ParseFn>("JSONPrimitive", "Parse");
    for (auto _ : state) {
        jbhost::Object result = jbhost::Object::adopt(parse(source.raw(), 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(result.raw());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ParseJansson(benchmark::State &state, const char *file) {
    const std::string text = readFile(corpusFolder() + "/" + file);
    for (auto _ : state) {
        json_t *root = json_loadb(text.data(), text.size(), 0, nullptr);
        benchmark::DoNotOptimize(root);
        json_decref(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void WritePlugin(benchmark::State &state, const char *file) {
    jbhost::Runtime &rt = runtime();
    jbhost::String source = rt.string(readFile(corpusFolder() + "/" + file));
    jbhost::Object result = jbhost::Object::adopt(
        rt.bind<ParseFn>("JSONPrimitive", "Parse")(source.raw(), 0, 0, 0, 0, 0));
    jbhost::Object root =
        jbhost::Object::adopt(rt.bind<RootFn>("JSONParseResult", "Root")(result.raw(), 0));
    auto getSource = rt.bind<SourceFn>("JSONPrimitive", "GetSource");
    for (auto _ : state) {
        jbhost::String text = jbhost::String::adopt(getSource(root.raw(), 1, 0, 17, 0, 0, 0, 0, 0));
        benchmark::DoNotOptimize(text.raw());
    }
}

void WriteJansson(benchmark::State &state, const char *file) {
    const std::string text = readFile(corpusFolder() + "/" + file);
    json_t *root = json_loadb(text.data(), text.size(), 0, nullptr);
    for (auto _ : state) {
        char *out = json_dumps(root, JSON_COMPACT | JSON_REAL_PRECISION(17));
        benchmark::DoNotOptimize(out);
        free(out);
    }
    json_decref(root);
}

// The parsed root of a corpus file, kept alive by `result`.
jbhost::Object parsedRoot(jbhost::Runtime &rt, const char *file, jbhost::Object &result) {
    jbhost::String source = rt.string(readFile(corpusFolder() + "/" + file));
    result = jbhost::Object::adopt(
        rt.bind<ParseFn>("JSONPrimitive", "Parse")(source.raw(), 0, 0, 0, 0, 0));
    return jbhost::Object::adopt(rt.bind<RootFn>("JSONParseResult", "Root")(result.raw(), 0));
}

// The tree into host values: a Variant, Dictionary or array per node.
void ToVariantPlugin(benchmark::State &state, const char *file) {
    jbhost::Runtime &rt = runtime();
    jbhost::Object result;
    jbhost::Object root = parsedRoot(rt, file, result);
    auto toVariant = rt.bind<ToVariantFn>("JSONPrimitive", "ToVariant");
    for (auto _ : state) {
        jbhost::Object values = jbhost::Object::adopt(toVariant(root.raw(), nullptr));
        benchmark::DoNotOptimize(values.raw());
    }
}

// Host values back into a tree.
void FromVariantPlugin(benchmark::State &state, const char *file) {
    jbhost::Runtime &rt = runtime();
    jbhost::Object result;
    jbhost::Object values = jbhost::Object::adopt(rt.bind<ToVariantFn>(
        "JSONPrimitive", "ToVariant")(parsedRoot(rt, file, result).raw(), nullptr));
    result = jbhost::Object();
    auto fromVariant = rt.bind<FromVariantFn>("JSONPrimitive", "FromVariant");
    for (auto _ : state) {
        jbhost::Object tree = jbhost::Object::adopt(fromVariant(values.raw()));
        benchmark::DoNotOptimize(tree.raw());
    }
}

// The nearest work jansson does alone: a walk that makes every node anew.
void CopyJansson(benchmark::State &state, const char *file) {
    const std::string text = readFile(corpusFolder() + "/" + file);
    json_t *root = json_loadb(text.data(), text.size(), 0, nullptr);
    for (auto _ : state) {
        json_t *copy = json_deep_copy(root);
        benchmark::DoNotOptimize(copy);
        json_decref(copy);
    }
    json_decref(root);
}

void registerAll() {
    for (const char *file : kCorpus) {
        benchmark::RegisterBenchmark((std::string("Parse/plugin/") + file).c_str(), ParsePlugin,
                                     file);
        benchmark::RegisterBenchmark((std::string("Parse/jansson/") + file).c_str(), ParseJansson,
                                     file);
        benchmark::RegisterBenchmark((std::string("Write/plugin/") + file).c_str(), WritePlugin,
                                     file);
        benchmark::RegisterBenchmark((std::string("Write/jansson/") + file).c_str(), WriteJansson,
                                     file);
        benchmark::RegisterBenchmark((std::string("ToVariant/plugin/") + file).c_str(),
                                     ToVariantPlugin, file);
        benchmark::RegisterBenchmark((std::string("FromVariant/plugin/") + file).c_str(),
                                     FromVariantPlugin, file);
        benchmark::RegisterBenchmark((std::string("Copy/jansson/") + file).c_str(), CopyJansson,
                                     file);
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
