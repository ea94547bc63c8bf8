// Linked into every program and module of the portable build
// (toolchain.cmake): the two glibc symbols that the static C++ runtime, built
// against a newer glibc, asks for and glibc 2.31 lacks. Hidden, so that a newer
// glibc's own definitions are neither replaced nor used.

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

extern "C" {

// glibc 2.32: true while the process has one thread, which lets the C++
// runtime skip atomic reference counts. Never claiming it keeps them atomic.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// glibc 2.36: std::random_device's "arc4random" source, drawn from the
// kernel's generator as glibc does.
__attribute__((visibility("hidden"))) std::uint32_t arc4random() {
    std::uint32_t value = 0;
    unsigned char* at = reinterpret_cast<unsigned char*>(&value);
    std::size_t left = sizeof value;
    while (left > 0) {
        const ssize_t got = getrandom(at, left, 0);
        if (got > 0) {
            at += got;
            left -= static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            __builtin_trap();
        }
    }
    return value;
}
}
