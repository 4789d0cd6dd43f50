// What the memory tests share: a fixture that makes one call again and again,
// each time with the next allocation of the plug-in failing (or the next
// runtime call it makes refused), and checks that every failing run leaves
// nothing behind.
//
//   TEST_F(MemoryTest, ...) {
//       everyPoint([&](Attempt &attempt) {
//           Object tree = parse("[1, 2]");                // memory to spare
//           std::string text = attempt.armed([&] { return source(tree); });
//           EXPECT_EQ(text, attempt.failed() ? "" : "[1,2]");
//       });
//   }
#ifndef JSONBRIDGE_TESTS_MEMORY_MEMORY_TEST_H
#define JSONBRIDGE_TESTS_MEMORY_MEMORY_TEST_H

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tests/memory/plugin_heap.h"
#include "tests/support/host_test.h"

using jbhost::Object;
using jbhost::Value;

// What a run makes fail: one allocation of the plug-in, or one call the
// plug-in makes into the runtime that the runtime refuses (refuseCall).
enum class Fault { Allocation, RuntimeCall };

// One run of a case: the call it makes with `armed` has its `failing`-th
// allocation in the plug-in fail, or its `failing`-th refusable runtime call
// refused; everything else has memory to spare and is answered.
class Attempt {
  public:
    Attempt(jbhost::Runtime &rt, Fault fault, long failing)
        : rt_(rt), fault_(fault), failing_(failing) {}

    template <class F>
    decltype(auto) armed(F &&call) {
        ++calls_;
        arm();
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            failed_ = disarm() || failed_;
        } else {
            decltype(auto) result = call();
            failed_ = disarm() || failed_;
            return result;
        }
    }

    // Whether the chosen allocation failed, or the chosen call was refused,
    // inside an armed call.
    bool failed() const { return failed_; }
    long failing() const { return failing_; }
    int calls() const { return calls_; }

  private:
    void arm();
    bool disarm();

    jbhost::Runtime &rt_;
    Fault fault_;
    long failing_;
    bool failed_ = false;
    int calls_ = 0;
};

class MemoryTest : public HostTest {
  protected:
    // Watches the plug-in's heap; a build where that cannot be done fails.
    void SetUp() override;

    // Runs `attempt` with the 1st, 2nd, 3rd ... allocation (or refusable
    // runtime call) of its armed call failing, until a run makes no more of
    // them than that. After every run it expects the runtime's objects and
    // strings and the plug-in's blocks (its nodes among them) back at what
    // they were, and no fault recorded. Gives the number of allocations (or
    // refusable calls) the call makes.
    long everyPoint(const std::function<void(Attempt &)> &attempt, Fault fault = Fault::Allocation);

    // A parsed tree (the root), with memory to spare.
    Object parse(std::string_view text);
    // The tree as compact text in member order, scalars too; "" when none.
    std::string source(const Object &node);
};

#endif  // JSONBRIDGE_TESTS_MEMORY_MEMORY_TEST_H
