#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/rips/reducer/row_numbering.hpp"

// The numbering by rows offers what the reducer asks of a numbering.
static_assert(vorta::persistence::Numbering<vorta::persistence::NumberingByRows>);

using namespace vorta::persistence;

namespace {

// C(n, k) by the multiplicative formula, exact while it fits.
unsigned __int128 exact_binomial(std::int64_t n, std::int64_t k) {
    if (k < 0 || k > n) return 0;
    unsigned __int128 value = 1;
    for (std::int64_t j = 1; j <= k; ++j) value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
    return value;
}

// A graph on n points whose edges all lie among a few groups of points spread
// over the whole range (the last ends at n - 1): each group a clique of
// irregularly spaced points, and a few edges from each group to the next, so
// rows hold neighbours that are not in the group.
RadiusGraph groups_graph(std::int32_t n) {
    std::vector<std::vector<std::int32_t>> groups;
    for (const std::int64_t start : {std::int64_t{0}, std::int64_t{n} / 3, std::int64_t{n} - 40}) {
        std::vector<std::int32_t> g;
        for (std::int64_t i = 0, at = start; i < 11 && at < n; ++i, at += 1 + i % 4) g.push_back(static_cast<std::int32_t>(at));
        groups.push_back(g);
    }
    groups.back().back() = n - 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    for (std::size_t a = 0; a < groups.size(); ++a) {
        const auto& g = groups[a];
        for (std::size_t i = 0; i < g.size(); ++i) {
            for (std::size_t j = i + 1; j < g.size(); ++j) edges.push_back({g[i], g[j]});
        }
        if (a + 1 < groups.size()) {
            for (std::size_t i = 0; i < 3; ++i) edges.push_back({g[2 * i], groups[a + 1][i + 1]});
        }
    }
    RadiusGraph graph;
    graph.n = n;
    std::vector<std::vector<std::int32_t>> rows;
    std::vector<std::int32_t> touched;
    for (const auto& [u, v] : edges) touched.insert(touched.end(), {u, v});
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    rows.resize(touched.size());
    const auto row_of = [&](std::int32_t v) {
        return static_cast<std::size_t>(std::lower_bound(touched.begin(), touched.end(), v) - touched.begin());
    };
    for (const auto& [u, v] : edges) {
        rows[row_of(u)].push_back(v);
        rows[row_of(v)].push_back(u);
    }
    graph.offsets.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t r = 0; r < touched.size(); ++r) {
        std::sort(rows[r].begin(), rows[r].end());
        graph.offsets[static_cast<std::size_t>(touched[r]) + 1] = rows[r].size();
    }
    for (std::size_t v = 0; v < static_cast<std::size_t>(n); ++v) graph.offsets[v + 1] += graph.offsets[v];
    for (const auto& row : rows) {
        graph.neighbours.insert(graph.neighbours.end(), row.begin(), row.end());
        graph.lengths.insert(graph.lengths.end(), row.size(), 1.0);
    }
    return graph;
}

// Every set of k vertices that the graph's rows can number: a vertex and
// k - 1 of its larger neighbours that are neighbours of each other.
std::vector<std::vector<std::int32_t>> cliques(const RadiusGraph& g, std::int32_t k) {
    const auto adjacent = [&](std::int32_t a, std::int32_t b) {
        const auto* first = g.neighbours.data() + g.offsets[static_cast<std::size_t>(a)];
        const auto* last = g.neighbours.data() + g.offsets[static_cast<std::size_t>(a) + 1];
        return std::binary_search(first, last, b);
    };
    std::vector<std::vector<std::int32_t>> out;
    for (std::int32_t m = 0; m < g.n; ++m) {
        std::vector<std::int32_t> up;
        for (std::size_t s = g.offsets[static_cast<std::size_t>(m)]; s < g.offsets[static_cast<std::size_t>(m) + 1]; ++s) {
            if (g.neighbours[s] > m) up.push_back(g.neighbours[s]);
        }
        const auto u = static_cast<std::int32_t>(up.size());
        if (u < k - 1) continue;
        // Subsets of `up` of size k - 1 in colexicographic order.
        std::vector<std::int32_t> pick(static_cast<std::size_t>(k - 1));
        for (std::int32_t i = 0; i < k - 1; ++i) pick[static_cast<std::size_t>(i)] = i;
        std::vector<std::vector<std::int32_t>> here;
        for (;;) {
            std::vector<std::int32_t> s = {m};
            for (const auto p : pick) s.push_back(up[static_cast<std::size_t>(p)]);
            bool clique = true;
            for (std::size_t a = 1; a < s.size() && clique; ++a) {
                for (std::size_t b = a + 1; b < s.size() && clique; ++b) clique = adjacent(s[a], s[b]);
            }
            if (clique) here.push_back(s);
            std::size_t i = 0;
            while (i < pick.size() && pick[i] + 1 == (i + 1 < pick.size() ? pick[i + 1] : u)) ++i;
            if (i == pick.size()) break;
            ++pick[i];
            for (std::size_t j = 0; j < i; ++j) pick[j] = static_cast<std::int32_t>(j);
        }
        out.insert(out.end(), here.begin(), here.end());
    }
    return out;
}

