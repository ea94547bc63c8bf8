#include "persistence/rips/native/rips_expansion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "persistence/platform/determinism_contract.hpp"
#include "core_common/first_exception.hpp"

namespace vorta::persistence {

namespace {

using Adjacency = std::vector<std::vector<std::int32_t>>;
using EdgeLengths = std::vector<std::vector<double>>;

// Length of the edge from v to its neighbour u.
double edge_length(const Adjacency& adjacency, const EdgeLengths& lengths, std::int32_t v, std::int32_t u) {
    const auto& list = adjacency[static_cast<std::size_t>(v)];
    const auto at = std::lower_bound(list.begin(), list.end(), u) - list.begin();
    return lengths[static_cast<std::size_t>(v)][static_cast<std::size_t>(at)];
}

std::int32_t complex_id(const std::vector<std::int32_t>* ids, std::int32_t v) {
    return ids == nullptr ? v : (*ids)[static_cast<std::size_t>(v)];
}

// One thread's search for the cliques of exactly `size` vertices. The
// candidate lists of every depth are kept between start vertices, so the
// search allocates only while its scratch grows.
class CliqueSearch {
public:
    CliqueSearch(const RipsExpansion& expansion, std::size_t size, SimplicialComplex& complex, CliqueFilter& filter,
                 FirstException& error, std::atomic<bool>& found)
        : adjacency_(*expansion.adjacency), lengths_(*expansion.lengths), ids_(expansion.vertex_ids), size_(size),
          max_radius_(expansion.max_radius), complex_(complex), filter_(filter), error_(error), found_(found) {}

    void start(std::int32_t i) {
        if (levels_.size() < size_) levels_.resize(size_);
        clique_.assign(1, i);
        const auto& neighbours = adjacency_[static_cast<std::size_t>(i)];
        auto& candidates = levels_[0];
        candidates.assign(std::upper_bound(neighbours.begin(), neighbours.end(), i), neighbours.end());
        extend(0, 0.0);
    }

private:
    // `reach` is the longest edge among the clique's vertices so far. It only
    // grows, so a prefix that is already beyond the radius (or infinite) can
    // lead to no clique that would be inserted.
    void extend(std::size_t depth, double reach) {
        if (clique_.size() == size_) {
            emit(reach);
            return;
        }
        auto& candidates = levels_[depth];
        while (!candidates.empty() && !error_.failed()) {
            if (clique_.size() + candidates.size() < size_) return;
            const std::int32_t v = candidates.back();
            candidates.pop_back();
            // Every candidate is joined to every member of the clique.
            double grown = reach;
            for (const std::int32_t u : clique_) grown = std::max(grown, edge_length(adjacency_, lengths_, v, u));
            if (!std::isfinite(grown) || grown > max_radius_) continue;
            const auto& neighbours = adjacency_[static_cast<std::size_t>(v)];
            auto& next = levels_[depth + 1];
            next.clear();
            for (const std::int32_t c : candidates) {
                if (std::binary_search(neighbours.begin(), neighbours.end(), c)) next.push_back(c);
            }
            clique_.push_back(v);
            extend(depth + 1, grown);
            clique_.pop_back();
        }
    }

    void emit(double filtration) {
        found_.store(true, std::memory_order_relaxed);
        std::vector<std::int32_t> ids;
        ids.reserve(clique_.size());
        for (const std::int32_t v : clique_) ids.push_back(complex_id(ids_, v));
        Simplex simplex = normalized_simplex(std::move(ids));
        std::vector<std::int32_t> key = simplex.vertices;
#pragma omp critical(vorta_rips_expansion)
        {
            // Nothing may leave a critical section by an exception.
            try {
                if (filter_.insert(std::move(key)).second)
                    complex_.add_simplex(simplex, filtration, DeterminismContract{});
            } catch (...) {
                error_.capture();
            }
        }
    }

    const Adjacency& adjacency_;
    const EdgeLengths& lengths_;
    const std::vector<std::int32_t>* ids_;
    const std::size_t size_;
    const double max_radius_;
    SimplicialComplex& complex_;
    CliqueFilter& filter_;
    FirstException& error_;
    std::atomic<bool>& found_;
    std::vector<std::int32_t> clique_;
    std::vector<std::vector<std::int32_t>> levels_;
};

}  // namespace

void RipsExpansion::expand(std::size_t n, SimplicialComplex& complex, CliqueFilter& filter) const {
    const Adjacency& graph = *adjacency;
    const EdgeLengths& edge_lengths = *lengths;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t id = complex_id(vertex_ids, static_cast<std::int32_t>(i));
        complex.add_simplex(normalized_simplex({id}), 0.0, DeterminismContract{});
    }

    // Vertices beyond the given lists have no neighbours.
    const std::size_t listed = std::min(n, graph.size());
    for (std::size_t i = 0; i < listed; ++i) {
        const auto vi = static_cast<std::int32_t>(i);
        for (std::size_t k = 0; k < graph[i].size(); ++k) {
            const std::int32_t j = graph[i][k];
            if (vi < j)
                complex.add_simplex(normalized_simplex({complex_id(vertex_ids, vi), complex_id(vertex_ids, j)}),
                                    edge_lengths[i][k], DeterminismContract{});
        }
    }

    if (n <= 2 || max_dimension < 1) return;
    const std::size_t upper = max_dimension >= n - 2 ? n : max_dimension + 2;
    const auto starts = static_cast<std::int64_t>(listed);
    for (std::size_t size = 3; size <= upper; ++size) {
        FirstException error;
        std::atomic<bool> found{false};
#pragma omp parallel
        {
            CliqueSearch search(*this, size, complex, filter, error, found);
#pragma omp for schedule(dynamic, 16)
            for (std::int64_t i = 0; i < starts; ++i) {
                if (error.failed()) continue;
                try {
                    search.start(static_cast<std::int32_t>(i));
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();
        // Every larger clique within the radius would hold one of this size.
        if (!found.load()) break;
    }
}

}  // namespace vorta::persistence
