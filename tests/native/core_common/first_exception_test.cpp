#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core_common/first_exception.hpp"

using vorta::FirstException;

// Throwing bodies inside an OpenMP loop must not terminate the process: one
// of the exceptions comes out after the region, the rest are dropped.
TEST(FirstException, CarriesOneExceptionOutOfTheRegion) {
    FirstException error;
    int completed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : completed)
    for (std::int64_t i = 0; i < 1000; ++i) {
        error.guard([&] {
            if (i % 7 == 3) throw std::overflow_error("row " + std::to_string(i));
            ++completed;
        });
    }
    EXPECT_TRUE(error.failed());
    EXPECT_LT(completed, 1000);
    try {
        error.rethrow();
        FAIL() << "nothing rethrown";
    } catch (const std::overflow_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("row ", 0), 0u);
    }
}

TEST(FirstException, QuietWhenNothingThrows) {
    FirstException error;
    int sum = 0;
#pragma omp parallel for reduction(+ : sum)
    for (int i = 0; i < 100; ++i) error.guard([&] { sum += i; });
    EXPECT_FALSE(error.failed());
    EXPECT_NO_THROW(error.rethrow());
    EXPECT_EQ(sum, 4950);
}
