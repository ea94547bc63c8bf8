/*
 * Gives Simplex its subset and hashing operations. faces enumerates k-subsets by permuting a
 * boolean mask, and facets and checked_facets build on it. is_face_of tests sorted inclusion in
 * one merge walk. The hash functors fold a per-element FNV-1a value into a running seed with a
 * shift-and-add mix.
 */
#include "persistence/complex/simplex.hpp"

#include <algorithm>
#include <stdexcept>

namespace vorta::persistence {

namespace {

// FNV-1a over the little-endian bytes of one element.
template <typename T>
std::uint64_t fnv1a(T value) {
    // Going through the unsigned type first stops a negative value from sign-extending, so int32
    // -1 hashes as the four bytes of 0xffffffff.
    auto bits = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        h ^= (bits >> (8 * i)) & 0xffU;
        h *= 0x100000001b3ULL;
    }
    return h;
}

template <typename T>
std::uint64_t combine(std::uint64_t h, const std::vector<T>& elements) {
    // The running value is mixed in with both shifts, so element order matters: {1,2} and {2,1}
    // hash differently.
    for (T v : elements) h ^= fnv1a(v) + 0x9e3779b9ULL + (h << 6) + (h >> 2);
    return h;
}

}  // namespace

void Simplex::normalize() {
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
}

std::vector<Simplex> Simplex::faces(std::size_t k) const {
    std::vector<Simplex> out;
    const std::size_t n = vertices.size();
    // Asking for zero vertices or more vertices than exist yields no faces.
    if (k == 0 || k > n) return out;
    std::vector<bool> mask(n, false);
    // The mask starts with its last k entries set, its smallest permutation, and next_permutation
    // walks upward until it wraps. For n=3 and k=2 that gives 011, 101, 110, which are the faces
    // {v1,v2}, {v0,v2}, {v0,v1}.
    std::fill(mask.end() - static_cast<std::ptrdiff_t>(k), mask.end(), true);
    do {
        Simplex face;
        face.vertices.reserve(k);
        for (std::size_t i = 0; i < n; ++i)
            if (mask[i]) face.vertices.push_back(vertices[i]);
        face.normalize();
        out.push_back(std::move(face));
    } while (std::next_permutation(mask.begin(), mask.end()));
    return out;
}

std::vector<Simplex> Simplex::facets() const {
    if (vertices.size() < 2) return {};
    return faces(vertices.size() - 1);
}

std::vector<Simplex> Simplex::checked_facets(const DeterminismContract& contract) const {
    if (contract.level == DeterminismLevel::BITWISE && !contract.is_satisfied()) return {};
    return facets();
}

bool Simplex::is_face_of(const Simplex& other) const {
    if (other.vertices.size() < vertices.size()) return false;
    // The empty simplex is a face of every simplex.
    if (vertices.empty()) return true;
    std::size_t i = 0;
    for (std::int32_t v : other.vertices) {
        // The walk relies on both lists being sorted: smaller vertices of `other` are skipped, and
        // a larger one means the current vertex is missing. For {1,3} in {0,1,2,3}, 0 is skipped,
        // 1 matches, 2 is skipped, and 3 matches, giving true.
        if (v < vertices[i]) continue;
        if (v > vertices[i]) return false;
        if (++i == vertices.size()) return true;
    }
    return false;
}

void Simplex::validate_simplex() const {
    if (vertices.empty()) throw std::invalid_argument("simplex must contain at least one vertex");
    for (std::int32_t v : vertices)
        if (v < 0) throw std::invalid_argument("simplex vertices must be non-negative");
}

Simplex normalized_simplex(std::vector<std::int32_t> vertices) {
    Simplex s{std::move(vertices)};
    s.normalize();
    return s;
}

std::size_t SimplexHash::operator()(const Simplex& s) const noexcept { return combine(0, s.vertices); }

std::size_t SimplexKeyHash::operator()(const std::vector<std::int32_t>& key) const noexcept {
    return combine(key.size(), key);
}

std::size_t SimplexKeyHash::operator()(const std::vector<std::size_t>& key) const noexcept {
    return combine(key.size(), key);
}

}  // namespace vorta::persistence
