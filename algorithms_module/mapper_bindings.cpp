#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "algorithms/mapper/mapper_algorithm.hpp"
#include "algorithms_module/array_arguments.hpp"
#include "algorithms_module/element_references.hpp"
#include "algorithms_module/registration.hpp"
#include "algorithms_module/variant_suffix.hpp"
#include "bindings_common/strict_integer.hpp"
#include "bindings_common/strict_property.hpp"

namespace vorta::algorithms_module {

namespace {

using bindings::strict_getter;
using bindings::strict_setter;
using bindings::StrictInt32;
using bindings::StrictUnsigned;

std::vector<std::uint64_t> to_indices(const std::vector<StrictUnsigned>& values) {
    std::vector<std::uint64_t> out;
    out.reserve(values.size());
    for (const auto v : values) out.push_back(v);
    return out;
}

template <typename T>
void bind_mapper_algorithm(py::module_& m) {
    using Algorithm = algorithms::MapperAlgorithm<T>;
    using Config = typename Algorithm::Config;
    using Result = typename Algorithm::Result;
    using Node = algorithms::MapperNode<T>;
    using Edge = algorithms::MapperEdge<T>;
    using Graph = algorithms::MapperGraph<T>;
    const std::string name = std::string("MapperAlgorithm") + variant_suffix<T>();

    py::class_<Node>(m, (std::string("MapperNode") + name).c_str())
        .def_property("id", strict_getter<StrictUnsigned>(&Node::id), strict_setter<StrictUnsigned>(&Node::id))
        .def_property(
            "point_indices", [](const Node& n) { return n.point_indices; },
            [](Node& n, const std::vector<StrictUnsigned>& v) { n.point_indices = to_indices(v); })
        .def_property(
            "centroid", [](const Node& n) { return n.centroid; },
            [](Node& n, std::vector<T> v) { n.centroid = std::move(v); })
        .def("size", &Node::size);

    py::class_<Edge>(m, (std::string("MapperEdge") + name).c_str())
        .def_property("source", strict_getter<StrictUnsigned>(&Edge::source),
                      strict_setter<StrictUnsigned>(&Edge::source))
        .def_property("target", strict_getter<StrictUnsigned>(&Edge::target),
                      strict_setter<StrictUnsigned>(&Edge::target))
        .def_property(
            "weight", [](const Edge& e) { return e.weight; }, [](Edge& e, T v) { e.weight = v; })
        .def_property("overlap_size", strict_getter<StrictUnsigned>(&Edge::overlap_size),
                      strict_setter<StrictUnsigned>(&Edge::overlap_size));

    py::class_<Graph>(m, (std::string("MapperGraph") + name).c_str())
        .def_property(
            "nodes", [](py::object self) { return element_references(self.cast<Graph&>().nodes, self); },
            [](Graph& g, std::vector<Node> nodes) {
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

    py::class_<Result>(m, (std::string("MapperResult") + name).c_str())
        .def_property(
            "graph", [](Result& r) -> Graph& { return r.graph; },
            [](Result& r, const Graph& g) {
                Graph copy = g;  // g may be r.graph itself
                detach_element_references(r.graph.nodes);
                detach_element_references(r.graph.edges);
                r.graph = std::move(copy);
            },
            py::return_value_policy::reference_internal)
        .def_property(
            "filter_values", [](const Result& r) { return r.filter_values; },
            [](Result& r, std::vector<T> v) { r.filter_values = std::move(v); })
        .def_property(
            "cover_sets", [](const Result& r) { return r.cover_sets; },
            [](Result& r, const std::vector<std::vector<StrictUnsigned>>& v) {
                algorithms::CoverSets sets;
                sets.reserve(v.size());
                for (const auto& s : v) sets.push_back(to_indices(s));
                r.cover_sets = std::move(sets);
            })
        .def_property(
            "metadata", [](const Result& r) { return r.metadata; },
            [](Result& r, std::unordered_map<std::string, T> v) { r.metadata = std::move(v); });

    py::class_<Config>(m, (std::string("MapperConfig") + name).c_str())
        .def(py::init<>())
        .def_property("cover_resolution", strict_getter<StrictInt32>(&Config::cover_resolution),
                      strict_setter<StrictInt32>(&Config::cover_resolution))
        .def_readwrite("cover_overlap", &Config::cover_overlap)
        .def_readwrite("return_graph", &Config::return_graph)
        .def_readwrite("compute_meta", &Config::compute_meta);

    py::class_<Algorithm>(m, name.c_str())
        .def(py::init([](const Config& config) { return Algorithm(config); }), py::arg("config").none(false) = Config())
        .def(
            "compute",
            [](const Algorithm& self, ArrayArg<T> point_cloud, StrictUnsigned n_points, StrictUnsigned dim) {
                Result result;
                {
                    const auto view = validate_point_array<T>(std::move(point_cloud), n_points, dim, "point_cloud");
                    result = self.compute({view.data, view.count}, n_points, dim);
                }
                return result;
            },
            "Run mapper algorithm on point cloud", py::arg("point_cloud"), py::arg("n_points"), py::arg("dim"));

    m.def(
        "connected_components", [](const Graph& graph) { return algorithms::connected_components(graph); },
        "Find connected components of mapper graph", py::arg("graph").none(false));
}

}  // namespace

void bind_mapper_algorithms(py::module_& m) {
    bind_mapper_algorithm<float>(m);
    bind_mapper_algorithm<double>(m);
}

}  // namespace vorta::algorithms_module
