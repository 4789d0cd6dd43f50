/*
 * Turns the bytes of a Mach-O file into plain records and answers questions about them without
 * copying the file. A fat file is first cut into thin images by slices(), then Image::read() walks
 * one image's load commands in a single pass and keeps segments, sections, library names and the
 * ranges of the fixup and export data. Later lookups go back to the same bytes through those
 * records, so the bytes have to stay alive. They also lean on the bounds that read() checked, and
 * take their subspans without testing again. Malformed input ends in an empty result, with a
 * message where the caller passes one.
 */
#include "host/macho/macho_file.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace jbhost::macho {

namespace {

// Little-endian fields of an image; the fat header's are big-endian.
template <class T>
T field(std::span<const uint8_t> bytes, size_t offset) {
    // A field that would run past the end reads as zero, so a file too short for its magic number
    // simply fails the comparison. The copy through memcpy allows any alignment.
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

uint32_t bigEndian32(std::span<const uint8_t> bytes, size_t offset) {
    // Bytes past the end are left out rather than read as zero: the two bytes 12 34 alone give
    // 0x1234.
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) v = v << 8 | bytes[offset + i];
    return v;
}

uint64_t bigEndian64(std::span<const uint8_t> bytes, size_t offset) {
    return uint64_t{bigEndian32(bytes, offset)} << 32 | bigEndian32(bytes, offset + 4);
}

std::string fixedName(std::span<const uint8_t> bytes, size_t offset) {
    const char *start = reinterpret_cast<const char *>(bytes.data() + offset);
    return std::string(start, strnlen(start, 16));
}

// Subtracting instead of adding keeps huge values from wrapping: with offset 16 and size
// UINT64_MAX the sum would wrap to 15 and seem to fit. An empty range at the very end fits.
bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Sizes in the file of the 64-bit header, segment command and section record, which are read by
// field offset and not through structs.
constexpr size_t kHeaderSize = 32;
constexpr size_t kSegmentCommandSize = 72;
constexpr size_t kSectionSize = 80;

}  // namespace

// The 64-bit types are the 32-bit numbers with 0x01000000 added, so 7 is i386 and 0x01000007 is
// x86_64. Other types are given by number, which keeps error messages useful.
std::string cpuName(int32_t cpuType) {
    switch (cpuType) {
        case format::kCpuX86_64:
            return "x86_64";
        case format::kCpuArm64:
            return "arm64";
        case 7:
            return "i386";
        case 12:
            return "arm";
        default:
            return "cpu type " + std::to_string(cpuType);
    }
}

bool looksLikeMachO(std::span<const uint8_t> head) {
    if (head.size() < 4) return false;
    const uint32_t little = field<uint32_t>(head, 0), big = bigEndian32(head, 0);
    // 0xcafebabe also starts a Java class file, whose next word (its
    // version) is far above any count of slices.
    if (big == format::kFatMagic || big == format::kFatMagic64)
        return head.size() < 8 || bigEndian32(head, 4) < 64;
    // The second value marks a 32-bit image: it counts as Mach-O here, while slices() and
    // Image::read() turn it down with a message.
    return little == format::kMagic64 || little == 0xfeedface;
}

std::optional<std::vector<Slice>> slices(std::span<const uint8_t> bytes, std::string &why) {
    const uint32_t magic = bigEndian32(bytes, 0);
    if (magic != format::kFatMagic && magic != format::kFatMagic64) {
        if (field<uint32_t>(bytes, 0) != format::kMagic64) {
            why = "not a 64-bit Mach-O file";
            return std::nullopt;
        }
        // A thin file becomes one slice that spans all of it, so callers need not tell the two
        // kinds apart.
        return std::vector<Slice>{{field<int32_t>(bytes, 4), bytes}};
    }
    const bool wide = magic == format::kFatMagic64;
    const uint32_t count = bigEndian32(bytes, 4);
    const size_t entry = wide ? 32 : 20;
    // The product is taken in 64 bits because count comes from the file and can be up to 2^32 - 1.
    // Once the whole table fits, the reads in the loop below stay inside it.
    if (!fits(bytes, 8, uint64_t{count} * entry)) {
        why = "fat header runs past the end of the file";
        return std::nullopt;
    }
    std::vector<Slice> out;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + i * entry;
        const int32_t cpu = static_cast<int32_t>(bigEndian32(bytes, at));
        // Both kinds of entry hold the offset at byte 8, but it is 8 bytes wide in the 64-bit
        // form, which moves the size from byte 12 to byte 16.
        const uint64_t offset = wide ? bigEndian64(bytes, at + 8) : bigEndian32(bytes, at + 8);
        const uint64_t size = wide ? bigEndian64(bytes, at + 16) : bigEndian32(bytes, at + 12);
        // One bad slice fails the whole file, even if the caller wants a different CPU.
        if (!fits(bytes, offset, size)) {
            why = "the " + cpuName(cpu) + " slice runs past the end of the file";
            return std::nullopt;
        }
        out.push_back({cpu, bytes.subspan(offset, size)});
    }
    return out;
}

