#include "algorithms/knn/knn.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <omp.h>

#include "algorithms/distance/distance_tiles.hpp"
#include "algorithms/kernels/pair_distance.hpp"
#include "algorithms/point_checks.hpp"
#include "algorithms/team_work.hpp"
#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::algorithms {

namespace {

using Index = std::int64_t;

// One query's k best (distance, index) pairs so far, kept as a max-heap in the
// query's own row of the result (distances and indices side by side), so a
// search needs no memory beyond its result. A row starts out holding k
// placeholders (infinity, largest index) that every real candidate beats;
// every query has at least k candidates, so none is left at the end. Pairs
// are ordered by distance, then index: the k smallest are the same set
// whatever order the candidates arrive in.
template <typename T>
class RowHeap {
public:
    RowHeap(T* distances, std::size_t* indices, std::size_t k) : d_(distances), i_(indices), k_(k) {}

    static void fill(T* distances, std::size_t* indices, std::size_t count) {
        std::fill(distances, distances + count, std::numeric_limits<T>::infinity());
        std::fill(indices, indices + count, std::numeric_limits<std::size_t>::max());
    }

    // The largest distance that can still enter.
    T bound() const { return d_[0]; }

    void offer(T d, std::size_t r) {
        if (less(d, r, 0)) sift_down(d, r, k_);
    }

    // Ascending (distance, index).
    void sort() {
        for (std::size_t end = k_; end > 1; --end) {
            const T d = d_[end - 1];
            const std::size_t r = i_[end - 1];
            d_[end - 1] = d_[0];
            i_[end - 1] = i_[0];
            sift_down(d, r, end - 1);
        }
    }

private:
    bool less(T d, std::size_t r, std::size_t slot) const { return d < d_[slot] || (d == d_[slot] && r < i_[slot]); }

    // Puts (d, r) at the root of the heap of the first `size` slots, in place
    // of the root's pair, and moves it down to where it belongs.
    void sift_down(T d, std::size_t r, std::size_t size) {
        std::size_t slot = 0;
        for (;;) {
            std::size_t child = 2 * slot + 1;
            if (child >= size) break;
            if (child + 1 < size && less(d_[child], i_[child], child + 1)) ++child;
            if (!less(d, r, child)) break;
            d_[slot] = d_[child];
            i_[slot] = i_[child];
            slot = child;
        }
        d_[slot] = d;
        i_[slot] = r;
    }

