/*
 * Builds reference data for the Rips tests from small point clouds. make_rips_input turns rows
 * into adjacency lists, a dense length matrix and an edge-key map, all from scalar_radius_graph.
 * clique_complex_persistence lists every clique up to max_dim + 2 vertices and sorts them into
 * filtration order. It then reduces their boundary matrix over Z/2 into pairs. clique_complex puts
 * the same cliques into a SimplicialComplex, and without_short_pairs and diagram_difference
 * compare diagrams within a tolerance.
 */
#include "tests/native/support/clique_complex_oracle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "tests/native/support/scalar_radius_graph.hpp"

namespace vorta::testing {

using persistence::PersistencePair;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

// A clique with vertices in ascending order; filtration is its longest edge, or 0.0 for a single
// vertex.
struct Simplex {
    std::vector<std::int32_t> vertices;
    double filtration;
};
}  // namespace

RipsInput make_rips_input(const std::vector<std::vector<double>>& points, double max_radius) {
    RipsInput in;
    const std::size_t n = points.size();
    // Dimension is taken from the first point; an empty cloud gives 0.
    const std::size_t dimension = n == 0 ? 0 : points[0].size();
    std::vector<double> flat;
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    const persistence::RadiusGraph g = scalar_radius_graph(flat.data(), dimension, n, max_radius);
    in.n = static_cast<std::int32_t>(n);
    in.max_radius = max_radius;
    in.adjacency.assign(n, {});
    // Pairs not joined in the radius graph keep +inf, so clique tests against max_radius reject
    // them.
    in.lengths.assign(n * n, kInf);
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbours of i lie in the flattened arrays from offsets[i] up to, but not including,
        // offsets[i + 1].
        for (std::size_t s = g.offsets[i]; s < g.offsets[i + 1]; ++s) {
            const auto j = static_cast<std::size_t>(g.neighbours[s]);
            in.adjacency[i].push_back(g.neighbours[s]);
            in.lengths[i * n + j] = g.lengths[s];
            // Each undirected edge enters edge_lengths once, keyed with the smaller index first.
            if (i < j) in.edge_lengths[persistence::edge_key(i, j)] = g.lengths[s];
        }
    }
    return in;
}

