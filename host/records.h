// What the plug-in registered, as the runtime understood it: parsed
// declarations and the class records with their layout. Read-only for users
// of the runtime (tests, the command-line host).
#ifndef JSONBRIDGE_HOST_RECORDS_H
#define JSONBRIDGE_HOST_RECORDS_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/rb_plugin.h"

namespace jbhost {

// A default value written in a declaration, e.g. `= 10`, `= "x"`, `= nil`,
// or an enumeration member such as `= JSONPrimitive.NodeTypeEnum.Null`.
struct DefaultValue {
    enum class Kind { Boolean, Integer, Real, Nil, String, Name };
    Kind kind = Kind::Nil;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // the string literal's contents, or the dotted name
};

struct Param {
    std::string name;
    std::string type;  // without the array suffix
    bool array = false;
    bool byRef = false;
    bool assigns = false;
    bool paramArray = false;
    std::optional<DefaultValue> defaultValue;
};

// `Name(p1 as Type, p2 as Type = default, assigns v as Type) as Result`
struct Declaration {
    std::string name;
    std::vector<Param> params;
    std::string resultType;  // empty for none
    bool resultArray = false;

    bool hasAssigns() const { return !params.empty() && params.back().assigns; }
};

struct DeclarationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws DeclarationError with the offending text in the message.
Declaration parseDeclaration(std::string_view text);

// "NAME = VALUE"; throws DeclarationError.
std::pair<std::string, int64_t> parseEnumField(std::string_view text);

struct PropertyInfo {
    std::string name;
    std::string type;
    uint32_t flags = 0;
    bool getter = false;
    bool setter = false;
    RBInteger param = 0;
    const REALproperty *raw = nullptr;
};

struct MethodInfo {
    std::string declarationText;
    Declaration decl;
    uint32_t flags = 0;
    bool shared = false;
    bool setter = false;  // assignable: has a setterFunction
    const REALmethodDefinition *raw = nullptr;
};

struct DelegateInfo {
    std::string declarationText;
    Declaration decl;
    uint32_t flags = 0;
};

struct EnumInfo {
    std::string name;
    std::string type;
    uint32_t flags = 0;
    std::vector<std::string> values;  // the field strings as registered
    std::vector<std::pair<std::string, int64_t>> fields;
};

struct ClassInfo {
    std::string name;      // as registered
    std::string fullName;  // "Module.Name" inside a module, else the name
    std::string module;    // empty when registered alone or a host class
    std::optional<std::string> superName;
    uint32_t version = 0;
    uint32_t flags = 0;
    size_t dataSize = 0;
    bool initializer = false;
    bool destructor = false;
    bool hostClass = false;  // one of the runtime's own classes
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<MethodInfo> sharedMethods;
    std::vector<DelegateInfo> delegates;
    std::vector<EnumInfo> enums;

    // Layout, valid once laid out: this level's data block offset from the
    // object reference and the whole instance's size.
    const ClassInfo *superclass = nullptr;
    bool laidOut = false;
    size_t offset = 0;
    size_t instanceSize = 0;
    REALclassDefinition *def = nullptr;

    bool isa(const ClassInfo *other) const;
};

struct ModuleInfo {
    std::string name;
    uint32_t version = 0;
    std::vector<std::string> classes;
};

struct Registration {
    std::optional<int32_t> pluginVersion;  // what RegisterPluginVersion received
    std::optional<double> runtimeVersion;  // what REALGetRBVersion answered, if asked
    std::optional<ModuleInfo> module;
    std::deque<ClassInfo> classes;          // plug-in classes, in the order received
    std::vector<std::string> classLookups;  // names asked of pluginObjectType, each once, in order
    std::map<std::string, size_t, std::less<>> classLookupCounts;  // how often each was asked
    std::vector<std::string> entryLookups;  // names asked of the resolver, in order

    bool asModule() const { return module.has_value(); }
};

}  // namespace jbhost

#endif  // JSONBRIDGE_HOST_RECORDS_H
