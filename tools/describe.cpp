// describe: what the plug-in registered, as a class browser or as JSON.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>

#include "jsonbridge_version.h"
#include "tools/command.h"
#include "tools/json_writer.h"

namespace jbtool {
namespace {

// std::to_chars without a format gives the shortest text that reads back as the same double, so
// 2023.01 prints as just that. This form never needs more than 24 characters for a double, so 32
// are enough and ec needs no test.
std::string number(double d) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, end);
}

// Digits come out lowest first and each is put in front of the earlier ones: 26 gives a, then 1,
// so 0x1a. The loop tests at its end so that 0 still yields one digit, 0x0.
std::string flagText(uint32_t flags) {
    std::string out = "0x";
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), hex[flags & 15]);
        flags >>= 4;
    } while (flags);
    out += digits;
    return out;
}

// The hexadecimal value comes first because only two bits have a name here; a bit without one
// shows up in the number alone. With no named bit set the brackets are left out.
std::string flagNames(uint32_t flags) {
    std::string names;
    auto add = [&](uint32_t bit, const char *name) {
        if (flags & bit) names += std::string(names.empty() ? "" : ", ") + name;
    };
    add(kREALConsoleSafe, "console safe");
    add(kREALPrivateMember, "private");
    return flagText(flags) + (names.empty() ? "" : " (" + names + ")");
}

// The version a plug-in file carries as the text "jsonbridge X.Y.Z" followed
// by a NUL (every jsonbridge build has it); none for other plug-ins.
std::optional<std::string> carriedVersion(const std::string &path) {
    // A file that cannot be opened reads as no bytes, which ends as no version found and not as an
    // error.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    constexpr std::string_view kStamp = "jsonbridge ";
    // The search resumes one byte after a rejected match, so other text that begins with the same
    // word does not hide a version further on.
    for (size_t at = bytes.find(kStamp); at != std::string::npos; at = bytes.find(kStamp, at + 1)) {
        const size_t start = at + kStamp.size();
        const size_t end = bytes.find_first_not_of("0123456789.", start);
        // The number must be closed by a NUL. A run of digits and dots that reaches the end of the
        // file, or that another character ends, is passed over, so 1.2.3 followed by a space does
        // not count.
        if (end == std::string::npos || bytes[end] != '\0') continue;
        const std::string version = bytes.substr(start, end - start);
        // The dot count is tested first: it rejects an empty version, on which front() and back()
        // must not be called. Two dots, none at either end and none adjacent, leave exactly three
        // numbers: 1.2.3 passes, while .1.2 and 1..2 have two dots but fail the later tests.
        const bool threeNumbers = std::count(version.begin(), version.end(), '.') == 2 &&
                                  version.front() != '.' && version.back() != '.' &&
                                  version.find("..") == std::string::npos;
        if (threeNumbers) return version;
    }
    return std::nullopt;
}

