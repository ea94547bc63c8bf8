#pragma once

// Makes operator new fail on demand, to check that an allocation failure on
// any thread reaches the caller as std::bad_alloc instead of ending the
// process. This test binary replaces the global operator new and delete.

#include <cstdint>

namespace vorta::testing {

// While alive, lets `allowed` more allocations through (on any thread), then
// makes every further one throw std::bad_alloc.
class AllocationBudget {
public:
    explicit AllocationBudget(std::int64_t allowed);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;
};

// Allocations made through operator new so far, on every thread.
std::uint64_t allocation_count();

}  // namespace vorta::testing
