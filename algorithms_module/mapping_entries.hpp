#pragma once

// A mapping argument read as its (key, value) entries in the mapping's own
// order, by the binding library's mapping converter, so that a setter can
// convert the values with a converter of its own (Number) and still fill its
// unordered_map field as the stock conversion fills one: the same insertions
// in the same order, hence the same order when the field is read back.

#include <pybind11/stl.h>

#include <utility>
#include <vector>

namespace vorta::algorithms_module {

template <typename Key, typename Value>
struct MappingEntries : std::vector<std::pair<Key, Value>> {
    // The converter's way of adding an entry.
    template <typename K, typename V>
    void emplace(K&& key, V&& value) {
        this->emplace_back(std::forward<K>(key), std::forward<V>(value));
    }
};

// The map that the stock conversion would have made of the same mapping.
template <typename Map, typename Key, typename Value>
Map to_map(const MappingEntries<Key, Value>& entries) {
    Map map;
    map.reserve(entries.size());
    for (const auto& [key, value] : entries) map.emplace(key, value);
    return map;
}

}  // namespace vorta::algorithms_module

namespace pybind11::detail {

template <typename Key, typename Value>
struct type_caster<vorta::algorithms_module::MappingEntries<Key, Value>>
    : map_caster<vorta::algorithms_module::MappingEntries<Key, Value>, Key, Value> {};

}  // namespace pybind11::detail
