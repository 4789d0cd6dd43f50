// A loader of our own for Mach-O plug-ins (the Mac and iOS-simulator
// builds), so that the runtime runs them on Linux: it takes the slice of a
// thin or fat file that matches this machine's CPU (x86-64, or arm64 under
// qemu-aarch64), maps its segments, applies its rebase and bind opcodes
// (lazy pointers bound at load), binds each libSystem import to this
// process's C library or a stand-in (libsystem.h), runs its initialisers and
// finds its exports in the export trie. Darwin's x86-64 calling convention
// is the System V one, and Apple's arm64 one differs from Linux's only in
// how variadic arguments travel (the stand-ins of snprintf, vsnprintf and
// open take them Apple's way), so the plug-in's routines are called, and
// call back, directly.
//
// It refuses, with a message saying why, what it does not handle: another
// CPU, chained fixups, thread-local variables, text relocations, imports
// from any library but libSystem or that it has no stand-in for.
#ifndef JSONBRIDGE_HOST_MACHO_LOADER_H
#define JSONBRIDGE_HOST_MACHO_LOADER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/macho/macho_file.h"

namespace jbhost::macho {

// Whether the file starts like a Mach-O image or fat file.
bool isMachOFile(const std::filesystem::path &path);

// The loaded image, or nil with `why` set.
void *load(const std::filesystem::path &path, std::string &why);
// Whether `library` is an image that load() returned and unload() has not
// yet taken back.
bool isLoaded(const void *library);
// The address of an exported C name (without Darwin's leading underscore),
// or nil.
void *symbol(void *library, const char *name);
// Runs the image's terminators and unmaps it.
void unload(void *library);
// The executable segment of a loaded image that holds `address`: true with
// [start, end) set, false when no loaded image's code holds it. Tests that
// tell the plug-in's calls from the runtime's by their caller use it.
bool codeRange(const void *address, uintptr_t &start, uintptr_t &end);

namespace detail {
struct Mapped;
}

// One slice of a Mach-O file mapped for reading only: its segments in
// place and its pointers rebased, but nothing bound and nothing run, so it
// may be of any CPU. Checks of a plug-in that cannot run here read its
// records out of it.
class MappedSlice {
  public:
    // The slice of the file for `cpuType`, or nil with `why` set.
    static std::unique_ptr<MappedSlice> map(const std::filesystem::path &path, int32_t cpuType,
                                            std::string &why);
    ~MappedSlice();

    const Image &image() const;
    // Where an address of the image is mapped; nil outside it.
    const uint8_t *at(uint64_t address) const;

  private:
    explicit MappedSlice(std::unique_ptr<detail::Mapped> mapped);
    std::unique_ptr<detail::Mapped> mapped_;
};

}  // namespace jbhost::macho

#endif  // JSONBRIDGE_HOST_MACHO_LOADER_H
