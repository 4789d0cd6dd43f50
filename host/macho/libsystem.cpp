#include "host/macho/libsystem.h"

#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/macho/macho_file.h"

// glibc's checked copies, which take their arguments in Darwin's order.
extern "C" {
char *__strncpy_chk(char *dest, const char *src, size_t length, size_t destLength);
void *__memcpy_chk(void *dest, const void *src, size_t length, size_t destLength);
void *__memmove_chk(void *dest, const void *src, size_t length, size_t destLength);
void *__memset_chk(void *dest, int byte, size_t length, size_t destLength);
}

namespace jbhost::macho {

namespace {

// ---- errno ------------------------------------------------------------------
// Darwin numbers errno as BSD does: like Linux from EPERM (1) to ERANGE (34)
// but for 11 (Linux's EAGAIN, Darwin's EDEADLK), and differently above. The
// stand-ins that can fail with such a number renumber it, since the image
// reads errno (through ___error) with Darwin's numbers.
int darwinErrno(int number) {
    switch (number) {
        case EAGAIN:
            return 35;
        case EDEADLK:
            return 11;
        case EINPROGRESS:
            return 36;
        case EALREADY:
            return 37;
        case ENOTSOCK:
            return 38;
        case EMSGSIZE:
            return 40;
        case ENOTSUP:
            return 45;
        case ETIMEDOUT:
            return 60;
        case ELOOP:
            return 62;
        case ENAMETOOLONG:
            return 63;
        case ENOTEMPTY:
            return 66;
        case EDQUOT:
            return 69;
        case ESTALE:
            return 70;
        case ENOLCK:
            return 77;
        case ENOSYS:
            return 78;
        case EOVERFLOW:
            return 84;
        case ECANCELED:
            return 89;
        case EILSEQ:
            return 92;
        default:
            return number <= ERANGE ? number : EIO;  // EIO: no Darwin number of that meaning
    }
}

int withDarwinErrno(int result) {
    if (result < 0) errno = darwinErrno(errno);
    return result;
}

int *darwinError() {
    return &errno;
}

// ---- files --------------------------------------------------------------------
// open's flags, Darwin's bit beside Linux's; O_RDONLY, O_WRONLY and O_RDWR
// agree. Any other Darwin flag has no Linux form and fails the call.
struct OpenFlag {
    int darwin, linuxFlag;
};
constexpr OpenFlag kOpenFlags[] = {
    {0x4, O_NONBLOCK},       {0x8, O_APPEND},     {0x80, O_SYNC},         {0x100, O_NOFOLLOW},
    {0x200, O_CREAT},        {0x400, O_TRUNC},    {0x800, O_EXCL},        {0x20000, O_NOCTTY},
    {0x100000, O_DIRECTORY}, {0x400000, O_DSYNC}, {0x1000000, O_CLOEXEC},
};

// The mode is variadic in Darwin's declaration; on x86-64 it arrives in the
// third argument register either way (arm64: jbDarwinOpen).
int darwinOpen(const char *path, int flags, unsigned mode) {
    int linuxFlags = flags & O_ACCMODE;
    int rest = flags & ~O_ACCMODE;
    for (const OpenFlag &f : kOpenFlags) {
        if (rest & f.darwin) {
            linuxFlags |= f.linuxFlag;
            rest &= ~f.darwin;
        }
    }
    if (rest != 0) {
        errno = EINVAL;
        return -1;
    }
    return withDarwinErrno(open(path, linuxFlags, mode));
}

ssize_t darwinRead(int fd, void *buffer, size_t size) {
    ssize_t n = read(fd, buffer, size);
    if (n < 0) errno = darwinErrno(errno);
    return n;
}

int darwinClose(int fd) {
    return withDarwinErrno(close(fd));
}

// ---- time -------------------------------------------------------------------
// Darwin's timeval holds its microseconds in 32 bits; the time zone record
// is the same two ints.
struct DarwinTimeval {
    int64_t seconds;
    int32_t microseconds;
};

int darwinGettimeofday(DarwinTimeval *tv, void *zone) {
    timeval now{};
    if (gettimeofday(&now, static_cast<struct timezone *>(zone)) != 0) return withDarwinErrno(-1);
    if (tv) {
        tv->seconds = now.tv_sec;
        tv->microseconds = static_cast<int32_t>(now.tv_usec);
    }
    return 0;
}

// ---- locale -----------------------------------------------------------------
// Darwin's lconv orders the last six international fields differently.
struct DarwinLconv {
    char *decimal_point, *thousands_sep, *grouping, *int_curr_symbol, *currency_symbol,
        *mon_decimal_point, *mon_thousands_sep, *mon_grouping, *positive_sign, *negative_sign;
    char int_frac_digits, frac_digits, p_cs_precedes, p_sep_by_space, n_cs_precedes, n_sep_by_space,
        p_sign_posn, n_sign_posn, int_p_cs_precedes, int_n_cs_precedes, int_p_sep_by_space,
        int_n_sep_by_space, int_p_sign_posn, int_n_sign_posn;
};

// Like localeconv's own, the record is overwritten by the next call.
DarwinLconv *darwinLocaleconv() {
    static DarwinLconv out;
    const lconv *l = localeconv();
    out = {l->decimal_point,      l->thousands_sep,      l->grouping,          l->int_curr_symbol,
           l->currency_symbol,    l->mon_decimal_point,  l->mon_thousands_sep, l->mon_grouping,
           l->positive_sign,      l->negative_sign,      l->int_frac_digits,   l->frac_digits,
           l->p_cs_precedes,      l->p_sep_by_space,     l->n_cs_precedes,     l->n_sep_by_space,
           l->p_sign_posn,        l->n_sign_posn,        l->int_p_cs_precedes, l->int_n_cs_precedes,
           l->int_p_sep_by_space, l->int_n_sep_by_space, l->int_p_sign_posn,   l->int_n_sign_posn};
    return &out;
}

// ---- exit handlers ------------------------------------------------------------
// C++ static destructors and C destructor functions are registered with
// ___cxa_atexit(handler, argument, the image's header), then run when the
// image is unloaded or the process exits.
struct ExitHandler {
    void (*handler)(void *);
    void *argument;
    const void *image;
};

// Never destroyed, so that it outlives the exit-time run of the handlers.
std::vector<ExitHandler> &exitHandlers() {
    static auto *handlers = new std::vector<ExitHandler>;
    return *handlers;
}

void runAllExitHandlers() {
    runExitHandlers(nullptr, reinterpret_cast<const void *>(UINTPTR_MAX));
}

int darwinCxaAtexit(void (*handler)(void *), void *argument, const void *image) {
    static const bool atExit = std::atexit(runAllExitHandlers) == 0;
    (void)atExit;
    exitHandlers().push_back({handler, argument, image});
    return 0;
}

// ---- the loader's own ---------------------------------------------------------
// Every lazy pointer is bound at load, so dyld's binder is never reached.
[[noreturn]] void darwinStubBinder() {
    static const char message[] =
        "jbhost: dyld_stub_binder reached: a lazy symbol of a Mach-O image was not bound\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    abort();
}

[[noreturn]] void darwinStackCheckFailed() {
    static const char message[] = "jbhost: stack smashing detected in a Mach-O image\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    abort();
}

// The canary that code built with stack protection compares against.
uintptr_t *stackGuard() {
    static uintptr_t guard = [] {
        uintptr_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value) value = 0x2f8a6b5c3d9e7001u;
        return value & ~uintptr_t{0xff};  // a NUL byte stops string overruns at it
    }();
    return &guard;
}

}  // namespace
}  // namespace jbhost::macho

