#include "persistence/rips/cohomology_reducer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "core_common/first_exception.hpp"
#include "core_common/forked_child.hpp"
#include "persistence/rips/added_simplices.hpp"
#include "persistence/rips/clique_search.hpp"
#include "persistence/rips/coboundary_enumerator.hpp"
#include "persistence/rips/coboundary_sum.hpp"
#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/flat_index_map.hpp"
#include "persistence/rips/pivot_table.hpp"
#include "persistence/rips/reducer_building_blocks.hpp"
#include "persistence/rips/rips_complex.hpp"
#include "persistence/rips/team_start.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A phase runs on the team only when it has enough work (ParallelThresholds):
// waking the team, and waiting for the last of its threads on a busy machine,
// costs more than smaller work gains.
using detail::ParallelThresholds;

// Decides, phase by phase, whether a phase goes on the team: above the
// threshold once the team runs, and before that only once the call has shown
// enough work to pay for starting it (worth_the_team).
class TeamGate {
public:
    explicit TeamGate(const ParallelThresholds& thresholds) : work_(thresholds.work) {}

    bool on_team(double steps) {
        call_steps_ += steps;
        return worth_the_team(steps, call_steps_, work_);
    }

private:
    double work_;
    double call_steps_ = 0;
};

// Steps the thresholds count for each neighbour a phase meets: an edge's
// pivot search, and a column under reduction (which may add others), cost
// far more than one. An edge left to reduce mostly adds a long chain of
// apparent columns.
constexpr double kStepsPerCofaceScan = 8;
constexpr double kStepsPerColumnCoface = 16;
constexpr double kStepsPerEdgeColumnCoface = 512;

// Pairs under the noise floor are dropped as they come: most columns of a
// dimension pair a simplex with a coface of the same value.
void add_pair(std::vector<PersistencePair>& pairs, double birth, double death, std::int32_t dimension) {
    const PersistencePair p(birth, death, dimension);
    if (!is_short_pair(p)) pairs.push_back(p);
}

// ---- phase: the edges in filtration order -------------------------------

void rank_edges(RipsComplex& c, TeamGate& team) {
    const NeighbourhoodGraph& g = c.graph;
    const auto n = static_cast<std::size_t>(g.n);
    // Edge u < v taken from u's row, within max_radius (a NaN length is left out).
    std::size_t count = 0;
    for (std::size_t u = 0; u < n; ++u) {
        for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
            count += static_cast<std::size_t>(g.neighbours[s]) > u && c.max_radius >= g.lengths[s];
        }
    }
    if (count + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Vietoris-Rips reducer supports at most 2147483647 simplices of dimension 0 and 1");
    }
    c.edges.clear();
    c.edges.reserve(count);
    // A row lists its smaller neighbours first, ascending: walking the rows in
    // order meets the entries of each row's lower part in order too.
    std::vector<std::uint32_t> lower_seen(n, 0);
    for (std::size_t u = 0; u < n; ++u) {
        for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
            const std::int32_t v = g.neighbours[s];
            if (static_cast<std::size_t>(v) <= u) continue;
            const std::uint32_t in_v = lower_seen[static_cast<std::size_t>(v)]++;
            if (!(c.max_radius >= g.lengths[s])) continue;
            c.edges.push_back(
                {static_cast<std::int32_t>(u), v, g.lengths[s], static_cast<std::uint32_t>(s - g.offsets[u]), in_v});
        }
    }
    lower_seen = {};
    // By length, the larger index first: index C(v, 2) + u orders as (v, u).
    std::sort(c.edges.begin(), c.edges.end(), [](const RipsEdge& a, const RipsEdge& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.v != b.v) return a.v > b.v;
        return a.u > b.u;
    });
    c.slot_edge.assign(g.neighbours.size(), RipsComplex::kNoEdge);
    const auto edges = static_cast<std::int64_t>(c.edges.size());
#pragma omp parallel for schedule(static) if (team.on_team(static_cast<double>(c.edges.size()) * 4) && \
                                                  !in_forked_child())
    for (std::int64_t r = 0; r < edges; ++r) {
        const RipsEdge& e = c.edges[static_cast<std::size_t>(r)];
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.u)] + e.in_u] = static_cast<std::uint32_t>(r);
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.v)] + e.in_v] = static_cast<std::uint32_t>(r);
    }
}

// ---- phase: dimension 0 ---------------------------------------------------

