/*
 * Replaces the global operator new and delete with versions built on malloc and free. Every
 * allocation on any thread is counted in one atomic. While an AllocationBudget is alive,
 * allocations past its allowance throw std::bad_alloc. The three atomics hold all the shared
 * state: armed turns the limit on, remaining holds the allowance left, and made counts
 * allocations.
 */
#include "tests/native/support/allocation_budget.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<std::int64_t> remaining{0};
std::atomic<std::uint64_t> made{0};

void* allocate(std::size_t size) {
    // Counted before the budget check, so allocations refused by the budget are counted too.
    made.fetch_add(1, std::memory_order_relaxed);
    // fetch_sub returns the value before the decrement. With allowed = 2, the first two calls see
    // 2 and 1 and go through, the third sees 0 and throws. Later calls keep driving remaining
    // below zero and keep throwing.
    if (armed.load(std::memory_order_relaxed) && remaining.fetch_sub(1, std::memory_order_relaxed) <= 0)
        throw std::bad_alloc();
    // A zero-byte request asks malloc for 1 byte, so a null result always means failure.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace vorta::testing {

AllocationBudget::AllocationBudget(std::int64_t allowed) {
    // remaining is reset on every construction, so a new budget starts from its own allowance
    // whatever an earlier one left.
    remaining.store(allowed);
    armed.store(true);
}

// Disarming stops refusals but keeps counting in made.
AllocationBudget::~AllocationBudget() { armed.store(false); }

std::uint64_t allocation_count() { return made.load(); }

}  // namespace vorta::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms turn both a budget refusal and a malloc failure into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Every allocation comes from malloc, so every delete form, sized and nothrow included, simply
// frees.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