std::optional<Image> Image::read(std::span<const uint8_t> bytes, std::string &why) {
    if (bytes.size() < kHeaderSize || field<uint32_t>(bytes, 0) != format::kMagic64) {
        why = "not a 64-bit Mach-O image";
        return std::nullopt;
    }
    Image image;
    image.bytes_ = bytes;
    image.cpuType_ = field<int32_t>(bytes, 4);
    image.fileType_ = field<uint32_t>(bytes, 12);
    const uint32_t commands = field<uint32_t>(bytes, 16);
    const uint32_t commandBytes = field<uint32_t>(bytes, 20);
    image.flags_ = field<uint32_t>(bytes, 24);
    if (!fits(bytes, kHeaderSize, commandBytes)) {
        why = "load commands run past the end of the file";
        return std::nullopt;
    }
    size_t at = kHeaderSize;
    // Commands have to stay inside this limit, not merely inside the file.
    const size_t end = kHeaderSize + commandBytes;
    for (uint32_t i = 0; i < commands; ++i) {
        const uint32_t cmd = field<uint32_t>(bytes, at);
        const uint32_t size = field<uint32_t>(bytes, at + 4);
        // A size below 8 could not hold the command's own two words, and a size of 0 would keep
        // the walk on the same spot. A command count that is too high also ends here: with `at` at
        // `end`, no size passes both tests.
        if (size < 8 || at + size > end) {
            why = "load command " + std::to_string(i) + " runs past the load commands";
            return std::nullopt;
        }
        // Reads two neighbouring 32-bit words of the current command, an offset and a size, at the
        // given distance from its start.
        auto range = [&](size_t offset) {
            return Range{field<uint32_t>(bytes, at + offset),
                         field<uint32_t>(bytes, at + offset + 4)};
        };
        switch (cmd) {
            case format::kCmdSegment64: {
                Segment s;
                s.name = fixedName(bytes, at + 8);
                s.vmAddress = field<uint64_t>(bytes, at + 24);
                s.vmSize = field<uint64_t>(bytes, at + 32);
                s.fileOffset = field<uint64_t>(bytes, at + 40);
                s.fileSize = field<uint64_t>(bytes, at + 48);
                s.initialProtection = field<uint32_t>(bytes, at + 60);
                const uint32_t sectionCount = field<uint32_t>(bytes, at + 64);
                s.flags = field<uint32_t>(bytes, at + 68);
                if (!fits(bytes, s.fileOffset, s.fileSize)) {
                    why = "segment " + s.name + " runs past the end of the file";
                    return std::nullopt;
                }
                // File contents may be shorter than the memory size, the rest being zero-fill, but
                // not longer. The section records have to lie within the command: two sections
                // need 72 + 2 * 80 = 232 bytes.
                if (s.fileSize > s.vmSize ||
                    kSegmentCommandSize + uint64_t{sectionCount} * kSectionSize > size) {
                    why = "segment " + s.name + " is larger than its load command says";
                    return std::nullopt;
                }
                for (uint32_t k = 0; k < sectionCount; ++k) {
                    const size_t sec = at + kSegmentCommandSize + k * kSectionSize;
                    Section t;
                    t.name = fixedName(bytes, sec);
                    t.segment = fixedName(bytes, sec + 16);
                    t.address = field<uint64_t>(bytes, sec + 32);
                    t.size = field<uint64_t>(bytes, sec + 40);
                    t.fileOffset = field<uint32_t>(bytes, sec + 48);
                    t.flags = field<uint32_t>(bytes, sec + 64);
                    // Sections of all segments go into one list, each keeping its segment's name.
                    image.sections_.push_back(std::move(t));
                }
                image.segments_.push_back(std::move(s));
                break;
            }
            case format::kCmdDyldInfo:
            case format::kCmdDyldInfoOnly:
                image.hasDyldInfo_ = true;
                image.rebases_ = range(8);
                image.binds_ = range(16);
                image.weakBinds_ = range(24);
                image.lazyBinds_ = range(32);
                image.exportTrie_ = range(40);
                break;
            case format::kCmdDyldExportsTrie:
                // Fills the same range as the dyld info command does, so if an image has both, the
                // later one counts.
                image.exportTrie_ = range(8);
                break;
            case format::kCmdDyldChainedFixups:
                image.hasChainedFixups_ = true;
                break;
            case format::kCmdLoadDylib:
            case format::kCmdLoadWeakDylib:
            case format::kCmdReexportDylib:
            case format::kCmdLazyLoadDylib:
            case format::kCmdLoadUpwardDylib: {
                // The name's position counts from the start of the command, and its length is
                // capped by the command's size in case the NUL is missing.
                const uint32_t nameAt = field<uint32_t>(bytes, at + 8);
                std::string name;
                if (nameAt < size) {
                    const char *start = reinterpret_cast<const char *>(bytes.data() + at + nameAt);
                    name.assign(start, strnlen(start, size - nameAt));
                }
                // Added even when the name is empty, because a library's ordinal is its place in
                // this list and a gap would shift those after it.
                image.libraries_.push_back(std::move(name));
                break;
            }
            case format::kCmdBuildVersion:
                image.platform_ = field<uint32_t>(bytes, at + 8);
                image.minimumOS_ = field<uint32_t>(bytes, at + 12);
                break;
            default:
                break;
        }
        at += size;
    }
    // Checked after the loop, when the ranges are final. A range that no command set is 0, 0 and
    // fits. findExport() and exports() rely on this check.
    for (Range r :
         {image.rebases_, image.binds_, image.weakBinds_, image.lazyBinds_, image.exportTrie_}) {
        if (!fits(bytes, r.offset, r.size)) {
            why = "fixup or export data runs past the end of the file";
            return std::nullopt;
        }
    }
    return image;
}