    T* d_;
    std::size_t* i_;
    std::size_t k_;
};

struct SearchShape {
    std::size_t n_query;
    std::size_t n_ref;
    std::size_t dim;
    std::size_t k;
    bool self;  // queries are the reference set; a row is never its own neighbour
    bool on_team;  // as the caller allows, and then only where the search pays for it
};

// Whether the search pays for the team (team_work.hpp), where the caller allows one.
template <typename T>
bool search_on_team(const SearchShape& s, std::uint8_t metric) {
    const double pairs = static_cast<double>(s.n_query) * static_cast<double>(s.n_ref);
    if (metric == kMetricCosine) return team_pays(s.on_team, pairs, s.dim, sizeof(T), kPairNeighbourCost);
    if (s.self) return team_pays(s.on_team, pairs / 2, s.dim, sizeof(T), kTiledSelfNeighbourCost);
    return team_pays(s.on_team, pairs, s.dim, sizeof(T), kTiledQueryNeighbourCost);
}

template <typename T>
using Cells = typename KNNComputer<T>::Cells;

template <typename T>
RowHeap<T> row_heap(Cells<T> out, std::size_t k, std::size_t row) {
    return RowHeap<T>(out.distances + row * k, out.indices + row * k, k);
}

// The largest cell that can still hold a candidate for a query whose k-th
// distance is `bound`. Manhattan cells are distances; Euclidean cells are
// squared sums, whose square roots are taken only for the few cells at or
// below the limit. A correctly rounded square root is at most bound only when
// the sum is below bound^2 (1 + 2^-22) for float (2^-51 for double); the
// limit's margin is wider, so it never drops a candidate, and every cell
// below it is judged by its distance.
template <typename T>
T cell_limit(TileSum kind, T bound) {
    if (kind == TileSum::absolute_difference) return bound;
    constexpr T margin = T(1) + T(16) * std::numeric_limits<T>::epsilon();
    return bound * bound * margin;
}

// Rows per block: a block's panels stay in the core's own caches while the
// candidates pass over them, so the reference is read from memory once per
// block. Smaller blocks when there are few rows, so every thread gets some.
template <typename T>
std::size_t block_rows(std::size_t rows, std::size_t threads) {
    constexpr std::size_t W = tile_width<T>;
    const std::size_t share = (rows + 4 * threads - 1) / (4 * threads);
    return std::clamp((share + W - 1) / W * W, W, std::size_t(128));
}

// Euclidean and Manhattan: running sums over the coordinates, many pairs per
// tile. A tile holds tile_rows candidates (read in place, one coordinate at a
// time) against one panel of queries, so each cell is the sum of one
// (candidate, query) pair in ascending coordinate order; the difference is
// taken the other way round from the per-pair rule, which changes no bit of a
// square or an absolute value, so a cell also is the pair's distance with the
// roles swapped.
template <typename T>
class TiledSearch {
public:
    TiledSearch(const T* queries, const T* reference, const SearchShape& s, TileSum kind, Cells<T> out)
        : queries_(queries),
          reference_(reference),
          s_(s),
          kind_(kind),
          sums_(kind == TileSum::euclidean_distance ? TileSum::squared_difference : kind),
          out_(out) {}

    // Queries [q0, q0 + nq) against candidates [c0, c0 + nc) of the reference.
    // Each cell is offered to its query's list and, with `mirror` (the
    // self-search, for two disjoint blocks), its query to the candidate's list.
    void block_pair(std::size_t q0, std::size_t nq, std::size_t c0, std::size_t nc, bool mirror) const {
        constexpr std::size_t W = tile_width<T>;
        constexpr std::size_t R = tile_rows;
        constexpr T largest = std::numeric_limits<T>::max();
        const std::size_t dim = s_.dim;
        const CoordinatePanels<T> panels(queries_ + q0 * dim, nq, dim);
        // Per query lane (padding lanes can take nothing) and per candidate.
        std::vector<T> query_limit(panels.count() * W, -std::numeric_limits<T>::infinity());
        for (std::size_t i = 0; i < nq; ++i) query_limit[i] = limit_of(q0 + i);
        std::vector<T> candidate_limit(mirror ? nc : 0);
        for (std::size_t c = 0; c < candidate_limit.size(); ++c) candidate_limit[c] = limit_of(c0 + c);
        T cells[R * W];
        for (std::size_t g = 0; g < nc; g += R) {
            const std::size_t group = std::min(R, nc - g);
            for (std::size_t p = 0; p < panels.count(); ++p) {
                tile_sums(sums_, reference_ + (c0 + g) * dim, dim, group, panels.panel(p), dim, cells);
                const std::size_t lanes = std::min(W, nq - p * W);
                T* lane_limit = query_limit.data() + p * W;
                // A lane is looked at only when one of its cells is at or below its
                // limit, or is not finite (so must be checked); most tiles hold
                // none, and most of the others one lane.
                int hit[W];
                int any = 0;
                for (std::size_t l = 0; l < W; ++l) {
                    int h = 0;
                    for (std::size_t c = 0; c < R; ++c) {
                        const T cell = cells[c * W + l];
                        h |= !(cell > lane_limit[l]) | (cell > largest);
                    }
                    hit[l] = h;
                    any |= h;
                }
                if (any != 0) {
                    for (std::size_t l = 0; l < lanes; ++l) {
                        if (hit[l] == 0) continue;
                        const std::size_t q = q0 + p * W + l;
                        for (std::size_t c = 0; c < group; ++c) {
                            const T cell = cells[c * W + l];
                            if (cell > lane_limit[l] && cell <= largest) continue;
                            const std::size_t j = c0 + g + c;
                            if (s_.self && j == q) continue;
                            lane_limit[l] = offer(q, distance(cell), j);
                        }
                    }
                }
                if (!mirror) continue;
                for (std::size_t c = 0; c < group; ++c) {
                    T& limit = candidate_limit[g + c];
                    const T* row = cells + c * W;
                    int h = 0;
                    for (std::size_t l = 0; l < W; ++l) h |= (l < lanes) & !(row[l] > limit);
                    if (h == 0) continue;
                    for (std::size_t l = 0; l < lanes; ++l)
                        if (!(row[l] > limit)) limit = offer(c0 + g + c, distance(row[l]), q0 + p * W + l);
                }
            }
        }
    }

private:
    T limit_of(std::size_t row) const { return cell_limit(kind_, row_heap<T>(out_, s_.k, row).bound()); }

