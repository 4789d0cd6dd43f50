// Host values in their C form, as routines take and give them: the libffi
// type of each host type, and a value read from or written to its C slot.
#include <cstring>

#include "host/impl.h"

namespace jbhost::detail {

// The descriptors are libffi's own static objects, so the pointers go straight into a call's type
// list and are not freed. The choice has to agree with the byte count readC and writeC use for the
// same kind, or libffi would read or fill a slot at the wrong width.
ffi_type *ffiTypeOf(TKind k) {
    switch (k) {
        case TKind::Void:
            return &ffi_type_void;
        case TKind::Integer:
            // Integer follows the width of RBInteger: 8 bytes give the signed 64-bit type,
            // anything else the signed 32-bit one. ctypeOf makes the same choice.
            return sizeof(RBInteger) == 8 ? &ffi_type_sint64 : &ffi_type_sint32;
        case TKind::Int8:
            return &ffi_type_sint8;
        case TKind::Int16:
            return &ffi_type_sint16;
        case TKind::Int32:
            return &ffi_type_sint32;
        case TKind::Int64:
        case TKind::Currency:
            return &ffi_type_sint64;
        case TKind::UInt8:
        case TKind::Boolean:
            return &ffi_type_uint8;
        case TKind::UInt16:
            return &ffi_type_uint16;
        case TKind::UInt32:
        case TKind::Color:
            return &ffi_type_uint32;
        case TKind::UInt64:
            return &ffi_type_uint64;
        case TKind::Single:
            return &ffi_type_float;
        case TKind::Double:
            return &ffi_type_double;
        case TKind::String:
        case TKind::Object:
        case TKind::Ptr:
            return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

// Unlike ffiTypeOf, this keeps a String apart from an object, although both travel as one pointer.
// Impl::bind compares these values, so it can tell apart two forms that libffi would call in the
// same way. Object and Ptr both give Obj and stay indistinguishable there.
CType ctypeOf(TKind k) {
    switch (k) {
        case TKind::Void:
            return CType::Void;
        case TKind::Integer:
            return sizeof(RBInteger) == 8 ? CType::I64 : CType::I32;
        case TKind::Int8:
            return CType::I8;
        case TKind::Int16:
            return CType::I16;
        case TKind::Int32:
            return CType::I32;
        case TKind::Int64:
        case TKind::Currency:
            return CType::I64;
        case TKind::UInt8:
        case TKind::Boolean:
            return CType::U8;
        case TKind::UInt16:
            return CType::U16;
        case TKind::UInt32:
        case TKind::Color:
            return CType::U32;
        case TKind::UInt64:
            return CType::U64;
        case TKind::Single:
            return CType::F32;
        case TKind::Double:
            return CType::F64;
        case TKind::String:
            return CType::Str;
        case TKind::Object:
        case TKind::Ptr:
            return CType::Obj;
    }
    return CType::Void;
}

// Color and Currency count because they travel as plain integers. Boolean does not, which is why
// score refuses an Integer argument for a Boolean parameter.
bool isIntegral(TKind k) {
    switch (k) {
        case TKind::Integer:
        case TKind::Int8:
        case TKind::Int16:
        case TKind::Int32:
        case TKind::Int64:
        case TKind::UInt8:
        case TKind::UInt16:
        case TKind::UInt32:
        case TKind::UInt64:
        case TKind::Color:
        case TKind::Currency:
            return true;
        default:
            return false;
    }
}

namespace {

// An integral of type T at `p`, or written there; widened, it fills an
// ffi_arg (libffi's results narrower than a register).
template <class T>
int64_t loadIntegral(const void *p, bool widened) {
    // A type as wide as ffi_arg fills the word by itself, so the widened path exists for narrower
    // types alone.
    if constexpr (sizeof(T) < sizeof(ffi_arg)) {
        if (widened) {
            // The whole word is read and then cut to T, since on a big-endian machine the value's
            // bytes are not at the start of the word. An int8_t result of -1 arrives as a word of
            // all ones and comes back as -1.
            std::conditional_t<std::is_signed_v<T>, ffi_sarg, ffi_arg> w;
            std::memcpy(&w, p, sizeof w);
            return static_cast<T>(w);
        }
    }
    T v;
    std::memcpy(&v, p, sizeof v);
    // Widening to 64 bits follows the sign of T: four bytes of ones give -1 as int32_t but
    // 4294967295 as uint32_t.
    return static_cast<int64_t>(v);
}

// The value is cut to T without a range check, so 300 stored as uint8_t becomes 44 (300 - 256).
template <class T>
void storeIntegral(void *p, int64_t v, bool widened) {
    if constexpr (sizeof(T) < sizeof(ffi_arg)) {
        if (widened) {
            // Narrowing comes before widening, so the upper bytes extend the narrowed value: 200
            // stored as int8_t becomes -56 and fills the word with its sign.
            std::conditional_t<std::is_signed_v<T>, ffi_sarg, ffi_arg> w = static_cast<T>(v);
            std::memcpy(p, &w, sizeof w);
            return;
        }
    }
    T w = static_cast<T>(v);
    std::memcpy(p, &w, sizeof w);
}

template <class T>
T load(const void *p) {
    // Copying into a local keeps the read valid whatever the alignment or declared type of the
    // storage behind p.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(void *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// `owned` tells whether the slot carries a reference for the reader. If so, the handle takes it
// over; if not, the handle adds one of its own. Mixing the two up would leak the value or release
// it once too often.
Value readC(Impl &rt, TKind k, const void *p, bool widened, bool owned) {
    switch (k) {
        case TKind::Void:
            return Value();
        case TKind::Boolean:
            return Value::boolean(loadIntegral<uint8_t>(p, widened) != 0);
        case TKind::Integer:
            return Value::integer(loadIntegral<RBInteger>(p, widened));
        case TKind::Int8:
            return Value::integer(loadIntegral<int8_t>(p, widened));
        case TKind::Int16:
            return Value::integer(loadIntegral<int16_t>(p, widened));
        case TKind::Int32:
            return Value::integer(loadIntegral<int32_t>(p, widened));
        case TKind::UInt8:
            return Value::integer(loadIntegral<uint8_t>(p, widened));
        case TKind::UInt16:
            return Value::integer(loadIntegral<uint16_t>(p, widened));
        case TKind::UInt32:
        case TKind::Color:
            return Value::integer(loadIntegral<uint32_t>(p, widened));
        case TKind::Int64:
        case TKind::Currency:
            return Value::integer(load<int64_t>(p), Value::Kind::Int64);
        case TKind::UInt64:
            // The bits are kept, not the sign: 2^64 - 1 comes out as -1. writeC stores the same 64
            // bits, so the value survives the round trip.
            return Value::integer(static_cast<int64_t>(load<uint64_t>(p)), Value::Kind::Int64);
        case TKind::Single:
            // libffi widens integral results but not reals, so a float is read at its own size
            // even when `widened` is set.
            return Value::real(load<float>(p));
        case TKind::Double:
            return Value::real(load<double>(p));
        case TKind::String: {
            auto s = load<REALstring>(p);
            // A null pointer skips the check; any other is looked up before a handle touches its
            // reference count. The error text completes the sentence that Impl::invoke reports.
            if (s && !rt.isLive(s)) throw Error("not a live string");
            return Value::string(owned ? String::adopt(s) : String::retain(s));
        }
        case TKind::Object:
        case TKind::Ptr: {
            auto o = load<REALobject>(p);
            if (o && !rt.isLive(o)) throw Error("not a live object");
            return Value::object(owned ? Object::adopt(o) : Object::retain(o));
        }
    }
    return Value();
}

void writeC(TKind k, const Value &v, void *p, bool widened, bool giveReference) {
    switch (k) {
        case TKind::Void:
            return;
        case TKind::Boolean:
            return storeIntegral<uint8_t>(p, v.boolean(), widened);
        case TKind::Integer:
            return storeIntegral<RBInteger>(p, v.int64(), widened);
        case TKind::Int8:
            return storeIntegral<int8_t>(p, v.int64(), widened);
        case TKind::Int16:
            return storeIntegral<int16_t>(p, v.int64(), widened);
        case TKind::Int32:
            return storeIntegral<int32_t>(p, v.int64(), widened);
        case TKind::UInt8:
            return storeIntegral<uint8_t>(p, v.int64(), widened);
        case TKind::UInt16:
            return storeIntegral<uint16_t>(p, v.int64(), widened);
        case TKind::UInt32:
        case TKind::Color:
            return storeIntegral<uint32_t>(p, v.int64(), widened);
        case TKind::Int64:
        case TKind::Currency:
        case TKind::UInt64:
            return store<int64_t>(p, v.int64());
        // An Integer passes as a real, as Xojo converts it.
        case TKind::Single:
            // A large Integer is rounded to what a float can hold: 16777217 arrives as 16777216.
            return store<float>(p, float(v.kind() == Value::Kind::Real ? v.real() : v.int64()));
        case TKind::Double:
            return store<double>(p, v.kind() == Value::Kind::Real ? v.real() : double(v.int64()));
        case TKind::String: {
            REALstring s = v.isNil() ? nullptr : v.string().raw();
            // With giveReference the slot gets a counted reference that its reader must drop.
            // Without it the slot merely borrows, so `v` has to outlive every use of the pointer.
            return store<REALstring>(p, giveReference ? String::retain(s).release() : s);
        }
        case TKind::Object:
        case TKind::Ptr: {
            REALobject o = v.object().raw();
            return store<REALobject>(p, giveReference ? Object::retain(o).release() : o);
        }
    }
}

}  // namespace jbhost::detail
