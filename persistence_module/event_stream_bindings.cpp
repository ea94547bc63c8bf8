#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings_common/iterable_arg.hpp"
#include "bindings_common/strict_integer.hpp"
#include "persistence/complex/persistence_events.hpp"
#include "persistence_module/point_arguments.hpp"
#include "persistence_module/registration.hpp"
#include "persistence_module/result_dict.hpp"

namespace vorta::persistence_module {

namespace {

using persistence::PersistenceEventStream;
using persistence::PersistenceEventType;
using persistence::PersistenceOptions;

bool is_word(const char* data, std::size_t size, const char* word) {
    return size == std::strlen(word) && std::memcmp(data, word, size) == 0;
}

std::optional<PersistenceEventType> named_type(const char* data, std::size_t size) {
    if (is_word(data, size, "add")) return PersistenceEventType::ADD;
    if (is_word(data, size, "remove")) return PersistenceEventType::REMOVE;
    return std::nullopt;
}

PersistenceEventType event_type(PyObject* word) {
    // An ASCII str is its own UTF-8; anything else goes through the standard
    // string conversion and its errors.
    std::string converted;
    const char* data;
    std::size_t size;
    if (PyUnicode_CheckExact(word) && PyUnicode_IS_COMPACT_ASCII(word)) {
        data = static_cast<const char*>(PyUnicode_DATA(word));
        size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(word));
    } else {
        converted = py::cast<std::string>(py::handle(word));
        data = converted.data();
        size = converted.size();
    }
    if (const auto type = named_type(data, size)) return *type;
    throw std::invalid_argument("event type must be 'add' or 'remove'");
}

// Reads a list or tuple of plain ints within the int32 range into `out`; false
// for anything else, which the caster then converts or refuses.
bool read_plain_ints(PyObject* simplex, std::vector<std::int32_t>& out) {
    if (!PyList_CheckExact(simplex) && !PyTuple_CheckExact(simplex)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(simplex);
    PyObject** items = PySequence_Fast_ITEMS(simplex);
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* x = items[i];
        if (!PyLong_CheckExact(x)) return false;
        int overflow = 0;
        const long v = PyLong_AsLongAndOverflow(x, &overflow);
        if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return false;
        out[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    return true;
}

// Sorts the n ids at v and drops repeats; returns how many are left.
std::size_t make_set(std::int32_t* v, std::size_t n) {
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
    } else {
        std::sort(v, v + n);
    }
    return static_cast<std::size_t>(std::unique(v, v + n) - v);
}

void parse_event(py::handle item, std::vector<std::int32_t>& vertices, PersistenceEventStream& stream) {
    py::tuple pair = PyTuple_Check(item.ptr()) ? py::reinterpret_borrow<py::tuple>(item)
                                               : py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
    if (!pair) throw py::error_already_set();
    if (PyTuple_GET_SIZE(pair.ptr()) != 2) throw std::invalid_argument("each event must be a tuple: (type, simplex)");
    const PersistenceEventType type = event_type(PyTuple_GET_ITEM(pair.ptr(), 0));
    PyObject* simplex = PyTuple_GET_ITEM(pair.ptr(), 1);
    if (!read_plain_ints(simplex, vertices)) {
        // Only true integers: the stock caster would truncate
        // np.float32(1.5) or Decimal("1.5") to vertex 1.
        const auto ids = py::cast<std::vector<bindings::StrictInt32>>(py::handle(simplex));
        vertices.assign(ids.begin(), ids.end());
    }
    vertices.resize(make_set(vertices.data(), vertices.size()));
    stream.apply(type, vertices);
}

// An int of one digit, read in place.
bool small_int(PyObject* x, std::int32_t& out) {
    if (!PyLong_CheckExact(x)) return false;
    const Py_ssize_t digits = Py_SIZE(x);
    if (digits < -1 || digits > 1) return false;
    const auto digit = static_cast<std::int32_t>(reinterpret_cast<PyLongObject*>(x)->ob_digit[0]);
    out = digits == 0 ? 0 : static_cast<std::int32_t>(digits) * digit;  // zero's digit is not set
    return true;
}

// The common event, an exact pair of an ASCII type word and a list or tuple
// of a few one-digit ints, read without building anything; false, having
// read nothing, for any other event, which parse_event then reads.
bool parse_plain_event(PyObject* item, PersistenceEventStream& stream) {
    constexpr std::size_t kFew = 8;
    if (!PyTuple_CheckExact(item) || PyTuple_GET_SIZE(item) != 2) return false;
    PyObject* word = PyTuple_GET_ITEM(item, 0);
    PyObject* simplex = PyTuple_GET_ITEM(item, 1);
    if (!PyUnicode_CheckExact(word) || !PyUnicode_IS_COMPACT_ASCII(word)) return false;
    const auto* text = static_cast<const char*>(PyUnicode_DATA(word));
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(word));
    const auto type = named_type(text, length);
    if (!type) return false;
    if (!PyList_CheckExact(simplex) && !PyTuple_CheckExact(simplex)) return false;
    const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(simplex));
    if (n > kFew) return false;
    PyObject** items = PySequence_Fast_ITEMS(simplex);
    std::int32_t v[kFew];
    bool ascending = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!small_int(items[i], v[i])) return false;
        ascending = ascending && (i == 0 || v[i - 1] < v[i]);
    }
    stream.apply(*type, std::span<const std::int32_t>(v, ascending ? n : make_set(v, n)));
    return true;
}

// One pass over the stream, each event handed to the engine as soon as it is
// read. The type word is settled before the simplex is converted; empty or
// negative simplices are left for the engine to refuse. A reading error ends
// the call whatever the engine made of the events before it.
void parse_events(const py::iterable& events, PersistenceEventStream& stream) {
    std::vector<std::int32_t> vertices;
    if (PyList_CheckExact(events.ptr())) {
        // Walked by index as the list's own iterator walks it, item by item
        // against the current length.
        PyObject* list = events.ptr();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
            PyObject* item = PyList_GET_ITEM(list, i);
            if (!parse_plain_event(item, stream))
                parse_event(py::reinterpret_borrow<py::object>(item), vertices, stream);
        }
        return;
    }
    for (py::handle item : events)
        if (!parse_plain_event(item.ptr(), stream)) parse_event(item, vertices, stream);
}

py::dict update_persistence(const bindings::IterableArg& events, const PersistenceOptions& options) {
    check_options(options);
    PersistenceEventStream stream(options);
    parse_events(events, stream);
    const auto result = stream.finish();
    if (result.code() != 0) throw std::runtime_error(result.error().message);
    return result_to_dict(result.value());
}

}  // namespace

void bind_update_persistence(py::module_& m) {
    py::object defaults = py::cast(PersistenceOptions{});
    m.def("update_persistence", &update_persistence, py::arg("events"), py::arg("options") = defaults);
}

}  // namespace vorta::persistence_module
