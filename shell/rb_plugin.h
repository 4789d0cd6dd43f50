// The contract between the plug-in and the runtime that loads it.
//
// This header is the whole interface both sides share: the records the
// plug-in hands over at registration, the opaque references that cross the
// boundary, and the C signature of every runtime entry the plug-in may ask
// the resolver for. The plug-in (shell/, nodes/, text/, bridge/) and the
// simulated runtime (host/) both include it; neither side sees the other's
// internals.
//
// Rules of the contract:
// - The runtime calls REALPluginMain(resolver) once per load. The resolver maps
//   an entry name (shell/runtime_entries.h lists them) to a function of the
//   matching type, or to nil when the runtime has no such entry.
// - Every record is owned by the plug-in and lives as long as the library.
//   The runtime reads them at registration and writes exactly one field:
//   REALclassDefinition::forSystemUse, the byte offset of that class level's
//   data block inside every instance (REALGetClassData adds it to the object
//   reference).
// - The records and entries are those of the runtime's plug-in interface,
//   version 13, byte for byte in every build. Counts give the number of
//   entries behind the matching list pointer; a count of 0 goes with a nil
//   list. Fields documented as nil or 0 are ones this plug-in leaves empty.
// - Integer is the host's native integer: pointer-sized (64 bits in 64-bit
//   builds, 32 bits in 32-bit builds). Boolean is one byte, non-zero for true.
#ifndef JSONBRIDGE_RB_PLUGIN_H
#define JSONBRIDGE_RB_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define RB_CALL __cdecl
#else
#define RB_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Host value types ------------------------------------------------------

typedef intptr_t RBInteger;       // Integer: 64 or 32 bits, following the pointer
typedef int64_t RBInt64;          // Int64
typedef unsigned char RBBoolean;  // Boolean: one byte
typedef uint32_t RBColor;         // Color: alpha (0 = opaque) in bits 31-24, then R, G, B
typedef int64_t RBCurrency;       // Currency: a count of ten-thousandths

// Opaque references. An object reference stands for any counted runtime
// object: plug-in instances, host objects, Variants, delegates and arrays.
typedef struct REALobjectStruct *REALobject;
typedef struct REALstringStruct *REALstring;  // nil is the empty string
typedef struct REALclassRefStruct *REALclassRef;

enum {
    kREALPluginInterfaceVersion = 13,
};

// Text encodings the plug-in names.
enum {
    kREALTextEncodingUTF8 = 0x08000100,
    kREALTextEncodingASCII = 0x0600,
};

// Member and class flags.
enum {
    kREALConsoleSafe = 4,      // class flag word and every member
    kREALPrivateMember = 128,  // host code cannot call the member
    kREALEnumFlags = 32,       // the flags an enumeration is registered with
};

// ---- Records ---------------------------------------------------------------
//
// The runtime reads these straight out of the plug-in's memory with the
// layout of plug-in interface version 13; it is not compiled against this
// header. Every field is listed in its place with its real type, used or
// not, and the checks after each record pin its size and every offset to the
// interface's numbers for the build's width (ILP32 or LP64/LLP64). Counts are
// size_t, flag words 32 bits; `long` appears nowhere, so 64-bit Windows gets
// the same layout as the other 64-bit systems.

#if UINTPTR_MAX == UINT32_MAX
#define RB_LAYOUT(ilp32, lp64) (ilp32)
#else
#define RB_LAYOUT(ilp32, lp64) (lp64)
#endif

