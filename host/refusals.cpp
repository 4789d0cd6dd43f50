// Refused calls: the runtime entries (and the host methods the plug-in
// loads) that a real runtime can answer with a failure, what each gives then,
// and the counter that picks the one call to refuse.
#include <algorithm>
#include <cstring>
#include <utility>

#include "host/impl.h"

namespace jbhost::detail {
namespace {

// Every call the plug-in can make into the runtime that has a failure result,
// with that result: what the real runtime answers when it cannot do the work.
const RefusableCall kRefusable[] = {
    {"pluginObjectType", "nil: no such class"},
    {"PluginNewInstanceOfClass", "nil: no instance made"},
    {"CreateInstance", "nil: no instance made"},
    {"PluginGetStringData", "false: no string data, nothing to dispose"},
    {"REALBuildStringWithEncoding", "nil: no string made"},
    {"REALLoadObjectMethod", "nil: no such method"},
    {"REALLoadGlobalMethod", "nil: no such method"},
    {"PluginGetDelegateInvoker", "nil: no invoker"},
    {"REALGetPropValueInteger", "false: the property cannot be read"},
    {"REALGetPropValueInt", "false: the property cannot be read"},
    {"REALGetPropValueInt64", "false: the property cannot be read"},
    {"REALGetPropValueBool", "false: the property cannot be read"},
    {"REALGetPropValueDouble", "false: the property cannot be read"},
    {"REALGetPropValueString", "false: the property cannot be read"},
    {"REALGetPropValueObject", "false: the property cannot be read"},
    {"REALGetPropValueCurrency", "false: the property cannot be read"},
    {"StringToVariant", "nil: no Variant made"},
    {"Int64ToVariant", "nil: no Variant made"},
    {"DoubleToVariant", "nil: no Variant made"},
    {"BooleanToVariant", "nil: no Variant made"},
    {"PluginInt32ArrayGetProc", "nil: no reader for the array"},
    {"PluginInt64ArrayGetProc", "nil: no reader for the array"},
    {"PluginSingleArrayGetProc", "nil: no reader for the array"},
    {"PluginDoubleArrayGetProc", "nil: no reader for the array"},
    {"PluginCurrencyArrayGetProc", "nil: no reader for the array"},
    {"PluginStringArrayGetProc", "nil: no reader for the array"},
    {"PluginObjectArrayGetProc", "nil: no reader for the array"},
    {"PluginBooleanArrayGetProc", "nil: no reader for the array"},
    {"PluginColorArrayGetProc", "nil: no reader for the array"},
    {"RuntimeArrayDirectGetGetProc", "nil: no reader for the array"},
    {"RuntimeArrayCreateSingleDimBoundedArray", "nil: no array made"},
    {"PluginObjectArrayInsertProc", "nil: no inserter for the array"},
    {"RuntimeArrayDirectGetInsertProc", "nil: no inserter for the array"},
    {"Dictionary.Keys", "nil: no array of the keys made"},
};

// The calls that are never refused, and why: nothing in what they give could
// tell the plug-in that they failed.
const RefusableCall kNotRefusable[] = {
    {"RegisterPluginVersion", "returns nothing"},
    {"REALGetRBVersion", "every double it gives is a version"},
    {"PluginRegisterModule", "returns nothing"},
    {"PluginRegisterClass", "returns nothing"},
    {"RuntimeObjectIsa", "false is an answer: the object is not of the class"},
    {"REALLockObject", "returns nothing"},
    {"REALUnlockObject", "returns nothing"},
    {"REALLockString", "returns nothing"},
    {"REALUnlockString", "returns nothing"},
    {"PluginDisposeStringData", "returns nothing"},
    {"RuntimeUBound", "every Integer it gives is a bound (negative for an empty array)"},
    {"the array element readers", "every value they give is an element"},
    {"the object array inserter", "returns nothing: a growth that fails is not seen"},
    {"Dictionary.Value", "nil is a value"},
    {"Dictionary.Value=", "returns nothing"},
    {"Dictionary.Remove", "returns nothing"},
    {"Dictionary.RemoveAll", "returns nothing"},
    {"VarType", "every Integer it gives is a type code (0 for nil)"},
    {"delegate invokers", "what they give is the host code's own answer"},
};

}  // namespace

// A view of the table itself, not a copy: the array has static storage, so the span stays valid
// for the whole run. The table has internal linkage, so code outside this source file reaches it
// through this function.
std::span<const RefusableCall> refusableCalls() {
    return kRefusable;
}
// The same kind of view for the other table. Here the second text of a row is the reason the call
// is never refused, not a result, and refuse() does not consult these rows.
std::span<const RefusableCall> unrefusableCalls() {
    return kNotRefusable;
}

// Answers true when the caller must give its failure result instead of doing the work. `call` has
// to match a row of kRefusable exactly, case included. With at = 3, the first two listed calls get
// false, the third true, and the fourth false again, since the count has moved on to 4.
bool Impl::refuse(const char *call) noexcept {
    // Nothing is counted or checked while disarmed, so a name absent from the table goes
    // unreported until a refusal is armed.
    if (refusal.at <= 0) return false;
    const bool listed =
        std::any_of(std::begin(kRefusable), std::end(kRefusable),
                    [&](const RefusableCall &c) { return !std::strcmp(c.name, call); });
    // An unlisted name is recorded as an error and leaves the count alone, so it cannot shift
    // which listed call is the n-th.
    if (!listed) {
        error(call, ": refused, but not in the list of refusable calls");
        return false;
    }
    // Counting goes on past the chosen call, so the total covers every listed call made while
    // armed. An `at` larger than that total refuses nothing and just measures it.
    if (++refusal.calls != refusal.at) return false;
    refusal.refused = true;
    // Noting the name may allocate, and an exception leaving this noexcept function would end the
    // process. The flag is set beforehand, so the refusal still counts when its name is lost.
    try {
        refusal.names.emplace_back(call);
    } catch (...) {
        error(call, ": refused; no memory to note it");
    }
    return true;
}

}  // namespace jbhost::detail

namespace jbhost {

// Starts a fresh count, dropping the previous one even if its call was never reached. Names
// already noted stay until takeRefusals(). A negative `n` acts as 0.
void Runtime::refuseCall(long n) {
    detail::Refusal &r = impl_->refusal;
    r.at = n;
    r.calls = 0;
    r.refused = false;
}

// Ends a count begun by refuseCall(). After refuseCall(5) and only four listed calls it gives {4,
// false}, which tells a loop over rising `n` that it has passed the last call. A second call in a
// row gives {0, false}.
Runtime::RefusalCount Runtime::disarmRefusals() {
    detail::Refusal &r = impl_->refusal;
    // Copied before the resets below, which would otherwise wipe the result.
    const RefusalCount counted{r.calls, r.refused};
    r.at = 0;
    r.calls = 0;
    r.refused = false;
    return counted;
}

// Independent of arming: the names build up over several refuseCall() rounds, and disarmRefusals()
// leaves them in place.
std::vector<std::string> Runtime::takeRefusals() {
    return std::exchange(impl_->refusal.names, {});
}

// Needs no live Runtime, as it reads just the constant tables. The texts are copied into strings
// in table order, so the caller owns the list.
std::vector<std::pair<std::string, std::string>> Runtime::refusableCalls(bool refusable) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const detail::RefusableCall &c :
         refusable ? detail::refusableCalls() : detail::unrefusableCalls())
        list.emplace_back(c.name, c.gives);
    return list;
}

}  // namespace jbhost
