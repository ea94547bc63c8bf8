#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings_common/strict_unsigned.hpp"
#include "persistence/persistence_events.hpp"
#include "persistence/simplex.hpp"
#include "persistence_module/point_arguments.hpp"
#include "persistence_module/registration.hpp"
#include "persistence_module/result_dict.hpp"

namespace vorta::persistence_module {

namespace {

// One vertex id of an event's simplex. The stock integer caster falls back to
// int() for any number, so np.float32(1.5) or Decimal("1.5") would silently
// become vertex 1; only true integers (objects with __index__) are taken here.
struct VertexId {
    std::int32_t value = 0;
};

}  // namespace

}  // namespace vorta::persistence_module

namespace pybind11::detail {

template <>
struct type_caster<vorta::persistence_module::VertexId> {
    PYBIND11_TYPE_CASTER(vorta::persistence_module::VertexId, io_name("typing.SupportsIndex", "int"));

    bool load(handle src, bool /*convert*/) {
        const object index = vorta::bindings::integer_index(src);
        if (!index) return false;
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
        value.value = static_cast<std::int32_t>(v);
        return true;
    }

    static handle cast(const vorta::persistence_module::VertexId& src, return_value_policy, handle) {
        return PyLong_FromLong(src.value);
    }
};

}  // namespace pybind11::detail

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
        const auto ids = py::cast<std::vector<VertexId>>(pair[1]);
        std::vector<std::int32_t> vertices;
        vertices.reserve(ids.size());
        for (const VertexId id : ids) vertices.push_back(id.value);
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
