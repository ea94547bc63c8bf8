/*
 * Exposes nn::DiagramConv1D to Python in float and double variants, each with its own config class
 * and layer class named with variant_suffix. The forward wrapper checks the batch and pair counts,
 * checks that the diagram holds three values per pair, and checks that both inputs are finite. It
 * then hands raw spans to the layer, which writes into a NumpyMatrix sized from batch_size.
 * release then turns that matrix into the returned NumPy array.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/nn/diagram_conv1d.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/numpy_storage.hpp"
#include "algorithms_module/registration.hpp"
#include "algorithms_module/variant_suffix.hpp"
#include "bindings_common/field_property.hpp"
#include "bindings_common/flag.hpp"
#include "bindings_common/strict_integer.hpp"

namespace vorta::algorithms_module {

namespace {

using bindings::def_readwrite_as;
using bindings::field_getter;
using bindings::field_setter;
using bindings::Flag;
using bindings::StrictInt32;
using bindings::StrictUnsigned;

// The layer checks its inputs again; these checks come first so that Python
// sees the array-argument messages for size and finiteness.
template <typename T>
py::array_t<T> forward(const nn::DiagramConv1D<T>& layer, ArrayArg<T> diagram, ArrayArg<T> features,
                       std::uint64_t batch_size, std::uint64_t n_pairs) {
    const std::string diagram_name = "diagram";
    // Only batch_size is refused at zero; n_pairs = 0 is accepted and then requires an empty
    // diagram.
    if (batch_size == 0) throw std::invalid_argument("batch_size must be positive");
    const std::uint64_t pairs = checked_shape_product(batch_size, n_pairs, diagram_name);
    // 3 * pairs would wrap past max / 3; for example, pairs = max / 3 + 1 is refused here with the
    // same message as the product check.
    if (pairs > std::numeric_limits<std::uint64_t>::max() / 3)
        throw std::invalid_argument(diagram_name + " shape overflows size_t");
    const std::uint64_t diagram_count = 3 * pairs;

    // Holding the moved array in a local keeps its buffer alive while layer.forward reads it
    // through the raw pointer taken from diagram_buffer.
    const py::array diagram_array = std::move(diagram);
    const py::buffer_info diagram_buffer = diagram_array.request();
    // Only the total size is compared, not rank or shape; batch_size 2 and n_pairs 5 need exactly
    // 30 values in any layout.
    if (static_cast<std::uint64_t>(diagram_buffer.size) != diagram_count)
        throw std::invalid_argument(diagram_name + " size does not match expected layout");
    require_finite<T>(diagram_buffer, diagram_name);

    const py::array features_array = std::move(features);
    const py::buffer_info features_buffer = features_array.request();
    // Features get only a finiteness check here, with no size check, and are passed on with their
    // own buffer size.
    require_finite<T>(features_buffer, "features");

    NumpyMatrix<T> out(batch_size);
    // Each span's length comes from what was checked above: diagram_count for the diagram and the
    // buffer's element count for the features.
    layer.forward({static_cast<const T*>(diagram_buffer.ptr), diagram_count},
                  {static_cast<const T*>(features_buffer.ptr), static_cast<std::size_t>(features_buffer.size)},
                  batch_size, n_pairs, out);
    return out.release();
}

template <typename T>
void bind_diagram_conv1d(py::module_& m) {
    using Layer = nn::DiagramConv1D<T>;
    using Config = typename Layer::Config;
    const std::string name = std::string("DiagramConv1D") + variant_suffix<T>();

    py::class_<Config> config_class(m, (std::string("DiagramConvConfig") + name).c_str());
    config_class.def(py::init<>())
        .def_property("in_channels", field_getter<StrictInt32>(&Config::in_channels),
                      field_setter<StrictInt32>(&Config::in_channels))
        .def_property("out_channels", field_getter<StrictInt32>(&Config::out_channels),
                      field_setter<StrictInt32>(&Config::out_channels))
        .def_property("kernel_size", field_getter<StrictInt32>(&Config::kernel_size),
                      field_setter<StrictInt32>(&Config::kernel_size))
        .def_property("stride", field_getter<StrictInt32>(&Config::stride),
                      field_setter<StrictInt32>(&Config::stride));
    // Integer config fields are read and written through StrictInt32, and the weighting switch
    // through Flag.
    def_readwrite_as<Flag>(config_class, "use_persistence_weighting", &Config::use_persistence_weighting);

    py::class_<Layer>(m, name.c_str())
        .def(py::init<const Config&>(), py::arg("config").none(false) = Config())
        .def(
            "forward",
            [](const Layer& self, ArrayArg<T> diagram, ArrayArg<T> features, StrictUnsigned batch_size,
               StrictUnsigned n_pairs) {
                return forward<T>(self, std::move(diagram), std::move(features), batch_size, n_pairs);
            },
            py::arg("diagram"), py::arg("features"), py::arg("batch_size"), py::arg("n_pairs"));
}

}  // namespace

void bind_diagram_conv1d_layers(py::module_& m) {
    // Both variants go into the same module; their Python names differ only by the suffix.
    bind_diagram_conv1d<float>(m);
    bind_diagram_conv1d<double>(m);
}

}  // namespace vorta::algorithms_module