// Union-find over the edges by length, the larger index first among equal
// lengths; the root with the larger number dies. Marks the spanning edges,
// whose cohomology columns are cleared.
void dimension_zero_pairs(RipsComplex& c, std::vector<PersistencePair>& pairs) {
    const auto n = static_cast<std::size_t>(c.n());
    std::vector<std::int32_t> parents(n);
    std::iota(parents.begin(), parents.end(), 0);
    std::vector<char> died(n, 0);
    c.spanning.assign(c.edges.size(), 0);
    auto merge = [&](std::size_t r) {
        const RipsEdge& e = c.edges[r];
        const std::int32_t ru = find_root(parents, e.u);
        const std::int32_t rv = find_root(parents, e.v);
        if (ru == rv) return;
        const std::int32_t hi = std::max(ru, rv);
        if (e.length > 0.0) add_pair(pairs, 0.0, e.length, 0);
        parents[static_cast<std::size_t>(hi)] = std::min(ru, rv);
        died[static_cast<std::size_t>(hi)] = 1;
        c.spanning[r] = 1;
    };
    for (std::size_t r = 0; r < c.edges.size(); ++r) merge(r);
    for (std::size_t i = 0; i < n; ++i) {
        if (!died[i] && parents[i] == static_cast<std::int32_t>(i)) add_pair(pairs, 0.0, kInf, 0);
    }
}

// ---- dimensions 1 and above -------------------------------------------------

template <typename Codec>
class CohomologyReducer {
public:
    using Key = typename Codec::Key;

    CohomologyReducer(const RipsComplex& complex, Codec codec, std::int32_t max_dim,
                      TeamGate& team, std::vector<PersistencePair>& pairs)
        : c_(complex), codec_(codec), max_dim_(max_dim), team_(team), pairs_(pairs) {}

    void run() {
        reduce_columns(1, columns_of_dimension_one());
        dimension_one_pivots_ = std::move(pivots_);
        for (std::int32_t d = 2; d <= max_dim_; ++d) {
            if (static_cast<std::int64_t>(d) + 2 > c_.n()) break;
            std::vector<SimplexIndex> apparent_pivots;
            std::vector<SimplexEntry> columns = columns_to_reduce(d, apparent_pivots);
            if (columns.empty() && apparent_pivots.empty()) break;
            reduce_columns(d, std::move(columns));
            if (d == max_dim_) break;
            // The pivots of this dimension are the cleared simplices of the next.
            std::size_t claimed = 0;
            pivots_.for_each([&](std::uint64_t, std::uint32_t) { ++claimed; });
            FlatIndexMap<std::uint8_t> cleared;
            cleared.reserve(claimed + apparent_pivots.size());
            pivots_.for_each([&](std::uint64_t p, std::uint32_t) { cleared.insert(p, 1); });
            for (const SimplexIndex p : apparent_pivots) cleared.insert(p, 1);
            cleared_ = std::move(cleared);
            pivots_ = {};
            edge_state_ = {};
            apparent_pivot_vertex_ = {};
            dimension_one_pivots_ = {};
        }
    }

private:
    enum EdgeState : std::uint8_t { SPANNING, NO_COFACES, APPARENT, REDUCE };

    // The edges among the k vertices of a coface: length, whether spanning
    // and graph slot of edge {i, j}, i < j, at i * k + j; and for each facet
    // (by the vertex it leaves out) where its edges are.
    struct FacetScratch {
        std::vector<double> length;
        std::vector<char> spanning;
        std::vector<std::size_t> slot;
        std::vector<std::size_t> facet_edges;  // k - 1 choose 2 per facet
        void resize(std::size_t k) {
            if (length.size() == k * k) return;
            length.resize(k * k);
            spanning.resize(k * k);
            slot.resize(k * k);
            facet_edges.clear();
            for (std::size_t o = 0; o < k; ++o) {
                for (std::size_t i = 0; i < k; ++i) {
                    for (std::size_t j = i + 1; j < k; ++j) {
                        if (i != o && j != o) facet_edges.push_back(i * k + j);
                    }
                }
            }
        }
        void set(const RipsComplex& c, std::size_t k, std::size_t i, std::size_t j, std::size_t s) {
            const std::size_t at = std::min(i, j) * k + std::max(i, j);
            length[at] = c.graph.lengths[s];
            spanning[at] = c.spanning[c.slot_edge[s]];
            slot[at] = s;
        }
    };
    struct Workspace {
        Workspace(const RipsComplex& c, Codec codec) : cofaces(c, codec) {}
        CoboundaryEnumerator<Codec> cofaces;
        std::vector<std::int32_t> vertices;
        std::vector<std::int32_t> facet_vertices;
        std::vector<std::size_t> slots;
        FacetScratch edges;
        // The column being reduced: its coboundary sum and what it added.
        CoboundarySum<Key> sum;
        std::vector<SimplexEntry> added;
        AddedSimplices::Writer writer;
    };