#ifdef __cplusplus
#define RB_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define RB_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define RB_CHECK_SIZE(record, ilp32, lp64) \
    RB_STATIC_ASSERT(sizeof(record) == RB_LAYOUT(ilp32, lp64), "size of " #record)
#define RB_CHECK_FIELD(record, field, ilp32, lp64)                      \
    RB_STATIC_ASSERT(offsetof(record, field) == RB_LAYOUT(ilp32, lp64), \
                     "offset of " #record "." #field)

// An attribute: a (name, value) pair of C strings. The plug-in declares none.
typedef struct REALattribute {
    const char *name;
    const char *value;
} REALattribute;

// Records of the interface that the plug-in never fills; only pointers to
// them appear, always nil.
typedef struct REALevent REALevent;
typedef struct REALeventInstance REALeventInstance;
typedef struct REALconstant REALconstant;
typedef struct REALstructure REALstructure;
typedef struct REALinterface REALinterface;
typedef struct REALcontrol REALcontrol;

// Text fetched from a string with REALGetStringData; given back with
// REALDisposeStringData. `data` is NUL-terminated; `length` excludes the NUL.
// The caller provides the whole record, runtime fields included, and hands
// the very same record back.
typedef struct REALstringData {
    const void *data;
    size_t length;
    uint32_t encoding;
    void *runtimeUse;      // the runtime's; the plug-in never touches it
    uint32_t runtimeMark;  // the runtime's; the plug-in never touches it
} REALstringData;
RB_CHECK_SIZE(REALstringData, 20, 40);
RB_CHECK_FIELD(REALstringData, data, 0, 0);
RB_CHECK_FIELD(REALstringData, length, 4, 8);
RB_CHECK_FIELD(REALstringData, encoding, 8, 16);
RB_CHECK_FIELD(REALstringData, runtimeUse, 12, 24);
RB_CHECK_FIELD(REALstringData, runtimeMark, 16, 32);

// ---- Registration records --------------------------------------------------

// A property. The getter is called as (instance, param) and returns the value;
// the setter as (instance, param, value), `param` passed as an Integer.
typedef struct REALproperty {
    const char *group;  // nil
    const char *name;
    const char *type;  // a host type name: "Boolean", "Int64", "JSONPrimitive", ...
    uint32_t flags;
    void *getter;
    void *setter;  // nil for a read-only property
    int32_t param;
    const void *editor;               // nil
    size_t enumEntryCount;            // 0
    const char *const *enumEntries;   // nil
    size_t attributeCount;            // 0
    const REALattribute *attributes;  // nil
} REALproperty;
RB_CHECK_SIZE(REALproperty, 48, 96);
RB_CHECK_FIELD(REALproperty, group, 0, 0);
RB_CHECK_FIELD(REALproperty, name, 4, 8);
RB_CHECK_FIELD(REALproperty, type, 8, 16);
RB_CHECK_FIELD(REALproperty, flags, 12, 24);
RB_CHECK_FIELD(REALproperty, getter, 16, 32);
RB_CHECK_FIELD(REALproperty, setter, 20, 40);
RB_CHECK_FIELD(REALproperty, param, 24, 48);
RB_CHECK_FIELD(REALproperty, editor, 28, 56);
RB_CHECK_FIELD(REALproperty, enumEntryCount, 32, 64);
RB_CHECK_FIELD(REALproperty, enumEntries, 36, 72);
RB_CHECK_FIELD(REALproperty, attributeCount, 40, 80);
RB_CHECK_FIELD(REALproperty, attributes, 44, 88);

// A method or shared method. `declaration` is Xojo syntax, e.g.
// "Clone(deepClone as Boolean) as JSONPrimitive". A method is called as
// (instance, declared arguments...), a shared method as (declared arguments...).
// A method with a setter routine is assignable: reading calls `function`,
// assigning calls `setterFunction` as (instance, arguments..., value), the value
// having the declared result type.
typedef struct REALmethodDefinition {
    void *function;
    void *setterFunction;
    const char *declaration;
    uint32_t flags;
    size_t attributeCount;            // 0
    const REALattribute *attributes;  // nil
} REALmethodDefinition;
RB_CHECK_SIZE(REALmethodDefinition, 24, 48);
RB_CHECK_FIELD(REALmethodDefinition, function, 0, 0);
RB_CHECK_FIELD(REALmethodDefinition, setterFunction, 4, 8);
RB_CHECK_FIELD(REALmethodDefinition, declaration, 8, 16);
RB_CHECK_FIELD(REALmethodDefinition, flags, 12, 24);
RB_CHECK_FIELD(REALmethodDefinition, attributeCount, 16, 32);
RB_CHECK_FIELD(REALmethodDefinition, attributes, 20, 40);

// A delegate type, e.g. "WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)".
typedef struct REALdelegate {
    const char *declaration;
    uint32_t flags;
    size_t attributeCount;            // 0
    const REALattribute *attributes;  // nil
} REALdelegate;
RB_CHECK_SIZE(REALdelegate, 16, 32);
RB_CHECK_FIELD(REALdelegate, declaration, 0, 0);
RB_CHECK_FIELD(REALdelegate, flags, 4, 8);
RB_CHECK_FIELD(REALdelegate, attributeCount, 8, 16);
RB_CHECK_FIELD(REALdelegate, attributes, 12, 24);

// An enumeration; each field is "NAME = VALUE". Values travel as the base type.
typedef struct REALenum {
    const char *name;
    const char *type;  // base type, "Integer"
    uint32_t flags;
    const char *const *fields;
    size_t fieldCount;
    size_t attributeCount;            // 0
    const REALattribute *attributes;  // nil
} REALenum;
RB_CHECK_SIZE(REALenum, 28, 56);
RB_CHECK_FIELD(REALenum, name, 0, 0);
RB_CHECK_FIELD(REALenum, type, 4, 8);
RB_CHECK_FIELD(REALenum, flags, 8, 16);
RB_CHECK_FIELD(REALenum, fields, 12, 24);
RB_CHECK_FIELD(REALenum, fieldCount, 16, 32);
RB_CHECK_FIELD(REALenum, attributeCount, 20, 40);
RB_CHECK_FIELD(REALenum, attributes, 24, 48);

typedef void(RB_CALL *REALclassHook)(REALobject instance);

typedef struct REALclassDefinition {
    uint32_t version;  // kREALPluginInterfaceVersion
    const char *name;
    const char *superName;      // nil for a root class
    size_t dataSize;            // size of this class level's data block
    RBInteger forSystemUse;     // written by the runtime: the data block's offset
    REALclassHook initializer;  // run at creation, base class first
    REALclassHook destructor;   // run at count zero, derived class first
    const REALproperty *properties;
    size_t propertyCount;
    const REALmethodDefinition *methods;
    size_t methodCount;
    const REALevent *events;                  // nil
    size_t eventCount;                        // 0
    const REALeventInstance *eventInstances;  // nil
    size_t eventInstanceCount;                // 0
    const char *interfaces;                   // nil: the interfaces implemented, as a C string
    const REALattribute *attributes;          // nil
    size_t attributeCount;                    // 0
    const REALconstant *constants;            // nil
    size_t constantCount;                     // 0
    uint32_t flags;                           // kREALConsoleSafe is the only flag used
    const REALproperty *sharedProperties;     // nil
    size_t sharedPropertyCount;               // 0
    const REALmethodDefinition *sharedMethods;
    size_t sharedMethodCount;
    const REALdelegate *delegates;
    size_t delegateCount;
    const REALenum *enums;
    size_t enumCount;
} REALclassDefinition;
RB_CHECK_SIZE(REALclassDefinition, 116, 232);
RB_CHECK_FIELD(REALclassDefinition, version, 0, 0);
RB_CHECK_FIELD(REALclassDefinition, name, 4, 8);
RB_CHECK_FIELD(REALclassDefinition, superName, 8, 16);
RB_CHECK_FIELD(REALclassDefinition, dataSize, 12, 24);
RB_CHECK_FIELD(REALclassDefinition, forSystemUse, 16, 32);
RB_CHECK_FIELD(REALclassDefinition, initializer, 20, 40);
RB_CHECK_FIELD(REALclassDefinition, destructor, 24, 48);
RB_CHECK_FIELD(REALclassDefinition, properties, 28, 56);
RB_CHECK_FIELD(REALclassDefinition, propertyCount, 32, 64);
RB_CHECK_FIELD(REALclassDefinition, methods, 36, 72);
RB_CHECK_FIELD(REALclassDefinition, methodCount, 40, 80);
RB_CHECK_FIELD(REALclassDefinition, events, 44, 88);
RB_CHECK_FIELD(REALclassDefinition, eventCount, 48, 96);
RB_CHECK_FIELD(REALclassDefinition, eventInstances, 52, 104);
RB_CHECK_FIELD(REALclassDefinition, eventInstanceCount, 56, 112);
RB_CHECK_FIELD(REALclassDefinition, interfaces, 60, 120);
RB_CHECK_FIELD(REALclassDefinition, attributes, 64, 128);
RB_CHECK_FIELD(REALclassDefinition, attributeCount, 68, 136);
RB_CHECK_FIELD(REALclassDefinition, constants, 72, 144);
RB_CHECK_FIELD(REALclassDefinition, constantCount, 76, 152);
RB_CHECK_FIELD(REALclassDefinition, flags, 80, 160);
RB_CHECK_FIELD(REALclassDefinition, sharedProperties, 84, 168);
RB_CHECK_FIELD(REALclassDefinition, sharedPropertyCount, 88, 176);
RB_CHECK_FIELD(REALclassDefinition, sharedMethods, 92, 184);
RB_CHECK_FIELD(REALclassDefinition, sharedMethodCount, 96, 192);
RB_CHECK_FIELD(REALclassDefinition, delegates, 100, 200);
RB_CHECK_FIELD(REALclassDefinition, delegateCount, 104, 208);
RB_CHECK_FIELD(REALclassDefinition, enums, 108, 216);
RB_CHECK_FIELD(REALclassDefinition, enumCount, 112, 224);

typedef struct REALmoduleDefinition REALmoduleDefinition;
struct REALmoduleDefinition {
    uint32_t version;  // kREALPluginInterfaceVersion
    const char *name;
    const REALmethodDefinition *methods;  // nil
    size_t methodCount;                   // 0
    const REALconstant *constants;        // nil
    size_t constantCount;                 // 0
    const REALproperty *properties;       // nil
    size_t propertyCount;                 // 0
    const REALstructure *structures;      // nil
    size_t structureCount;                // 0
    const REALenum *enums;                // nil
    size_t enumCount;                     // 0
    const REALattribute *attributes;      // nil
    size_t attributeCount;                // 0
    const REALdelegate *delegates;        // nil
    size_t delegateCount;                 // 0
    REALclassDefinition *const *classes;  // pointers to the class definitions
    size_t classCount;
    const REALinterface *interfaces;       // nil
    size_t interfaceCount;                 // 0
    REALmoduleDefinition *const *modules;  // nil
    size_t moduleCount;                    // 0
    const REALcontrol *controls;           // nil
    size_t controlCount;                   // 0
};
RB_CHECK_SIZE(REALmoduleDefinition, 96, 192);
RB_CHECK_FIELD(REALmoduleDefinition, version, 0, 0);
RB_CHECK_FIELD(REALmoduleDefinition, name, 4, 8);
RB_CHECK_FIELD(REALmoduleDefinition, methods, 8, 16);
RB_CHECK_FIELD(REALmoduleDefinition, methodCount, 12, 24);
RB_CHECK_FIELD(REALmoduleDefinition, constants, 16, 32);
RB_CHECK_FIELD(REALmoduleDefinition, constantCount, 20, 40);
RB_CHECK_FIELD(REALmoduleDefinition, properties, 24, 48);
RB_CHECK_FIELD(REALmoduleDefinition, propertyCount, 28, 56);
RB_CHECK_FIELD(REALmoduleDefinition, structures, 32, 64);
RB_CHECK_FIELD(REALmoduleDefinition, structureCount, 36, 72);
RB_CHECK_FIELD(REALmoduleDefinition, enums, 40, 80);
RB_CHECK_FIELD(REALmoduleDefinition, enumCount, 44, 88);
RB_CHECK_FIELD(REALmoduleDefinition, attributes, 48, 96);
RB_CHECK_FIELD(REALmoduleDefinition, attributeCount, 52, 104);
RB_CHECK_FIELD(REALmoduleDefinition, delegates, 56, 112);
RB_CHECK_FIELD(REALmoduleDefinition, delegateCount, 60, 120);
RB_CHECK_FIELD(REALmoduleDefinition, classes, 64, 128);
RB_CHECK_FIELD(REALmoduleDefinition, classCount, 68, 136);
RB_CHECK_FIELD(REALmoduleDefinition, interfaces, 72, 144);
RB_CHECK_FIELD(REALmoduleDefinition, interfaceCount, 76, 152);
RB_CHECK_FIELD(REALmoduleDefinition, modules, 80, 160);
RB_CHECK_FIELD(REALmoduleDefinition, moduleCount, 84, 168);
RB_CHECK_FIELD(REALmoduleDefinition, controls, 88, 176);
RB_CHECK_FIELD(REALmoduleDefinition, controlCount, 92, 184);

// ---- Entry export and runtime entries --------------------------------------

typedef void *(RB_CALL *REALResolver)(const char *entryName);
typedef void(RB_CALL *REALPluginMainFunction)(REALResolver resolver);
#define REAL_PLUGIN_MAIN_NAME "REALPluginMain"

// An array is an object reference; the name says which entries take one.
typedef REALobject REALarray;

// An array's element reader, handed out per array by the runtime's array read
// entries: called as (array, index), it returns the element by value.
typedef int32_t(RB_CALL *REALInt32ArrayReader)(REALarray array, RBInteger index);
typedef RBInt64(RB_CALL *REALInt64ArrayReader)(REALarray array, RBInteger index);
typedef float(RB_CALL *REALSingleArrayReader)(REALarray array, RBInteger index);
typedef double(RB_CALL *REALDoubleArrayReader)(REALarray array, RBInteger index);
typedef RBCurrency(RB_CALL *REALCurrencyArrayReader)(REALarray array, RBInteger index);
typedef REALstring(RB_CALL *REALStringArrayReader)(REALarray array, RBInteger index);
typedef REALobject(RB_CALL *REALObjectArrayReader)(REALarray array, RBInteger index);
typedef RBBoolean(RB_CALL *REALBooleanArrayReader)(REALarray array, RBInteger index);
typedef RBColor(RB_CALL *REALColorArrayReader)(REALarray array, RBInteger index);
// An array's inserter: puts `value` at `index`, moving the later elements up.
typedef void(RB_CALL *REALObjectArrayInserter)(REALarray array, RBInteger index, REALobject value);

// The entries the plug-in asks the resolver for, each with its name, older
// name and C type, are listed in shell/runtime_entries.h. On Windows x86
// every routine in both directions is cdecl (RB_CALL).

#ifdef __cplusplus
}
#endif

#endif  // JSONBRIDGE_RB_PLUGIN_H
