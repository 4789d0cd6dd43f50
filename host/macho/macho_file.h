// Reading a Mach-O file as the format describes it: a thin image or a fat
// (universal) file of several, the load commands of one image, its segments
// and sections, its fixup and export information. Nothing here maps or runs
// anything: the loader (loader.h) and the checks of files that cannot run
// here both build on it.
#ifndef JSONBRIDGE_HOST_MACHO_MACHO_FILE_H
#define JSONBRIDGE_HOST_MACHO_MACHO_FILE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jbhost::macho {

// The format's numbers, as the file carries them.
namespace format {
constexpr uint32_t kMagic64 = 0xfeedfacf;     // 64-bit image, little-endian
constexpr uint32_t kFatMagic = 0xcafebabe;    // fat file, 32-bit offsets, big-endian
constexpr uint32_t kFatMagic64 = 0xcafebabf;  // fat file, 64-bit offsets, big-endian

constexpr int32_t kCpuX86_64 = 0x01000007;
constexpr int32_t kCpuArm64 = 0x0100000c;

constexpr uint32_t kFileDylib = 6;
constexpr uint32_t kFileBundle = 8;
constexpr uint32_t kFlagTlvDescriptors = 0x800000;

constexpr uint32_t kCmdSymtab = 0x2;
constexpr uint32_t kCmdLoadDylib = 0xc;
constexpr uint32_t kCmdIdDylib = 0xd;
constexpr uint32_t kCmdSegment64 = 0x19;
constexpr uint32_t kCmdLazyLoadDylib = 0x20;
constexpr uint32_t kCmdDyldInfo = 0x22;
constexpr uint32_t kCmdBuildVersion = 0x32;
constexpr uint32_t kCmdLoadWeakDylib = 0x80000018;
constexpr uint32_t kCmdReexportDylib = 0x8000001f;
constexpr uint32_t kCmdDyldInfoOnly = 0x80000022;
constexpr uint32_t kCmdLoadUpwardDylib = 0x80000023;
constexpr uint32_t kCmdDyldExportsTrie = 0x80000033;
constexpr uint32_t kCmdDyldChainedFixups = 0x80000034;

constexpr uint32_t kSegReadOnly = 0x10;  // made read-only once fixed up

constexpr uint32_t kSectionTypeMask = 0xff;
constexpr uint32_t kSectionZeroFill = 0x1;
constexpr uint32_t kSectionInitPointers = 0x9;
constexpr uint32_t kSectionTermPointers = 0xa;
constexpr uint32_t kSectionThreadLocalFirst = 0x11;  // ..0x15: thread-local variables
constexpr uint32_t kSectionThreadLocalLast = 0x15;
constexpr uint32_t kSectionInitOffsets = 0x16;

constexpr uint32_t kPlatformMacOS = 1;
constexpr uint32_t kPlatformIOS = 2;
constexpr uint32_t kPlatformIOSSimulator = 7;

// Export trie flags.
constexpr uint64_t kExportKindMask = 0x3;
constexpr uint64_t kExportKindThreadLocal = 0x1;
constexpr uint64_t kExportKindAbsolute = 0x2;
constexpr uint64_t kExportReexport = 0x08;
constexpr uint64_t kExportStubAndResolver = 0x10;
}  // namespace format

// The name of a CPU type as lipo prints it ("x86_64", "arm64").
std::string cpuName(int32_t cpuType);

struct Section {
    std::string segment, name;
    uint64_t address = 0, size = 0;
    uint32_t fileOffset = 0, flags = 0;
    uint32_t type() const { return flags & format::kSectionTypeMask; }
};

struct Segment {
    std::string name;
    uint64_t vmAddress = 0, vmSize = 0, fileOffset = 0, fileSize = 0;
    uint32_t initialProtection = 0, flags = 0;  // VM_PROT_ bits: 1 read, 2 write, 4 execute
};

// Where a range of the image's link-edit data is: offset and size in the image.
struct Range {
    uint32_t offset = 0, size = 0;
};

struct Export {
    std::string name;
    uint64_t flags = 0;
    uint64_t offset = 0;  // from the image's header
};

// One thin image, read from its bytes (which must outlive it).
class Image {
  public:
    // The image, or nothing with `why` set when the bytes are no 64-bit
    // Mach-O image or its load commands do not fit them.
    static std::optional<Image> read(std::span<const uint8_t> bytes, std::string &why);

    std::span<const uint8_t> bytes() const { return bytes_; }
    int32_t cpuType() const { return cpuType_; }
    uint32_t fileType() const { return fileType_; }
    uint32_t flags() const { return flags_; }
    const std::vector<Segment> &segments() const { return segments_; }
    const std::vector<Section> &sections() const { return sections_; }
    // Install names of the libraries it loads, in order (ordinal 1 first).
    const std::vector<std::string> &libraries() const { return libraries_; }
    std::optional<uint32_t> platform() const { return platform_; }
    uint32_t minimumOS() const { return minimumOS_; }  // xxxx.yy.zz in nibbles
    // Classic fixups and exports (LC_DYLD_INFO or LC_DYLD_INFO_ONLY).
    bool hasDyldInfo() const { return hasDyldInfo_; }
    bool hasChainedFixups() const { return hasChainedFixups_; }
    Range rebases() const { return rebases_; }
    Range binds() const { return binds_; }
    Range weakBinds() const { return weakBinds_; }
    Range lazyBinds() const { return lazyBinds_; }
    Range exportTrie() const { return exportTrie_; }

    // The lowest and highest address any segment takes, and the address of
    // the header (the start of the segment that maps file offset 0).
    uint64_t lowestAddress() const;
    uint64_t highestAddress() const;
    uint64_t headerAddress() const;

    // The segment with the given index in load command order.
    const Segment *segment(size_t index) const;
    // The file's bytes at an address, up to `size` of them within one
    // segment's file contents; empty when the address is not backed by the
    // file (zero-fill or outside every segment).
    std::span<const uint8_t> at(uint64_t address, uint64_t size) const;
    // The NUL-terminated text at an address, or nothing.
    std::optional<std::string_view> textAt(uint64_t address) const;

    // One exported name, as the export trie has it.
    std::optional<Export> findExport(std::string_view name) const;
    // Every exported name.
    std::vector<Export> exports() const;

  private:
    std::span<const uint8_t> bytes_;
    int32_t cpuType_ = 0;
    uint32_t fileType_ = 0, flags_ = 0;
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
    std::vector<std::string> libraries_;
    std::optional<uint32_t> platform_;
    uint32_t minimumOS_ = 0;
    bool hasDyldInfo_ = false, hasChainedFixups_ = false;
    Range rebases_, binds_, weakBinds_, lazyBinds_, exportTrie_;
};

// The images in a file: the one of a thin file, each slice of a fat one.
struct Slice {
    int32_t cpuType = 0;
    std::span<const uint8_t> bytes;
};
// Nothing with `why` set when the bytes are neither.
std::optional<std::vector<Slice>> slices(std::span<const uint8_t> bytes, std::string &why);

// Whether the first bytes of a file are those of a Mach-O image or fat file.
bool looksLikeMachO(std::span<const uint8_t> head);

// Unsigned and signed LEB128 numbers, as the fixup and export data hold them;
// `at` moves past the number. Nothing when it runs past `end`.
std::optional<uint64_t> readUleb(const uint8_t *&at, const uint8_t *end);
std::optional<int64_t> readSleb(const uint8_t *&at, const uint8_t *end);

}  // namespace jbhost::macho

#endif  // JSONBRIDGE_HOST_MACHO_MACHO_FILE_H
