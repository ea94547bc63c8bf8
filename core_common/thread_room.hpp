#pragma once

// Whether the memory limits leave room for new threads. The OpenMP runtime
// ends the process when it cannot create a thread of a team, so a team starts
// only where its threads fit. A new thread maps its stack, which counts
// against both the address-space limit (RLIMIT_AS, `ulimit -v`) and the data
// limit (RLIMIT_DATA, `ulimit -d`), and its first allocation reserves an
// allocator arena, address space that is not yet data. The arena is counted
// too, though a thread without room for one shares another: the room it
// leaves is what the computation itself then allocates in.

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace vorta {

namespace thread_room_detail {

inline constexpr double kMiB = 1 << 20;
// The address space a thread's allocator arena reserves (64-bit glibc), and
// the part of it that is data at once.
inline constexpr double kArenaBytes = 64 * kMiB;
inline constexpr double kArenaDataBytes = 1 * kMiB;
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

// The stack of one more thread of a team: the larger of the runtime's
// setting and the system's default, whichever the runtime uses.
inline double stack_bytes() {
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
        return size;
    }();
    return bytes;
}

// The process's mapped address space and its data, in bytes, as the kernel
// counts them against the limits; false when unknown. Read without
// allocating: memory may be short.
inline bool mapped_and_data(double& mapped, double& data) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // Pages: size, resident, shared, text, library (0), data and stack.
    unsigned long long fields[6];
    char* at = text;
    for (unsigned long long& field : fields) {
        char* end = nullptr;
        field = std::strtoull(at, &end, 10);
        if (end == at) return false;
        at = end;
    }
    const auto page = static_cast<double>(sysconf(_SC_PAGESIZE));
    mapped = static_cast<double>(fields[0]) * page;
    data = static_cast<double>(fields[5]) * page;
    return true;
}

// A limit in bytes, infinite when there is none.
inline double limit_of(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return HUGE_VAL;
    return static_cast<double>(limit.rlim_cur);
}

}  // namespace thread_room_detail

// Whether `threads` new threads of a team fit under the memory limits.
inline bool room_for_threads(int threads) {
    namespace detail = thread_room_detail;
    const double address_space = detail::limit_of(RLIMIT_AS);
    const double data_limit = detail::limit_of(RLIMIT_DATA);
    if (threads <= 0 || (address_space == HUGE_VAL && data_limit == HUGE_VAL)) return true;
    double mapped = 0.0, data = 0.0;
    if (!detail::mapped_and_data(mapped, data)) return false;
    const double stack = detail::stack_bytes() + static_cast<double>(sysconf(_SC_PAGESIZE));
    return mapped + threads * (stack + detail::kArenaBytes) + detail::kTeamStartBytes <= address_space &&
           data + threads * (stack + detail::kArenaDataBytes) + detail::kTeamStartBytes <= data_limit;
}

}  // namespace vorta
