#include "persistence/rips/cohomology_reducer.hpp"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "persistence/rips/clique_search.hpp"
#include "persistence/rips/coboundary_enumerator.hpp"
#include "core_common/first_exception.hpp"
#include "persistence/rips/flat_index_map.hpp"
#include "persistence/rips/reducer_building_blocks.hpp"
#include "persistence/rips/rips_complex.hpp"

namespace vorta::persistence {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A phase runs on the team only when it has enough work (ParallelThresholds):
// waking the team, and waiting for the last of its threads on a busy machine,
// costs more than smaller work gains.
using detail::ParallelThresholds;

// A simplex as the reduction handles it.
struct SimplexEntry {
    SimplexIndex index = 0;
    FiltrationValue value = 0.0;
};

// A column of the coboundary matrix that needs the reduction: its simplex and
// the pivot of its unreduced coboundary. The pivot is kept in 64-bit words, so
// that a wide key does not align the record to 16 bytes.
template <typename Key>
struct ReductionColumn {
    ReductionColumn() = default;
    ReductionColumn(SimplexIndex index_, FiltrationValue value_, Key pivot_, bool has_cofaces_, bool pivot_apparent_)
        : index(index_), value(value_), has_cofaces(has_cofaces_), pivot_apparent(pivot_apparent_) {
        set_pivot(pivot_);
    }

    Key pivot() const {
        Key k;
        std::memcpy(&k, words, sizeof(Key));
        return k;
    }
    void set_pivot(Key k) { std::memcpy(words, &k, sizeof(Key)); }

    SimplexIndex index = 0;
    FiltrationValue value = 0.0;
    std::uint64_t words[sizeof(Key) / 8] = {};
    bool has_cofaces = false;
    bool pivot_apparent = false;  // an apparent column owns the pivot
};

// ---- phase: the edges in filtration order -------------------------------

void rank_edges(RipsComplex& c, const ParallelThresholds& thresholds) {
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
            c.edges.push_back({static_cast<std::int32_t>(u), v, g.lengths[s],
                               static_cast<std::uint32_t>(s - g.offsets[u]), in_v});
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
#pragma omp parallel for schedule(static) if (static_cast<double>(c.edges.size()) * 4 > thresholds.work)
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
        if (e.length > 0.0) pairs.emplace_back(0.0, e.length, 0);
        parents[static_cast<std::size_t>(hi)] = std::min(ru, rv);
        died[static_cast<std::size_t>(hi)] = 1;
        c.spanning[r] = 1;
    };
    for (std::size_t r = 0; r < c.edges.size(); ++r) merge(r);
    for (std::size_t i = 0; i < n; ++i) {
        if (!died[i] && parents[i] == static_cast<std::int32_t>(i)) pairs.emplace_back(0.0, kInf, 0);
    }
}

// ---- dimensions 1 and above -------------------------------------------------

template <typename Codec>
class CohomologyReducer {
public:
    using Key = typename Codec::Key;
    using Column = ReductionColumn<Key>;

    CohomologyReducer(const RipsComplex& complex, std::int32_t max_dim, const ParallelThresholds& thresholds,
                      std::vector<PersistencePair>& pairs)
        : c_(complex), max_dim_(max_dim), thresholds_(thresholds), pairs_(pairs), main_(complex) {}

    void run() {
        reduce_columns(1, columns_of_dimension_one());
        dimension_one_owner_ = std::move(owner_);
        forget_reduced_columns();
        for (std::int32_t d = 2; d <= max_dim_; ++d) {
            if (static_cast<std::int64_t>(d) + 2 > c_.n()) break;
            std::vector<SimplexIndex> apparent_pivots;
            std::vector<Column> columns = columns_to_reduce(d, apparent_pivots);
            if (columns.empty() && apparent_pivots.empty()) break;
            reduce_columns(d, std::move(columns));
            if (d == max_dim_) break;
            // The pivots of this dimension are the cleared simplices of the next.
            FlatIndexMap<std::uint8_t> cleared;
            cleared.reserve(claimed_.size() + apparent_pivots.size());
            for (const SimplexIndex p : claimed_) cleared.insert(p, 1);
            for (const SimplexIndex p : apparent_pivots) cleared.insert(p, 1);
            cleared_ = std::move(cleared);
            forget_reduced_columns();
            edge_pivot_ = {};
            edge_state_ = {};
            dimension_one_owner_ = {};
        }
    }

private:
    enum EdgeState : std::uint8_t { SPANNING, NO_COFACES, APPARENT, REDUCE };

