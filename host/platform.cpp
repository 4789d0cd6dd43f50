/*
 * Implements one set of functions twice, with Win32 calls in one branch and POSIX calls in the
 * other, the preprocessor choosing which is compiled. loadLibrary hands out an opaque pointer that
 * librarySymbol and unloadLibrary take back; on POSIX both first ask the Mach-O loader whether the
 * pointer is its own, since two loaders share that one type. Loading a library and making a
 * private folder report a failure as null or an empty path with a text in `why`. runProgram opens
 * the three stream files, starts the child with them as its standard handles and blocks until it
 * ends.
 */
#include "host/platform.h"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/macho/loader.h"
#endif

namespace jbhost::platform {

#if defined(_WIN32)

const char *const kPluginFileName = "jsonbridge.dll";

namespace {

// Must run straight after the failed call, since another system call may replace the thread's
// error code. The system allocates the message buffer, hence LocalFree; a code it has no message
// for gives "error " and the number.
std::string lastErrorText() {
    DWORD code = GetLastError();
    char *text = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages usually end in a line break, which would cut the caller's own line in two.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace

void *loadLibrary(const std::filesystem::path &path, std::string &why) {
    // The library's own folder is searched for what it imports, not ours.
    std::filesystem::path native = path;
    // The altered search order is defined only for a full path, and LoadLibraryExW wants
    // backslashes rather than the forward slashes a path may hold.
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
    // A pid that no process has gives ERROR_INVALID_PARAMETER. Other failures, such as access
    // denied, don't prove that the process is gone, so they count as running.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD status = 0;
    // An ended process can still be opened while somebody holds a handle to it, so a successful
    // open proves nothing and the exit code decides.
    bool running = !GetExitCodeProcess(h, &status) || status == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

std::filesystem::path executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // On success n leaves out the terminator and is below the buffer size; a cut-off path
        // returns the size itself. A path of 300 characters therefore fails with 260 and fits
        // after one doubling to 520.
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

void binaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::wstring &line, const std::wstring &arg) {
    if (!line.empty()) line += L' ';
    // An empty argument needs quotes or it would vanish from the line. One without blanks or
    // quotes goes in unchanged, since its backslashes are then read literally.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: doubled there, the quote escaped.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE openInherited(const std::filesystem::path &path, bool write) {
    // The TRUE makes the handle inheritable; without it the child could not use the handles named
    // in its startup record.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int runProgram(const std::vector<std::string> &argv, const std::filesystem::path &in,
               const std::filesystem::path &out, const std::filesystem::path &err) {
    if (argv.empty()) return -1;
    std::wstring line;
    for (const std::string &a : argv) appendQuoted(line, std::filesystem::path(a).wstring());
    HANDLE files[3] = {openInherited(in, false), openInherited(out, true),
                       openInherited(err, true)};
    int status = -1;
    if (files[0] != INVALID_HANDLE_VALUE && files[1] != INVALID_HANDLE_VALUE &&
        files[2] != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = files[0];
        startup.hStdOutput = files[1];
        startup.hStdError = files[2];
        PROCESS_INFORMATION process{};
        // The program is passed on its own as well as first in the line, so Windows neither
        // guesses where its name ends at a blank nor searches for it.
        std::filesystem::path program = argv[0];
        program.make_preferred();
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    // Reached on success and failure alike. The child has its own inherited copies, so closing
    // these doesn't disturb it.
    for (HANDLE h : files)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return status;
}

const bool kLoadedLibraryLocksItsFile = true;

std::filesystem::path tempFolder() {
    std::error_code ec;
    std::filesystem::path t = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path() : t;
}

std::filesystem::path userCacheFolder() {
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    return local && *local ? std::filesystem::path(local) : std::filesystem::path();
}

// The user's temporary folder is private to the user already; the name only
// has to be new, which CreateDirectory decides atomically.
std::filesystem::path makePrivateFolder(const std::filesystem::path &parent,
                                        const std::string &prefix, std::string &why) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const std::filesystem::path folder =
            parent / (prefix + std::to_string(static_cast<uint64_t>(now.QuadPart) ^ ++counter));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        // Only a name already taken is worth another try; a missing parent or denied access would
        // fail the same way each time.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    why = lastErrorText();
    return {};
}

bool allowsExecution(const std::filesystem::path &) {
    return true;
}

#else

#if defined(JBHOST_PLUGIN_FILE_NAME)
const char *const kPluginFileName = JBHOST_PLUGIN_FILE_NAME;  // a Mach-O build's
#else
const char *const kPluginFileName = "jsonbridge.so";
#endif
const bool kLoadedLibraryLocksItsFile = false;

std::filesystem::path tempFolder() {
    std::error_code ec;
    std::filesystem::path t = std::filesystem::temp_directory_path(ec);
    if (!ec) return t;
    // The standard call fails when the variable it reads names something that isn't a folder, so
    // /tmp is then tried by itself.
    return std::filesystem::is_directory("/tmp", ec) ? std::filesystem::path("/tmp")
                                                     : std::filesystem::path();
}

std::filesystem::path userCacheFolder() {
    const char *cache = std::getenv("XDG_CACHE_HOME");
    // A relative value is ignored, as it would make the cache depend on the current folder.
    if (cache && cache[0] == '/') return cache;
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".cache";
    return {};
}

// mkdtemp makes the folder with mode 0700 under a name nobody had.
std::filesystem::path makePrivateFolder(const std::filesystem::path &parent,
                                        const std::string &prefix, std::string &why) {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and `name` afterwards
    // holds the real path.
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
        why = std::strerror(errno);
        return {};
    }
    return name;
}

bool allowsExecution(const std::filesystem::path &folder) {
    struct statvfs mount;
    // When the mount can't be queried the answer is true: only a noexec flag actually read rules
    // the folder out.
    return statvfs(folder.c_str(), &mount) != 0 || (mount.f_flag & ST_NOEXEC) == 0;
}

// A Mach-O plug-in (the Mac and iOS-simulator builds) goes to the runtime's
// own loader, told by the file's first bytes; everything else to dlopen.
void *loadLibrary(const std::filesystem::path &path, std::string &why) {
    if (macho::isMachOFile(path)) return macho::load(path, why);
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) why = dlerror();
    return h;
}

void *librarySymbol(void *library, const char *name) {
    if (macho::isLoaded(library)) return macho::symbol(library, name);
    return dlsym(library, name);
}

void unloadLibrary(void *library) {
    if (macho::isLoaded(library)) return macho::unload(library);
    dlclose(library);
}

uint64_t processId() {
    return static_cast<uint64_t>(getpid());
}

bool processMayRun(uint64_t pid) {
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
    // belongs to someone else, so ESRCH alone counts as ended.
    return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

std::filesystem::path executablePath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

void binaryStdio() {}

int runProgram(const std::vector<std::string> &argv, const std::filesystem::path &in,
               const std::filesystem::path &out, const std::filesystem::path &err) {
    if (argv.empty()) return -1;
    std::vector<char *> args;
    // These point into argv's strings, which outlive the call. The array is built before fork
    // because allocating in the child is not async-signal-safe.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int fds[3] = {open(in.c_str(), O_RDONLY),
                      open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i)
            if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream flushing that
        // the child copied from the parent, which would otherwise run twice.
        _exit(127);
    }
    int status = 0;
    // A signal handled by the parent can interrupt the wait; giving up then would leave the child
    // unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace jbhost::platform
