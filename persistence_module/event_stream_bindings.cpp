#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings_common/strict_integer.hpp"
#include "persistence/complex/persistence_events.hpp"
#include "persistence/complex/simplex.hpp"
#include "persistence_module/point_arguments.hpp"
#include "persistence_module/registration.hpp"
#include "persistence_module/result_dict.hpp"

namespace vorta::persistence_module {

namespace {

using persistence::PersistenceEvent;
using persistence::PersistenceEventType;
using persistence::PersistenceOptions;

// One pass over the stream. The type word is settled before the simplex is
// converted; empty or negative simplices are left for the engine to refuse.
std::vector<PersistenceEvent> parse_events(const py::iterable& events) {
    std::vector<PersistenceEvent> out;
    for (py::handle item : events) {
        py::tuple pair = py::isinstance<py::tuple>(item)
                             ? py::reinterpret_borrow<py::tuple>(item)
                             : py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
        if (!pair) throw py::error_already_set();
        if (pair.size() != 2) throw std::invalid_argument("each event must be a tuple: (type, simplex)");
        const auto word = py::cast<std::string>(pair[0]);
        PersistenceEventType type;
        if (word == "add") {
            type = PersistenceEventType::ADD;
        } else if (word == "remove") {
            type = PersistenceEventType::REMOVE;
        } else {
            throw std::invalid_argument("event type must be 'add' or 'remove'");
        }
        // Only true integers: the stock caster would truncate np.float32(1.5)
        // or Decimal("1.5") to vertex 1.
        const auto ids = py::cast<std::vector<bindings::StrictInt32>>(pair[1]);
        std::vector<std::int32_t> vertices(ids.begin(), ids.end());
        out.push_back({type, persistence::normalized_simplex(std::move(vertices))});
    }
    return out;
}

py::dict update_persistence(const py::iterable& events, const PersistenceOptions& options) {
    check_options(options);
    const std::vector<PersistenceEvent> list = parse_events(events);
    const auto result = persistence::apply_persistence_events(list, options);
    if (result.code() != 0) throw std::runtime_error(result.error().message);
    return result_to_dict(result.value());
}

}  // namespace

void bind_update_persistence(py::module_& m) {
    py::object defaults = py::cast(PersistenceOptions{});
    m.def("update_persistence", &update_persistence, py::arg("events"), py::arg("options") = defaults);
}

}  // namespace vorta::persistence_module
