#include "persistence/complex/flat_complex_persistence.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/complex/z2_column.hpp"
#include "persistence/shared/union_find.hpp"

namespace vorta::persistence {

namespace {

// No rank: no parent, no pivot row, no stored column.
constexpr std::int32_t kNoIndex = -1;

// Rank of a simplex in the sorted order of its dimension, from flat sorted
// levels laid out like a simplex tree: the simplices with m vertices that
// extend one with m - 1 vertices by a larger last vertex are contiguous, so a
// lookup narrows a range level by level with a binary search over last
// vertices. Vertex ids map to ranks directly when they are dense enough.
class RankIndex {
public:
    explicit RankIndex(std::vector<std::int32_t> vertices) : vertices_(std::move(vertices)) {
        const std::size_t n = vertices_.size();
        if (n > 0 && static_cast<std::size_t>(vertices_.back()) < 4 * n + 1024) {
            direct_.assign(static_cast<std::size_t>(vertices_.back()) + 1, 0);
            for (std::size_t i = 0; i < n; ++i)
                direct_[static_cast<std::size_t>(vertices_[i])] = static_cast<std::uint32_t>(i);
        }
        levels_.resize(2);
    }

    std::size_t vertex_count() const { return vertices_.size(); }

    std::uint32_t vertex_rank(std::int32_t v) const {
        if (!direct_.empty()) return direct_[static_cast<std::size_t>(v)];
        return static_cast<std::uint32_t>(std::lower_bound(vertices_.begin(), vertices_.end(), v) - vertices_.begin());
    }

    // Rank of a present simplex with m vertices (m < levels added + 1).
    std::uint32_t rank(const std::int32_t* v, std::size_t m) const {
        std::uint32_t r = vertex_rank(v[0]);
        for (std::size_t l = 2; l <= m; ++l) {
            const Level& level = levels_[l];
            const std::int32_t* first = level.last.data() + level.first[r];
            const std::int32_t* end = level.last.data() + level.first[r + 1];
            r = static_cast<std::uint32_t>(std::lower_bound(first, end, v[l - 1]) - level.last.data());
        }
        return r;
    }

    // Adds the sorted simplices with m = levels so far + 1 vertices, given
    // the sorted ones with m - 1 vertices (ignored for m = 2).
    void add_level(const std::vector<std::int32_t>& records, const std::vector<std::int32_t>& below) {
        const std::size_t m = levels_.size();
        const std::size_t n = records.size() / m;
        const std::size_t below_count = m == 2 ? vertices_.size() : below.size() / (m - 1);
        Level level;
        level.last.resize(n);
        level.first.assign(below_count + 1, 0);
        // Prefixes ascend with the records; walk the level below alongside.
        std::size_t p = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::int32_t* r = records.data() + j * m;
            level.last[j] = r[m - 1];
            while (!same_prefix(r, m, below, p)) level.first[++p] = static_cast<std::uint32_t>(j);
        }
        while (p < below_count) level.first[++p] = static_cast<std::uint32_t>(n);
        levels_.push_back(std::move(level));
    }

private:
    struct Level {
        std::vector<std::uint32_t> first;  // per simplex of the level below, then the end
        std::vector<std::int32_t> last;
    };

    bool same_prefix(const std::int32_t* r, std::size_t m, const std::vector<std::int32_t>& below,
                     std::size_t p) const {
        if (m == 2) return vertices_[p] == r[0];
        return std::equal(r, r + (m - 1), below.data() + p * (m - 1));
    }

