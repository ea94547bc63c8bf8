/*
 * Builds a Mapper graph from a row-major point cloud. compute checks the shape and finiteness,
 * runs the filter, and passes the filter rows to a MapperCover to get cover sets. build_nodes
 * clusters each set's member rows into nodes with centroids, and build_edges links every pair of
 * nodes that list common points. Node ids come from a running offset carried across cover sets,
 * and edges are emitted in ascending (i, l) node-position order. Adjacency is built last, from the
 * finished node and edge lists.
 */
#include "algorithms/mapper/mapper_algorithm.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "algorithms/point_checks.hpp"

namespace vorta::algorithms {

namespace {

// Caps counts that are later cast to int32: the filter width here, and the member count of a cover
// set.
constexpr std::uint64_t kMaxInt32 = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// True when a * b cannot overflow size_t. It divides instead of multiplying, and b == 0 always
// fits.
bool product_fits(std::size_t a, std::size_t b) { return b == 0 || std::numeric_limits<std::size_t>::max() / b >= a; }

template <typename T>
void fill_empty_metadata(const typename MapperAlgorithm<T>::Config& config, std::size_t n_points,
                         typename MapperAlgorithm<T>::Result& result) {
    // n_points reports the requested count even when no graph was built.
    if (config.compute_meta) {
        result.metadata["n_points"] = static_cast<T>(n_points);
        result.metadata["n_nodes"] = T(0);
        result.metadata["n_edges"] = T(0);
    }
}

}  // namespace

template <typename T>
typename MapperAlgorithm<T>::Result MapperAlgorithm<T>::compute(ValueSpan<T> point_cloud, std::size_t n_points,
                                                                std::size_t dim) const {
    Result result;
    // The overflow test runs before n_points * dim is formed, so the size comparison never wraps.
    // A span longer than needed is accepted.
    if (n_points == 0 || dim == 0 || !product_fits(n_points, dim) || point_cloud.size < n_points * dim) {
        fill_empty_metadata<T>(config, n_points, result);
        return result;
    }
    const std::size_t count = checked_size_product(n_points, dim, "mapper point cloud");
    check_all_finite(point_cloud, count, "mapper point cloud");

    result.filter_values = compute_filter(point_cloud, n_points, dim);
    const std::size_t quotient = result.filter_values.empty() ? 1 : result.filter_values.size() / n_points;
    // A width past int32 cannot be cast. The result then keeps filter_values but has no cover or
    // graph.
    if (quotient > kMaxInt32) {
        fill_empty_metadata<T>(config, n_points, result);
        return result;
    }
    const auto filter_dim = static_cast<std::int32_t>(std::max<std::size_t>(quotient, 1));

    const MapperCover<T> cover{config.cover_resolution, config.cover_overlap};
    // The cover reads the filter values as n_points rows of filter_dim columns.
    result.cover_sets = cover.build({result.filter_values.data(), result.filter_values.size()}, n_points, filter_dim);

    result.graph.nodes = build_nodes(point_cloud, dim, result.cover_sets);
    result.graph.edges = build_edges(result.graph.nodes);
    result.graph.build_adjacency();

    if (config.compute_meta) {
        result.metadata["n_points"] = static_cast<T>(n_points);
        result.metadata["n_nodes"] = static_cast<T>(result.graph.nodes.size());
        result.metadata["n_edges"] = static_cast<T>(result.graph.edges.size());
    }
    return result;
}

template <typename T>
std::vector<T> MapperAlgorithm<T>::compute_filter(ValueSpan<T> points, std::size_t n_points, std::size_t dim) const {
    if (config.filter) {
        return config.filter->compute(points, n_points, dim);
    }
    // The default filter takes column 0 of each row. For example, rows (2,5) and (7,1) with dim 2
    // give {2, 7}.
    if (n_points == 0 || dim == 0 || !product_fits(n_points, dim) || points.size < n_points * dim) {
        return {};
    }
    std::vector<T> values(n_points);
    for (std::size_t i = 0; i < n_points; ++i) {
        values[i] = points.data[i * dim];
    }
    return values;
}

template <typename T>
std::vector<MapperNode<T>> MapperAlgorithm<T>::build_nodes(ValueSpan<T> points, std::size_t dim,
                                                           const CoverSets& sets) const {
    std::vector<MapperNode<T>> nodes;
    if (dim == 0) {
        return nodes;
    }
    // Member indices are checked against the rows the span actually holds, not against n_points.
    const std::size_t rows = points.size / dim;
    std::uint64_t next_id = 0;
    std::vector<T> buffer;
    std::vector<std::int32_t> labels;
    std::vector<std::size_t> order;

    for (const auto& members : sets) {
        const std::size_t count = members.size();
        // Skips empty sets, sets too large for int32 labels, and sets whose copy buffer size would
        // overflow. None of these consumes ids.
        if (count == 0 || count > kMaxInt32 || !product_fits(count, dim)) {
            continue;
        }
        buffer.resize(count * dim);
        bool in_range = true;
        // One out-of-range member drops the whole set without advancing next_id.
        for (std::size_t k = 0; k < count && in_range; ++k) {
            const std::uint64_t p = members[k];
            in_range = p < rows;
            if (in_range) {
                std::copy_n(points.data + p * dim, dim, buffer.data() + k * dim);
            }
        }
        if (!in_range) {
            continue;
        }

        if (config.clusterer) {
            labels = config.clusterer->cluster({buffer.data(), buffer.size()}, count, dim);
        } else {
            labels.clear();
        }
        // A missing clusterer, or labels of the wrong length, fall back to labels 0..count-1, so
        // each member becomes its own node.
        if (labels.size() != count) {
            labels.resize(count);
            std::iota(labels.begin(), labels.end(), std::int32_t{0});
        }
        // count > 0 here, so max_element points at a real label. Negative labels are left out of
        // every node, and a set whose labels are all negative is skipped.
        const std::int32_t top = *std::max_element(labels.begin(), labels.end());
        if (top < 0) {
            continue;
        }

        // Members grouped by label, ascending, set order kept within a label:
        // the same nodes as scanning the labels once per label value, without
        // the members x labels cost. Label j always owns id next_id + j.
        order.clear();
        for (std::size_t k = 0; k < count; ++k) {
            if (labels[k] >= 0) {
                order.push_back(k);
            }
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; });
        for (std::size_t begin = 0; begin < order.size();) {
            const std::int32_t label = labels[order[begin]];
            std::size_t end = begin;
            MapperNode<T> node;
            node.id = next_id + static_cast<std::uint64_t>(label);
            while (end < order.size() && labels[order[end]] == label) {
                node.point_indices.push_back(members[order[end]]);
                ++end;
            }
            node.centroid = compute_centroid(points, dim, node.point_indices);
            nodes.push_back(std::move(node));
            begin = end;
        }
        // Reserves ids for every label 0..top, even unused ones. For example, labels {0, 2} at
        // next_id 10 give ids 10 and 12, and the next set starts at 13.
        next_id += static_cast<std::uint64_t>(top) + 1;
    }
    return nodes;
}