    // The distance of a cell, checked.
    T distance(T cell) const {
        const T d = sums_ == kind_ ? cell : static_cast<T>(std::sqrt(cell));
        return check_finite_result(d, tile_sum_word(kind_));
    }

    // Offers (d, index) to a row's list; returns the row's new cell limit.
    T offer(std::size_t row, T d, std::size_t index) const {
        RowHeap<T> heap = row_heap<T>(out_, s_.k, row);
        heap.offer(d, index);
        return cell_limit(kind_, heap.bound());
    }

    const T* queries_;
    const T* reference_;
    SearchShape s_;
    TileSum kind_;
    TileSum sums_;
    Cells<T> out_;
};

// Runs the whole search in one parallel region: the lists are filled with
// placeholders, searched, then sorted. A self-search computes each pair of
// points once, for both of its lists. For that the rows are dealt into groups;
// each group first meets itself, then every other group once, and a thread
// runs a meeting only while it holds both groups, so no two threads ever touch
// the same list and none waits for another at a barrier between meetings.
// Every pair of points is met exactly once, so the lists hold the same pairs
// for every thread count and every order of the meetings.
template <typename T>
void search_tiled(const T* queries, const T* reference, const SearchShape& s, TileSum kind, Cells<T> out) {
    const TiledSearch<T> search(queries, reference, s, kind, out);
    const std::size_t threads = s.on_team ? static_cast<std::size_t>(std::max(1, omp_get_max_threads())) : 1;
    const std::size_t Q = block_rows<T>(s.n_query, threads);
    // A query-search deals one block to a group; a self-search deals the rows
    // into groups of (nearly) equal size, so the meetings of a round take
    // (nearly) the same time, and cuts each group into blocks.
    const std::size_t groups =
        s.self ? std::min((s.n_query + tile_width<T> - 1) / tile_width<T>, 4 * threads) : (s.n_query + Q - 1) / Q;
    const auto row_of = [&](std::size_t g) { return s.self ? g * s.n_query / groups : std::min(g * Q, s.n_query); };
    // The blocks of group ga against the candidates [c0, c1); the self-search
    // mirrors each pair, except those within one block.
    const auto meet = [&](std::size_t ga, std::size_t c0, std::size_t c1, bool within) {
        const std::size_t end = row_of(ga + 1);
        for (std::size_t q0 = row_of(ga); q0 < end; q0 += Q) {
            const std::size_t q1 = std::min(q0 + Q, end);
            if (!s.self) {
                search.block_pair(q0, q1 - q0, 0, s.n_ref, false);
            } else if (within) {
                search.block_pair(q0, q1 - q0, q0, q1 - q0, false);
                if (q1 < c1) search.block_pair(q0, q1 - q0, q1, c1 - q1, true);
            } else {
                search.block_pair(q0, q1 - q0, c0, c1 - c0, true);
            }
        }
    };
    // The meetings of two groups, in the rounds of the circle method, so that
    // the first meetings in the list seldom share a group.
    std::vector<std::pair<std::size_t, std::size_t>> meetings;
    if (s.self) {
        const std::size_t seats = groups + (groups & 1);  // one seat empty when odd: its partner rests
        const std::size_t ring = seats - 1;
        for (std::size_t round = 0; round < ring; ++round)
            for (std::size_t u = 0; u < seats / 2; ++u) {
                const std::size_t a = (round + u) % ring;
                const std::size_t b = u == 0 ? ring : (round + ring - u) % ring;
                if (a < groups && b < groups) meetings.emplace_back(std::min(a, b), std::max(a, b));
            }
    }
    std::vector<std::atomic<unsigned char>> busy(groups);
    std::vector<std::atomic<unsigned char>> done(meetings.size());
    std::atomic<std::size_t> left(meetings.size());
    std::atomic<std::size_t> next(0);
    FirstException error;
#pragma omp parallel num_threads(vorta::region_threads(s.on_team))
    {
#pragma omp for schedule(static)
        for (Index q = 0; q < static_cast<Index>(s.n_query); ++q)
            RowHeap<T>::fill(out.distances + q * s.k, out.indices + q * s.k, s.k);
#pragma omp for schedule(dynamic, 1)
        for (Index g = 0; g < static_cast<Index>(groups); ++g) {
            const std::size_t group = static_cast<std::size_t>(g);
            error.guard([&] { meet(group, row_of(group), row_of(group + 1), true); });
        }
        if (s.self) {
            // A thread takes the first meeting not yet taken whose two groups no
            // other thread holds; it never waits while holding one. Taking a
            // group (acquire) sees all that the thread before it wrote to the
            // group's lists, and letting it go (release) hands on its own.
            for (;;) {
                std::size_t taken_one = meetings.size();
                for (std::size_t m = next.load(std::memory_order_relaxed); m < meetings.size(); ++m) {
                    if (done[m].load(std::memory_order_acquire) != 0) continue;
                    const auto [a, b] = meetings[m];
                    if (busy[a].exchange(1, std::memory_order_acquire) != 0) continue;
                    if (busy[b].exchange(1, std::memory_order_acquire) != 0) {
                        busy[a].store(0, std::memory_order_release);
                        continue;
                    }
                    if (done[m].exchange(1, std::memory_order_acq_rel) == 0) taken_one = m;
                    if (taken_one == m) error.guard([&] { meet(a, row_of(b), row_of(b + 1), false); });
                    busy[b].store(0, std::memory_order_release);
                    busy[a].store(0, std::memory_order_release);
                    if (taken_one == m) break;
                }
                if (taken_one == meetings.size()) {
                    if (left.load(std::memory_order_acquire) == 0) break;
                    std::this_thread::yield();  // the meetings left are held by others
                    continue;
                }
                left.fetch_sub(1, std::memory_order_acq_rel);
                // Meetings before the first one not done are skipped by later scans.
                std::size_t first = next.load(std::memory_order_relaxed);
                while (first < meetings.size() && done[first].load(std::memory_order_relaxed) != 0) ++first;
                std::size_t seen = next.load(std::memory_order_relaxed);
                while (seen < first && !next.compare_exchange_weak(seen, first, std::memory_order_relaxed)) {
                }
            }
        }
#pragma omp for schedule(static)
        for (Index q = 0; q < static_cast<Index>(s.n_query); ++q)
            row_heap<T>(out, s.k, static_cast<std::size_t>(q)).sort();
    }
    error.rethrow();
}

// Any metric, one pair at a time through the neighbour rule.
template <typename T>
void search_pairs(const T* queries, const T* reference, const SearchShape& s, std::uint8_t metric, Cells<T> out) {
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(s.on_team))
    for (Index qi = 0; qi < static_cast<Index>(s.n_query); ++qi) {
        error.guard([&] {
            const std::size_t q = static_cast<std::size_t>(qi);
            const T* row = queries + q * s.dim;
            RowHeap<T>::fill(out.distances + q * s.k, out.indices + q * s.k, s.k);
            RowHeap<T> heap = row_heap<T>(out, s.k, q);
            for (std::size_t r = 0; r < s.n_ref; ++r) {
                if (s.self && r == q) continue;
                heap.offer(knn_pair_distance(row, reference + r * s.dim, s.dim, metric), r);
            }
            heap.sort();
        });
    }
    error.rethrow();
}

