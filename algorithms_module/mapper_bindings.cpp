/*
 * Exposes the mapper algorithm to Python in a float and a double variant, each with classes for
 * its node, edge, graph, result and config, plus the algorithm itself. Numeric fields go through
 * the strict wrapper types, so a setter converts Python values with those converters and then into
 * the field's own element type. The graph's nodes and edges are read as references tied to the
 * graph object. The graph's two list setters and the result's graph setter call
 * detach_element_references on the old elements before replacing them. compute validates the point
 * array, runs the core and returns a Result by value.
 */
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "algorithms/mapper/mapper_algorithm.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/element_references.hpp"
#include "algorithms_module/mapping_entries.hpp"
#include "algorithms_module/registration.hpp"
#include "algorithms_module/variant_suffix.hpp"
#include "bindings_common/field_property.hpp"
#include "bindings_common/flag.hpp"
#include "bindings_common/number.hpp"
#include "bindings_common/strict_integer.hpp"

namespace vorta::algorithms_module {

namespace {

using bindings::def_readwrite_as;
using bindings::field_getter;
using bindings::field_setter;
using bindings::Flag;
using bindings::Number;
using bindings::StrictInt32;
using bindings::StrictUnsigned;

// A list setter's values in the field's own element type.
template <typename T, typename As>
std::vector<T> plain_values(const std::vector<As>& values) {
    // Converts each wrapped value to T through the wrapper's own conversion, e.g. a list of
    // StrictUnsigned becomes std::uint64_t values; an empty list gives an empty vector.
    return std::vector<T>(values.begin(), values.end());
}

template <typename T>
void bind_mapper_algorithm(py::module_& m) {
    using Algorithm = algorithms::MapperAlgorithm<T>;
    using Config = typename Algorithm::Config;
    using Result = typename Algorithm::Result;
    using Node = algorithms::MapperNode<T>;
    using Edge = algorithms::MapperEdge<T>;
    using Graph = algorithms::MapperGraph<T>;
    // For float the main name is MapperAlgorithmF, and each companion class puts a prefix before
    // it, e.g. MapperNodeMapperAlgorithmF, so both variants can be registered in one module
    // without a clash.
    const std::string name = std::string("MapperAlgorithm") + variant_suffix<T>();

    py::class_<Node>(m, (std::string("MapperNode") + name).c_str())
        .def_property("id", field_getter<StrictUnsigned>(&Node::id), field_setter<StrictUnsigned>(&Node::id))
        .def_property(
            "point_indices", [](const Node& n) { return n.point_indices; },
            [](Node& n, const std::vector<StrictUnsigned>& v) { n.point_indices = plain_values<std::uint64_t>(v); })
        .def_property(
            "centroid", [](const Node& n) { return n.centroid; },
            [](Node& n, const std::vector<Number<T>>& v) { n.centroid = plain_values<T>(v); })
        .def("size", &Node::size);

    py::class_<Edge>(m, (std::string("MapperEdge") + name).c_str())
        .def_property("source", field_getter<StrictUnsigned>(&Edge::source),
                      field_setter<StrictUnsigned>(&Edge::source))
        .def_property("target", field_getter<StrictUnsigned>(&Edge::target),
                      field_setter<StrictUnsigned>(&Edge::target))
        .def_property("weight", field_getter<Number<T>>(&Edge::weight), field_setter<Number<T>>(&Edge::weight))
        .def_property("overlap_size", field_getter<StrictUnsigned>(&Edge::overlap_size),
                      field_setter<StrictUnsigned>(&Edge::overlap_size));

    py::class_<Graph>(m, (std::string("MapperGraph") + name).c_str())
        .def_property(
            "nodes", [](py::object self) { return element_references(self.cast<Graph&>().nodes, self); },
            [](Graph& g, std::vector<Node> nodes) {
                // Detaching has to run while g.nodes still holds the old elements; once the move
                // has run they are gone.
                detach_element_references(g.nodes);
                g.nodes = std::move(nodes);
            })
        .def_property(
            "edges", [](py::object self) { return element_references(self.cast<Graph&>().edges, self); },
            [](Graph& g, std::vector<Edge> edges) {
                detach_element_references(g.edges);
                g.edges = std::move(edges);
            })
        .def("n_nodes", &Graph::n_nodes)
        .def("n_edges", &Graph::n_edges)
        .def("build_adjacency", &Graph::build_adjacency);

    // The graph getter returns a reference into the result rather than a copy; reference_internal
    // keeps the Result alive for as long as Python holds that graph.
    py::class_<Result>(m, (std::string("MapperResult") + name).c_str())
        .def_property(
            "graph", [](Result& r) -> Graph& { return r.graph; },
            [](Result& r, const Graph& g) {
                // The copy is taken before detaching, so when g is r.graph its nodes and edges are
                // saved before detach runs on them and before the assignment overwrites them.
                Graph copy = g;  // g may be r.graph itself
                detach_element_references(r.graph.nodes);
                detach_element_references(r.graph.edges);
                r.graph = std::move(copy);
            },
            py::return_value_policy::reference_internal)
        .def_property(
            "filter_values", [](const Result& r) { return r.filter_values; },
            [](Result& r, const std::vector<Number<T>>& v) { r.filter_values = plain_values<T>(v); })
        .def_property(
            "cover_sets", [](const Result& r) { return r.cover_sets; },
            [](Result& r, const std::vector<std::vector<StrictUnsigned>>& v) {
                // Each inner index list is converted in turn; reserve sizes the outer vector once
                // for v.size() sets.
                algorithms::CoverSets sets;
                sets.reserve(v.size());
                for (const auto& s : v) sets.push_back(plain_values<std::uint64_t>(s));
                r.cover_sets = std::move(sets);
            })
        .def_property(
            "metadata", [](const Result& r) { return r.metadata; },
            [](Result& r, const MappingEntries<std::string, Number<T>>& v) {
                // Rebuilds the map by inserting the entries in the mapping's own order, as the
                // stock dict conversion would.
                r.metadata = to_map<decltype(r.metadata)>(v);
            });

    py::class_<Config> config_class(m, (std::string("MapperConfig") + name).c_str());
    config_class.def(py::init<>())
        .def_property("cover_resolution", field_getter<StrictInt32>(&Config::cover_resolution),
                      field_setter<StrictInt32>(&Config::cover_resolution));
    // These fields are bound with def_readwrite_as so that both reads and writes go through
    // Number<T> and Flag.
    def_readwrite_as<Number<T>>(config_class, "cover_overlap", &Config::cover_overlap);
    def_readwrite_as<Flag>(config_class, "return_graph", &Config::return_graph);
    def_readwrite_as<Flag>(config_class, "compute_meta", &Config::compute_meta);

    // A default-constructed Config is used when none is given; passing None is refused.
    py::class_<Algorithm>(m, name.c_str())
        .def(py::init([](const Config& config) { return Algorithm(config); }), py::arg("config").none(false) = Config())
        .def(
            "compute",
            [](const Algorithm& self, ArrayArg<T> point_cloud, StrictUnsigned n_points, StrictUnsigned dim) {
                // result lives outside the inner block so that the validated view is destroyed as
                // soon as compute returns, before the result is handed back.
                Result result;
                {
                    // The core receives only the data pointer and element count taken from the
                    // validated view, together with the call's n_points and dim.
                    const auto view = validate_point_array<T>(std::move(point_cloud), n_points, dim, "point_cloud");
                    result = self.compute({view.data, view.count}, n_points, dim);
                }
                return result;
            },
            "Run mapper algorithm on point cloud", py::arg("point_cloud"), py::arg("n_points"), py::arg("dim"));

    // Registered once per variant under the same name, so the second registration adds an overload
    // and a call dispatches on the graph's element type.
    m.def(
        "connected_components", [](const Graph& graph) { return algorithms::connected_components(graph); },
        "Find connected components of mapper graph", py::arg("graph").none(false));
}

}  // namespace

// float is bound before double, so the F classes and the float overload of connected_components
// are registered first.
void bind_mapper_algorithms(py::module_& m) {
    bind_mapper_algorithm<float>(m);
    bind_mapper_algorithm<double>(m);
}

}  // namespace vorta::algorithms_module
