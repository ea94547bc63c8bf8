// The team's sort against std::sort: the same order for every team size,
// around the sizes at which it splits into more runs, with many equal primary
// values (as edges of a lattice have) that only the tie-break orders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "persistence/rips/total_order_sort.hpp"

using vorta::persistence::sort_by_total_order;

TEST(TotalOrderSort, MatchesStdSortForEveryTeam) {
    using Item = std::pair<std::uint32_t, std::int32_t>;  // value, distinct tie-break
    std::mt19937 rng(5);
    const int before = omp_get_max_threads();
    for (const std::size_t n : {0ul, 1ul, 16383ul, 16384ul, 65537ul, 300001ul}) {
        for (const std::uint32_t values : {7u, 1u << 30}) {
            std::vector<Item> items(n);
            for (std::size_t i = 0; i < n; ++i) items[i] = {rng() % values, static_cast<std::int32_t>(i)};
            std::shuffle(items.begin(), items.end(), rng);
            std::vector<Item> want = items;
            std::sort(want.begin(), want.end());
            for (const int threads : {1, 2, 3, 8}) {
                omp_set_num_threads(threads);
                for (const bool on_team : {false, true}) {
                    std::vector<Item> got = items;
                    sort_by_total_order(got, std::less<>(), on_team);
                    EXPECT_TRUE(got == want) << n << " items, " << values << " values, " << threads << " threads";
                }
            }
        }
    }
    omp_set_num_threads(before);
}