    // Value by which simplices of dimension d are ordered as columns, and
    // reported as births: exact edge lengths in dimension 1; in dimension 2
    // exact for triangles on a spanning edge and rounded otherwise; rounded
    // above.
    FiltrationValue column_value(std::int32_t d, FiltrationValue diameter, bool on_spanning_edge) const {
        if (d == 1 || (d == 2 && on_spanning_edge)) return diameter;
        return codec_.decode(codec_.encode(diameter, 0));
    }

    SimplexIndex index_of(const std::int32_t* v, std::int32_t count) const {
        SimplexIndex index = 0;
        for (std::int32_t i = 0; i < count; ++i) index += c_.binomials.at(v[i], i + 1);
        return index;
    }

    // ---- dimension 1 ----

    // The pivot of edge r's column, and whether the pair is apparent: the
    // edge is the youngest of the pivot's facets that are not cleared.
    void scan_edge(CoboundaryEnumerator<Codec>& cofaces, std::vector<std::size_t>& slots, std::uint32_t r,
                   std::vector<FiltrationValue>& death) {
        const RipsEdge& e = c_.edges[r];
        const std::int32_t uv[2] = {e.u, e.v};
        cofaces.start(uv, 2, e.length);
        Key pivot{};
        if (!cofaces.find_pivot(slots, pivot)) {
            edge_state_[r] = NO_COFACES;
            return;
        }
        const std::uint32_t ru = c_.slot_edge[slots[0]];
        const std::uint32_t rv = c_.slot_edge[slots[1]];
        const bool apparent = (c_.spanning[ru] || ru < r) && (c_.spanning[rv] || rv < r);
        edge_state_[r] = apparent ? APPARENT : REDUCE;
        if (apparent) apparent_pivot_vertex_[r] = cofaces.added_vertex();
        death[r] = codec_.decode(pivot);
    }

