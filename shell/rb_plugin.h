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
//   an entry name (the strings in the table at the end) to a function of the
//   matching type below, or to nil when the runtime has no such entry.
// - Every record is owned by the plug-in and lives as long as the library.
//   The runtime reads them at registration and writes exactly one field:
//   REALclassDefinition::forSystemUse, the byte offset of that class level's
//   data block inside every instance (REALGetClassData adds it to the object
//   reference).
// - Counts give the number of entries behind the matching list pointer; a
//   count of 0 goes with a nil list. Fields documented as "zero" are kept for
//   the runtime and must be zero.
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

typedef intptr_t RBInteger;     // Integer: 64 or 32 bits, following the pointer
typedef int64_t RBInt64;        // Int64
typedef unsigned char RBBoolean;// Boolean: one byte
typedef uint32_t RBColor;       // Color: alpha (0 = opaque) in bits 31-24, then R, G, B
typedef int64_t RBCurrency;     // Currency: a count of ten-thousandths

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

// Text fetched from a string with REALGetStringData; given back with
// REALDisposeStringData. `data` is NUL-terminated; `length` excludes the NUL.
typedef struct REALstringData {
    const void *data;
    size_t length;
    uint32_t encoding;
    void *runtimeUse;  // the runtime's; the plug-in never touches it
} REALstringData;

// ---- Registration records --------------------------------------------------

// A property. The getter is called as (instance, param) and returns the value;
// the setter as (instance, param, value). Shared properties are not used.
typedef struct REALproperty {
    const char *group;  // zero
    const char *name;
    const char *type;   // a host type name: "Boolean", "Int64", "JSONPrimitive", ...
    uint32_t flags;
    void *getter;
    void *setter;       // nil for a read-only property
    RBInteger param;
    const void *reserved1;  // zero
    const void *reserved2;  // zero
} REALproperty;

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
    uint32_t attributeCount;  // zero
    const void *attributes;   // zero
} REALmethodDefinition;

// A delegate type, e.g. "WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)".
typedef struct REALdelegate {
    const char *declaration;
    uint32_t flags;
    uint32_t attributeCount;  // zero
    const void *attributes;   // zero
} REALdelegate;

// An enumeration; each field is "NAME = VALUE". Values travel as the base type.
typedef struct REALenum {
    const char *name;
    const char *type;  // base type, "Integer"
    uint32_t flags;
    const char **fields;
    uint32_t fieldCount;
} REALenum;

typedef void(RB_CALL *REALclassHook)(REALobject instance);

typedef struct REALclassDefinition {
    uint32_t version;        // kREALPluginInterfaceVersion
    const char *name;
    const char *superName;   // nil for a root class
    uint32_t dataSize;       // size of this class level's data block
    uintptr_t forSystemUse;  // written by the runtime: the data block's offset
    REALclassHook initializer;  // run at creation, base class first
    REALclassHook destructor;   // run at count zero, derived class first
    const REALproperty *properties;
    uint32_t propertyCount;
    const REALmethodDefinition *methods;
    uint32_t methodCount;
    const void *events;  // zero
    uint32_t eventCount;
    const void *constants;  // zero
    uint32_t constantCount;
    uint32_t flags;  // kREALConsoleSafe is the only flag used
    const REALproperty *sharedProperties;  // zero
    uint32_t sharedPropertyCount;
    const REALmethodDefinition *sharedMethods;
    uint32_t sharedMethodCount;
    const REALdelegate *delegates;
    uint32_t delegateCount;
    const REALenum *enums;
    uint32_t enumCount;
    const void *interfaces;  // zero
    const void *reserved;    // zero
} REALclassDefinition;

typedef struct REALmoduleDefinition {
    uint32_t version;  // kREALPluginInterfaceVersion
    const char *name;
    const REALmethodDefinition *methods;  // zero
    uint32_t methodCount;
    const void *constants;  // zero
    uint32_t constantCount;
    const REALproperty *properties;  // zero
    uint32_t propertyCount;
    const void *structures;  // zero
    uint32_t structureCount;
    const REALenum *enums;  // zero
    uint32_t enumCount;
    const REALdelegate *delegates;  // zero
    uint32_t delegateCount;
    REALclassDefinition **classes;
    uint32_t classCount;
    const void *interfaces;  // zero
    uint32_t interfaceCount;
    const void *reserved;  // zero
} REALmoduleDefinition;