// Walks the registration once and writes it as a single object. Optional fields go through the
// writer's optional overload, so an absent one appears as null and its key stays. Lists are
// written even when empty, so every class has the same keys.
void writeJson(const jbhost::Registration &reg, const std::optional<std::string> &carried,
               std::ostream &out) {
    JsonWriter w(out);
    w.beginObject();
    w.key("jsonbridgeVersion").value(carried);
    w.key("toolVersion").value(JSONBRIDGE_VERSION);
    w.key("pluginVersion").value(reg.pluginVersion);
    w.key("runtimeVersion").value(reg.runtimeVersion);
    w.key("registeredAs").value(reg.asModule() ? "module" : "classes");
    // The key is written before the test because both branches supply its value: an object, or
    // null when there is no module.
    w.key("module");
    if (reg.module) {
        w.beginObject();
        w.key("name").value(reg.module->name);
        w.key("version").value(reg.module->version);
        w.key("classes");
        w.beginArray();
        for (const std::string &c : reg.module->classes) w.value(c);
        w.endArray();
        w.endObject();
    } else {
        w.null();
    }
    w.key("classes");
    w.beginArray();
    for (const jbhost::ClassInfo &c : reg.classes) {
        w.beginObject();
        w.key("name").value(c.name);
        w.key("superclass").value(c.superName);
        w.key("version").value(c.version);
        w.key("flags").value(c.flags);
        w.key("dataSize").value(c.dataSize);
        w.key("initializer").value(c.initializer);
        w.key("destructor").value(c.destructor);
        w.key("properties");
        w.beginArray();
        for (const jbhost::PropertyInfo &p : c.properties) {
            w.beginObject();
            w.key("name").value(p.name);
            w.key("type").value(p.type);
            w.key("flags").value(p.flags);
            w.key("getter").value(p.getter);
            w.key("setter").value(p.setter);
            // Written even when 0, whereas the text report leaves a zero param out.
            w.key("param").value(static_cast<int64_t>(p.param));
            w.endObject();
        }
        w.endArray();
        w.key("methods");
        w.beginArray();
        for (const jbhost::MethodInfo &m : c.methods) {
            w.beginObject();
            w.key("declaration").value(m.declarationText);
            w.key("flags").value(m.flags);
            w.key("setter").value(m.setter);
            w.endObject();
        }
        w.endArray();
        w.key("sharedMethods");
        w.beginArray();
        for (const jbhost::MethodInfo &m : c.sharedMethods) {
            w.beginObject();
            w.key("declaration").value(m.declarationText);
            w.key("flags").value(m.flags);
            w.endObject();
        }
        w.endArray();
        w.key("delegates");
        w.beginArray();
        for (const jbhost::DelegateInfo &d : c.delegates) {
            w.beginObject();
            w.key("declaration").value(d.declarationText);
            w.key("flags").value(d.flags);
            w.endObject();
        }
        w.endArray();
        w.key("enums");
        w.beginArray();
        for (const jbhost::EnumInfo &e : c.enums) {
            w.beginObject();
            w.key("name").value(e.name);
            w.key("type").value(e.type);
            w.key("flags").value(e.flags);
            w.key("values");
            w.beginArray();
            for (const std::string &v : e.values) w.value(v);
            w.endArray();
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }
    w.endArray();
    w.key("classLookups");
    w.beginArray();
    for (const std::string &name : reg.classLookups) w.value(name);
    w.endArray();
    w.endObject();
}

// The same registration laid out for a person: an empty list of members loses its heading instead
// of showing as empty, and flags get their names beside the number.
void writeText(const jbhost::Registration &reg, const std::string &path,
               const std::optional<std::string> &carried, std::ostream &out) {
    out << "Plug-in: " << path << " ("
        << (carried ? "carries jsonbridge " + *carried : "carries no jsonbridge version") << ")\n";
    // Tests presence and not the number, so a registered 0 would still be printed as 0.
    out << "Plug-in interface version: "
        << (reg.pluginVersion ? std::to_string(*reg.pluginVersion) : "not registered") << "\n";
    out << "Runtime version answered: "
        << (reg.runtimeVersion ? number(*reg.runtimeVersion) : "not asked") << "\n";
    if (reg.module)
        out << "Module " << reg.module->name << " (interface " << reg.module->version << "), "
            << reg.module->classes.size() << " classes\n";
    else
        out << "Classes registered one by one\n";
    for (const jbhost::ClassInfo &c : reg.classes) {
        out << "\nClass " << c.fullName;
        if (c.superName) out << " inherits " << *c.superName;
        out << "\n  interface " << c.version << ", flags " << flagNames(c.flags) << ", data "
            << c.dataSize << " bytes at offset " << c.offset;
        if (c.initializer) out << ", initializer";
        if (c.destructor) out << ", destructor";
        out << "\n";
        if (!c.properties.empty()) out << "  Properties\n";
        for (const jbhost::PropertyInfo &p : c.properties) {
            out << "    " << p.name << " as " << p.type << (p.setter ? "  (get/set)" : "  (get)");
            if (p.param) out << "  param " << p.param;
            out << "  flags " << flagNames(p.flags) << "\n";
        }
        if (!c.methods.empty()) out << "  Methods\n";
        for (const jbhost::MethodInfo &m : c.methods)
            out << "    " << m.declarationText << (m.setter ? "  (assignable)" : "") << "  flags "
                << flagNames(m.flags) << "\n";
        if (!c.sharedMethods.empty()) out << "  Shared methods\n";
        for (const jbhost::MethodInfo &m : c.sharedMethods)
            out << "    " << m.declarationText << "  flags " << flagNames(m.flags) << "\n";
        if (!c.delegates.empty()) out << "  Delegates\n";
        for (const jbhost::DelegateInfo &d : c.delegates)
            out << "    " << d.declarationText << "  flags " << flagNames(d.flags) << "\n";
        if (!c.enums.empty()) out << "  Enums\n";
        for (const jbhost::EnumInfo &e : c.enums) {
            out << "    " << e.name << " as " << e.type << ":";
            // The first value follows the colon after a space and later ones follow a comma, so
            // values A and B read as ": A, B".
            for (size_t i = 0; i < e.values.size(); ++i) out << (i ? ", " : " ") << e.values[i];
            out << "\n";
        }
    }
    out << "\nClass lookups:";
    if (reg.classLookups.empty()) out << " none";
    for (size_t i = 0; i < reg.classLookups.size(); ++i)
        out << (i ? ", " : " ") << reg.classLookups[i];
    out << "\n";
    out << "Described by jsonbridge-host " JSONBRIDGE_VERSION "\n";
}

}  // namespace

// Exit 1 when the runtime recorded faults in what the plug-in registered;
// the report is printed all the same.
int describe(Context &ctx) {
    bool json = false;
    // Arguments are settled before the runtime is built, so --help and a wrong option are answered
    // without one. They are taken in order: an unknown option before --help throws, one after it
    // is never looked at.
    for (const std::string &a : ctx.args) {
        if (a == "--json") {
            json = true;
        } else if (a == "--help" || a == "-h") {
            ctx.out << "usage: jsonbridge-host [GLOBAL OPTIONS] describe [--json]\n"
                       "Prints what the plug-in registered, like a class browser, with the\n"
                       "jsonbridge version the plug-in file carries and the tool's own.\n"
                       "  --json                  the same as one JSON document\n"
                       "exit status: 0 done, 1 the runtime recorded faults (the report is\n"
                       "printed all the same), 2 bad arguments or output failure\n";
            return kDone;
        } else {
            throw UsageError("describe: unknown option '" + a + "' (try --help)");
        }
    }
    jbhost::Runtime rt(ctx.options);
    const std::optional<std::string> carried = carriedVersion(ctx.options.pluginPath);
    // The report is not flushed here. main does that through finishOutput once the command has
    // returned, and that is where a failed write is found.
    if (json)
        writeJson(rt.registration(), carried, ctx.out);
    else
        writeText(rt.registration(), ctx.options.pluginPath, carried, ctx.out);
    // Faults go to the error stream, so the JSON on the output stream stays one whole document.
    for (const std::string &e : rt.errors())
        ctx.err << "jsonbridge-host: runtime error: " << e << "\n";
    return rt.errors().empty() ? 0 : 1;
}

}  // namespace jbtool