    // Pairs the edges whose columns need no reduction (no cofaces, or an
    // apparent pair: the edge is the youngest of its pivot's facets that are
    // not cleared) and returns the others, by descending rank.
    std::vector<SimplexEntry> columns_of_dimension_one() {
        const std::size_t edges = c_.edges.size();
        edge_state_.assign(edges, SPANNING);
        apparent_pivot_vertex_.assign(edges, -1);
        std::vector<FiltrationValue> death(edges, kInf);
        // Edge by edge along the rows of the graph, whose neighbours lie close
        // together, rather than by rank, which jumps across the cloud.
        const auto n = static_cast<std::size_t>(c_.n());
        const std::size_t chunks = (n + kVertexChunk - 1) / kVertexChunk;
        FirstException error;
#pragma omp parallel if (team_.on_team(static_cast<double>(edges) * c_.mean_degree() * kStepsPerCofaceScan) && \
                             !in_forked_child())
        {
            // Per-thread state is built under the guard: nothing may leave the region.
            std::optional<CoboundaryEnumerator<Codec>> thread_cofaces;
            error.guard([&] { thread_cofaces.emplace(c_, codec_); });
            std::vector<std::size_t> slots;
#pragma omp for schedule(dynamic, 16)
            for (std::int64_t ch = 0; ch < static_cast<std::int64_t>(chunks); ++ch) {
                if (error.failed()) continue;
                try {
                    CoboundaryEnumerator<Codec>& cofaces = *thread_cofaces;
                    const std::size_t first = static_cast<std::size_t>(ch) * kVertexChunk;
                    for (std::size_t u = first; u < std::min(n, first + kVertexChunk); ++u) {
                        for (std::size_t s = c_.graph.offsets[u]; s < c_.graph.offsets[u + 1]; ++s) {
                            const std::uint32_t r = c_.slot_edge[s];
                            if (r == RipsComplex::kNoEdge || static_cast<std::size_t>(c_.graph.neighbours[s]) < u ||
                                c_.spanning[r]) {
                                continue;
                            }
                            scan_edge(cofaces, slots, r, death);
                        }
                    }
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();

        std::vector<SimplexEntry> columns;
        for (std::size_t r = edges; r-- > 0;) {
            const RipsEdge& e = c_.edges[r];
            switch (edge_state_[r]) {
                case SPANNING:
                    break;
                case NO_COFACES:
                    add_pair(pairs_, e.length, kInf, 1);
                    break;
                case APPARENT:
                    add_pair(pairs_, e.length, death[r], 1);
                    break;
                case REDUCE:
                    columns.push_back({e.index(c_.binomials), e.length});
                    break;
            }
        }
        return columns;
    }

    // Is the triangle with vertices x the pivot of the apparent column of its
    // edge `youngest` (the youngest of its edges that are not spanning,
    // RipsComplex::kNoRank for none)? That pivot is the edge and one more
    // vertex, so it is x when x holds that vertex.
    bool apparent_edge_pivot(const std::int32_t* x, std::int64_t youngest) const {
        if (youngest == RipsComplex::kNoRank) return false;
        const std::int32_t w = apparent_pivot_vertex_[static_cast<std::size_t>(youngest)];
        return w >= 0 && (w == x[0] || w == x[1] || w == x[2]);
    }

    // The apparent column that owns triangle t: its youngest facet that is
    // not cleared, when that edge's pivot is t.
    bool apparent_edge_of(Key t, SimplexEntry& owner) const {
        std::int32_t x[3];
        decode_simplex_vertices(c_.binomials, codec_.index(t), 3, c_.n(), x);
        const std::uint32_t ranks[3] = {c_.edge_rank(x[0], x[1]), c_.edge_rank(x[0], x[2]), c_.edge_rank(x[1], x[2])};
        std::int64_t youngest = RipsComplex::kNoRank;
        for (const std::uint32_t r : ranks) {
            if (r == RipsComplex::kNoEdge) return false;
            youngest = c_.youngest_unspanning(youngest, r);
        }
        if (!apparent_edge_pivot(x, youngest)) return false;
        const RipsEdge& e = c_.edges[static_cast<std::size_t>(youngest)];
        owner = {e.index(c_.binomials), e.length};
        return true;
    }

    // Is the triangle a pivot of dimension 1?
    bool is_dimension_one_pivot(SimplexIndex index, const std::int32_t* x, std::int64_t youngest) const {
        return apparent_edge_pivot(x, youngest) || dimension_one_pivots_.contains(index);
    }

    // ---- facets of a coface ----

    // Fills the edges among the k vertices w from the graph.
    void look_up_edges(const std::int32_t* w, std::int32_t k, FacetScratch& edges) const {
        const auto kk = static_cast<std::size_t>(k);
        edges.resize(kk);
        for (std::size_t i = 0; i < kk; ++i) {
            for (std::size_t j = i + 1; j < kk; ++j) edges.set(c_, kk, i, j, c_.find_slot(w[i], w[j]));
        }
    }

    // Among the facets of the coface with vertices w (k = d + 2 of them, their
    // edges in `edges`), the one that comes last in the column order of
    // dimension d: its position in w (the vertex it leaves out) and its entry.
    std::int32_t youngest_facet(const std::int32_t* w, std::int32_t d, const FacetScratch& edges,
                                SimplexEntry& facet) const {
        const std::int32_t k = d + 2;
        const auto kk = static_cast<std::size_t>(k);
        // The facet without w[o]: C(w[i], i + 1) for i < o, C(w[i], i) above.
        SimplexIndex above = 0;
        for (std::int32_t i = 1; i < k; ++i) above += c_.binomials.at(w[i], i);
        SimplexIndex below = 0;
        std::int32_t best = -1;
        for (std::int32_t o = 0; o < k; ++o) {
            double diameter = 0.0;
            bool spanning = false;
            const SimplexIndex index = below + above;
            if (o + 1 < k) {
                above -= c_.binomials.at(w[o + 1], o + 1);
                below += c_.binomials.at(w[o], o + 1);
            }
            const std::size_t per_facet = (kk - 1) * (kk - 2) / 2;
            const std::size_t* facet_edge = edges.facet_edges.data() + static_cast<std::size_t>(o) * per_facet;
            for (std::size_t e = 0; e < per_facet; ++e) {
                diameter = std::max(diameter, edges.length[facet_edge[e]]);
                spanning = spanning || edges.spanning[facet_edge[e]];
            }
            const FiltrationValue value = column_value(d, diameter, spanning);
            if (best < 0 || value > facet.value || (value == facet.value && index < facet.index)) {
                best = o;
                facet = {index, value};
            }
        }
        return best;
    }

    // The apparent column of dimension d >= 2 that owns coface t (vertices w,
    // edges in ws.edges), if any: t's youngest facet, when that facet is not
    // cleared and its pivot is t.
    bool apparent_facet_among(Workspace& ws, std::int32_t d, Key t, const std::int32_t* w, SimplexEntry& owner) const {
        SimplexEntry facet;
        const std::int32_t left_out = youngest_facet(w, d, ws.edges, facet);
        const std::int32_t k = d + 2;
        bool cleared = false;
        if (d == 2) {
            // The facet's youngest edge that is not spanning.
            std::int64_t youngest = RipsComplex::kNoRank;
            std::int32_t x[3];
            std::int32_t kept = 0;
            for (std::int32_t i = 0; i < k; ++i) {
                if (i == left_out) continue;
                x[kept++] = w[i];
                for (std::int32_t j = i + 1; j < k; ++j) {
                    if (j == left_out) continue;
                    const auto at = static_cast<std::size_t>(i * k + j);
                    youngest = c_.youngest_unspanning(youngest, c_.slot_edge[ws.edges.slot[at]]);
                }
            }
            cleared = is_dimension_one_pivot(facet.index, x, youngest);
        } else {
            cleared = cleared_.contains(facet.index);
        }
        if (cleared) return false;
        ws.facet_vertices.clear();
        for (std::int32_t i = 0; i < k; ++i) {
            if (i != left_out) ws.facet_vertices.push_back(w[i]);
        }
        ws.cofaces.start(ws.facet_vertices.data(), d + 1, facet.value);
        Key pivot{};
        if (ws.cofaces.find_pivot(ws.slots, pivot) && pivot == t) {
            owner = facet;
            return true;
        }
        return false;
    }

    // The apparent column that owns coface t, if any.
    bool apparent_owner(Workspace& ws, std::int32_t d, Key t, SimplexEntry& owner) const {
        if (d == 1) return apparent_edge_of(t, owner);
        const auto k = static_cast<std::size_t>(d) + 2;
        ws.vertices.resize(k);
        decode_simplex_vertices(c_.binomials, codec_.index(t), static_cast<std::int32_t>(k), c_.n(),
                                ws.vertices.data());
        look_up_edges(ws.vertices.data(), static_cast<std::int32_t>(k), ws.edges);
        return apparent_facet_among(ws, d, t, ws.vertices.data(), owner);
    }

    // ---- the columns of dimensions 2 and above ----

    // Chunk of vertices whose cliques one unit of parallel work lists.
    static constexpr std::size_t kVertexChunk = 8;

    // The simplices of dimension d that are not cleared and not apparent, in
    // reduction order: descending value, then ascending index. (Among equal
    // values the larger index comes first in the filtration, as among the
    // rows; a simplex then mostly is the youngest facet of its pivot, and the
    // pair apparent. The pairs' values do not depend on that choice.) The
    // pivots of the apparent pairs, which need no column, go to
    // `apparent_pivots` when a next dimension will be cleared by them.
    std::vector<SimplexEntry> columns_to_reduce(std::int32_t d, std::vector<SimplexIndex>& apparent_pivots) {
        const auto n = static_cast<std::size_t>(c_.n());
        const std::size_t chunks = (n + kVertexChunk - 1) / kVertexChunk;
        std::vector<std::vector<SimplexEntry>> found(chunks);
        std::vector<std::vector<SimplexIndex>> apparent(chunks);
        const bool keep_apparent = d < max_dim_;
        FirstException error;
#pragma omp parallel if (team_.on_team(static_cast<double>(c_.edges.size()) * c_.mean_degree() * c_.mean_degree()) && \
                             !in_forked_child())
        {
            std::optional<Workspace> thread_ws;
            std::optional<CliqueSearch> thread_search;
            std::vector<std::int32_t> coface;
            error.guard([&] {
                thread_ws.emplace(c_, codec_);
                thread_search.emplace(c_, d);
                coface.resize(static_cast<std::size_t>(d) + 2);
            });
#pragma omp for schedule(dynamic, 1)
            for (std::int64_t ch = 0; ch < static_cast<std::int64_t>(chunks); ++ch) {
                if (error.failed()) continue;
                try {
                    Workspace& ws = *thread_ws;
                    CliqueSearch& search = *thread_search;
                    auto& out = found[static_cast<std::size_t>(ch)];
                    auto& out_apparent = apparent[static_cast<std::size_t>(ch)];
                    auto emit = [&](double diameter, bool spanning, std::int64_t youngest) {
                        const std::vector<std::int32_t>& clique = search.vertices();
                        const SimplexIndex index = index_of(clique.data(), d + 1);
                        if (d == 2 ? is_dimension_one_pivot(index, clique.data(), youngest)
                                   : cleared_.contains(index)) {
                            return;
                        }
                        const FiltrationValue value = column_value(d, diameter, spanning);
                        ws.cofaces.start(clique.data(), d + 1, value);
                        Key pivot{};
                        if (!ws.cofaces.find_pivot(ws.slots, pivot)) {
                            out.push_back({index, value});
                            return;
                        }
                        // The pivot's vertices and edges: the clique's, and those to t.
                        const std::int32_t t = ws.cofaces.added_vertex();
                        const auto k = static_cast<std::size_t>(d) + 2;
                        std::size_t p = 0;
                        while (p <= static_cast<std::size_t>(d) && clique[p] < t) ++p;
                        auto at = [p](std::size_t i) { return i < p ? i : i + 1; };
                        ws.edges.resize(k);
                        for (std::size_t b = 0; b <= static_cast<std::size_t>(d); ++b) {
                            coface[at(b)] = clique[b];
                            for (std::size_t a = 0; a < b; ++a) ws.edges.set(c_, k, at(a), at(b), search.slot(a, b));
                            ws.edges.set(c_, k, at(b), p, ws.slots[b]);
                        }
                        coface[p] = t;
                        SimplexEntry facet;
                        if (static_cast<std::size_t>(youngest_facet(coface.data(), d, ws.edges, facet)) == p) {
                            if (keep_apparent) out_apparent.push_back(codec_.index(pivot));
                            return;
                        }
                        out.push_back({index, value});
                    };
                    const std::size_t first = static_cast<std::size_t>(ch) * kVertexChunk;
                    for (std::size_t u = first; u < std::min(n, first + kVertexChunk); ++u) {
                        search.from_vertex(static_cast<std::int32_t>(u), emit);
                    }
                    out.shrink_to_fit();
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();

        std::size_t total = 0;
        for (const auto& f : found) total += f.size();
        // Each chunk's list is given back as it is copied, so the two copies
        // together hold little more than one.
        std::vector<SimplexEntry> columns;
        columns.reserve(total);
        for (auto& f : found) {
            columns.insert(columns.end(), f.begin(), f.end());
            f = {};
        }
        for (auto& a : apparent) {
            apparent_pivots.insert(apparent_pivots.end(), a.begin(), a.end());
            a = {};
        }
        std::sort(columns.begin(), columns.end(), [](const SimplexEntry& a, const SimplexEntry& b) {
            if (a.value != b.value) return a.value > b.value;
            return a.index < b.index;
        });
        return columns;
    }

    // ---- the reduction ----

    // Reduces the columns of dimension d and records their pairs, in column
    // order. In the manner of Morozov and Nigmetov, every thread reduces
    // columns on its own, sharing only the table of pivot owners: a column
    // adds the owners of its pivot that come before it until its pivot has no
    // earlier owner, then claims it by compare-and-swap. Where a later column
    // held it, that column goes on in the claimer's hands, adding the claimer.
    // Only earlier columns are ever added, so the claimed pivots, and the
    // pairs, are those of the one reduced matrix, whatever the team and the
    // timing; what a column added may differ, but nothing reads it once the
    // reduction ends.
    void reduce_columns(std::int32_t d, std::vector<SimplexEntry> columns) {
        const std::size_t m = columns.size();
        if (m >= PivotTable::kNone) {
            throw std::length_error("Vietoris-Rips reducer supports fewer than 4294967295 columns in a dimension");
        }
        columns_ = &columns;
        pivots_ = PivotTable(m);
        added_ = std::make_unique<std::atomic<std::uint32_t>[]>(m);
        for (std::size_t j = 0; j < m; ++j) added_[j].store(AddedSimplices::kNone, std::memory_order_relaxed);
        death_.assign(m, kInf);
        AddedSimplices records;
        records_ = &records;
        FirstException error;
        const double steps = d == 1 ? kStepsPerEdgeColumnCoface : kStepsPerColumnCoface;
#pragma omp parallel if (team_.on_team(static_cast<double>(m) * c_.mean_degree() * steps) && !in_forked_child())
        {
            std::optional<Workspace> thread_ws;
            error.guard([&] { thread_ws.emplace(c_, codec_); });
#pragma omp for schedule(dynamic, 8)
            for (std::int64_t j = 0; j < static_cast<std::int64_t>(m); ++j) {
                if (error.failed()) continue;
                try {
                    Workspace& ws = *thread_ws;
                    // A displaced column goes on right away.
                    bool fresh = true;
                    for (auto column = static_cast<std::uint32_t>(j); column != PivotTable::kNone; fresh = false) {
                        column = reduce_column(ws, d, column, fresh);
                    }
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();
        for (std::size_t j = 0; j < m; ++j) add_pair(pairs_, columns[j].value, death_[j], d);
        death_ = {};
        added_ = {};
        records_ = nullptr;
        columns_ = nullptr;
    }

    // Reduces column j until it owns a pivot or is zero. A fresh column
    // starts from its coboundary; one that lost its pivot to an earlier
    // column, from that and what it had added. Returns the later column it
    // took its pivot from, if any.
    std::uint32_t reduce_column(Workspace& ws, std::int32_t d, std::uint32_t j, bool fresh) {
        const SimplexEntry& col = (*columns_)[j];
        ws.sum.clear();
        ws.added.clear();
        bool built = false;
        Key pivot{};
        if (fresh) {
            // Most columns own their pivot as it is: find it without listing
            // the coboundary.
            start_cofaces(ws, d, col);
            if (!ws.cofaces.find_pivot(ws.slots, pivot)) return PivotTable::kNone;
        } else {
            push_coboundary(ws, d, col);
            const std::uint32_t stored = added_[j].load(std::memory_order_acquire);
            if (stored != AddedSimplices::kNone) {
                for (const SimplexEntry& e : (*records_)[stored]) {
                    ws.added.push_back(e);
                    push_coboundary(ws, d, e);
                }
            }
            built = true;
            if (!ws.sum.pivot(pivot)) return settle_zero(j);
        }
        for (;;) {
            std::uint32_t owner = pivots_.owner(codec_.index(pivot));
            SimplexEntry apparent;
            const bool add_apparent = owner == PivotTable::kNone && apparent_owner(ws, d, pivot, apparent);
            if (add_apparent || (owner != PivotTable::kNone && owner < j)) {
                if (!built) {
                    push_coboundary(ws, d, col);
                    built = true;
                }
                if (add_apparent) {
                    ws.added.push_back(apparent);
                    push_coboundary(ws, d, apparent);
                } else {
                    add_column(ws, d, owner);
                }
                if (!ws.sum.pivot(pivot)) return settle_zero(j);
                continue;
            }
            // Free, or held by a later column: claim it, what the column added
            // published first.
            added_[j].store(store_added(ws), std::memory_order_release);
            death_[j] = codec_.decode(pivot);
            if (pivots_.exchange_owner(codec_.index(pivot), owner, j)) return owner;
        }
    }

    // Column j reduced to zero: an essential class.
    std::uint32_t settle_zero(std::uint32_t j) {
        death_[j] = kInf;
        return PivotTable::kNone;
    }

    void add_column(Workspace& ws, std::int32_t d, std::uint32_t i) const {
        const SimplexEntry& s = (*columns_)[i];
        ws.added.push_back(s);
        push_coboundary(ws, d, s);
        const std::uint32_t stored = added_[i].load(std::memory_order_acquire);
        if (stored == AddedSimplices::kNone) return;
        for (const SimplexEntry& e : (*records_)[stored]) {
            ws.added.push_back(e);
            push_coboundary(ws, d, e);
        }
    }

    void start_cofaces(Workspace& ws, std::int32_t d, const SimplexEntry& s) const {
        ws.vertices.resize(static_cast<std::size_t>(d) + 1);
        decode_simplex_vertices(c_.binomials, s.index, d + 1, c_.n(), ws.vertices.data());
        ws.cofaces.start(ws.vertices.data(), d + 1, s.value);
    }

    void push_coboundary(Workspace& ws, std::int32_t d, const SimplexEntry& s) const {
        start_cofaces(ws, d, s);
        ws.sum.begin_run();
        while (ws.cofaces.has_next()) ws.sum.push(ws.cofaces.next());
        ws.sum.end_run();
    }

    // Stores the simplices added an odd number of times; kNone for none.
    std::uint32_t store_added(Workspace& ws) const {
        auto& added = ws.added;
        if (added.empty()) return AddedSimplices::kNone;
        std::sort(added.begin(), added.end(),
                  [](const SimplexEntry& a, const SimplexEntry& b) { return a.index < b.index; });
        std::size_t out = 0;
        for (std::size_t i = 0; i < added.size();) {
            std::size_t j = i;
            while (j < added.size() && added[j].index == added[i].index) ++j;
            if ((j - i) % 2 == 1) added[out++] = added[i];
            i = j;
        }
        added.resize(out);
        if (out == 0) return AddedSimplices::kNone;
        return records_->store(ws.writer, added);
    }

    const RipsComplex& c_;
    Codec codec_;
    std::int32_t max_dim_;
    TeamGate& team_;
    std::vector<PersistencePair>& pairs_;

    // Dimension 1, by edge rank: how each edge's column was settled, and the
    // vertex its pivot adds where the column is apparent (-1 elsewhere); kept
    // through dimension 2 for its clearing.
    std::vector<EdgeState> edge_state_;
    std::vector<std::int32_t> apparent_pivot_vertex_;
    PivotTable dimension_one_pivots_;
    // Pivots of the dimension below (from dimension 3 on).
    FlatIndexMap<std::uint8_t> cleared_;

    // The dimension being reduced: its columns, the owners of its pivots, and
    // per column what it added to itself and its death.
    const std::vector<SimplexEntry>* columns_ = nullptr;
    PivotTable pivots_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> added_;
    AddedSimplices* records_ = nullptr;
    std::vector<FiltrationValue> death_;
};

// The scale up to which the filtration is built: max_radius, or less where a
// cone starts below it (see radius_below_cone).
double filtration_radius(const NeighbourhoodGraph& graph, double max_radius) {
    const double enclosing = enclosing_radius(graph, max_radius);
    if (enclosing == kInf) return max_radius;
    double longest = 0.0;
    for (const double h : graph.lengths) {
        if (h <= max_radius) longest = std::max(longest, h);
    }
    return radius_below_cone(max_radius, enclosing, longest);
}

PersistenceDiagram reduce_graph(const NeighbourhoodGraph& graph, std::int32_t max_dim, double max_radius,
                                detail::ReducerKeys keys, const ParallelThresholds& thresholds, detail::ConeCut cut) {
    PersistenceDiagram diagram;
    const std::int32_t n = graph.n;
    if (n <= 0) return diagram;
    if (cut == detail::ConeCut::CUT) max_radius = filtration_radius(graph, max_radius);
    std::size_t max_degree = 0;
    for (std::int32_t v = 0; v < n; ++v) {
        std::size_t degree = 0;
        for (std::size_t s = graph.offsets[static_cast<std::size_t>(v)];
             s < graph.offsets[static_cast<std::size_t>(v) + 1]; ++s) {
            degree += graph.lengths[s] <= max_radius;
        }
        max_degree = std::max(max_degree, degree);
    }

    // Simplices of up to `top` vertices get indices; C(n, top) must fit 64 bits.
    std::int64_t top = 2;
    const bool higher = max_dim >= 1 && n >= 3;
    if (higher) {
        top = std::min<std::int64_t>(
            {static_cast<std::int64_t>(max_dim) + 2, n, static_cast<std::int64_t>(max_degree) + 1});
        if (top > exact_binomial_limit(n)) {
            throw std::overflow_error("Vietoris-Rips reducer cannot index simplices of " + std::to_string(top) +
                                      " vertices among " + std::to_string(n) + " points in 64 bits");
        }
    }
    RipsComplex complex{graph, max_radius, BinomialTable(n, static_cast<std::int32_t>(std::max<std::int64_t>(top, 2))),
                        {},    {},         {}};
    TeamGate team(thresholds);
    rank_edges(complex, team);
    auto& pairs = diagram.pairs;
    dimension_zero_pairs(complex, pairs);

    if (higher && !complex.edges.empty()) {
        const double longest = complex.edges.back().length;
        const std::optional<NarrowKeyCodec> narrow =
            keys == detail::ReducerKeys::AUTO
                ? fits_narrow_keys(largest_binomial_up_to(n, static_cast<std::int32_t>(top)), longest)
                : std::nullopt;
        if (narrow) {
            CohomologyReducer<NarrowKeyCodec>(complex, *narrow, max_dim, team, pairs).run();
        } else {
            CohomologyReducer<WideKeyCodec>(complex, {}, max_dim, team, pairs).run();
        }
    }
    return diagram;
}

}  // namespace

PersistenceDiagram compute_rips_cohomology(const NeighbourhoodGraph& graph, std::int32_t max_dim, double max_radius) {
    return reduce_graph(graph, max_dim, max_radius, detail::ReducerKeys::AUTO, {}, detail::ConeCut::CUT);
}

PersistenceDiagram compute_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                           const std::vector<std::vector<std::int32_t>>& adjacency,
                                           const std::unordered_map<std::uint64_t, double>& edge_lengths) {
    return detail::compute_rips_cohomology_with_keys(n, max_dim, max_radius, adjacency, edge_lengths,
                                                     detail::ReducerKeys::AUTO);
}

namespace detail {

PersistenceDiagram compute_rips_cohomology_with_keys(const NeighbourhoodGraph& graph, std::int32_t max_dim,
                                                     double max_radius, ReducerKeys keys,
                                                     const ParallelThresholds& thresholds, ConeCut cut) {
    return reduce_graph(graph, max_dim, max_radius, keys, thresholds, cut);
}

PersistenceDiagram compute_rips_cohomology_with_keys(std::int32_t n, std::int32_t max_dim, double max_radius,
                                                     const std::vector<std::vector<std::int32_t>>& adjacency,
                                                     const std::unordered_map<std::uint64_t, double>& edge_lengths,
                                                     ReducerKeys keys) {
    if (n < 0 || adjacency.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("Vietoris-Rips reducer needs one adjacency list per point");
    }
    return reduce_graph(neighbourhood_graph_from_lists(adjacency, edge_lengths), max_dim, max_radius, keys, {},
                        ConeCut::CUT);
}

}  // namespace detail

}  // namespace vorta::persistence