template <typename T>
void search(const T* queries, const T* reference, SearchShape s, std::uint8_t metric, Cells<T> out) {
    s.on_team = search_on_team<T>(s, metric);
    if (metric == kMetricCosine) return search_pairs(queries, reference, s, metric, out);
    // Every byte but Manhattan and cosine is Euclidean.
    const TileSum kind = metric == kMetricManhattan ? TileSum::absolute_difference : TileSum::euclidean_distance;
    search_tiled(queries, reference, s, kind, out);
}

// Storage in a Result's vectors, zeroed as they are sized.
template <typename T>
class ResultVectors final : public KNNComputer<T>::Storage {
public:
    explicit ResultVectors(typename KNNComputer<T>::Result& result) : result_(result) {}

    Cells<T> allocate(std::size_t rows, std::size_t k) override {
        result_.n_points = rows;
        result_.k = k;
        result_.distances.resize(rows * k);
        result_.indices.resize(rows * k);
        return {result_.distances.data(), result_.indices.data()};
    }

private:
    typename KNNComputer<T>::Result& result_;
};

void check_result_size(std::size_t k, std::size_t rows, std::string_view name) {
    if (k != 0 && std::numeric_limits<std::size_t>::max() / k < rows)
        throw_named_invalid_argument(name, " size overflows size_t");
}

}  // namespace

