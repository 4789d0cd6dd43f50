// Registration: validates the plug-in's records, keeps parsed copies, and
// lays out one data block per class level.
#include <algorithm>
#include <functional>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost {

// Starts at the class itself, so a class is its own kind, and a nil `other` gives false. The
// superclass links are set by layout, so before that a class matches only itself.
bool ClassInfo::isa(const ClassInfo *other) const {
    for (const ClassInfo *c = this; c; c = c->superclass)
        if (c == other) return true;
    return false;
}

namespace detail {
namespace {

// Building a std::string from a nil pointer is undefined, so nil becomes empty here.
std::string str(const char *s) {
    return s ? s : "";
}

// A count and its list must agree: both zero or both set.
bool pairOk(Impl &rt, const std::string &where, const char *what, const void *list, size_t count) {
    // A false result lets callers stop before they loop over a nil list: count 3 with nil is
    // refused, 0 with nil passes.
    if ((count != 0) == (list != nullptr)) return true;
    rt.error(where + ": " + what +
             (list ? " list given with a count of 0"
                   : " count " + std::to_string(count) + " with a nil list"));
    return false;
}

// Only reports. Unlike pairOk it returns nothing, so registration goes on and the unsupported
// entries are left out of the records.
void mustBeZero(Impl &rt, const std::string &where, const char *what, bool zero) {
    if (!zero) rt.error(where + ": " + what + " must be zero");
}

// False drops this one method, not its class. `out` may be partly filled by then, so callers keep
// it only on true.
bool parseMethod(Impl &rt, const std::string &where, const REALmethodDefinition &m, bool shared,
                 MethodInfo &out) {
    if (!m.declaration) {
        rt.error(where + ": a method without a declaration");
        return false;
    }
    std::string at = where + ": \"" + m.declaration + "\"";
    try {
        out.decl = parseDeclaration(m.declaration);
    } catch (const DeclarationError &e) {
        // Uses `where` rather than `at`, because the exception's message already carries the
        // offending text.
        rt.error(where + ": " + e.what());
        return false;
    }
    out.declarationText = m.declaration;
    out.flags = m.flags;
    out.shared = shared;
    out.setter = m.setterFunction != nullptr;
    // Points into the plug-in's own table, which must therefore stay in place as long as the
    // record is used.
    out.raw = &m;
    mustBeZero(rt, at, "attributes", m.attributeCount == 0 && m.attributes == nullptr);
    if (!m.function) {
        rt.error(at + ": no function");
        return false;
    }
    // The setter takes its value's type from the declared result, so `Value() as Integer` can have
    // a setter and a bare `Value()` cannot. An 'assigns' parameter would be a second way to say
    // where the value goes, so the two exclude each other.
    if (out.setter && out.decl.resultType.empty()) {
        rt.error(at + ": a setter routine needs a result type to assign");
        return false;
    }
    if (out.setter && out.decl.hasAssigns()) {
        rt.error(at + ": both a setter routine and an 'assigns' parameter");
        return false;
    }
    return true;
}

}  // namespace

void Impl::registerModule(const REALmoduleDefinition *mod) {
    if (!mod) return error("PluginRegisterModule: nil module");
    std::string where = "module " + (mod->name ? "\"" + str(mod->name) + "\"" : "(unnamed)");
    // Checked before the lists and counts are used, since their layout is only known for this
    // interface version.
    if (mod->version != kREALPluginInterfaceVersion)
        return error(where + ": interface version " + std::to_string(mod->version) + ", expected " +
                     std::to_string(kREALPluginInterfaceVersion));
    if (!mod->name || !*mod->name) return error(where + ": no name");
    if (reg.module) return error(where + ": a module was already registered");
    if (!pairOk(*this, where, "class", mod->classes, mod->classCount)) return;
    mustBeZero(*this, where, "methods", !mod->methods && !mod->methodCount);
    mustBeZero(*this, where, "constants", !mod->constants && !mod->constantCount);
    mustBeZero(*this, where, "properties", !mod->properties && !mod->propertyCount);
    mustBeZero(*this, where, "structures", !mod->structures && !mod->structureCount);
    mustBeZero(*this, where, "enums", !mod->enums && !mod->enumCount);
    mustBeZero(*this, where, "delegates", !mod->delegates && !mod->delegateCount);
    mustBeZero(*this, where, "attributes", !mod->attributes && !mod->attributeCount);
    mustBeZero(*this, where, "interfaces", !mod->interfaces && !mod->interfaceCount);
    mustBeZero(*this, where, "modules", !mod->modules && !mod->moduleCount);
    mustBeZero(*this, where, "controls", !mod->controls && !mod->controlCount);

    ModuleInfo info{mod->name, mod->version, {}};
    // Stored before the classes are registered, because the loop adds each accepted name to it. A
    // refused class is reported and left out while the module and its other classes stay.
    reg.module = info;
    for (size_t i = 0; i < mod->classCount; ++i) {
        REALclassDefinition *def = mod->classes[i];
        if (!def) {
            error(where + ": class " + std::to_string(i) + " is nil");
            continue;
        }
        if (ClassInfo *c = registerClass(def, mod->name, false))
            reg.module->classes.push_back(c->name);
    }
    // Superclasses inside a module may come after their subclasses.
    for (ClassInfo &c : reg.classes)
        if (c.module == mod->name) layout(c, false);
}

// Returns nil, with nothing stored, for a wrong version, a missing or duplicate identity, or a
// count that disagrees with its list. Faults in a single property, method, delegate or enum are
// reported and that entry alone is skipped or kept incomplete, so the class is still registered.
ClassInfo *Impl::registerClass(REALclassDefinition *def, const std::string &module, bool host) {
    if (!def) {
        error("PluginRegisterClass: nil class");
        return nullptr;
    }
    std::string where = "class " + (def->name ? "\"" + str(def->name) + "\"" : "(unnamed)");
    if (def->version != kREALPluginInterfaceVersion) {
        error(where + ": interface version " + std::to_string(def->version) + ", expected " +
              std::to_string(kREALPluginInterfaceVersion));
        return nullptr;
    }
    if (!def->name || !*def->name) {
        error(where + ": no name");
        return nullptr;
    }
    // byDef is keyed by the definition's address, so the same record is caught here whatever
    // module name it comes under.
    if (byDef.count(def)) {
        error(where + ": registered twice");
        return nullptr;
    }
    std::string full = module.empty() ? def->name : module + "." + def->name;
    // findClass falls back to bare names, so its answer needs a second look. With only M.Item
    // registered, a lone Item finds it, but the full names differ and the new class is accepted.
    if (const ClassInfo *same = findClass(full); same && equalsNoCase(same->fullName, full)) {
        error(where + ": a class of that name is already registered");
        return nullptr;
    }
    bool ok = pairOk(*this, where, "property", def->properties, def->propertyCount);
    // The call stands before `&& ok` so that it still runs after an earlier failure, and one
    // attempt reports every mismatched pair.
    ok = pairOk(*this, where, "method", def->methods, def->methodCount) && ok;
    ok = pairOk(*this, where, "shared method", def->sharedMethods, def->sharedMethodCount) && ok;
    ok = pairOk(*this, where, "delegate", def->delegates, def->delegateCount) && ok;
    ok = pairOk(*this, where, "enum", def->enums, def->enumCount) && ok;
    if (!ok) return nullptr;
    mustBeZero(*this, where, "events", !def->events && !def->eventCount);
    mustBeZero(*this, where, "event instances", !def->eventInstances && !def->eventInstanceCount);
    mustBeZero(*this, where, "interfaces", !def->interfaces);
    mustBeZero(*this, where, "attributes", !def->attributes && !def->attributeCount);
    mustBeZero(*this, where, "constants", !def->constants && !def->constantCount);
    mustBeZero(*this, where, "shared properties",
               !def->sharedProperties && !def->sharedPropertyCount);
    if (def->superName && !*def->superName) error(where + ": empty superclass name");

    ClassInfo c;
    c.name = def->name;
    c.fullName = full;
    c.module = module;
    // An empty superclass name was reported above; the class then goes on as one without a
    // superclass.
    if (def->superName && *def->superName) c.superName = def->superName;
    c.version = def->version;
    c.flags = def->flags;
    c.dataSize = def->dataSize;
    c.initializer = def->initializer != nullptr;
    c.destructor = def->destructor != nullptr;
    c.hostClass = host;
    c.def = def;

    for (size_t i = 0; i < def->propertyCount; ++i) {
        const REALproperty &p = def->properties[i];
        if (!p.name || !*p.name || !p.type || !*p.type) {
            error(where + ": property " + std::to_string(i) + " needs a name and a type");
            continue;
        }
        std::string at = where + ": property " + p.name;
        mustBeZero(*this, at, "group", !p.group);
        mustBeZero(*this, at, "editor", !p.editor);
        mustBeZero(*this, at, "enumeration entries", !p.enumEntries && !p.enumEntryCount);
        mustBeZero(*this, at, "attributes", !p.attributes && !p.attributeCount);
        if (!p.getter) {
            error(at + ": no getter");
            continue;
        }
        // A missing setter is no error: the property is kept with `setter` false. `raw` points
        // into the plug-in's array, as it does for methods.
        c.properties.push_back(
            {p.name, p.type, p.flags, p.getter != nullptr, p.setter != nullptr, p.param, &p});
    }
    for (size_t i = 0; i < def->methodCount; ++i) {
        MethodInfo m;
        if (parseMethod(*this, where, def->methods[i], false, m)) c.methods.push_back(m);
    }
    for (size_t i = 0; i < def->sharedMethodCount; ++i) {
        MethodInfo m;
        if (parseMethod(*this, where, def->sharedMethods[i], true, m)) c.sharedMethods.push_back(m);
    }
    for (size_t i = 0; i < def->delegateCount; ++i) {
        const REALdelegate &d = def->delegates[i];
        if (!d.declaration) {
            error(where + ": a delegate without a declaration");
            continue;
        }
        mustBeZero(*this, where + ": delegate \"" + d.declaration + "\"", "attributes",
                   !d.attributeCount && !d.attributes);
        try {
            // The parse happens while the entry is being built, so when it throws nothing is added
            // to the list.
            c.delegates.push_back({d.declaration, parseDeclaration(d.declaration), d.flags});
        } catch (const DeclarationError &e) {
            error(where + ": " + e.what());
        }
    }
    for (size_t i = 0; i < def->enumCount; ++i) {
        const REALenum &e = def->enums[i];
        if (!e.name || !*e.name) {
            error(where + ": enum " + std::to_string(i) + " has no name");
            continue;
        }
        std::string at = where + ": enum " + e.name;
        if (!pairOk(*this, at, "field", e.fields, e.fieldCount)) continue;
        EnumInfo info{e.name, str(e.type), e.flags, {}, {}};
        // Reported, yet the enum is kept with an empty type, so its fields can still be looked up.
        if (info.type.empty()) error(at + ": no base type");
        mustBeZero(*this, at, "attributes", !e.attributes && !e.attributeCount);
        for (size_t f = 0; f < e.fieldCount; ++f) {
            if (!e.fields[f]) {
                error(at + ": field " + std::to_string(f) + " is nil");
                continue;
            }
            // The text is kept even when parsing it fails below, so `values` can be longer than
            // `fields` and the two must not be matched by index.
            info.values.push_back(e.fields[f]);
            try {
                info.fields.push_back(parseEnumField(e.fields[f]));
            } catch (const DeclarationError &err) {
                error(at + ": " + err.what());
            }
        }
        c.enums.push_back(std::move(info));
    }

    // Both stores are deques, whose push_back leaves existing elements where they are. byDef,
    // classRefs and the superclass links hold pointers to them, which a growing vector would
    // break.
    std::deque<ClassInfo> &store = host ? hostClasses : reg.classes;
    store.push_back(std::move(c));
    ClassInfo *stored = &store.back();
    byDef[def] = stored;
    classRefs.insert(stored);
    // Quiet on failure, because the superclass may be registered later; the class then stays
    // without a layout until another pass tries again.
    layout(*stored, false);
    return stored;
}

// Lays out `c` after its superclass; `report` records why it cannot.
bool Impl::layout(ClassInfo &c, bool report) {
    // Collects `c` and its ancestors up to the first one already laid out or without a superclass.
    // Nothing is written to the classes until the whole chain is known, so a failed call leaves
    // them as they were and can be repeated.
    std::vector<ClassInfo *> chain;
    for (ClassInfo *k = &c; k && !k->laidOut;) {
        // With A under B and B under A the chain is A, B and then A again, which ends the walk
        // here; without this test it would never end.
        for (ClassInfo *seen : chain)
            if (seen == k) {
                if (report) error("class " + c.fullName + ": its superclass chain loops");
                return false;
            }
        chain.push_back(k);
        if (!k->superName) break;
        const ClassInfo *sup = findSuper(*k);
        if (!sup) {
            if (report)
                error("class " + k->fullName + ": superclass " + *k->superName +
                      " is not registered");
            return false;
        }
        // The classes live in this object's own non-const stores; only findSuper's signature adds
        // the const.
        k = const_cast<ClassInfo *>(sup);
    }
    // Base first, so each level starts after its superclass's blocks.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ClassInfo &k = **it;
        // Going base first, a superclass found here already has its final instanceSize, either
        // from an earlier call or from the previous turn of this loop.
        const ClassInfo *sup = k.superName ? findSuper(k) : nullptr;
        size_t base = sup ? sup->instanceSize : kHeaderSize;
        k.superclass = sup;
        // Rounds up to the next multiple of kBlockAlign. If that were 16, a superclass of 40 bytes
        // gives (40 + 15) / 16 * 16 = 48, and a dataSize of 24 then makes the instance 72 bytes.
        k.offset = (base + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
        k.instanceSize = k.offset + k.dataSize;
        // Writes the offset back into the plug-in's own definition, which must therefore be
        // writable and still alive.
        k.def->forSystemUse = static_cast<RBInteger>(k.offset);
        k.laidOut = true;
    }
    return true;
}

void Impl::finishRegistration() {
    // The last attempt, now with reporting: a superclass still missing, or a loop, is an error. A
    // class laid out earlier has an empty chain and is left unchanged.
    for (ClassInfo &c : reg.classes) layout(c, true);
}

// Full names are tried across both stores before any bare name, so Item finds a class registered
// alone under that name even when M.Item came first. Within each pass the plug-in's classes come
// before the host's.
const ClassInfo *Impl::findClass(std::string_view name) const {
    for (const auto *store : {&reg.classes, &hostClasses})
        for (const ClassInfo &c : *store)
            if (equalsNoCase(c.fullName, name)) return &c;
    for (const auto *store : {&reg.classes, &hostClasses})
        for (const ClassInfo &c : *store)
            if (equalsNoCase(c.name, name)) return &c;
    return nullptr;
}

// Module classes answer to their full path only; classes registered alone
// and host classes to their bare name.
const ClassInfo *Impl::lookupForPlugin(std::string_view name) {
    // Each name listed once, then only counted: the plug-in may look classes
    // up on every conversion, and the record must not grow with them.
    auto count = reg.classLookupCounts.find(name);
    // Keys compare by exact case, so "Item" and "item" are listed and counted apart although both
    // match the same class below.
    if (count == reg.classLookupCounts.end()) {
        count = reg.classLookupCounts.emplace(std::string(name), 0).first;
        try {
            reg.classLookups.emplace_back(name);
        } catch (...) {
            // Undoes the new count when the list could not grow. Otherwise the next lookup would
            // find the count and the name would never be listed.
            reg.classLookupCounts.erase(count);
            throw;
        }
    }
    // Counted before the search, so hidden and unknown names are recorded too.
    ++count->second;
    // The name is lowered before the test, so entries of hiddenClasses must be in lower case to
    // take effect.
    if (hiddenClasses.count(lowerCase(name))) return nullptr;
    for (const auto *store : {&reg.classes, &hostClasses})
        for (const ClassInfo &c : *store)
            if (equalsNoCase(c.fullName, name)) return &c;
    return nullptr;
}

// A class in a module first looks among its module's classes by bare name, so M.Child naming Item
// gets M.Item ahead of a lone Item. After that only full names count: a class registered alone
// must write M.Item to reach it.
const ClassInfo *Impl::findSuper(const ClassInfo &c) const {
    if (!c.superName) return nullptr;
    const std::string &s = *c.superName;
    if (!c.module.empty()) {
        for (const ClassInfo &k : reg.classes)
            if (k.module == c.module && equalsNoCase(k.name, s)) return &k;
    }
    for (const auto *store : {&reg.classes, &hostClasses})
        for (const ClassInfo &k : *store)
            if (equalsNoCase(k.fullName, s)) return &k;
    return nullptr;
}

namespace {
const EnumInfo *findEnum(const Impl &rt, std::string_view type, const ClassInfo *context) {
    // Splits at the last dot: M.Item.Kind means enum Kind in class M.Item.
    size_t dot = type.rfind('.');
    std::string_view enumName = dot == std::string_view::npos ? type : type.substr(dot + 1);
    auto inClass = [&](const ClassInfo *c) -> const EnumInfo * {
        // Inherited enums are found too, the nearest level first. A nil class, from an unknown
        // name or no context, simply finds nothing.
        for (; c; c = c->superclass)
            for (const EnumInfo &e : c->enums)
                if (equalsNoCase(e.name, enumName)) return &e;
        return nullptr;
    };
    // A qualified name is looked for in that class and its ancestors only, with no fallback to
    // other classes.
    if (dot != std::string_view::npos) return inClass(rt.findClass(type.substr(0, dot)));
    if (const EnumInfo *e = inClass(context)) return e;
    // An unqualified name that the context doesn't know may belong to any class; the first match
    // in registration order wins, plug-in classes first.
    for (const auto *store : {&rt.reg.classes, &rt.hostClasses})
        for (const ClassInfo &c : *store)
            for (const EnumInfo &e : c.enums)
                if (equalsNoCase(e.name, enumName)) return &e;
    return nullptr;
}
}  // namespace

bool Impl::isEnumType(std::string_view type, const ClassInfo *context) const {
    return findEnum(*this, type, context) != nullptr;
}

// `Enum.Field` or `Class.Enum.Field`.
std::optional<int64_t> Impl::enumValue(std::string_view dotted, const ClassInfo *context) const {
    // Kind.Null splits into the type Kind and the field Null; a name without a dot has no type
    // part and can't be resolved.
    size_t dot = dotted.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const EnumInfo *e = findEnum(*this, dotted.substr(0, dot), context);
    if (!e) return std::nullopt;
    // `fields` holds only the entries that parsed, so a malformed one is not found here. When two
    // names differ only in case, the earlier one answers.
    for (const auto &[name, value] : e->fields)
        if (equalsNoCase(name, dotted.substr(dot + 1))) return value;
    return std::nullopt;
}

}  // namespace detail
}  // namespace jbhost
