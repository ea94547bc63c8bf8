#pragma once

// Whether the address-space limit (RLIMIT_AS, `ulimit -v`) leaves room for
// new threads. The OpenMP runtime ends the process when it cannot create a
// thread of a team, so a team starts only where its threads fit. A new thread
// maps its stack, and its first allocation reserves an allocator arena; the
// arena is counted too, though a thread without room for one shares another:
// the room it leaves is what the computation itself then allocates in.

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>

namespace vorta {

namespace thread_room_detail {

inline constexpr double kMiB = 1 << 20;
// The address space a thread's allocator arena reserves (64-bit glibc).
inline constexpr double kArenaBytes = 64 * kMiB;
// What the runtimes allocate as a team starts (its bookkeeping, each thread's
// thread-local state), with room to spare.
inline constexpr double kTeamStartBytes = 16 * kMiB;

// A stack size as the OpenMP runtime reads it from the environment: a number
// with an optional unit B, K, M or G (K when none), else 0.
inline double parsed_stack_size(const char* text) {
    if (text == nullptr) return 0.0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return 0.0;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    double unit = 1024.0;
    switch (std::toupper(static_cast<unsigned char>(*end))) {
        case 'B': unit = 1.0; ++end; break;
        case 'K': ++end; break;
        case 'M': unit = kMiB; ++end; break;
        case 'G': unit = 1024.0 * kMiB; ++end; break;
        default: break;
    }
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    return *end == '\0' ? static_cast<double>(value) * unit : 0.0;
}

// The address space one more thread of a team takes: its stack (the larger of
// the runtime's setting and the system's default, whichever the runtime
// uses), a guard page and its arena.
inline double thread_bytes() {
    static const double bytes = [] {
        std::size_t stack = 8 << 20;
        pthread_attr_t attr;
        if (pthread_getattr_default_np(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        double size = static_cast<double>(stack);
        for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
            const double set = parsed_stack_size(std::getenv(name));
            if (set > size) size = set;
        }
        return size + static_cast<double>(sysconf(_SC_PAGESIZE)) + kArenaBytes;
    }();
    return bytes;
}

// The address space the process has mapped, or a negative value when unknown.
// Read without allocating: memory may be short.
inline double mapped_bytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1.0;
    char text[64];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1.0;
    text[got] = '\0';
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(text, &end, 10);
    if (end == text) return -1.0;
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace thread_room_detail

// Whether `threads` new threads of a team fit under the address-space limit.
inline bool room_for_threads(int threads) {
    namespace detail = thread_room_detail;
    rlimit limit{};
    if (threads <= 0 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const double mapped = detail::mapped_bytes();
    if (mapped < 0.0) return false;
    const double needed = threads * detail::thread_bytes() + detail::kTeamStartBytes;
    return mapped + needed <= static_cast<double>(limit.rlim_cur);
}

}  // namespace vorta
