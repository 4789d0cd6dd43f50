// Registration records read the way a runtime that was never compiled
// against rb_plugin.h reads them: by byte offset, with the numbers of plug-in
// interface version 13 written out below for both widths, following the
// pointers they hold. The fields the plug-in fills become the JSON that the
// host tool's `describe --json` writes; the fields it leaves empty must be
// zero. Used on records in a loaded plug-in (raw_records_test.cpp) and on
// those of a Mach-O slice mapped for reading only (tests/foreign/).
#ifndef JSONBRIDGE_TESTS_SHELL_RECORD_READER_H
#define JSONBRIDGE_TESTS_SHELL_RECORD_READER_H

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/plugin_path.h"
#include "tests/support/process.h"

namespace jbrecords {

// The width of the program doing the reading picks the column, so a record can only be read by a
// build whose pointers are as wide as those of the image it came from.
constexpr bool kIlp32 = sizeof(void *) == 4;

// A field's byte offset, or a record's size, as (ILP32, LP64).
struct At {
    size_t ilp32, lp64;
    // Gives the number for this build: klass::kFlags{80, 160} is 80 where pointers take 4 bytes
    // and 160 where they take 8.
    size_t value() const { return kIlp32 ? ilp32 : lp64; }
};

namespace method {
// Six slots, each one pointer wide, give 6 * 4 = 24 and 6 * 8 = 48. The 32-bit flags fill half a
// slot on LP64, because the pointer-wide count after them has to start at 32, not 28.
constexpr At kSize{24, 48}, kFunction{0, 0}, kSetter{4, 8}, kDeclaration{8, 16}, kFlags{12, 24},
    kAttributeCount{16, 32}, kAttributes{20, 40};
}
namespace property {
// Twelve slots. The flags and the parameter are both 32-bit fields followed by padding on LP64,
// which is why the getter stands at 32 and the editor at 56.
constexpr At kSize{48, 96}, kGroup{0, 0}, kName{4, 8}, kType{8, 16}, kFlags{12, 24},
    kGetter{16, 32}, kSetter{20, 40}, kParam{24, 48}, kEditor{28, 56}, kEnumEntryCount{32, 64},
    kEnumEntries{36, 72}, kAttributeCount{40, 80}, kAttributes{44, 88};
}
namespace delegate {
// Four slots and no routine: a delegate is only a declaration with flags.
constexpr At kSize{16, 32}, kDeclaration{0, 0}, kFlags{4, 8}, kAttributeCount{8, 16},
    kAttributes{12, 24};
}
namespace enumeration {
// Seven slots. The value list leads to an array of string pointers, not to records, so it has no
// entry size here.
constexpr At kSize{28, 56}, kName{0, 0}, kBaseType{4, 8}, kFlags{8, 16}, kValues{12, 24},
    kValueCount{16, 32}, kAttributeCount{20, 40}, kAttributes{24, 48};
}
namespace klass {
// There is no size here because class records are reached one by one through a module's pointer
// array and never stepped over. Several names recur in the other namespaces with different
// offsets, so a function must open only the namespace of the record it reads.
constexpr At kVersion{0, 0}, kName{4, 8}, kSuperName{8, 16}, kDataSize{12, 24}, kSystem{16, 32},
    kInitializer{20, 40}, kDestructor{24, 48}, kProperties{28, 56}, kPropertyCount{32, 64},
    kMethods{36, 72}, kMethodCount{40, 80}, kEvents{44, 88}, kEventCount{48, 96},
    kEventInstances{52, 104}, kEventInstanceCount{56, 112}, kInterfaces{60, 120},
    kAttributes{64, 128}, kAttributeCount{68, 136}, kConstants{72, 144}, kConstantCount{76, 152},
    kFlags{80, 160}, kSharedProperties{84, 168}, kSharedPropertyCount{88, 176},
    kSharedMethods{92, 184}, kSharedMethodCount{96, 192}, kDelegates{100, 200},
    kDelegateCount{104, 208}, kEnums{108, 216}, kEnumCount{112, 224};
}
namespace module {
// Every offset is its slot number times the pointer width: the class list is slot 16, so 64 or
// 128.
constexpr At kVersion{0, 0}, kName{4, 8}, kMethods{8, 16}, kMethodCount{12, 24}, kConstants{16, 32},
    kConstantCount{20, 40}, kProperties{24, 48}, kPropertyCount{28, 56}, kStructures{32, 64},
    kStructureCount{36, 72}, kEnums{40, 80}, kEnumCount{44, 88}, kAttributes{48, 96},
    kAttributeCount{52, 104}, kDelegates{56, 112}, kDelegateCount{60, 120}, kClasses{64, 128},
    kClassCount{68, 136}, kInterfaces{72, 144}, kInterfaceCount{76, 152}, kModules{80, 160},
    kModuleCount{84, 168}, kControls{88, 176}, kControlCount{92, 184};
}

using Bytes = const unsigned char *;

// Pointers and counts are pointer-wide, flag words and the parameter 32 bits.
inline uintptr_t word(Bytes record, At at) {
    // Copying the bytes keeps the read valid whatever the alignment or declared type of the memory
    // behind the record. Use this only for pointer-wide fields: on LP64 it would take in the
    // padding behind a 32-bit one.
    uintptr_t v = 0;
    std::memcpy(&v, record + at.value(), sizeof(void *));
    return v;
}
// Reads four bytes and no more, so the padding that follows a flag word on LP64 never reaches the
// result.
inline uint32_t u32(Bytes record, At at) {
    uint32_t v;
    std::memcpy(&v, record + at.value(), sizeof v);
    return v;
}
// The signed twin of u32, so that a negative parameter stays negative in the JSON.
inline int32_t i32(Bytes record, At at) {
    int32_t v;
    std::memcpy(&v, record + at.value(), sizeof v);
    return v;
}
// The stored value is used as an address in this process as it stands, so the image must already
// hold pointers that are valid here before any record is read.
inline Bytes pointer(Bytes record, At at) {
    return reinterpret_cast<Bytes>(word(record, at));
}
// A null field comes back as a null pointer. Callers that build a std::string from the result need
// the field to be set.
inline const char *text(Bytes record, At at) {
    return reinterpret_cast<const char *>(word(record, at));
}
// Steps by the size in the interface tables and not by a C type: property 2 lies 2 * 96 = 192
// bytes into its list on LP64, and 96 bytes on ILP32.
inline Bytes entry(Bytes list, At size, size_t i) {
    return list + i * size.value();
}

using jbtest::Json;

// The text serves only to name the field when the check fails.
struct NamedField {
    At at;
    const char *what;
};

// The fields the plug-in leaves empty: every one must read as zero.
inline void expectZero(Bytes record, std::initializer_list<NamedField> fields,
                       const std::string &where) {
    // A non-zero field is recorded and the loop goes on, so one run shows all the fields that are
    // wrong. The read is pointer-wide, so list only pointers and counts here, not flag words.
    for (const NamedField &f : fields) EXPECT_EQ(word(record, f.at), 0u) << where << ": " << f.what;
}

// Jansson makes no value from a null string, and setting a key to no value fails, so json_string
// alone would lose the key. An explicit JSON null keeps "superclass" present for a root class.
inline json_t *nullable(const char *s) {
    return s ? json_string(s) : json_null();
}

// Reads every list of the interface: the plug-in's fields become the JSON
// that describe writes, the fields it leaves empty must be zero.
class RecordReader {
  public:
    // Counts the entries read through list(), summed over every class given to the same reader.
    // Enumeration values and the classes of a module do not add to it.
    size_t members = 0;
    // Every routine a record names (hook, getter, setter, method), with
    // where it was named.
    std::vector<std::pair<uintptr_t, std::string>> routines;