    std::vector<std::int32_t> vertices_;
    std::vector<std::uint32_t> direct_;
    std::vector<Level> levels_;  // levels_[m] for m >= 2
};

// Sum over the queries (a, b) of the tree distance between a and b in the
// forest given by `parent` (parent[v] < v, kNoIndex at a root); every query's
// ends share a tree. Tarjan's offline lowest common ancestors.
std::uint64_t forest_distances(const std::vector<std::int32_t>& parent, const std::vector<std::uint32_t>& depth,
                               const std::vector<std::uint32_t>& queries) {
    const std::size_t n = parent.size();
    if (queries.empty()) return 0;
    std::vector<std::uint32_t> child_start(n + 1, 0), children(n);
    for (std::size_t v = 0; v < n; ++v)
        if (parent[v] != kNoIndex) ++child_start[static_cast<std::size_t>(parent[v]) + 1];
    for (std::size_t v = 0; v < n; ++v) child_start[v + 1] += child_start[v];
    {
        std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
        for (std::size_t v = 0; v < n; ++v)
            if (parent[v] != kNoIndex)
                children[fill[static_cast<std::size_t>(parent[v])]++] = static_cast<std::uint32_t>(v);
    }
    std::vector<std::uint32_t> query_start(n + 1, 0), partner(queries.size());
    for (std::uint32_t v : queries) ++query_start[v + 1];
    for (std::size_t v = 0; v < n; ++v) query_start[v + 1] += query_start[v];
    {
        std::vector<std::uint32_t> fill(query_start.begin(), query_start.end() - 1);
        for (std::size_t q = 0; q < queries.size(); q += 2) {
            partner[fill[queries[q]]++] = queries[q + 1];
            partner[fill[queries[q + 1]]++] = queries[q];
        }
    }

    // uf: the finished subtrees merged into the node being visited; anchor:
    // that node, for each union-find root.
    std::vector<std::int32_t> uf(n), anchor(n);
    std::vector<std::uint8_t> done(n, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // node, next child
    std::uint64_t total = 0;
    for (std::size_t root = 0; root < n; ++root) {
        if (parent[root] != kNoIndex) continue;
        stack.emplace_back(static_cast<std::uint32_t>(root), child_start[root]);
        uf[root] = static_cast<std::int32_t>(root);
        anchor[root] = static_cast<std::int32_t>(root);
        while (!stack.empty()) {
            auto& [u, next] = stack.back();
            if (next < child_start[u + 1]) {
                const std::uint32_t c = children[next++];
                uf[c] = static_cast<std::int32_t>(c);
                anchor[c] = static_cast<std::int32_t>(c);
                stack.emplace_back(c, child_start[c]);
                continue;
            }
            const std::uint32_t node = u;
            done[node] = 1;
            for (std::uint32_t q = query_start[node]; q < query_start[node + 1]; ++q) {
                const std::uint32_t other = partner[q];
                if (!done[other]) continue;
                const auto lca = static_cast<std::uint32_t>(anchor[find_root(uf, static_cast<std::int32_t>(other))]);
                total += depth[node] + depth[other] - 2 * static_cast<std::uint64_t>(depth[lca]);
            }
            stack.pop_back();
            if (!stack.empty()) {
                const std::uint32_t up = stack.back().first;
                const std::int32_t top = find_root(uf, static_cast<std::int32_t>(up));
                uf[find_root(uf, static_cast<std::int32_t>(node))] = top;
                anchor[top] = static_cast<std::int32_t>(up);
            }
        }
    }
    return total;
}

// Edge columns over vertex rows. A reduced edge column always holds two
// entries (adding {x, p} to {y, p} leaves {x, y}), so the reduction of {a, b}
// walks a forest: parent[p] is the other entry of the column whose pivot is p,
// and each addition replaces the larger end by its parent until the ends meet
// (a cycle) or the larger one is a root. The ends meet at their lowest common
// ancestor, after as many additions as the tree path between them is long;
// when the ends lie in different trees, the one in the tree with the larger
// root (its minimum) climbs all the way and the other climbs until it drops
// below that root, which becomes the pivot. Tree paths only grow at their
// roots, so distances taken in the final forest are those of the moment.
std::uint64_t reduce_edges(const RankIndex& index, const std::vector<std::int32_t>& edges,
                           std::vector<std::int32_t>& low) {
    const std::size_t n = index.vertex_count();
    std::vector<std::int32_t> uf(n), parent(n, kNoIndex), start(n, kNoIndex);
    for (std::size_t v = 0; v < n; ++v) uf[v] = static_cast<std::int32_t>(v);
    std::vector<std::uint32_t> cycles;  // pairs of ends of the zero columns
    std::uint64_t additions = 0;
    std::int32_t last_first = -1;
    std::uint32_t a = 0;
    for (std::size_t j = 0; j < low.size(); ++j) {
        const std::int32_t* e = edges.data() + 2 * j;
        if (e[0] != last_first) {
            last_first = e[0];
            a = index.vertex_rank(e[0]);
        }
        const std::uint32_t b = index.vertex_rank(e[1]);
        const std::int32_t ra = find_root(uf, static_cast<std::int32_t>(a));
        const std::int32_t rb = find_root(uf, static_cast<std::int32_t>(b));
        if (ra == rb) {
            cycles.push_back(a);
            cycles.push_back(b);
            continue;
        }
        const std::int32_t big = std::max(ra, rb);
        const auto climber = static_cast<std::int32_t>(ra == big ? a : b);
        auto y = static_cast<std::int32_t>(ra == big ? b : a);
        while (y > big) {
            y = parent[static_cast<std::size_t>(y)];
            ++additions;
        }
        parent[static_cast<std::size_t>(big)] = y;
        start[static_cast<std::size_t>(big)] = climber;
        uf[static_cast<std::size_t>(big)] = std::min(ra, rb);
        low[j] = big;
    }
    std::vector<std::int32_t>().swap(uf);
    std::vector<std::uint32_t> depth(n, 0);
    for (std::size_t v = 0; v < n; ++v)
        if (parent[v] != kNoIndex) depth[v] = depth[static_cast<std::size_t>(parent[v])] + 1;
    for (std::size_t p = 0; p < n; ++p)
        if (start[p] != kNoIndex) additions += depth[static_cast<std::size_t>(start[p])] - depth[p];
    std::vector<std::int32_t>().swap(start);
    additions += forest_distances(parent, depth, cycles);
    return additions;
}

// Columns of simplices with k >= 3 vertices over the rows of their facets,
// left to right. The facets of a sorted simplex, dropping position k - 1, ...,
// 0, come in ascending order, so a boundary needs no sort.
std::uint64_t reduce_boundary_columns(const RankIndex& index, std::size_t k, std::size_t row_count,
                                      const std::vector<std::int32_t>& columns, std::vector<std::int32_t>& low) {
    std::vector<std::int32_t> stored(row_count, kNoIndex);  // per pivot row: its reduced column
    std::vector<std::uint32_t> pool;
    std::vector<std::size_t> pool_start{0};
    std::vector<std::uint32_t> column, sum;
    std::vector<std::int32_t> facet(k - 1);
    std::uint64_t additions = 0;
    for (std::size_t j = 0; j < low.size(); ++j) {
        const std::int32_t* s = columns.data() + j * k;
        column.clear();
        for (std::size_t skip = k; skip-- > 0;) {
            std::size_t out = 0;
            for (std::size_t i = 0; i < k; ++i)
                if (i != skip) facet[out++] = s[i];
            column.push_back(index.rank(facet.data(), k - 1));
        }
        while (!column.empty()) {
            const std::int32_t c = stored[column.back()];
            if (c == kNoIndex) break;
            const std::size_t from = pool_start[static_cast<std::size_t>(c)];
            add_column_mod2(sum, column, pool.data() + from, pool_start[static_cast<std::size_t>(c) + 1] - from);
            ++additions;
        }
        if (column.empty()) continue;
        const std::uint32_t p = column.back();
        stored[p] = static_cast<std::int32_t>(pool_start.size() - 1);
        pool.insert(pool.end(), column.begin(), column.end());
        pool_start.push_back(pool.size());
        low[j] = static_cast<std::int32_t>(p);
    }
    return additions;
}

}  // namespace

PersistenceDiagram compute_flat_complex_persistence(FlatComplex& complex, std::size_t max_dim) {
    std::size_t top = complex.max_vertex_count();
    while (top > 0 && complex.table(top).size() == 0) --top;

    // offset[k]: index of the first simplex with k vertices in the filtration
    // order, which is by dimension, then lexicographic.
    std::vector<std::size_t> count(top + 2, 0), offset(top + 2, 0);
    for (std::size_t k = 1; k <= top; ++k) {
        count[k] = complex.table(k).size();
        offset[k + 1] = offset[k] + count[k];
    }
    for (std::size_t k = top + 1; k <= complex.max_vertex_count(); ++k) complex.table(k).clear();

    // low[k][j]: pivot row of the reduced column of simplex j with k vertices.
    // Each table is sorted, and its hash table released, when its columns
    // come up.
    std::vector<std::vector<std::int32_t>> low(top + 1);
    std::uint64_t additions = 0;
    if (top >= 1) {
        low[1].assign(count[1], kNoIndex);
        RankIndex index(complex.table(1).take_sorted());
        std::vector<std::int32_t> below;
        for (std::size_t k = 2; k <= top; ++k) {
            low[k].assign(count[k], kNoIndex);
            std::vector<std::int32_t> columns = complex.table(k).take_sorted();
            additions += k == 2 ? reduce_edges(index, columns, low[2])
                                : reduce_boundary_columns(index, k, count[k - 1], columns, low[k]);
            if (k < top) index.add_level(columns, below);
            below.swap(columns);
        }
    }

    // Each simplex of dimension d is either a death or the birth of one pair.
    std::size_t pair_total = 0;
    for (std::size_t k = 1; k <= top && k - 1 <= max_dim; ++k)
        pair_total += count[k] - static_cast<std::size_t>(std::count_if(low[k].begin(), low[k].end(),
                                                                        [](std::int32_t r) { return r != kNoIndex; }));
    std::vector<PersistencePair> pairs;
    pairs.reserve(pair_total);

    // In the order of the exact engine: by dimension; within it, the finite
    // pairs by death index, then the essential ones by index.
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k <= top && k - 1 <= max_dim; ++k) {
        const auto dim = static_cast<std::int32_t>(k - 1);
        const double birth = static_cast<double>(k - 1), death = static_cast<double>(k);
        std::vector<bool> killed(count[k], false);
        if (k < top) {
            for (std::size_t j = 0; j < count[k + 1]; ++j) {
                const std::int32_t i = low[k + 1][j];
                if (i == kNoIndex) continue;
                killed[static_cast<std::size_t>(i)] = true;
                pairs.emplace_back(birth, death, dim,
                                   static_cast<std::int32_t>(offset[k] + static_cast<std::size_t>(i)),
                                   static_cast<std::int32_t>(offset[k + 1] + j));
            }
        }
        for (std::size_t i = 0; i < count[k]; ++i)
            if (low[k][i] == kNoIndex && !killed[i])
                pairs.emplace_back(birth, inf, dim, static_cast<std::int32_t>(offset[k] + i), -1);
        std::vector<std::int32_t>().swap(low[k]);
    }
    std::erase_if(pairs, is_short_pair);
    return PersistenceDiagram{std::move(pairs), additions};
}

}  // namespace vorta::persistence