    // What one thread needs to enumerate and test cofaces.
    struct FacetScratch {
        std::vector<double> length;
        std::vector<char> spanning;
        std::vector<std::size_t> slot;
        void resize(std::size_t k) {
            length.resize(k * k);
            spanning.resize(k * k);
            slot.resize(k * k);
        }
        void set(const RipsComplex& c, std::size_t k, std::size_t i, std::size_t j, std::size_t s) {
            length[i * k + j] = length[j * k + i] = c.graph.lengths[s];
            spanning[i * k + j] = spanning[j * k + i] = c.spanning[c.slot_edge[s]];
            slot[i * k + j] = slot[j * k + i] = s;
        }
    };
    struct Workspace {
        explicit Workspace(const RipsComplex& c) : cofaces(c) {}
        CoboundaryEnumerator<Codec> cofaces;
        std::vector<std::int32_t> vertices;
        std::vector<std::int32_t> facet_vertices;
        std::vector<std::size_t> slots;
        FacetScratch edges;
    };

    // The column that owns a pivot: a reduced column, or an apparent one that
    // is its coboundary as it is.
    struct Owner {
        bool found = false;
        SimplexEntry simplex;
        std::uint32_t stored = kNotStored;   // what the reduced column added to itself
        std::size_t position = kApparent;    // the reduced column's place in the order
    };
    struct StoredColumn {
        std::size_t begin = 0;  // its added simplices in added_pool_
        std::uint32_t size = 0;
    };
    static constexpr std::uint32_t kNotStored = ~std::uint32_t{0};
    // An apparent column comes before every column that meets its pivot.
    static constexpr std::size_t kApparent = ~std::size_t{0};

    // Value by which simplices of dimension d are ordered as columns, and
    // reported as births: exact edge lengths in dimension 1; in dimension 2
    // exact for triangles on a spanning edge and rounded otherwise; rounded
    // above.
    static FiltrationValue column_value(std::int32_t d, FiltrationValue diameter, bool on_spanning_edge) {
        if (d == 1 || (d == 2 && on_spanning_edge)) return diameter;
        return Codec::decode(Codec::encode(diameter, 0));
    }

    SimplexIndex index_of(const std::int32_t* v, std::int32_t count) const {
        SimplexIndex index = 0;
        for (std::int32_t i = 0; i < count; ++i) index += c_.binomials(v[i], i + 1);
        return index;
    }

    // ---- dimension 1 ----

    // The pivot of edge r's column, and whether the pair is apparent: the
    // edge is the youngest of the pivot's facets that are not cleared.
    void scan_edge(CoboundaryEnumerator<Codec>& cofaces, std::vector<std::size_t>& slots, std::uint32_t r) {
        const RipsEdge& e = c_.edges[r];
        const std::int32_t uv[2] = {e.u, e.v};
        cofaces.start(uv, 2, e.length);
        Key pivot{};
        if (!cofaces.find_pivot(slots, pivot)) {
            edge_state_[r] = NO_COFACES;
            return;
        }
        edge_pivot_[r] = pivot;
        const std::uint32_t ru = c_.slot_edge[slots[0]];
        const std::uint32_t rv = c_.slot_edge[slots[1]];
        const bool apparent = (c_.spanning[ru] || ru < r) && (c_.spanning[rv] || rv < r);
        edge_state_[r] = apparent ? APPARENT : REDUCE;
    }