    // Returns a new reference that the caller must release. Besides the JSON, each call adds to
    // members and routines, so use a fresh reader where those totals should cover one class only.
    json_t *classJson(Bytes c) {
        using namespace klass;
        const std::string where = std::string("class ") + text(c, kName);
        expectZero(c,
                   {{kEvents, "events"},
                    {kEventCount, "event count"},
                    {kEventInstances, "event instances"},
                    {kEventInstanceCount, "event instance count"},
                    {kInterfaces, "interfaces"},
                    {kAttributes, "attributes"},
                    {kAttributeCount, "attribute count"},
                    {kConstants, "constants"},
                    {kConstantCount, "constant count"},
                    {kSharedProperties, "shared properties"},
                    {kSharedPropertyCount, "shared property count"},
                    {kSystem, "system field, left to the runtime"}},
                   where);

        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(c, kName)));
        json_object_set_new(j, "superclass", nullable(text(c, kSuperName)));
        json_object_set_new(j, "version", json_integer(u32(c, kVersion)));
        json_object_set_new(j, "flags", json_integer(u32(c, kFlags)));
        // The size is a pointer-wide unsigned field, while Jansson stores signed integers, hence
        // the cast.
        json_object_set_new(j, "dataSize",
                            json_integer(static_cast<json_int_t>(word(c, kDataSize))));
        // The address goes to routines and the JSON says only whether there is one, because an
        // address depends on where the plug-in was loaded and could not be compared between two
        // processes.
        noteRoutine(word(c, kInitializer), where + ": initialiser");
        noteRoutine(word(c, kDestructor), where + ": destructor");
        json_object_set_new(j, "initializer", json_boolean(word(c, kInitializer) != 0));
        json_object_set_new(j, "destructor", json_boolean(word(c, kDestructor) != 0));
        json_object_set_new(j, "properties",
                            list(c, kProperties, kPropertyCount, property::kSize, where,
                                 &RecordReader::propertyJson));
        json_object_set_new(
            j, "methods",
            list(c, kMethods, kMethodCount, method::kSize, where, &RecordReader::methodJson));
        // Shared methods have the same record layout as methods but their own reader, which leaves
        // the setter out of the JSON and demands that it be null.
        json_object_set_new(j, "sharedMethods",
                            list(c, kSharedMethods, kSharedMethodCount, method::kSize, where,
                                 &RecordReader::sharedMethodJson));
        json_object_set_new(j, "delegates",
                            list(c, kDelegates, kDelegateCount, delegate::kSize, where,
                                 &RecordReader::delegateJson));
        json_object_set_new(
            j, "enums",
            list(c, kEnums, kEnumCount, enumeration::kSize, where, &RecordReader::enumJson));
        return j;
    }

    // Only the class names go into the JSON. The record pointers are appended to classes, in
    // module order and without clearing it, so that the caller can pass each one to classJson.
    json_t *moduleJson(Bytes m, std::vector<Bytes> &classes) {
        using namespace module;
        const std::string where = std::string("module ") + text(m, kName);
        expectZero(m, {{kMethods, "methods"},       {kMethodCount, "method count"},
                       {kConstants, "constants"},   {kConstantCount, "constant count"},
                       {kProperties, "properties"}, {kPropertyCount, "property count"},
                       {kStructures, "structures"}, {kStructureCount, "structure count"},
                       {kEnums, "enumerations"},    {kEnumCount, "enumeration count"},
                       {kAttributes, "attributes"}, {kAttributeCount, "attribute count"},
                       {kDelegates, "delegates"},   {kDelegateCount, "delegate count"},
                       {kInterfaces, "interfaces"}, {kInterfaceCount, "interface count"},
                       {kModules, "modules"},       {kModuleCount, "module count"},
                       {kControls, "controls"},     {kControlCount, "control count"}},
                   where);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(m, kName)));
        json_object_set_new(j, "version", json_integer(u32(m, kVersion)));
        json_t *names = json_array();
        Bytes list = pointer(m, kClasses);
        for (size_t i = 0; i < word(m, kClassCount); ++i) {
            Bytes c = nullptr;
            // The elements are pointers to class records, so the step is the pointer size: class 2
            // is found 16 bytes in on LP64.
            std::memcpy(&c, list + i * sizeof(void *), sizeof c);
            classes.push_back(c);
            json_array_append_new(names, json_string(text(c, klass::kName)));
        }
        json_object_set_new(j, "classes", names);
        return j;
    }

  private:
    using EntryReader = json_t *(RecordReader::*)(Bytes, const std::string &);

    // Null means that the record has no such routine and is dropped, so every address kept is
    // non-zero. A routine named by two records is kept twice, once for each place.
    void noteRoutine(uintptr_t routine, const std::string &where) {
        if (routine != 0) routines.emplace_back(routine, where);
    }

    // The one loop behind all member lists of a class: the caller supplies where pointer and count
    // lie, the entry size, and the member function that turns one entry into JSON. The size and
    // the reader must belong to the same record type.
    json_t *list(Bytes c, At listAt, At countAt, At size, const std::string &where,
                 EntryReader read) {
        json_t *items = json_array();
        Bytes first = pointer(c, listAt);
        const size_t count = word(c, countAt);
        // An empty list has to be a null pointer with a zero count. A pointer with count 0 fails
        // here, and so does a null pointer with count 3.
        EXPECT_EQ(first == nullptr, count == 0) << where << ": list and count disagree";
        // The check above only records a failure, so the null test is still needed: a null list
        // with a count gives an empty array instead of a read through null.
        for (size_t i = 0; first && i < count; ++i) {
            json_array_append_new(items, (this->*read)(entry(first, size, i), where));
            ++members;
        }
        return items;
    }

    json_t *propertyJson(Bytes p, const std::string &where) {
        using namespace property;
        // Extends the caller's text, as in "class JSONArray: property Count", so that a failure or
        // a noted routine can be traced to its member.
        const std::string at = where + ": property " + text(p, kName);
        expectZero(p,
                   {{kGroup, "group"},
                    {kEditor, "editor"},
                    {kEnumEntryCount, "enumeration entry count"},
                    {kEnumEntries, "enumeration entries"},
                    {kAttributeCount, "attribute count"},
                    {kAttributes, "attributes"}},
                   at);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(p, kName)));
        json_object_set_new(j, "type", json_string(text(p, kType)));
        json_object_set_new(j, "flags", json_integer(u32(p, kFlags)));
        noteRoutine(word(p, kGetter), at + " getter");
        noteRoutine(word(p, kSetter), at + " setter");
        json_object_set_new(j, "getter", json_boolean(word(p, kGetter) != 0));
        json_object_set_new(j, "setter", json_boolean(word(p, kSetter) != 0));
        json_object_set_new(j, "param", json_integer(i32(p, kParam)));
        return j;
    }

    // Shared by both kinds of method. The "setter" key is left out altogether for shared methods,
    // since json_equal counts an extra key as a difference even when its value is false.
    json_t *anyMethodJson(Bytes m, const std::string &where, bool withSetter) {
        using namespace method;
        const std::string at = where + ": \"" + text(m, kDeclaration) + "\"";
        EXPECT_NE(word(m, kFunction), 0u) << at;
        noteRoutine(word(m, kFunction), at);
        // A method without a setter passes null, which noteRoutine ignores.
        noteRoutine(word(m, kSetter), at + " setter");
        expectZero(m, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, at);
        json_t *j = json_object();
        json_object_set_new(j, "declaration", json_string(text(m, kDeclaration)));
        json_object_set_new(j, "flags", json_integer(u32(m, kFlags)));
        if (withSetter) json_object_set_new(j, "setter", json_boolean(word(m, kSetter) != 0));
        return j;
    }
    json_t *methodJson(Bytes m, const std::string &where) { return anyMethodJson(m, where, true); }
    json_t *sharedMethodJson(Bytes m, const std::string &where) {
        // The JSON of a shared method does not mention a setter, so comparing it could not reveal
        // one; this check does.
        EXPECT_EQ(word(m, method::kSetter), 0u) << where;
        return anyMethodJson(m, where, false);
    }

    json_t *delegateJson(Bytes d, const std::string &where) {
        using namespace delegate;
        expectZero(d, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, where);
        json_t *j = json_object();
        json_object_set_new(j, "declaration", json_string(text(d, kDeclaration)));
        json_object_set_new(j, "flags", json_integer(u32(d, kFlags)));
        return j;
    }

    json_t *enumJson(Bytes e, const std::string &where) {
        using namespace enumeration;
        expectZero(e, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, where);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(e, kName)));
        json_object_set_new(j, "type", json_string(text(e, kBaseType)));
        json_object_set_new(j, "flags", json_integer(u32(e, kFlags)));
        json_t *values = json_array();
        // Each value is a whole string such as "JSON_OBJECT = 0" and is passed on unparsed.
        // Indexing an array of pointers already steps by the pointer width of this build.
        const char *const *list = reinterpret_cast<const char *const *>(word(e, kValues));
        for (size_t i = 0; i < word(e, kValueCount); ++i)
            json_array_append_new(values, json_string(list[i]));
        json_object_set_new(j, "values", values);
        return j;
    }
};

// What the host tool's `describe --json` shows of the build's plug-in,
// registered on a runtime of the given version.
inline Json describeJson(const std::string &runtimeVersion) {
    // The tool runs as a process of its own and loads the plug-in itself, so its answer shares no
    // state with the records read in the calling test.
    jbtest::ProcessRun run =
        jbtest::runProcess({JSONBRIDGE_HOST_TOOL, "--plugin", jbtest::pluginPath(),
                            "--runtime-version", runtimeVersion, "describe", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return jbtest::parseJson(run.out);
}

// Objects are equal whatever the order of their keys, but arrays must match element by element, so
// members registered in another order fail. Both references stay with the caller.
inline void expectSameJson(const json_t *read, const json_t *described, const char *what) {
    EXPECT_TRUE(json_equal(read, described)) << what << " read by offset:\n"
                                             << jbtest::dumpJson(read) << "\ndescribed:\n"
                                             << jbtest::dumpJson(described);
}

}  // namespace jbrecords

#endif  // JSONBRIDGE_TESTS_SHELL_RECORD_READER_H
