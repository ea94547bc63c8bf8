#pragma once

// Python objects for the elements of a bound list field (a graph's nodes or
// edges) that refer into the owner's storage instead of copying it.
//
// Replacing the field would leave such objects pointing at freed memory, so
// every replacement first hands the old storage to a keeper object that the
// outstanding element objects hold: they go on working on a detached copy and
// never touch storage that no longer belongs to the owner.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vorta::algorithms_module {

namespace py = pybind11;

namespace element_references_detail {

// The keeper of the list stored at `list`, created on first use; it stays
// registered for that list until the list is detached or the keeper dies.
py::object keeper_for(const void* list);
// Moves ownership of the detached storage into the list's keeper, if any.
// Returns false when no element object refers into the list.
bool adopt(const void* list, std::shared_ptr<void> storage);
bool has_keeper(const void* list);

}  // namespace element_references_detail

// A new Python list whose items refer to list[i]; each keeps `owner` and the
// current storage alive.
template <typename E>
py::list element_references(std::vector<E>& list, py::handle owner) {
    py::list items(list.size());
    if (list.empty()) {
        return items;
    }
    py::object keeper = element_references_detail::keeper_for(&list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        py::object item = py::cast(&list[i], py::return_value_policy::reference_internal, owner);
        // A fresh object holds only our reference; one handed out before
        // already keeps this storage's keeper.
        if (item.ref_count() == 1) {
            py::detail::keep_alive_impl(item, keeper);
        }
        items[i] = std::move(item);
    }
    return items;
}

// Call before `list` is replaced: element objects still alive take over the
// old storage; the list is left empty.
template <typename E>
void detach_element_references(std::vector<E>& list) {
    if (element_references_detail::has_keeper(&list)) {
        // Moving the vector keeps its buffer, so the element objects' pointers stay valid.
        element_references_detail::adopt(&list, std::make_shared<std::vector<E>>(std::move(list)));
    }
    list.clear();
}

}  // namespace vorta::algorithms_module
