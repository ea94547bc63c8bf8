/*
 * Tests the Simplex value type and SimplicialComplex. For Simplex it covers normalisation,
 * dimension, the order in which faces come out, the face relation, validation messages and pinned
 * hash values. For the complex it covers how repeated adds treat filtrations, which inputs and
 * determinism contracts throw, and that removal happens only when no coface is left. A long random
 * run then checks the complex against a list model that keeps insertion order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "persistence/complex/simplex.hpp"
#include "persistence/complex/simplicial_complex.hpp"

using namespace vorta::persistence;

namespace {

using V = std::vector<std::int32_t>;

Simplex S(V v) { return Simplex{std::move(v)}; }

std::vector<V> as_lists(const std::vector<Simplex>& faces) {
    std::vector<V> out;
    for (const auto& f : faces) out.push_back(f.vertices);
    return out;
}

const DeterminismContract kDefault;
const DeterminismContract kBitwise(DeterminismLevel::BITWISE);

}  // namespace

TEST(Simplex, NormalizeAndDimension) {
    // normalized_simplex sorts and removes duplicates, whether given a vector or an iterator
    // range.
    EXPECT_EQ(normalized_simplex(V{3, 1, 3, 2}).vertices, (V{1, 2, 3}));
    EXPECT_EQ(normalized_simplex(V{}).vertices, V{});
    const V range{5, 4, 4};
    EXPECT_EQ(normalized_simplex(range.begin(), range.end()).vertices, (V{4, 5}));
    // The empty simplex reports dimension 0, not a wrapped-around value.
    EXPECT_EQ(S({}).dimension(), 0u);
    EXPECT_EQ(S({5}).dimension(), 0u);
    EXPECT_EQ(S({1, 2}).dimension(), 1u);
}

TEST(Simplex, FacesInMaskOrder) {
    EXPECT_TRUE(S({4}).facets().empty());
    // facets drops one vertex at a time, the first vertex first: [0,1,2] gives [1,2], then [0,2],
    // then [0,1].
    EXPECT_EQ(as_lists(S({1, 2}).facets()), (std::vector<V>{{2}, {1}}));
    EXPECT_EQ(as_lists(S({0, 1, 2}).facets()), (std::vector<V>{{1, 2}, {0, 2}, {0, 1}}));
    EXPECT_TRUE(S({1, 2, 3}).faces(0).empty());
    // faces(k) takes a vertex count: k = 0 and k above the vertex count give nothing.
    EXPECT_TRUE(S({1, 2, 3}).faces(4).empty());
    // The expected order fits vertex subsets taken by descending bit mask over the stored
    // vertices, each face then sorted: for [3,1,2] the masks 110, 101 and 011 give [1,2], [3,2] ->
    // [2,3] and [3,1] -> [1,3].
    EXPECT_EQ(as_lists(S({3, 1, 2}).faces(2)), (std::vector<V>{{1, 2}, {2, 3}, {1, 3}}));
    // Every k-subset once: C(6, k) faces, all distinct.
    const Simplex big = S({0, 1, 2, 3, 4, 5});
    // C(6, k) for k = 1..6; index 0 is unused.
    const std::size_t binom[] = {0, 6, 15, 20, 15, 6, 1};
    for (std::size_t k = 1; k <= 6; ++k) {
        const auto faces = big.faces(k);
        // The distinct faces must number as many as the list, so no subset repeats.
        std::unordered_set<Simplex, SimplexHash> unique(faces.begin(), faces.end());
        EXPECT_EQ(faces.size(), binom[k]);
        EXPECT_EQ(unique.size(), binom[k]);
    }
    // Under the default and STRICT contracts checked_facets gives the plain facets; under BITWISE
    // it gives none.
    EXPECT_EQ(as_lists(S({0, 1, 2}).checked_facets(kDefault)), as_lists(S({0, 1, 2}).facets()));
    EXPECT_TRUE(S({0, 1, 2}).checked_facets(kBitwise).empty());
    EXPECT_EQ(S({0, 1, 2}).checked_facets(DeterminismContract(DeterminismLevel::STRICT)).size(), 3u);
}

TEST(Simplex, IsFaceOf) {
    // is_face_of is inclusion of vertex sets, not strict: a simplex is a face of itself, and the
    // empty simplex is a face of every simplex, itself included.
    EXPECT_TRUE(S({1, 3}).is_face_of(S({1, 2, 3})));
    EXPECT_FALSE(S({1, 4}).is_face_of(S({1, 2, 3})));
    EXPECT_TRUE(S({}).is_face_of(S({})));
    EXPECT_TRUE(S({}).is_face_of(S({7})));
    EXPECT_FALSE(S({1, 2}).is_face_of(S({1})));
    EXPECT_FALSE(S({3}).is_face_of(S({1, 2})));
    EXPECT_TRUE(S({2}).is_face_of(S({2})));
}

TEST(Simplex, Validate) {
    // Only emptiness and negative vertices are rejected here, with exactly these messages.
    EXPECT_NO_THROW(S({0, 5}).validate_simplex());
    try {
        S({}).validate_simplex();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "simplex must contain at least one vertex");
    }
    try {
        S({1, -3}).validate_simplex();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "simplex vertices must be non-negative");
    }
}

TEST(SimplexHashes, KnownValues) {
    // The empty simplex hashes to 0 under both hashers; the other values are pinned outputs, so
    // any change to either hash fails here.
    EXPECT_EQ(SimplexHash{}(S({})), 0u);
    EXPECT_EQ(SimplexHash{}(S({0})), 0x4d2576803c058daeULL);
    EXPECT_EQ(SimplexHash{}(S({1, 2})), 0xae32d55fb016934aULL);
    EXPECT_EQ(SimplexKeyHash{}(V{}), 0u);
    // SimplexKeyHash of an int32 list differs from SimplexHash of the same vertices, so the two
    // are not interchangeable.
    EXPECT_EQ(SimplexKeyHash{}(V{1, 2}), 0xae32d55fb016b368ULL);
    // The size_t form hashes eight bytes per element: for values that fit in
    // 32 bits it differs from the int32 form only through the four zero bytes.
    const std::vector<std::size_t> wide{1, 2};
    EXPECT_NE(SimplexKeyHash{}(wide), SimplexKeyHash{}(V{1, 2}));
    // Reference: FNV-1a 64 of the eight bytes of 1, combined from h = 1.
    std::uint64_t g = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 8; ++i) g = (g ^ (i == 0 ? 1u : 0u)) * 0x100000001b3ULL;
    const std::uint64_t h1 = 1;
    EXPECT_EQ(SimplexKeyHash{}(std::vector<std::size_t>{1}), h1 ^ (g + 0x9e3779b9ULL + (h1 << 6) + (h1 >> 2)));
}

TEST(SimplicialComplex, AddKeepsFirstAndReplacesExplicitFiltration) {
    SimplicialComplex c;
    // A first add without a filtration gives the edge 1.0, its dimension; a second plain add
    // leaves it alone.
    c.add_simplex(S({0, 1}), kDefault);
    c.add_simplex(S({0, 1}), kDefault);
    auto fs = c.filtered_simplices(kDefault);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].filtration, 1.0);
    // An explicit filtration replaces the stored one, and a later plain add does not reset it.
    c.add_simplex(S({0, 1}), 0.25, kDefault);
    c.add_simplex(S({0, 1}), kDefault);
    fs = c.filtered_simplices(kDefault);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].filtration, 0.25);
    // Stored as given: an unsorted list is a different simplex.
    c.add_simplex(S({1, 0}), kDefault);
    EXPECT_EQ(c.simplices(kDefault).size(), 2u);
}

TEST(SimplicialComplex, Errors) {
    SimplicialComplex c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Empty and negative simplices, and NaN and -inf filtrations, throw invalid_argument.
    EXPECT_THROW(c.add_simplex(S({}), kDefault), std::invalid_argument);
    EXPECT_THROW(c.add_simplex(S({-1}), kDefault), std::invalid_argument);
    EXPECT_THROW(c.add_simplex(S({0}), nan, kDefault), std::invalid_argument);
    EXPECT_THROW(c.add_simplex(S({0}), -inf, kDefault), std::invalid_argument);
    EXPECT_THROW(c.remove_simplex(S({}), kDefault), std::invalid_argument);
    c.add_simplex(S({0}), 0.5, kDefault);
    // +inf is refused too, and the refused add leaves the existing 0.5 in place.
    EXPECT_THROW(c.add_simplex(S({0}), inf, kDefault), std::invalid_argument);
    EXPECT_EQ(c.filtered_simplices(kDefault)[0].filtration, 0.5);
    try {
        // A BITWISE contract makes each complex call shown here throw runtime_error, while STRICT
        // is accepted.
        c.add_simplex(S({1}), kBitwise);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot satisfy simplicial complex determinism contract");
    }
    // The contract is checked before the simplex.
    EXPECT_THROW(c.remove_simplex(S({}), kBitwise), std::runtime_error);
    EXPECT_THROW(c.simplices(kBitwise), std::runtime_error);
    EXPECT_THROW(c.filtered_simplices(kBitwise), std::runtime_error);
    EXPECT_EQ(c.simplices(DeterminismContract(DeterminismLevel::STRICT)).size(), 1u);
}

TEST(SimplicialComplex, RemoveOnlyWithoutCofaces) {
    SimplicialComplex c;
    for (V v : {V{0}, V{1}, V{0, 1}}) c.add_simplex(S(v), kDefault);
    // [0] still has the coface [0,1], so this removal does nothing; removing the absent [7] does
    // nothing either.
    c.remove_simplex(S({0}), kDefault);
    EXPECT_EQ(c.simplices(kDefault).size(), 3u);
    c.remove_simplex(S({7}), kDefault);
    c.remove_simplex(S({0, 1}), kDefault);
    // With [0,1] gone, [0] has no coface left and is removed.
    c.remove_simplex(S({0}), kDefault);
    const auto left = c.simplices(kDefault);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].vertices, V{1});
    // A coface need not be a direct one: [0, 1, 2] alone still holds [0].
    c.add_simplex(S({0, 1, 2}), kDefault);
    c.add_simplex(S({0}), kDefault);
    c.remove_simplex(S({0}), kDefault);
    EXPECT_TRUE(c.contains(S({0}), kDefault));
}

// The complex against a plain list model that does exactly what the removal
// rule says: linear search, full coface scan, order-keeping erase. Enough
// removals to exercise the compaction of vacated slots.
TEST(SimplicialComplex, MatchesListModelUnderRandomEdits) {
    // A fixed seed replays the same 4000 edits; the high bits of the state give values below
    // bound.
    std::uint64_t state = 12345;
    auto next = [&](std::uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int32_t>((state >> 33) % bound);
    };
    SimplicialComplex c;
    std::vector<FilteredSimplex> model;
    auto find = [&](const Simplex& s) {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (model[i].simplex == s) return static_cast<std::ptrdiff_t>(i);
        return std::ptrdiff_t{-1};
    };
    for (int step = 0; step < 4000; ++step) {
        V v;
        const int size = 1 + next(3);
        // Vertices come from 0 to 7 and may repeat; raw lists keep repeats and order, and the
        // model stores them as given.
        for (int k = 0; k < size; ++k) v.push_back(next(8));
        // Mostly sorted simplices, sometimes raw ones.
        Simplex s = next(5) == 0 ? S(v) : normalized_simplex(v);
        // Phases of growth and of shrinking, so that vacated slots pile up.
        const bool shrinking = (step / 250) % 2 == 1;
        // While growing, op runs 0 to 9: half plain adds, a tenth explicit filtrations, the rest
        // removals. While shrinking it runs 3 to 12: two tenths plain adds, a tenth explicit,
        // seven tenths removals.
        const int op = next(10) + (shrinking ? 3 : 0);
        // In shrinking phases half the edits reuse a simplex already in the model, so removals
        // often hit.
        if (shrinking && !model.empty() && next(2) == 0)
            s = model[static_cast<std::size_t>(next(static_cast<std::uint32_t>(model.size())))].simplex;
        if (op < 5) {
            // A plain add appends with the dimension as filtration only when the simplex is new;
            // an existing entry keeps its filtration.
            if (find(s) < 0) model.push_back({s, static_cast<double>(s.dimension())});
            c.add_simplex(s, kDefault);
        } else if (op < 6) {
            const double f = next(100) / 10.0;
            if (auto i = find(s); i >= 0)
                model[static_cast<std::size_t>(i)].filtration = f;
            else
                model.push_back({s, f});
            c.add_simplex(s, f, kDefault);
        } else {
            if (auto i = find(s); i >= 0) {
                bool coface = false;
                // Only higher-dimensional supersets count as cofaces, so a simplex never blocks
                // its own removal.
                for (const auto& o : model)
                    coface = coface || (s.dimension() < o.simplex.dimension() && s.is_face_of(o.simplex));
                if (!coface) model.erase(model.begin() + i);
            }
            c.remove_simplex(s, kDefault);
        }
        // The complex must match the model entry by entry, so surviving simplices keep their
        // insertion order across removals.
        const auto got = c.filtered_simplices(kDefault);
        ASSERT_EQ(got.size(), model.size()) << step;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].simplex, model[i].simplex) << step;
            ASSERT_EQ(got[i].filtration, model[i].filtration) << step;
        }
    }
}
