#include "algorithms/knn/knn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "algorithms/distance/distance_tiles.hpp"
#include "algorithms/kernels/pair_distance.hpp"
#include "core_common/first_exception.hpp"
#include "algorithms/point_checks.hpp"

namespace vorta::algorithms {

namespace {

using Index = std::int64_t;

// The k best (distance, index) pairs seen so far, largest on top.
template <typename T>
class BoundedHeap {
public:
    explicit BoundedHeap(std::size_t k) : k_(k) { items_.reserve(k); }

    void offer(T d, std::size_t r) {
        if (items_.size() < k_) {
            items_.emplace_back(d, r);
            std::push_heap(items_.begin(), items_.end());
            return;
        }
        const auto& top = items_.front();
        if (d < top.first || (d == top.first && r < top.second)) {
            std::pop_heap(items_.begin(), items_.end());
            items_.back() = {d, r};
            std::push_heap(items_.begin(), items_.end());
        }
    }

    // The largest distance that can still enter: the top's once k pairs are held.
    T bound() const { return items_.size() < k_ ? std::numeric_limits<T>::infinity() : items_.front().first; }

    // Ascending (distance, index) into the row's cells.
    void write(T* distances, std::size_t* indices) {
        std::sort_heap(items_.begin(), items_.end());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            distances[i] = items_[i].first;
            indices[i] = items_[i].second;
        }
    }

private:
    std::size_t k_;
    std::vector<std::pair<T, std::size_t>> items_;
};

struct SearchShape {
    std::size_t n_query;
    std::size_t n_ref;
    std::size_t dim;
    std::size_t k;
    bool self;  // queries are the reference set; a row is never its own neighbour
    bool parallel;
};

// Euclidean and Manhattan: running sums over the coordinates, many pairs per tile.
template <typename T>
using Cells = typename KNNComputer<T>::Cells;

template <typename T>
void search_tiled(const T* queries, const T* reference, const SearchShape& s, TileSum kind, Cells<T> out) {
    constexpr std::size_t W = tile_width<T>;
    constexpr std::size_t Q = row_block;
    const PointPanels<T> panels(reference, s.n_ref, s.dim);
    const Index blocks = static_cast<Index>((s.n_query + Q - 1) / Q);
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) if (s.parallel)
    for (Index b = 0; b < blocks; ++b) {
        error.guard([&] {
            const std::size_t q0 = static_cast<std::size_t>(b) * Q;
            const std::size_t rows = std::min(Q, s.n_query - q0);
            std::vector<BoundedHeap<T>> heaps(rows, BoundedHeap<T>(s.k));
            T sums[Q * W];
            for (std::size_t p = 0; p < panels.count(); ++p) {
                block_sums(kind, queries + q0 * s.dim, rows, panels.panel(p), s.dim, sums);
                const std::size_t j0 = p * W;
                const std::size_t j1 = std::min(j0 + W, s.n_ref);
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t q = q0 + r;
                    const T* cells = sums + r * W;  // cell of candidate j: cells[j - j0]
                    // Only a candidate at or below the current k-th distance can
                    // enter; most tile rows hold none and are passed over at once.
                    if (!any_at_most_or_not_finite(cells, j1 - j0, heaps[r].bound())) continue;
                    for (std::size_t j = j0; j < j1; ++j) {
                        const T d = check_finite_result(cells[j - j0], tile_sum_word(kind));
                        if (d > heaps[r].bound() || (s.self && j == q)) continue;
                        heaps[r].offer(d, j);
                    }
                }
            }
            for (std::size_t r = 0; r < rows; ++r)
                heaps[r].write(out.distances + (q0 + r) * s.k, out.indices + (q0 + r) * s.k);
        });
    }
    error.rethrow();
}

// Any metric, one pair at a time through the neighbour rule.
template <typename T>
void search_pairs(const T* queries, const T* reference, const SearchShape& s, std::uint8_t metric,
                  Cells<T> out) {
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) if (s.parallel)
    for (Index qi = 0; qi < static_cast<Index>(s.n_query); ++qi) {
        error.guard([&] {
            const std::size_t q = static_cast<std::size_t>(qi);
            const T* row = queries + q * s.dim;
            BoundedHeap<T> heap(s.k);
            for (std::size_t r = 0; r < s.n_ref; ++r) {
                if (s.self && r == q) continue;
                heap.offer(knn_pair_distance(row, reference + r * s.dim, s.dim, metric), r);
            }
            heap.write(out.distances + q * s.k, out.indices + q * s.k);
        });
    }
    error.rethrow();
}

template <typename T>
void search(const T* queries, const T* reference, const SearchShape& s, std::uint8_t metric, Cells<T> out) {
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
void KNNComputer<T>::compute_query(ValueSpan<T> reference, std::size_t n_ref, ValueSpan<T> queries,
                                   std::size_t n_query, std::size_t dim, Storage& out) const {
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