template <typename T>
typename KNNComputer<T>::Result KNNComputer<T>::compute(ValueSpan<T> points, std::size_t n_points,
                                                        std::size_t dim) const {
    Result result;
    ResultVectors<T> storage(result);
    compute(points, n_points, dim, storage);
    return result;
}

template <typename T>
typename KNNComputer<T>::Result KNNComputer<T>::compute_query(ValueSpan<T> reference, std::size_t n_ref,
                                                              ValueSpan<T> queries, std::size_t n_query,
                                                              std::size_t dim) const {
    Result result;
    ResultVectors<T> storage(result);
    compute_query(reference, n_ref, queries, n_query, dim, storage);
    return result;
}

template <typename T>
void KNNComputer<T>::compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim, Storage& out) const {
    check_point_span(points, n_points, dim, "points");
    compute_all(points, n_points, dim, out);
}

template <typename T>
void KNNComputer<T>::compute_all(ValueSpan<T> points, std::size_t n, std::size_t dim, Storage& out) const {
    check_point_span(points, n, dim, "points");
    if (n == 0) {
        out.allocate(0, 0);
        return;
    }
    const std::size_t k = std::min(config.k, n - 1);
    check_result_size(k, n, "KNN result");
    const Cells cells = out.allocate(n, k);
    if (k == 0) return;
    const SearchShape shape{n, n, dim, k, true, config.use_openmp};
    search(points.data, points.data, shape, static_cast<std::uint8_t>(config.metric), cells);
}

template <typename T>
void KNNComputer<T>::compute_query(ValueSpan<T> reference, std::size_t n_ref, ValueSpan<T> queries, std::size_t n_query,
                                   std::size_t dim, Storage& out) const {
    check_point_span(reference, n_ref, dim, "reference");
    check_point_span(queries, n_query, dim, "queries");
    const std::size_t k = std::min(config.k, n_ref);
    check_result_size(k, n_query, "KNN query result");
    const Cells cells = out.allocate(n_query, k);
    if (k == 0 || n_query == 0) return;
    const SearchShape shape{n_query, n_ref, dim, k, false, config.use_openmp};
    search(queries.data, reference.data, shape, static_cast<std::uint8_t>(config.metric), cells);
}

template class KNNComputer<float>;
template class KNNComputer<double>;

}  // namespace vorta::algorithms