struct Size {
    std::int32_t n;
    std::int32_t k;
};

class RowNumberingSizes : public ::testing::TestWithParam<Size> {};

TEST_P(RowNumberingSizes, RoundTripsInOrderWhereCombinationsOverflow) {
    const auto [n, k] = GetParam();
    ASSERT_LT(exact_binomial_limit(n), k) << "combinatorial indices fit: no test of the row numbering";
    const RadiusGraph graph = groups_graph(n);
    const RowNumbering rows(graph, k);
    std::size_t longest = 0;
    for (std::int32_t v = 0; v < n; ++v) longest = std::max(longest, graph.degree(v));
    const unsigned __int128 by_rows = n * exact_binomial(static_cast<std::int64_t>(longest), k - 1);
    EXPECT_EQ(rows.indices(), static_cast<std::uint64_t>(std::max(by_rows, exact_binomial(n, 2))));
    // By smallest vertex, then the others in colexicographic order of their
    // row positions: the indices ascend, stay below indices() and decode back.
    const auto all = cliques(graph, k);
    ASSERT_GT(all.size(), 300u);
    EXPECT_GE(all.back().front(), n - 40);  // the last group reaches the top of the range
    EXPECT_EQ(all.back().back(), n - 1);
    std::vector<std::int32_t> v(static_cast<std::size_t>(k));
    SimplexIndex previous = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& s = all[i];
        const SimplexIndex index = rows.of_vertices(graph, s[0], s.data() + 1, k - 1);
        if (i > 0) {
            EXPECT_GT(index, previous) << i;
        }
        previous = index;
        EXPECT_LT(index, rows.indices());
        std::vector<std::size_t> slots(static_cast<std::size_t>(k) - 1);
        rows.decode(graph, index, k, v.data(), slots.data());
        ASSERT_EQ(v, s) << "index " << static_cast<double>(index);
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            EXPECT_GE(slots[i], graph.offsets[static_cast<std::size_t>(s[0])]);  // in the first vertex's row
            EXPECT_EQ(graph.neighbours[slots[i]], s[i + 1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PastSixtyFourBits, RowNumberingSizes,
                         ::testing::Values(Size{10'000'000, 3}, Size{200'000, 4}, Size{30'000, 5}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return "n" + std::to_string(info.param.n) + "_k" + std::to_string(info.param.k);
                         });

TEST(RowNumbering, RefusesRowsTooLongForSixtyFourBits) {
    // A star: one point adjacent to 2999 others. Sets of 7 vertices by rows
    // need 3000 * C(2999, 6) > 2^64 indices; of 5 they fit.
    RadiusGraph star;
    star.n = 3000;
    star.offsets.assign(3001, 0);
    for (std::int32_t v = 1; v < 3000; ++v) {
        star.neighbours.push_back(v);
        star.lengths.push_back(1.0);
    }
    star.offsets[1] = 2999;
    for (std::int32_t v = 1; v < 3000; ++v) {
        star.neighbours.push_back(0);
        star.lengths.push_back(1.0);
        star.offsets[static_cast<std::size_t>(v) + 1] = star.offsets[static_cast<std::size_t>(v)] + 1;
    }
    EXPECT_NO_THROW(RowNumbering(star, 5));
    EXPECT_THROW(RowNumbering(star, 7), std::overflow_error);
}

}  // namespace