// ---- variadic calls on arm64 ------------------------------------------------
// Apple's arm64 convention passes every variadic argument on the stack, one
// 8-byte slot each, and its va_list is a pointer to such slots; Linux passes
// them like named ones. The entry points below take Apple's calls and hand
// the slots on as one more argument.
#if defined(__aarch64__)

namespace {

// The value of one conversion, read from its slot and formatted with this C
// library's snprintf; `piece` ends in the length and conversion to use.
template <class T>
int formatOne(char *out, size_t room, const std::string &piece, T value) {
    return snprintf(out, room, piece.c_str(), value);
}

}  // namespace

extern "C" [[gnu::visibility("hidden")]] int jbDarwinFormat(char *out, size_t size,
                                                            const char *format,
                                                            const uint64_t *slots) {
    size_t total = 0;
    auto room = [&](char *&at) {
        at = total < size ? out + total : nullptr;
        return total < size ? size - total : 0;
    };
    auto add = [&](int n) {
        if (n < 0) return false;
        total += static_cast<size_t>(n);
        return true;
    };
    for (const char *p = format; *p;) {
        if (*p != '%' || p[1] == '%') {
            const size_t n = *p == '%' ? 1 : strcspn(p, "%");
            for (size_t i = 0; i < n; ++i, ++total)
                if (total + 1 < size) out[total] = p[i];
            p += *p == '%' ? 2 : n;
            continue;
        }
        std::string piece = "%";
        for (++p; *p && strchr("-+ #0", *p); ++p) piece += *p;
        if (*p == '*') {
            piece += std::to_string(static_cast<int>(*slots++));
            ++p;
        }
        for (; *p >= '0' && *p <= '9'; ++p) piece += *p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                const int precision = static_cast<int>(*slots++);
                if (precision >= 0) piece += "." + std::to_string(precision);
                ++p;
            } else {
                piece += '.';
                for (; *p >= '0' && *p <= '9'; ++p) piece += *p;
            }
        }
        int length = 0;  // 1 char, 2 short, 8 a 64-bit integer, 0 int
        for (; *p && strchr("hljztqL", *p); ++p) length = *p == 'h' ? (length == 2 ? 1 : 2) : 8;
        const char conversion = *p ? *p++ : '\0';
        const uint64_t slot = strchr("diouxXcspeEfFgGaAn", conversion) ? *slots++ : 0;
        char *at;
        const size_t left = room(at);
        bool ok;
        switch (conversion) {
            case 'd':
            case 'i': {
                long long v = length == 8   ? static_cast<long long>(slot)
                              : length == 1 ? static_cast<signed char>(slot)
                              : length == 2 ? static_cast<short>(slot)
                                            : static_cast<int>(slot);
                ok = add(formatOne(at, left, piece + "ll" + conversion, v));
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = length == 8   ? slot
                                       : length == 1 ? static_cast<unsigned char>(slot)
                                       : length == 2 ? static_cast<unsigned short>(slot)
                                                     : static_cast<unsigned>(slot);
                ok = add(formatOne(at, left, piece + "ll" + conversion, v));
                break;
            }
            case 'c':
                ok = add(formatOne(at, left, piece + "c", static_cast<int>(slot)));
                break;
            case 's':
                ok = add(formatOne(at, left, piece + "s", reinterpret_cast<const char *>(slot)));
                break;
            case 'p':
                ok = add(formatOne(at, left, piece + "p", reinterpret_cast<void *>(slot)));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {  // Apple's long double is a double
                double v;
                std::memcpy(&v, &slot, sizeof v);
                ok = add(formatOne(at, left, piece + conversion, v));
                break;
            }
            case 'n':
                *reinterpret_cast<int *>(slot) = static_cast<int>(total);
                ok = true;
                break;
            default:  // positional arguments and the like: not Darwin code we run
                ok = false;
                break;
        }
        if (!ok) {
            errno = EINVAL;
            return -1;
        }
    }
    if (size) out[std::min(total, size - 1)] = '\0';
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