uint64_t Image::lowestAddress() const {
    uint64_t low = UINT64_MAX;
    // Segments that take no memory are passed over, as their address says nothing about the
    // image's extent. Without any other segment the result is 0.
    for (const Segment &s : segments_)
        if (s.vmSize) low = std::min(low, s.vmAddress);
    return low == UINT64_MAX ? 0 : low;
}

uint64_t Image::highestAddress() const {
    uint64_t high = 0;
    // The result is one past the last byte, or 0 without segments.
    for (const Segment &s : segments_) high = std::max(high, s.vmAddress + s.vmSize);
    return high;
}

uint64_t Image::headerAddress() const {
    // The size test matters because a segment without file contents, such as __PAGEZERO, may also
    // give file offset 0 yet does not hold the header.
    for (const Segment &s : segments_)
        if (s.fileOffset == 0 && s.fileSize != 0) return s.vmAddress;
    return lowestAddress();
}

const Segment *Image::segment(size_t index) const {
    return index < segments_.size() ? &segments_[index] : nullptr;
}

std::span<const uint8_t> Image::at(uint64_t address, uint64_t size) const {
    for (const Segment &s : segments_) {
        // Compares with the file size and not the memory size, so the zero-fill tail counts as not
        // found. For a segment at 0x1000 with 0x200 bytes in the file, 0x1100 is found and 0x1300
        // is not.
        if (address < s.vmAddress || address - s.vmAddress >= s.fileSize) continue;
        const uint64_t into = address - s.vmAddress;
        // Clipped to the segment's contents: 0x400 bytes asked for at 0x1100 in that segment give
        // 0x100.
        return bytes_.subspan(s.fileOffset + into, std::min(size, s.fileSize - into));
    }
    return {};
}

std::optional<std::string_view> Image::textAt(uint64_t address) const {
    // Asks for everything up to the end of the segment's file contents. Text with no NUL before
    // that point gives nothing, as does an address not backed by the file.
    std::span<const uint8_t> rest = at(address, UINT64_MAX);
    const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (nul == rest.end()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(rest.data()),
                            static_cast<size_t>(nul - rest.begin()));
}

