// convert: JSON text parsed, turned into the host values Xojo code would
// receive (ToVariant), turned back (FromVariant) and written as format writes.
// With --show-values it prints those host values instead, one a line.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "host/text.h"
#include "tools/command.h"
#include "tools/text_io.h"

namespace jbtool {
namespace {

constexpr const char *kShowValues = "--show-values";

// A Dictionary key: a String key as its quoted text, any other as itself.
std::string keyLabel(jbhost::Runtime &rt, const jbhost::Object &key) {
    if (rt.varType(key) == jbhost::vartype::String)
        return jbhost::quoteJson(rt.held(key).string().text());
    return rt.describe(key);
}

// One value a line, its members and elements below it two spaces deeper.
void showValue(jbhost::Runtime &rt, const jbhost::Object &value, const std::string &label,
               int depth, std::ostream &out) {
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << label << rt.describe(value) << "\n";
    const std::string cls = value.className();
    if (cls == "Dictionary") {
        for (const auto &[key, item] : rt.entries(value))
            showValue(rt, item, keyLabel(rt, key) + ": ", depth + 1, out);
    } else if (cls == "Array") {
        for (const jbhost::Var &element : rt.elements(value))
            showValue(rt, element.object(), "", depth + 1, out);
    }
}

// Whatever the runtime recorded against the plug-in, and what it left alive
// once every handle is gone: each makes the run fail.
int checkRuntime(jbhost::Runtime &rt, std::ostream &err) {
    for (const std::string &e : rt.errors()) err << "jsonbridge-host: runtime error: " << e << "\n";
    const jbhost::Live live = rt.live();
    const bool leftovers = live.objects() != 0 || live.strings != 0 || live.stringData != 0;
    if (leftovers) err << "jsonbridge-host: left alive: " << live.describe() << "\n";
    return rt.errors().empty() && !leftovers ? 0 : 1;
}

}  // namespace

int convert(Context &ctx) {
    std::vector<std::string> args = ctx.args;
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const auto show = std::find(args.begin(), optionsEnd, kShowValues);
    const bool showValues = show != optionsEnd;
    if (showValues) args.erase(show);
    FormatOptions o;
    if (!readOptions(args, o)) {
        usage(ctx.out, "convert",
              "Parses JSON text, turns it into the values Xojo code gets from ToVariant and\n"
              "back with FromVariant, and writes the result as format does.",
              "values:\n  --show-values           print those values instead, one a line");
        return kDone;
    }
    std::string bytes = readInput(o.path);

    jbhost::Runtime rt(ctx.options);
    jbhost::Object result;
    jbhost::Object root = parseRoot(rt, o, std::move(bytes), ctx, result);
    if (root.isNil()) return kRejected;
    jbhost::Object values = root.call("ToVariant").object();
    root = jbhost::Object();
    result = jbhost::Object();  // from here on only the host values hold the document
    if (showValues) {
        std::ostringstream shown;  // written only once whole
        showValue(rt, values, "", 0, shown);
        values = jbhost::Object();
        checkAllocations();
        ctx.out << shown.str();
        finishOutput(ctx.out);
        return checkRuntime(rt, ctx.err);
    }
    jbhost::Object back = rt.callShared("JSONPrimitive", "FromVariant", values).object();
    values = jbhost::Object();
    checkAllocations();  // a node that could not be made reads as null
    if (back.isNil()) {
        ctx.err << "error: the host values have no JSON form\n";
        return kRejected;
    }
    if (!canWrite(back, o, ctx)) return kRejected;
    jbhost::String text = writeSource(back, o);
    back = jbhost::Object();
    const bool written = writeText(ctx, text, o);
    text = jbhost::String();
    const int status = checkRuntime(rt, ctx.err);
    return written ? status : kRejected;
}

}  // namespace jbtool