extern "C" [[gnu::visibility("hidden")]] int jbDarwinOpenWithMode(const char *path, int flags,
                                                                  unsigned mode) {
    return jbhost::macho::darwinOpen(path, flags, mode);
}

extern "C" [[gnu::visibility("hidden")]] int jbDarwinSnprintf(char *, size_t, const char *, ...);
extern "C" [[gnu::visibility("hidden")]] int jbDarwinOpen(const char *, int, ...);
// snprintf's slots start at the caller's stack pointer, open's mode is the
// first of them.
asm(R"(
    .text
    .p2align 2
    .globl jbDarwinSnprintf
    .hidden jbDarwinSnprintf
    .type jbDarwinSnprintf, %function
jbDarwinSnprintf:
    mov x3, sp
    b jbDarwinFormat
    .size jbDarwinSnprintf, .-jbDarwinSnprintf
    .globl jbDarwinOpen
    .hidden jbDarwinOpen
    .type jbDarwinOpen, %function
jbDarwinOpen:
    ldr w2, [sp]
    b jbDarwinOpenWithMode
    .size jbDarwinOpen, .-jbDarwinOpen
)");

#endif

namespace jbhost::macho {
namespace {

template <class F>
void *address(F *function) {
    return reinterpret_cast<void *>(function);
}

using Table = std::unordered_map<std::string_view, void *>;

// Functions whose Darwin form is this C library's, and the stand-ins, for
// images of this machine's CPU.
const Table &table() {
    static const Table table = {
        // memory and strings
        {"_malloc", address(&malloc)},
        {"_calloc", address(&calloc)},
        {"_realloc", address(&realloc)},
        {"_free", address(&free)},
        {"_memchr", address(static_cast<const void *(*)(const void *, int, size_t)>(&memchr))},
        {"_memcmp", address(&memcmp)},
        {"_memcpy", address(&memcpy)},
        {"_memmove", address(&memmove)},
        {"_memset", address(&memset)},
        {"___bzero", address(&bzero)},
        {"_bzero", address(&bzero)},
        {"_strchr", address(static_cast<const char *(*)(const char *, int)>(&strchr))},
        {"_strrchr", address(static_cast<const char *(*)(const char *, int)>(&strrchr))},
        {"_strcmp", address(&strcmp)},
        {"_strncmp", address(&strncmp)},
        {"_strlen", address(&strlen)},
        {"_strnlen", address(&strnlen)},
        {"_strncpy", address(&strncpy)},
        {"___strncpy_chk", address(&__strncpy_chk)},
        {"___memcpy_chk", address(&__memcpy_chk)},
        {"___memmove_chk", address(&__memmove_chk)},
        {"___memset_chk", address(&__memset_chk)},
#if defined(__aarch64__)
        {"_snprintf", address(&jbDarwinSnprintf)},
        {"_vsnprintf", address(&jbDarwinFormat)},
        {"_open", address(&jbDarwinOpen)},
#else
        {"_snprintf", address(&snprintf)},
        {"_vsnprintf", address(&vsnprintf)},
        {"_open", address(&darwinOpen)},
#endif
        // numbers and text
        {"_strtod", address(&strtod)},
        {"_strtol", address(&strtol)},
        {"_strtoll", address(&strtoll)},
        {"_strtoul", address(&strtoul)},
        {"_strtoull", address(&strtoull)},
        {"_qsort", address(&qsort)},
        {"_ceil", address(static_cast<double (*)(double)>(&ceil))},
        {"_ceilf", address(static_cast<float (*)(float)>(&ceilf))},
        {"_localeconv", address(&darwinLocaleconv)},
        // the system
        {"_abort", address(&abort)},
        {"___error", address(&darwinError)},
        {"_read", address(&darwinRead)},
        {"_close", address(&darwinClose)},
        {"_getpid", address(&getpid)},
        {"_gettimeofday", address(&darwinGettimeofday)},
        {"_sched_yield", address(&sched_yield)},
        {"___cxa_atexit", address(&darwinCxaAtexit)},
        {"___stack_chk_fail", address(&darwinStackCheckFailed)},
        {"___stack_chk_guard", stackGuard()},
        {"dyld_stub_binder", address(&darwinStubBinder)},
    };
    return table;
}

}  // namespace

void runExitHandlers(const void *begin, const void *end) {
    std::vector<ExitHandler> &handlers = exitHandlers();
    // A handler may register another; each is taken off before it runs.
    for (size_t i = handlers.size(); i-- > 0;) {
        if (i >= handlers.size()) continue;
        const ExitHandler h = handlers[i];
        if (h.image < begin || h.image >= end) continue;
        handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
        h.handler(h.argument);
    }
}

void *libSystemSymbol(std::string_view name, int32_t cpuType) {
#if defined(__x86_64__)
    if (cpuType != format::kCpuX86_64) return nullptr;
#elif defined(__aarch64__)
    if (cpuType != format::kCpuArm64) return nullptr;
#else
    return nullptr;
#endif
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

}  // namespace jbhost::macho