std::vector<PersistencePair> clique_complex_persistence(const RipsInput& input, std::int32_t max_dim) {
    const std::size_t n = static_cast<std::size_t>(input.n);
    // A dimension-d simplex has d + 1 vertices, so cliques of max_dim + 2 vertices are needed to
    // kill classes of dimension max_dim.
    const std::size_t max_size = static_cast<std::size_t>(max_dim) + 2;
    auto len = [&](std::int32_t a, std::int32_t b) { return input.lengths[static_cast<std::size_t>(a) * n + b]; };

    // Every clique, grown by vertices larger than its last one.
    std::vector<Simplex> simplices;
    std::vector<Simplex> frontier;
    // Single vertices enter at filtration 0.
    for (std::size_t v = 0; v < n; ++v) frontier.push_back({{static_cast<std::int32_t>(v)}, 0.0});
    while (!frontier.empty()) {
        std::vector<Simplex> grown;
        for (const Simplex& s : frontier) {
            simplices.push_back(s);
            // Cliques at the size limit are kept but not extended.
            if (s.vertices.size() == max_size) continue;
            // Extending only by vertices above the last one lists each clique once, in ascending
            // order. For example, {0, 2} can grow to {0, 2, 3} but never to {0, 2, 1}.
            for (std::int32_t t = s.vertices.back() + 1; t < input.n; ++t) {
                double f = s.filtration;
                bool clique = true;
                for (std::int32_t v : s.vertices) {
                    const double h = len(v, t);
                    // Written as !(h <= r) so that NaN lengths, as well as +inf ones, are
                    // rejected.
                    if (!(h <= input.max_radius)) {
                        clique = false;
                        break;
                    }
                    // The filtration is the largest edge to the new vertex or already in the
                    // clique. For edges 0.2, 0.5 and 0.3, the new triangle gets 0.5.
                    f = std::max(f, h);
                }
                if (!clique) continue;
                Simplex c = s;
                c.vertices.push_back(t);
                c.filtration = f;
                grown.push_back(std::move(c));
            }
        }
        frontier = std::move(grown);
    }
    // Filtration order: value, then dimension (faces first), then vertices.
    std::sort(simplices.begin(), simplices.end(), [](const Simplex& a, const Simplex& b) {
        if (a.filtration != b.filtration) return a.filtration < b.filtration;
        if (a.vertices.size() != b.vertices.size()) return a.vertices.size() < b.vertices.size();
        return a.vertices < b.vertices;
    });
    std::map<std::vector<std::int32_t>, std::int32_t> position;
    // Maps each clique to its sorted position, for looking up boundary facets.
    for (std::size_t i = 0; i < simplices.size(); ++i) position[simplices[i].vertices] = static_cast<std::int32_t>(i);

    // Standard reduction; columns hold ascending row positions, low = back.
    const std::size_t count = simplices.size();
    std::vector<std::vector<std::int32_t>> columns(count);
    // owner_of_low[r] is the column whose lowest row is r, or -1 if there is none yet.
    std::vector<std::int32_t> owner_of_low(count, -1);
    std::vector<char> paired(count, 0);
    std::vector<PersistencePair> pairs;
    std::vector<std::int32_t> merged;
    for (std::size_t j = 0; j < count; ++j) {
        const auto& verts = simplices[j].vertices;
        auto& col = columns[j];
        if (verts.size() > 1) {
            // Dropping one vertex at a time gives the k facets of a k-vertex simplex. Each facet
            // is itself a listed clique, so position.at finds it.
            for (std::size_t skip = 0; skip < verts.size(); ++skip) {
                std::vector<std::int32_t> facet;
                for (std::size_t k = 0; k < verts.size(); ++k) {
                    if (k != skip) facet.push_back(verts[k]);
                }
                col.push_back(position.at(facet));
            }
            // Ascending rows make back() the lowest entry (the pivot).
            std::sort(col.begin(), col.end());
        }
        // While an earlier column owns the same pivot, adding that column over Z/2 (as a symmetric
        // difference) removes the pivot. The loop repeats until the pivot is unowned or the column
        // is empty.
        while (!col.empty() && owner_of_low[static_cast<std::size_t>(col.back())] >= 0) {
            const auto& other = columns[static_cast<std::size_t>(owner_of_low[static_cast<std::size_t>(col.back())])];
            merged.clear();
            std::set_symmetric_difference(col.begin(), col.end(), other.begin(), other.end(),
                                          std::back_inserter(merged));
            col.swap(merged);
        }
        // A non-empty reduced column pairs its pivot simplex (birth) with simplex j (death). The
        // pair's dimension is that of the pivot simplex.
        if (!col.empty()) {
            const auto low = static_cast<std::size_t>(col.back());
            owner_of_low[low] = static_cast<std::int32_t>(j);
            paired[low] = paired[j] = 1;
            const auto dim = static_cast<std::int32_t>(simplices[low].vertices.size()) - 1;
            pairs.emplace_back(simplices[low].filtration, simplices[j].filtration, dim);
        }
    }
    // Simplices never paired carry classes that never die. Unpaired cliques of max_dim + 2
    // vertices are not reported, because their dimension exceeds max_dim.
    for (std::size_t i = 0; i < count; ++i) {
        const auto dim = static_cast<std::int32_t>(simplices[i].vertices.size()) - 1;
        if (!paired[i] && dim <= max_dim) pairs.emplace_back(simplices[i].filtration, kInf, dim);
    }
    return pairs;
}

std::vector<PersistencePair> without_short_pairs(std::vector<PersistencePair> pairs, double tolerance) {
    // Pairs with an infinite death are always kept.
    std::erase_if(pairs, [&](const PersistencePair& p) { return p.death != kInf && p.death - p.birth < tolerance; });
    return pairs;
}

