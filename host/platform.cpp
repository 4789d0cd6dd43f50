#include "host/platform.h"

#include <system_error>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace jbhost::platform {

#if defined(_WIN32)

const char *const kPluginFileName = "jsonbridge.dll";

namespace {

std::string lastErrorText() {
    DWORD code = GetLastError();
    char *text = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace

void *loadLibrary(const std::filesystem::path &path, std::string &why) {
    // The library's own folder is searched for what it imports, not ours.
    std::filesystem::path native = path;
    native.make_preferred();
    HMODULE h = LoadLibraryExW(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) why = lastErrorText();
    return reinterpret_cast<void *>(h);
}

void *librarySymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void *library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

uint64_t processId() {
    return GetCurrentProcessId();
}

bool processMayRun(uint64_t pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD status = 0;
    bool running = !GetExitCodeProcess(h, &status) || status == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

std::filesystem::path executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

void binaryStdio() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

#else

const char *const kPluginFileName = "jsonbridge.so";

void *loadLibrary(const std::filesystem::path &path, std::string &why) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) why = dlerror();
    return h;
}

void *librarySymbol(void *library, const char *name) {
    return dlsym(library, name);
}

void unloadLibrary(void *library) {
    dlclose(library);
}

uint64_t processId() {
    return static_cast<uint64_t>(getpid());
}

bool processMayRun(uint64_t pid) {
    return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

std::filesystem::path executablePath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

void binaryStdio() {}

#endif

std::filesystem::path tempFolder() {
    std::error_code ec;
    std::filesystem::path t = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::current_path(ec) : t;
}

}  // namespace jbhost::platform
