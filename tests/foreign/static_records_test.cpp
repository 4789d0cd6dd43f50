// The registration records of every slice of the Mach-O plug-in, the arm64
// ones included, read without running any of its code: each slice is mapped
// for reading only (segments in place, pointers rebased, nothing bound or
// run) and its module record is found by what it holds (interface version
// 13, the name "BrindlexJSON"); from there record_reader.h follows every
// pointer by byte offset. What they hold must be what the host tool's
// `describe --json` shows of the x86-64 slice running here, but for the
// console-safe flag of the classes, which only start-up sets (it must still
// be 0 in the file), and every routine they name must lie in the slice's
// code. Not covered, since only running the code would show it: start-up
// itself, the class references it keeps, and what the routines do.
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/macho/loader.h"
#include "host/macho/macho_file.h"
#include "tests/shell/record_reader.h"
#include "tests/support/plugin_path.h"

namespace {

using namespace jbrecords;
using jbhost::macho::MappedSlice;

constexpr uint32_t kInterfaceVersion = 13;
constexpr uint32_t kConsoleSafe = 4;
constexpr char kModuleName[] = "BrindlexJSON";

// The mapped bytes of a slice, and where its code lies in them.
struct View {
    const MappedSlice &slice;
    const uint8_t *begin, *end;
    const uint8_t *codeBegin = nullptr, *codeEnd = nullptr;

    explicit View(const MappedSlice &s)
        : slice(s),
          begin(s.at(s.image().lowestAddress())),
          end(begin + (s.image().highestAddress() - s.image().lowestAddress())) {
        for (const jbhost::macho::Section &section : s.image().sections()) {
            if (section.segment == "__TEXT" && section.name == "__text") {
                codeBegin = s.at(section.address);
                codeEnd = codeBegin + section.size;
            }
        }
    }
    bool holds(uintptr_t p, size_t size) const {
        return p >= reinterpret_cast<uintptr_t>(begin) &&
               size <= static_cast<size_t>(reinterpret_cast<uintptr_t>(end) - p);
    }
};

// Every 8-byte-aligned place in the data sections where a module record of
// this interface version names the module.
std::vector<Bytes> moduleRecords(const View &view) {
    std::vector<Bytes> found;
    const size_t size = module::kControlCount.value() + sizeof(size_t);
    for (const jbhost::macho::Section &s : view.slice.image().sections()) {
        if (s.segment == "__TEXT" || s.segment == "__LINKEDIT" ||
            s.type() == jbhost::macho::format::kSectionZeroFill)
            continue;
        const uint8_t *start = view.slice.at(s.address);
        for (uint64_t offset = (8 - s.address % 8) % 8; offset + size <= s.size; offset += 8) {
            Bytes record = start + offset;
            if (u32(record, module::kVersion) != kInterfaceVersion) continue;
            const uintptr_t name = word(record, module::kName);
            if (view.holds(name, sizeof kModuleName) &&
                std::memcmp(reinterpret_cast<const void *>(name), kModuleName,
                            sizeof kModuleName) == 0)
                found.push_back(record);
        }
    }
    return found;
}

std::vector<int32_t> sliceCpus() {
    std::ifstream in(jbtest::pluginPath(), std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    std::string why;
    auto slices = jbhost::macho::slices(file, why);
    EXPECT_TRUE(slices) << why;
    std::vector<int32_t> cpus;
    if (slices)
        for (const auto &s : *slices) cpus.push_back(s.cpuType);
    return cpus;
}

TEST(StaticRecords, EverySliceHoldsWhatDescribeShows) {
    Json described = describeJson("2019.1");
    ASSERT_TRUE(described);
    const std::vector<int32_t> cpus = sliceCpus();
    ASSERT_FALSE(cpus.empty());
    for (int32_t cpu : cpus) {
        const std::string arch = jbhost::macho::cpuName(cpu);
        SCOPED_TRACE(arch + " slice");
        std::string why;
        std::unique_ptr<MappedSlice> slice = MappedSlice::map(jbtest::pluginPath(), cpu, why);
        ASSERT_TRUE(slice) << why;
        const View view(*slice);
        ASSERT_NE(view.codeBegin, nullptr) << "no __TEXT,__text";

        const std::vector<Bytes> modules = moduleRecords(view);
        ASSERT_EQ(modules.size(), 1u) << "module records found";
        RecordReader reader;
        std::vector<Bytes> classes;
        Json module(reader.moduleJson(modules[0], classes), json_decref);
        expectSameJson(module.get(), json_object_get(described.get(), "module"), "module");
        ASSERT_EQ(classes.size(), 5u);

        Json read(json_array(), json_decref);
        for (Bytes record : classes) {
            json_t *c = reader.classJson(record);
            EXPECT_EQ(u32(record, klass::kFlags), 0u)
                << json_string_value(json_object_get(c, "name")) << ": flags before start-up";
            json_object_set_new(c, "flags",
                                json_integer(u32(record, klass::kFlags) | kConsoleSafe));
            json_array_append_new(read.get(), c);
        }
        expectSameJson(read.get(), json_object_get(described.get(), "classes"), "classes");

        EXPECT_GT(reader.routines.size(), 80u);
        const size_t alignment = cpu == jbhost::macho::format::kCpuArm64 ? 4 : 1;
        for (const auto &[routine, where] : reader.routines) {
            const auto *p = reinterpret_cast<const uint8_t *>(routine);
            EXPECT_TRUE(p >= view.codeBegin && p < view.codeEnd && routine % alignment == 0)
                << where << " is not in the slice's code";
        }
    }
}

}  // namespace