    // Pairs the edges whose columns need no reduction (no cofaces, or an
    // apparent pair: the edge is the youngest of its pivot's facets that are
    // not cleared) and returns the others, by descending rank.
    std::vector<Column> columns_of_dimension_one() {
        const std::size_t edges = c_.edges.size();
        edge_pivot_.assign(edges, Key{});
        edge_state_.assign(edges, SPANNING);
        // Edge by edge along the rows of the graph, whose neighbours lie close
        // together, rather than by rank, which jumps across the cloud.
        const auto n = static_cast<std::size_t>(c_.n());
        const std::size_t chunks = (n + kVertexChunk - 1) / kVertexChunk;
        FirstException error;
#pragma omp parallel if (static_cast<double>(edges) * c_.mean_degree() > thresholds_.work)
        {
            CoboundaryEnumerator<Codec> cofaces(c_);
            std::vector<std::size_t> slots;
#pragma omp for schedule(dynamic, 16)
            for (std::int64_t ch = 0; ch < static_cast<std::int64_t>(chunks); ++ch) {
                if (error.failed()) continue;
                try {
                    const std::size_t first = static_cast<std::size_t>(ch) * kVertexChunk;
                    for (std::size_t u = first; u < std::min(n, first + kVertexChunk); ++u) {
                        for (std::size_t s = c_.graph.offsets[u]; s < c_.graph.offsets[u + 1]; ++s) {
                            const std::uint32_t r = c_.slot_edge[s];
                            if (r == RipsComplex::kNoEdge || static_cast<std::size_t>(c_.graph.neighbours[s]) < u ||
                                c_.spanning[r]) {
                                continue;
                            }
                            scan_edge(cofaces, slots, r);
                        }
                    }
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();

        std::vector<Column> columns;
        for (std::size_t r = edges; r-- > 0;) {
            const RipsEdge& e = c_.edges[r];
            switch (edge_state_[r]) {
                case SPANNING:
                    break;
                case NO_COFACES:
                    pairs_.emplace_back(e.length, kInf, 1);
                    break;
                case APPARENT:
                    pairs_.emplace_back(e.length, Codec::decode(edge_pivot_[r]), 1);
                    break;
                case REDUCE:
                    columns.push_back({e.index(c_.binomials), e.length, edge_pivot_[r], true, false});
                    break;
            }
        }
        // Whether an apparent column owns each pivot, now that all are known.
#pragma omp parallel for schedule(static) if (static_cast<double>(columns.size()) * 64 > thresholds_.work)
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(columns.size()); ++i) {
            Column& col = columns[static_cast<std::size_t>(i)];
            col.pivot_apparent = apparent_edge_of(col.pivot()).found;
        }
        return columns;
    }

    // The apparent column that owns triangle t: its youngest facet that is
    // not cleared, when that edge's pivot is t.
    Owner apparent_edge_of(Key t) const {
        std::int32_t x[3];
        decode_simplex_vertices(c_.binomials, Codec::index(t), 3, c_.n(), x);
        const std::uint32_t ranks[3] = {c_.edge_rank(x[0], x[1]), c_.edge_rank(x[0], x[2]), c_.edge_rank(x[1], x[2])};
        std::int64_t youngest = RipsComplex::kNoRank;
        for (const std::uint32_t r : ranks) {
            if (r == RipsComplex::kNoEdge) return {};
            youngest = c_.youngest_unspanning(youngest, r);
        }
        Owner o;
        const auto y = static_cast<std::size_t>(youngest);
        if (youngest != RipsComplex::kNoRank && edge_state_[y] == APPARENT && edge_pivot_[y] == t) {
            o.found = true;
            o.simplex = {c_.edges[y].index(c_.binomials), c_.edges[y].length};
        }
        return o;
    }

    // Is triangle t a pivot of dimension 1? `youngest` is the largest rank
    // among its edges that are not spanning (RipsComplex::kNoRank for none).
    bool is_dimension_one_pivot(Key t, std::int64_t youngest) const {
        if (dimension_one_owner_.contains(Codec::index(t))) return true;
        const auto y = static_cast<std::size_t>(youngest);
        return youngest != RipsComplex::kNoRank && edge_state_[y] == APPARENT && edge_pivot_[y] == t;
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
                                SimplexEntry& facet, FiltrationValue& facet_diameter) const {
        const std::int32_t k = d + 2;
        const auto kk = static_cast<std::size_t>(k);
        std::int32_t best = -1;
        for (std::int32_t o = 0; o < k; ++o) {
            double diameter = 0.0;
            bool spanning = false;
            SimplexIndex index = 0;
            std::int32_t position = 0;
            for (std::int32_t i = 0; i < k; ++i) {
                if (i == o) continue;
                index += c_.binomials(w[i], ++position);
                for (std::int32_t j = i + 1; j < k; ++j) {
                    if (j == o) continue;
                    const std::size_t at = static_cast<std::size_t>(i) * kk + static_cast<std::size_t>(j);
                    diameter = std::max(diameter, edges.length[at]);
                    spanning = spanning || edges.spanning[at];
                }
            }
            const FiltrationValue value = column_value(d, diameter, spanning);
            if (best < 0 || value > facet.value || (value == facet.value && index < facet.index)) {
                best = o;
                facet = {index, value};
                facet_diameter = diameter;
            }
        }
        return best;
    }

    // The apparent column of dimension d >= 2 that owns coface t (vertices w,
    // edges in ws.edges), if any: t's youngest facet, when that facet is not
    // cleared and its pivot is t.
    Owner apparent_facet_among(Workspace& ws, std::int32_t d, Key t, const std::int32_t* w) const {
        SimplexEntry facet;
        FiltrationValue diameter = 0.0;
        const std::int32_t left_out = youngest_facet(w, d, ws.edges, facet, diameter);
        const std::int32_t k = d + 2;
        bool cleared = false;
        if (d == 2) {
            // The facet's youngest edge that is not spanning.
            std::int64_t youngest = RipsComplex::kNoRank;
            for (std::int32_t i = 0; i < k; ++i) {
                for (std::int32_t j = i + 1; j < k; ++j) {
                    if (i == left_out || j == left_out) continue;
                    const auto at = static_cast<std::size_t>(i * k + j);
                    youngest = c_.youngest_unspanning(youngest, c_.slot_edge[ws.edges.slot[at]]);
                }
            }
            cleared = is_dimension_one_pivot(Codec::encode(diameter, facet.index), youngest);
        } else {
            cleared = cleared_.contains(facet.index);
        }
        Owner o;
        if (cleared) return o;
        ws.facet_vertices.clear();
        for (std::int32_t i = 0; i < k; ++i) {
            if (i != left_out) ws.facet_vertices.push_back(w[i]);
        }
        ws.cofaces.start(ws.facet_vertices.data(), d + 1, facet.value);
        Key pivot{};
        if (ws.cofaces.find_pivot(ws.slots, pivot) && pivot == t) {
            o.found = true;
            o.simplex = facet;
        }
        return o;
    }

    Owner apparent_owner(Workspace& ws, std::int32_t d, Key t) const {
        if (d == 1) return apparent_edge_of(t);
        const auto k = static_cast<std::size_t>(d) + 2;
        ws.vertices.resize(k);
        decode_simplex_vertices(c_.binomials, Codec::index(t), static_cast<std::int32_t>(k), c_.n(), ws.vertices.data());
        look_up_edges(ws.vertices.data(), static_cast<std::int32_t>(k), ws.edges);
        return apparent_facet_among(ws, d, t, ws.vertices.data());
    }

    // ---- the columns of dimensions 2 and above ----

    // Chunk of vertices whose cliques one unit of parallel work lists.
    static constexpr std::size_t kVertexChunk = 8;

    // The simplices of dimension d that are not cleared and not apparent, with
    // their pivots, in reduction order: descending value, then ascending index.
    // (Among equal values the larger index comes first in the filtration, as
    // among the rows; a simplex then mostly is the youngest facet of its pivot,
    // and the pair apparent. The pairs' values do not depend on that choice.) The
    // pivots of the apparent pairs, which need no column, go to
    // `apparent_pivots` when a next dimension will be cleared by them.
    std::vector<Column> columns_to_reduce(std::int32_t d, std::vector<SimplexIndex>& apparent_pivots) {
        const auto n = static_cast<std::size_t>(c_.n());
        const std::size_t chunks = (n + kVertexChunk - 1) / kVertexChunk;
        std::vector<std::vector<Column>> found(chunks);
        std::vector<std::vector<SimplexIndex>> apparent(chunks);
        const bool keep_apparent = d < max_dim_;
        FirstException error;
#pragma omp parallel if (static_cast<double>(c_.edges.size()) * c_.mean_degree() * c_.mean_degree() > thresholds_.work)
        {
            Workspace ws(c_);
            CliqueSearch search(c_, d);
            std::vector<std::int32_t> coface(static_cast<std::size_t>(d) + 2);
#pragma omp for schedule(dynamic, 1)
            for (std::int64_t ch = 0; ch < static_cast<std::int64_t>(chunks); ++ch) {
                if (error.failed()) continue;
                try {
                    auto& out = found[static_cast<std::size_t>(ch)];
                    auto& out_apparent = apparent[static_cast<std::size_t>(ch)];
                    auto emit = [&](double diameter, bool spanning, std::int64_t youngest) {
                        const std::vector<std::int32_t>& clique = search.vertices();
                        const SimplexIndex index = index_of(clique.data(), d + 1);
                        if (d == 2 ? is_dimension_one_pivot(Codec::encode(diameter, index), youngest)
                                   : cleared_.contains(index)) {
                            return;
                        }
                        const FiltrationValue value = column_value(d, diameter, spanning);
                        ws.cofaces.start(clique.data(), d + 1, value);
                        Key pivot{};
                        if (!ws.cofaces.find_pivot(ws.slots, pivot)) {
                            out.push_back({index, value, Key{}, false, false});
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
                        FiltrationValue facet_diameter = 0.0;
                        if (static_cast<std::size_t>(youngest_facet(coface.data(), d, ws.edges, facet,
                                                                    facet_diameter)) == p) {
                            if (keep_apparent) out_apparent.push_back(Codec::index(pivot));
                            return;
                        }
                        const bool owned = apparent_facet_among(ws, d, pivot, coface.data()).found;
                        out.push_back({index, value, pivot, true, owned});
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
        std::vector<Column> columns;
        columns.reserve(total);
        for (auto& f : found) {
            columns.insert(columns.end(), f.begin(), f.end());
            f = {};
        }
        for (auto& a : apparent) {
            apparent_pivots.insert(apparent_pivots.end(), a.begin(), a.end());
            a = {};
        }
        std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
            if (a.value != b.value) return a.value > b.value;
            return a.index < b.index;
        });
        return columns;
    }

    // ---- the reduction ----

    // Where a column of the block being reduced stands.
    enum class Progress : std::uint8_t {
        WORK,       // needs columns added before it names a pivot
        PROPOSED,   // its pivot is owned by no earlier column as far as it knows
        CLAIMED,    // owns its pivot (until an earlier column claims the same)
        ESSENTIAL,  // reduced to zero
    };

    // A column on its way through the reduction of one block.
    struct WorkingColumn {
        std::vector<Key> heap;            // the column's keys, each present an odd number of times
        std::vector<SimplexEntry> added;  // simplices added to it
        bool built = false;               // heap holds the coboundary (else: only the pivot is known)
        Progress progress = Progress::WORK;
        Key pivot{};
    };

    // Columns per block. Fixed, so that every stored column is the same for
    // any team.
    static constexpr std::size_t kBlock = 8192;
    // A working column keeps at most this much heap for the next block.
    static constexpr std::size_t kKeptHeap = 256;

    // Reduces the columns of dimension d in their order and records their
    // pairs. A block is reduced in rounds, in the manner of Morozov and
    // Nigmetov: in a round, every column that needs work adds the owners of
    // its pivot that come before it, as far as the owners are known when the
    // round starts, on the team; then, on the calling thread and in column
    // order, each column whose pivot is free claims it, one whose pivot an
    // earlier column owns goes on to the next round, and one whose pivot a
    // later column owns takes it over, sending that column on instead. Only
    // earlier columns are ever added, so this is a reduction, and its pivots
    // are the unique ones; a round finishes at least the earliest column left.
    void reduce_columns(std::int32_t d, std::vector<Column> columns) {
        if (columns.size() >= kNotStored) {
            throw std::length_error("Vietoris-Rips reducer supports fewer than 4294967295 columns in a dimension");
        }
        columns_ = &columns;
        added_of_.assign(columns.size(), kNotStored);
        owner_.reserve(columns.size());
        std::vector<WorkingColumn> working(std::min(kBlock, columns.size()));
        std::vector<std::size_t> work;
        std::vector<std::size_t> proposed;
        for (std::size_t first = 0; first < columns.size(); first += kBlock) {
            const std::size_t count = std::min(kBlock, columns.size() - first);
            work.clear();
            proposed.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const Column& col = columns[first + i];
                WorkingColumn& w = working[i];
                w.heap.clear();
                w.added.clear();
                w.built = false;
                w.pivot = col.pivot();
                if (!col.has_cofaces) {
                    w.progress = Progress::ESSENTIAL;
                    continue;
                }
                // Most columns own their pivot as they are; those whose pivot
                // a column of an earlier block owns learn it in the first
                // settling and go to the next round.
                w.progress = col.pivot_apparent ? Progress::WORK : Progress::PROPOSED;
                proposed.push_back(i);
                if (col.pivot_apparent) work.push_back(i);
            }
            for (std::size_t round = 0; !proposed.empty(); ++round) {
                run_round(d, columns, first, working, work, round);
                work.clear();
                for (const std::size_t i : proposed) resolve(first, i, working, work);
                std::sort(work.begin(), work.end());
                proposed = work;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const Column& col = columns[first + i];
                WorkingColumn& w = working[i];
                if (w.progress == Progress::ESSENTIAL) {
                    pairs_.emplace_back(col.value, kInf, d);
                } else {
                    claimed_.push_back(Codec::index(w.pivot));
                    pairs_.emplace_back(col.value, Codec::decode(w.pivot), d);
                }
                if (w.heap.capacity() > kKeptHeap) w = WorkingColumn();
            }
        }
        for (WorkingColumn& w : working) w = WorkingColumn();
        // The owners of this dimension's pivots are looked up by their
        // pivots only from now on.
        columns_ = nullptr;
    }

    // The columns `work` of the block at `first` add the owners of their pivots
    // that come before them, until their pivot has none.
    void run_round(std::int32_t d, const std::vector<Column>& columns, std::size_t first,
                   std::vector<WorkingColumn>& working, const std::vector<std::size_t>& work, std::size_t round) {
        FirstException error;
        // The team is woken only for enough columns: in the first round many
        // need little, the columns left for later rounds need much.
        const std::size_t enough = round == 0 ? thresholds_.busy_columns : thresholds_.busy_columns / 16;
#pragma omp parallel if (work.size() >= std::max<std::size_t>(enough, 2))
        {
            Workspace ws(c_);
#pragma omp for schedule(dynamic, 1)
            for (std::int64_t b = 0; b < static_cast<std::int64_t>(work.size()); ++b) {
                if (error.failed()) continue;
                try {
                    const std::size_t i = work[static_cast<std::size_t>(b)];
                    reduce_against_earlier(ws, d, columns[first + i], first + i, working[i]);
                } catch (...) {
                    error.capture();
                }
            }
        }
        error.rethrow();
    }

    void reduce_against_earlier(Workspace& ws, std::int32_t d, const Column& col, std::size_t position,
                                WorkingColumn& w) const {
        build(ws, d, col, w);
        for (;;) {
            if (!heap_pivot(w.heap, w.pivot)) {
                w.progress = Progress::ESSENTIAL;
                w.heap = {};
                return;
            }
            const Owner o = owner_of(ws, d, w.pivot);
            if (!o.found || (o.position != kApparent && o.position > position)) {
                w.progress = Progress::PROPOSED;
                compact(w.heap);
                return;
            }
            add(ws, d, o, w);
        }
    }

    // Settles the proposal of column i of the block at `first`, after those
    // of the columns before it; columns that need another round go to `work`.
    void resolve(std::size_t first, std::size_t i, std::vector<WorkingColumn>& working,
                 std::vector<std::size_t>& work) {
        WorkingColumn& w = working[i];
        if (w.progress != Progress::PROPOSED) return;
        std::uint32_t* owner = owner_.find(Codec::index(w.pivot));
        if (owner != nullptr && *owner < first + i) {
            w.progress = Progress::WORK;
            work.push_back(i);
            return;
        }
        if (owner != nullptr) {
            // A later column of this block held the pivot: it goes on.
            const std::size_t later = *owner - first;
            working[later].progress = Progress::WORK;
            work.push_back(later);
        }
        store(first + i, w);
        const auto position = static_cast<std::uint32_t>(first + i);
        if (owner != nullptr) {
            *owner = position;
        } else {
            owner_.insert(Codec::index(w.pivot), position);
        }
        w.progress = Progress::CLAIMED;
    }

    // Leaves each key of the heap once if it was there an odd number of
    // times, else not at all; descending, which is a heap again.
    static void compact(std::vector<Key>& heap) {
        std::sort(heap.begin(), heap.end(), std::greater<>());
        std::size_t out = 0;
        for (std::size_t i = 0; i < heap.size();) {
            std::size_t j = i;
            while (j < heap.size() && heap[j] == heap[i]) ++j;
            if ((j - i) % 2 == 1) heap[out++] = heap[i];
            i = j;
        }
        heap.resize(out);
        heap.shrink_to_fit();
    }

    Owner owner_of(Workspace& ws, std::int32_t d, Key pivot) const {
        if (const std::uint32_t* position = owner_.find(Codec::index(pivot))) {
            const Column& col = (*columns_)[*position];
            Owner o;
            o.found = true;
            o.simplex = {col.index, col.value};
            o.stored = added_of_[*position];
            o.position = *position;
            return o;
        }
        return apparent_owner(ws, d, pivot);
    }

    void build(Workspace& ws, std::int32_t d, const Column& col, WorkingColumn& w) const {
        if (w.built) return;
        push_coboundary(ws, d, {col.index, col.value}, w.heap);
        w.built = true;
    }

    void add(Workspace& ws, std::int32_t d, const Owner& o, WorkingColumn& w) const {
        w.added.push_back(o.simplex);
        push_coboundary(ws, d, o.simplex, w.heap);
        if (o.stored == kNotStored) return;
        const StoredColumn& v = stored_[o.stored];
        for (std::size_t i = v.begin; i < v.begin + v.size; ++i) {
            w.added.push_back(added_pool_[i]);
            push_coboundary(ws, d, added_pool_[i], w.heap);
        }
    }

    void push_coboundary(Workspace& ws, std::int32_t d, const SimplexEntry& s, std::vector<Key>& heap) const {
        ws.vertices.resize(static_cast<std::size_t>(d) + 1);
        decode_simplex_vertices(c_.binomials, s.index, d + 1, c_.n(), ws.vertices.data());
        ws.cofaces.start(ws.vertices.data(), d + 1, s.value);
        while (ws.cofaces.has_next()) {
            heap.push_back(ws.cofaces.next());
            std::push_heap(heap.begin(), heap.end());
        }
    }

    // The largest key present an odd number of times, left in the heap.
    static bool heap_pivot(std::vector<Key>& heap, Key& pivot) {
        while (!heap.empty()) {
            const Key top = heap.front();
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
            if (!heap.empty() && heap.front() == top) {
                std::pop_heap(heap.begin(), heap.end());
                heap.pop_back();
                continue;
            }
            heap.push_back(top);
            std::push_heap(heap.begin(), heap.end());
            pivot = top;
            return true;
        }
        return false;
    }

    // Stores what the column at `position` added to itself (each simplex
    // added an odd number of times), for the columns that will add it.
    void store(std::size_t position, WorkingColumn& w) {
        auto& added = w.added;
        std::sort(added.begin(), added.end(),
                  [](const SimplexEntry& a, const SimplexEntry& b) { return a.index < b.index; });
        StoredColumn v;
        v.begin = added_pool_.size();
        for (std::size_t i = 0; i < added.size();) {
            std::size_t j = i;
            while (j < added.size() && added[j].index == added[i].index) ++j;
            if ((j - i) % 2 == 1) added_pool_.push_back(added[i]);
            i = j;
        }
        v.size = static_cast<std::uint32_t>(added_pool_.size() - v.begin);
        if (v.size == 0) {
            added_of_[position] = kNotStored;
            return;
        }
        added_of_[position] = static_cast<std::uint32_t>(stored_.size());
        stored_.push_back(v);
    }

    // Forgets the stored columns of the dimension just reduced.
    void forget_reduced_columns() {
        owner_ = {};
        stored_ = {};
        added_of_ = {};
        added_pool_ = {};
        claimed_ = {};
    }

    const RipsComplex& c_;
    std::int32_t max_dim_;
    ParallelThresholds thresholds_;
    std::vector<PersistencePair>& pairs_;
    Workspace main_;

    // Dimension 1, by edge rank; kept through dimension 2 for its clearing.
    std::vector<Key> edge_pivot_;
    std::vector<EdgeState> edge_state_;
    FlatIndexMap<std::uint32_t> dimension_one_owner_;
    // Pivots of the dimension below (from dimension 3 on).
    FlatIndexMap<std::uint8_t> cleared_;

    // The dimension being reduced: its columns, pivot -> position of the
    // column that owns it, and per position what the column added to itself
    // (kNotStored for nothing, the common case).
    const std::vector<Column>* columns_ = nullptr;
    FlatIndexMap<std::uint32_t> owner_;
    std::vector<std::uint32_t> added_of_;
    std::vector<StoredColumn> stored_;
    std::vector<SimplexEntry> added_pool_;
    std::vector<SimplexIndex> claimed_;
};

PersistenceDiagram reduce_graph(const NeighbourhoodGraph& graph, std::int32_t max_dim, double max_radius,
                                detail::ReducerKeys keys, const ParallelThresholds& thresholds) {
    PersistenceDiagram diagram;
    const std::int32_t n = graph.n;
    if (n <= 0) return diagram;
    std::size_t max_degree = 0;
    for (std::int32_t v = 0; v < n; ++v) max_degree = std::max(max_degree, graph.degree(v));

    // Simplices of up to `top` vertices get indices; C(n, top) must fit 64 bits.
    std::int64_t top = 2;
    const bool higher = max_dim >= 1 && n >= 3;
    if (higher) {
        top = std::min<std::int64_t>({static_cast<std::int64_t>(max_dim) + 2, n,
                                      static_cast<std::int64_t>(max_degree) + 1});
        if (top > exact_binomial_limit(n)) {
            throw std::overflow_error("Vietoris-Rips reducer cannot index simplices of " + std::to_string(top) +
                                      " vertices among " + std::to_string(n) + " points in 64 bits");
        }
    }
    RipsComplex complex{graph, max_radius, BinomialTable(n, static_cast<std::int32_t>(std::max<std::int64_t>(top, 2))),
                        {}, {}, {}};
    rank_edges(complex, thresholds);
    auto& pairs = diagram.pairs;
    dimension_zero_pairs(complex, pairs);

    if (higher && !complex.edges.empty()) {
        const double longest = complex.edges.back().length;
        const bool narrow = keys == detail::ReducerKeys::AUTO &&
                            largest_binomial_up_to(n, static_cast<std::int32_t>(top)) <= (std::uint64_t{1} << 32) &&
                            longest * 1e6 + 0.5 < 2147483648.0;
        if (narrow) {
            CohomologyReducer<NarrowKeyCodec>(complex, max_dim, thresholds, pairs).run();
        } else {
            CohomologyReducer<WideKeyCodec>(complex, max_dim, thresholds, pairs).run();
        }
    }
    std::erase_if(pairs, is_short_pair);
    return diagram;
}

}  // namespace

PersistenceDiagram compute_rips_cohomology(const NeighbourhoodGraph& graph, std::int32_t max_dim, double max_radius) {
    return reduce_graph(graph, max_dim, max_radius, detail::ReducerKeys::AUTO, {});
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
                                                     const ParallelThresholds& thresholds) {
    return reduce_graph(graph, max_dim, max_radius, keys, thresholds);
}

PersistenceDiagram compute_rips_cohomology_with_keys(std::int32_t n, std::int32_t max_dim, double max_radius,
                                                     const std::vector<std::vector<std::int32_t>>& adjacency,
                                                     const std::unordered_map<std::uint64_t, double>& edge_lengths,
                                                     ReducerKeys keys) {
    if (n < 0 || adjacency.size() != static_cast<std::size_t>(n)) {
        throw std::invalid_argument("Vietoris-Rips reducer needs one adjacency list per point");
    }
    return reduce_graph(neighbourhood_graph_from_lists(adjacency, edge_lengths), max_dim, max_radius, keys, {});
}

}  // namespace detail

}  // namespace vorta::persistence
