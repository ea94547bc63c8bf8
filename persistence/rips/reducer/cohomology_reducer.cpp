#include "persistence/rips/reducer/cohomology_reducer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core_common/freed_memory.hpp"
#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/reducer/apparent_pairs.hpp"
#include "persistence/rips/reducer/cleared_simplices.hpp"
#include "persistence/rips/reducer/column_reduction.hpp"
#include "persistence/rips/reducer/columns_to_reduce.hpp"
#include "persistence/rips/reducer/binomial_table.hpp"
#include "persistence/rips/reducer/combinatorial_numbering.hpp"
#include "persistence/rips/reducer/dimension_zero_pairs.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "persistence/rips/reducer/pivot_table.hpp"
#include "persistence/rips/reducer/rips_complex.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"
#include "persistence/rips/reducer/tied_edges.hpp"
#include "persistence/rips/team_plan.hpp"

namespace vorta::persistence {

namespace {

// Reduces the columns of dimension d, appends their pairs in column order and
// returns the pivots they claimed; adds to `freed` the bytes of the records
// the reduction kept, which go with it.
template <typename KeyCodec, typename Numbering>
PivotTable compute_pairs(const RipsComplex& complex, KeyCodec keys, Numbering numbering, std::int32_t d,
                         std::vector<SimplexEntry> columns, const ClearedSimplices& cleared,
                         const ApparentPivots& apparent, TeamPlan& team, std::vector<PersistencePair>& pairs,
                         std::size_t& freed) {
    const ApparentPairs<KeyCodec, Numbering> apparent_pairs(complex, keys, numbering, d, cleared, apparent);
    ColumnReduction<KeyCodec, Numbering> reduction(complex, keys, numbering, d, columns, apparent_pairs);
    reduction.run(team, pairs);
    freed += reduction.record_bytes();
    return reduction.take_pivots();
}

// The pairs of dimensions 1 .. max_dim, after those of dimension 0: per
// dimension, assemble the columns to reduce and compute their pairs; the
// pivots of a dimension clear the next. Returns the bytes of the reductions'
// records, freed on the way.
template <typename KeyCodec, typename Numbering>
std::size_t higher_dimension_pairs(const RipsComplex& complex, KeyCodec keys, Numbering numbering,
                                   std::int32_t max_dim, TeamPlan& team, std::vector<PersistencePair>& pairs) {
    std::size_t freed = 0;
    ClearedSimplices cleared = ClearedSimplices::spanning_edges(complex);
    for (std::int32_t d = 1; d <= max_dim && static_cast<std::int64_t>(d) + 2 <= complex.n(); ++d) {
        if (d == 1) {
            detail::EdgeScan scan = detail::scan_edges(complex, keys, numbering, cleared, team);
            // Keys that already hold exact values tie nothing that rounding made equal.
            if constexpr (!std::is_same_v<KeyCodec, ExactKeyCodec>) {
                if (rounding_ties_edges(scan)) {
                    const std::vector<FiltrationValue> deaths =
                        refined_edge_deaths(complex, numbering, cleared, team, freed);
                    detail::list_edge_columns(complex, keys, scan, team, pairs, &deaths);
                    if (d == max_dim) break;
                    cleared = level_order_edge_pivots(complex, keys, numbering, cleared, team, freed);
                    cleared.index_triangles(complex);
                    continue;
                }
            }
            DimensionColumns columns = detail::list_edge_columns(complex, keys, scan, team, pairs);
            if (columns.empty()) break;
            PivotTable pivots = compute_pairs(complex, keys, numbering, d, std::move(columns.columns), cleared,
                                              columns.apparent, team, pairs, freed);
            if (d < max_dim) {
                cleared = ClearedSimplices::pivots_of(d, std::move(pivots), std::move(columns.apparent));
                cleared.index_triangles(complex);
            }
            continue;
        }
        DimensionColumns columns =
            assemble_columns_to_reduce(complex, keys, numbering, d, cleared, d < max_dim, team, pairs);
        if (columns.empty()) break;
        PivotTable pivots = compute_pairs(complex, keys, numbering, d, std::move(columns.columns), cleared,
                                          columns.apparent, team, pairs, freed);
        if (d < max_dim) cleared = ClearedSimplices::pivots_of(d, std::move(pivots), std::move(columns.apparent));
    }
    return freed;
}

// The scale up to which the filtration is built: max_radius, or less where a
// cone starts below it (see radius_below_cone). The graph is scanned on the
// team when `on_team`.
double filtration_radius(const RadiusGraph& graph, double max_radius, bool on_team) {
    const double enclosing = enclosing_radius(graph, max_radius, on_team);
    if (enclosing == std::numeric_limits<double>::infinity()) return max_radius;
    double longest = 0.0;
    const auto slots = static_cast<std::int64_t>(graph.lengths.size());
#pragma omp parallel for schedule(static) reduction(max : longest) num_threads(vorta::region_threads(on_team))
    for (std::int64_t s = 0; s < slots; ++s) {
        const double h = graph.lengths[static_cast<std::size_t>(s)];
        if (h <= max_radius) longest = std::max(longest, h);
    }
    return radius_below_cone(max_radius, enclosing, longest);
}

// The most vertices of a simplex that gets an index: max_dim + 2 where
// dimensions above 0 are computed, but no more than there are points or than
// one more than the largest degree within max_radius; 2 otherwise. The graph
// is scanned on the team when `on_team`.
std::int64_t indexed_vertices(const RadiusGraph& graph, std::int32_t max_dim, double max_radius, bool higher,
                              bool on_team) {
    if (!higher) return 2;
    const std::int32_t n = graph.n;
    std::size_t max_degree = 0;
#pragma omp parallel for schedule(dynamic, 1024) reduction(max : max_degree) num_threads(vorta::region_threads(on_team))
    for (std::int32_t v = 0; v < n; ++v) {
        std::size_t degree = 0;
        for (std::size_t s = graph.offsets[static_cast<std::size_t>(v)];
             s < graph.offsets[static_cast<std::size_t>(v) + 1]; ++s) {
            degree += graph.lengths[s] <= max_radius;
        }
        max_degree = std::max(max_degree, degree);
    }
    return std::min<std::int64_t>(
        {static_cast<std::int64_t>(max_dim) + 2, n, static_cast<std::int64_t>(max_degree) + 1});
}

// Whether simplices of up to `top` vertices get their combinatorial index,
// which holds every `top`-subset of the points; else they are numbered by
// graph rows (RowNumbering).
bool combinatorial_indices(std::int32_t n, std::int64_t top, detail::ReducerKeys keys) {
    return keys != detail::ReducerKeys::ROWS && top <= exact_binomial_limit(n);
}

// Calls f(numbering, indices) with the simplex numbering of the call and a
// bound on its indices of up to `top` vertices: combinatorial where those fit
// 64 bits, else by graph rows. Throws std::overflow_error when neither fits.
template <typename F>
void with_numbering(const RipsComplex& complex, std::int64_t top, detail::ReducerKeys keys, F&& f) {
    if (combinatorial_indices(complex.n(), top, keys)) {
        f(CombinatorialNumbering{}, largest_binomial_up_to(complex.n(), static_cast<std::int32_t>(top)));
        return;
    }
    const RowNumbering rows(complex.graph, static_cast<std::int32_t>(top));
    f(NumberingByRows{&rows}, rows.indices());
}

// Calls f(keys) with the key codec of the call: the narrowest 64-bit split
// that holds every index below `indices` and every value up to `longest`
// (keys AUTO or ROWS), else 128-bit keys. Where every value rounds below the
// noise floor, every finite pair of dimension 1 and above is dropped; rounded
// keys would tie them all and cost the apparent pairs, so there the keys hold
// the values (the essential classes stay: the same edges, and as many above).
template <typename F>
void with_key_codec(double longest, std::uint64_t indices, detail::ReducerKeys keys, F&& f) {
    if (keys == detail::ReducerKeys::AUTO && FiltrationRule::all_below_noise_floor(longest)) {
        f(ExactKeyCodec{});
        return;
    }
    const std::optional<NarrowKeyCodec> narrow =
        keys != detail::ReducerKeys::WIDE ? fits_narrow_keys(indices, longest) : std::nullopt;
    if (narrow) {
        f(*narrow);
    } else {
        f(WideKeyCodec{});
    }
}

// Where the complex keeps its edges: in the table where at least half of all
// pairs are edges and the table, 12 bytes a pair, fits kTableBytes; the table
// numbers simplices by their combinatorial index.
RipsComplex::Storage edge_storage(const RadiusGraph& graph, bool combinatorial, detail::EdgeStorage storage) {
    constexpr double kTableBytes = 0x1p30;
    const double n = graph.n;
    const bool dense = n >= 2 && 2.0 * static_cast<double>(graph.edge_count()) >= 0.5 * n * (n - 1) &&
                       12.0 * n * (n + static_cast<double>(kTableBlock)) <= kTableBytes;
    const bool table = storage == detail::EdgeStorage::TABLE || (storage == detail::EdgeStorage::AUTO && dense);
    return table && combinatorial && graph.n > 0 ? RipsComplex::Storage::TABLE : RipsComplex::Storage::ROWS;
}

PersistenceDiagram reduce_graph(const RadiusGraph& graph, std::int32_t max_dim, double max_radius,
                                detail::ReducerKeys keys, const detail::ParallelThresholds& thresholds,
                                detail::ConeCut cut, detail::EdgeStorage storage) {
    PersistenceDiagram diagram;
    const std::int32_t n = graph.n;
    if (n <= 0) return diagram;
    TeamPlan team(thresholds.work);
    const bool scan_on_team = team.on_team(static_cast<double>(graph.neighbours.size()) * kStepsPerSlotScan);
    if (cut == detail::ConeCut::CUT) max_radius = filtration_radius(graph, max_radius, scan_on_team);
    const bool higher = max_dim >= 1 && n >= 3;
    const std::int64_t top = indexed_vertices(graph, max_dim, max_radius, higher, scan_on_team);
    // Row-numbered simplices leave the table to the edges.
    const std::int64_t tabled = combinatorial_indices(n, top, keys) ? std::max<std::int64_t>(top, 2) : 2;
    RipsComplex complex(graph, max_radius, BinomialTable(n, static_cast<std::int32_t>(tabled)), team,
                        edge_storage(graph, combinatorial_indices(n, top, keys), storage));
    std::vector<PersistencePair> above;
    // The reductions' records were many blocks, of every thread of the team;
    // what is left to write needs no slots.
    std::size_t freed = complex.slot_edge.capacity() * sizeof(std::uint32_t);
    if (higher && !complex.edges.empty()) {
        const double longest = complex.edges.back().length;
        with_numbering(complex, top, keys, [&](auto numbering, std::uint64_t indices) {
            with_key_codec(longest, indices, keys, [&](auto codec) {
                freed += higher_dimension_pairs(complex, codec, numbering, max_dim, team, above);
            });
        });
    }
    complex.slot_edge = std::vector<std::uint32_t>();
    return_freed_memory(static_cast<double>(freed));
    // Dimension 0 has at most a pair per point.
    diagram.pairs.reserve(static_cast<std::size_t>(n) + above.size());
    append_dimension_zero_pairs(complex, diagram.pairs);
    diagram.pairs.insert(diagram.pairs.end(), above.begin(), above.end());
    return diagram;
}

}  // namespace

PersistenceDiagram compute_rips_cohomology(const RadiusGraph& graph, std::int32_t max_dim, double max_radius) {
    return reduce_graph(graph, max_dim, max_radius, detail::ReducerKeys::AUTO, {}, detail::ConeCut::CUT,
                        detail::EdgeStorage::AUTO);
}

PersistenceDiagram compute_rips_cohomology_below_cone(const RadiusGraph& graph, std::int32_t max_dim, double radius) {
    return reduce_graph(graph, max_dim, radius, detail::ReducerKeys::AUTO, {}, detail::ConeCut::KEEP,
                        detail::EdgeStorage::AUTO);
}

PersistenceDiagram compute_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                           const std::vector<std::vector<std::int32_t>>& adjacency,
                                           const std::unordered_map<std::uint64_t, double>& edge_lengths) {
    if (n < 0 || adjacency.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("Vietoris-Rips reducer needs one adjacency list per point");
    }
    return compute_rips_cohomology(radius_graph_from_lists(adjacency, edge_lengths), max_dim, max_radius);
}

namespace detail {

PersistenceDiagram compute_rips_cohomology_with_keys(const RadiusGraph& graph, std::int32_t max_dim, double max_radius,
                                                     ReducerKeys keys, const ParallelThresholds& thresholds,
                                                     ConeCut cut, EdgeStorage storage) {
    return reduce_graph(graph, max_dim, max_radius, keys, thresholds, cut, storage);
}

}  // namespace detail

}  // namespace vorta::persistence