// ---- Entry export and runtime entries --------------------------------------

typedef void *(RB_CALL *REALResolver)(const char *entryName);
typedef void(RB_CALL *REALPluginMainFunction)(REALResolver resolver);
#define REAL_PLUGIN_MAIN_NAME "REALPluginMain"

// Entry names as the resolver knows them, each with its function type.
//
//  "RegisterPluginVersion"            void (int32_t version)
//  "REALGetRBVersion"                 double (void)
//  "PluginRegisterModule"             void (REALmoduleDefinition *)
//  "PluginRegisterClass"              void (REALclassDefinition *)
//  "pluginObjectType"                 REALclassRef (const char *name)
//  "PluginNewInstanceOfClass"         REALobject (REALclassDefinition *)
//  "CreateInstance"                   REALobject (REALclassRef)
//  "RuntimeObjectIsa"                 RBBoolean (REALobject, REALclassRef)
//  "REALLockObject"                   void (REALobject)
//  "REALUnlockObject"                 void (REALobject)
//  "REALLockString"                   void (REALstring)
//  "REALUnlockString"                 void (REALstring)
//  "PluginGetStringData"              RBBoolean (REALstring, uint32_t encoding, REALstringData *out)
//  "PluginDisposeStringData"          void (REALstringData *)
//  "REALBuildStringWithEncoding"      REALstring (const char *bytes, size_t length, uint32_t encoding)
//  "REALLoadObjectMethod"             void *(REALobject, const char *declaration)
//  "REALLoadGlobalMethod"             void *(const char *module, const char *declaration)
//  "PluginGetDelegateInvoker"         void *(REALobject delegate)
//  "StringToVariant"                  REALobject (REALstring)
//  "Int64ToVariant"                   REALobject (RBInt64)
//  "DoubleToVariant"                  REALobject (double)
//  "BooleanToVariant"                 REALobject (RBBoolean)
//  "REALGetPropValueInteger"          RBBoolean (REALobject, const char *name, RBInteger *out)
//  "REALGetPropValueInt"              RBBoolean (REALobject, const char *name, int32_t *out)
//  "REALGetPropValueInt64"            RBBoolean (REALobject, const char *name, RBInt64 *out)
//  "REALGetPropValueBool"             RBBoolean (REALobject, const char *name, RBBoolean *out)
//  "REALGetPropValueDouble"           RBBoolean (REALobject, const char *name, double *out)
//  "REALGetPropValueString"           RBBoolean (REALobject, const char *name, REALstring *out)
//  "REALGetPropValueObject"           RBBoolean (REALobject, const char *name, REALobject *out)
//  "REALGetPropValueCurrency"         RBBoolean (REALobject, const char *name, RBCurrency *out)
//  "RuntimeUBound"                    RBInteger (REALobject array)
//  "PluginInt32ArrayGetProc"          RBBoolean (REALobject array, RBInteger index, int32_t *out)
//  "PluginInt64ArrayGetProc"          RBBoolean (REALobject array, RBInteger index, RBInt64 *out)
//  "PluginSingleArrayGetProc"         RBBoolean (REALobject array, RBInteger index, float *out)
//  "PluginDoubleArrayGetProc"         RBBoolean (REALobject array, RBInteger index, double *out)
//  "PluginCurrencyArrayGetProc"       RBBoolean (REALobject array, RBInteger index, RBCurrency *out)
//  "PluginStringArrayGetProc"         RBBoolean (REALobject array, RBInteger index, REALstring *out)
//  "PluginObjectArrayGetProc"         RBBoolean (REALobject array, RBInteger index, REALobject *out)
//  "PluginBooleanArrayGetProc"        RBBoolean (REALobject array, RBInteger index, RBBoolean *out)
//  "PluginColorArrayGetProc"          RBBoolean (REALobject array, RBInteger index, RBColor *out)
//  "RuntimeArrayCreateSingleDimBoundedArray"  REALobject (int32_t elementKind, RBInteger bound)
//  "PluginObjectArrayInsertProc"      void (REALobject array, RBInteger index, REALobject value)
//
// Results handed out by an entry (a new object, string or Variant, a property
// read as String or Object, an array element read as String or Object) carry
// one reference that the plug-in owns and gives back with REALUnlockObject or
// REALUnlockString. Arguments are borrowed.

#ifdef __cplusplus
}
#endif

#endif  // JSONBRIDGE_RB_PLUGIN_H