template <typename T>
std::vector<T> MapperAlgorithm<T>::compute_centroid(ValueSpan<T> points, std::size_t dim,
                                                    const std::vector<std::uint64_t>& indices) const {
    // Indices past the last row are skipped and not counted in the divisor. An empty or
    // all-invalid list gives a zero vector.
    std::vector<T> centroid(dim, T(0));
    if (dim == 0) {
        return centroid;
    }
    const std::size_t rows = points.size / dim;
    std::uint64_t used = 0;
    for (const std::uint64_t p : indices) {
        if (p >= rows) {
            continue;
        }
        const T* row = points.data + p * dim;
        for (std::size_t c = 0; c < dim; ++c) {
            centroid[c] += row[c];
        }
        ++used;
    }
    if (used > 0) {
        const T divisor = static_cast<T>(used);
        for (T& c : centroid) {
            c /= divisor;
        }
    }
    return centroid;
}

template <typename T>
std::vector<MapperEdge<T>> MapperAlgorithm<T>::build_edges(const std::vector<MapperNode<T>>& nodes) const {
    // overlap(i, l) counts the entries of node l that node i also lists. An
    // index of (point, node position) pairs finds, per point of node i, the
    // later nodes listing it, so only nodes that share points are visited.
    const std::size_t n = nodes.size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> owners;
    std::size_t total = 0;
    for (const auto& node : nodes) {
        total += node.point_indices.size();
    }
    owners.reserve(total);
    for (std::size_t l = 0; l < n; ++l) {
        for (const std::uint64_t p : nodes[l].point_indices) {
            owners.emplace_back(p, l);
        }
    }
    // Sorting pairs puts each point's owners together, in ascending node position.
    std::sort(owners.begin(), owners.end());

    std::vector<MapperEdge<T>> edges;
    std::vector<std::uint64_t> overlap(n, 0);
    std::vector<std::uint64_t> touched;
    std::vector<std::uint64_t> distinct;
    for (std::size_t i = 0; i < n; ++i) {
        // Duplicates in node i are removed so each point is looked up once. Repeats in node l
        // still each add to the count.
        distinct = nodes[i].point_indices;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (const std::uint64_t p : distinct) {
            // First pair (p, l) with l > i.
            auto it = std::upper_bound(owners.begin(), owners.end(), std::pair<std::uint64_t, std::uint64_t>{p, i});
            for (; it != owners.end() && it->first == p; ++it) {
                // The first hit on node l records it in touched.
                if (overlap[it->second]++ == 0) {
                    touched.push_back(it->second);
                }
            }
        }
        // Sorting makes each node's edges come out in ascending l.
        std::sort(touched.begin(), touched.end());
        const std::uint64_t size_i = nodes[i].size();
        for (const std::uint64_t l : touched) {
            const std::uint64_t shared = overlap[l];
            const std::uint64_t smaller = std::min(nodes[l].size(), size_i);
            // The weight is shared divided by the smaller node size. For example, 3 shared with
            // sizes 4 and 6 gives 0.75.
            edges.push_back({i, l, static_cast<T>(shared) / static_cast<T>(smaller), shared});
            // Only touched entries are reset, so overlap is all zeros again for the next i without
            // clearing all n entries.
            overlap[l] = 0;
        }
        touched.clear();
    }
    return edges;
}

// These definitions back the extern template declarations in the header.
template class MapperAlgorithm<float>;
template class MapperAlgorithm<double>;

}  // namespace vorta::algorithms