namespace {
std::string describe(const PersistencePair& p) {
    std::ostringstream s;
    // Nine significant digits, so values that differ only near the tolerance can be told apart in
    // the message.
    s.precision(9);
    s << "(" << p.birth << ", " << p.death << ", " << p.dimension << ")";
    return s.str();
}

bool close(double a, double b, double tolerance) {
    // An infinity matches only the same infinity; a difference involving inf could not be compared
    // with the tolerance.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::abs(a - b) <= tolerance;
}
}  // namespace

std::string diagram_difference(const std::vector<PersistencePair>& actual, const std::vector<PersistencePair>& expected,
                               double tolerance) {
    auto by_value = [](const PersistencePair& a, const PersistencePair& b) {
        if (a.dimension != b.dimension) return a.dimension < b.dimension;
        if (a.birth != b.birth) return a.birth < b.birth;
        return a.death < b.death;
    };
    std::vector<PersistencePair> left = actual;
    std::vector<PersistencePair> right = expected;
    std::sort(left.begin(), left.end(), by_value);
    std::sort(right.begin(), right.end(), by_value);
    // used marks pairs of actual already matched, so each actual pair covers at most one expected
    // pair and repeated pairs are counted as a multiset.
    std::vector<char> used(left.size(), 0);
    std::string missing;
    for (const auto& want : right) {
        bool found = false;
        // Greedy first match over the sorted list, within the same dimension and within tolerance
        // on both birth and death.
        for (std::size_t i = 0; i < left.size() && !found; ++i) {
            if (used[i] || left[i].dimension != want.dimension) continue;
            if (close(left[i].birth, want.birth, tolerance) && close(left[i].death, want.death, tolerance)) {
                used[i] = 1;
                found = true;
            }
        }
        if (!found) missing.append(" ").append(describe(want));
    }
    std::string extra;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!used[i]) extra.append(" ").append(describe(left[i]));
    }
    // An empty string means the diagrams agree.
    if (missing.empty() && extra.empty()) return {};
    std::ostringstream out;
    out << "missing:" << (missing.empty() ? " none" : missing) << "; unexpected:" << (extra.empty() ? " none" : extra);
    return out.str();
}

persistence::SimplicialComplex clique_complex(const RipsInput& input, std::size_t max_dim) {
    const auto n = static_cast<std::size_t>(input.n);
    const persistence::DeterminismContract contract;
    persistence::SimplicialComplex complex;
    std::vector<std::pair<std::vector<std::int32_t>, double>> layer;
    for (std::size_t v = 0; v < n; ++v) layer.push_back({{static_cast<std::int32_t>(v)}, 0.0});
    // size counts vertices. The loop stops after max_dim + 2 vertices, or earlier when a layer
    // grows no cliques.
    for (std::size_t size = 1; size <= max_dim + 2 && !layer.empty(); ++size) {
        std::vector<std::pair<std::vector<std::int32_t>, double>> next;
        for (const auto& [verts, f] : layer) {
            // Layers are added in order of increasing size, so every face is added before its
            // cofaces.
            complex.add_simplex(persistence::Simplex{verts}, f, contract);
            const auto last = static_cast<std::size_t>(verts.back());
            // Candidates come from the last vertex's adjacency and must be above it. The other
            // vertices are checked through the length matrix.
            for (const std::int32_t w : input.adjacency[last]) {
                if (static_cast<std::size_t>(w) <= last) continue;
                double g = f;
                for (const std::int32_t u : verts) {
                    g = std::max(g, input.lengths[static_cast<std::size_t>(u) * n + static_cast<std::size_t>(w)]);
                }
                // An infinite maximum means some vertex of the clique is not adjacent to w.
                if (g == std::numeric_limits<double>::infinity()) continue;
                auto grown = verts;
                grown.push_back(w);
                next.push_back({std::move(grown), g});
            }
        }
        layer = std::move(next);
    }
    return complex;
}

}  // namespace vorta::testing