std::optional<uint64_t> readUleb(const uint8_t *&at, const uint8_t *end) {
    uint64_t value = 0;
    // Each byte carries seven bits, lowest first, and its top bit says that more follow: e5 8e 26
    // gives 0x65 + (0x0e << 7) + (0x26 << 14) = 624485. The shift limit stops an endless number
    // after ten bytes.
    for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
        const uint8_t byte = *at++;
        value |= uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

std::optional<int64_t> readSleb(const uint8_t *&at, const uint8_t *end) {
    int64_t value = 0;
    for (unsigned shift = 0; at < end && shift < 64;) {
        const uint8_t byte = *at++;
        value |= int64_t{byte & 0x7f} << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
            // Bit 0x40 of the last byte is the sign, spread over the bits above: 7f gives 0x7f |
            // -128 = -1. After ten bytes the shift is 70, where nothing is left to fill and
            // shifting would be undefined.
            if (shift < 64 && (byte & 0x40)) value |= -(int64_t{1} << shift);
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// A node of the export trie: its terminal information, if any, and edges.
struct TrieNode {
    bool terminal = false;
    // trieNode() leaves the name empty, since a node does not know the path that led to it.
    Export info;
    std::vector<std::pair<std::string, uint64_t>> children;  // edge text, node offset
};

// Decodes the node at an offset from the trie's start: the size of its terminal information, that
// information, a count byte, then for each child its edge text with a NUL and its node offset.
// Nothing when any part runs past the trie.
std::optional<TrieNode> trieNode(std::span<const uint8_t> trie, uint64_t offset) {
    if (offset >= trie.size()) return std::nullopt;
    const uint8_t *at = trie.data() + offset, *end = trie.data() + trie.size();
    auto terminalSize = readUleb(at, end);
    if (!terminalSize || *terminalSize > uint64_t(end - at)) return std::nullopt;
    TrieNode node;
    // The edges are found by the stated size and not by where the reads below stop, so terminal
    // data that is not decoded here is skipped.
    const uint8_t *children = at + *terminalSize;
    if (*terminalSize) {
        auto flags = readUleb(at, children);
        if (!flags) return std::nullopt;
        node.terminal = true;
        node.info.flags = *flags;
        // A re-export carries a library ordinal and a name in place of an address, so its offset
        // stays 0.
        if (!(*flags & format::kExportReexport)) {
            auto offsetFromHeader = readUleb(at, children);
            if (!offsetFromHeader) return std::nullopt;
            node.info.offset = *offsetFromHeader;
        }
    }
    at = children;
    if (at >= end) return std::nullopt;
    const uint8_t count = *at++;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t *nul = std::find(at, end, uint8_t{0});
        if (nul == end) return std::nullopt;
        std::string edge(reinterpret_cast<const char *>(at), static_cast<size_t>(nul - at));
        at = nul + 1;
        auto child = readUleb(at, end);
        if (!child) return std::nullopt;
        // The child's offset is not checked here; an offset outside the trie is refused when that
        // node is itself decoded.
        node.children.emplace_back(std::move(edge), *child);
    }
    return node;
}

}  // namespace

std::optional<Export> Image::findExport(std::string_view name) const {
    const std::span<const uint8_t> trie = bytes_.subspan(exportTrie_.offset, exportTrie_.size);
    uint64_t offset = 0;
    for (int depth = 0; depth < 4096 && !trie.empty(); ++depth) {
        std::optional<TrieNode> node = trieNode(trie, offset);
        if (!node) return std::nullopt;
        // The name has been used up, so this node is the only candidate. If it is not terminal,
        // the name is just the beginning of longer ones and is not exported.
        if (name.empty()) {
            if (!node->terminal) return std::nullopt;
            return node->info;
        }
        bool followed = false;
        for (const auto &[edge, child] : node->children) {
            // An edge longer than the rest of the name compares unequal, as substr stops at the
            // end. Empty edges are passed over because they would use up nothing of the name.
            if (name.substr(0, edge.size()) != edge || edge.empty()) continue;
            name.remove_prefix(edge.size());
            offset = child;
            followed = true;
            // The first matching edge is taken without going back, which suffices in a trie, where
            // sibling edges begin with different characters. Looking for "_init" along an edge
            // "_in" leaves "it" for the child.
            break;
        }
        if (!followed) return std::nullopt;
    }
    return std::nullopt;
}

std::vector<Export> Image::exports() const {
    const std::span<const uint8_t> trie = bytes_.subspan(exportTrie_.offset, exportTrie_.size);
    std::vector<Export> out;
    // Depth first, each path's text so far beside its node; a node seen
    // twice (a malformed loop) is not walked again.
    std::vector<std::pair<std::string, uint64_t>> pending{{"", 0}};
    std::set<uint64_t> seen;
    while (!pending.empty() && !trie.empty()) {
        auto [prefix, offset] = std::move(pending.back());
        pending.pop_back();
        if (!seen.insert(offset).second) continue;
        std::optional<TrieNode> node = trieNode(trie, offset);
        // A malformed node loses only its own branch; the names found elsewhere are still
        // returned.
        if (!node) continue;
        if (node->terminal) {
            node->info.name = prefix;
            out.push_back(node->info);
        }
        // Each child carries its full text, so a terminal node's name is ready when it is popped.
        for (auto &[edge, child] : node->children) pending.emplace_back(prefix + edge, child);
    }
    // The walk's order depends on how the trie is laid out; sorting gives the caller an order by
    // name.
    std::sort(out.begin(), out.end(),
              [](const Export &a, const Export &b) { return a.name < b.name; });
    return out;
}

}  // namespace jbhost::macho
