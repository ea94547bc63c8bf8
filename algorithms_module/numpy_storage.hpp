#pragma once

// Result storage in new NumPy arrays: a core writes its cells straight into
// the arrays that Python receives, so a result is never copied. The arrays are
// made when the core asks for them, after its own checks, on the calling
// thread (the interpreter lock is held throughout every call).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "algorithms/knn/knn.hpp"
#include "algorithms/result_storage.hpp"
#include "algorithms_module/array_arguments.hpp"

namespace vorta::algorithms_module {

namespace py = pybind11;

// One rows x cols matrix; the shape comes from the call's counts, the element
// count from the core. Without cols the rows take whatever length the core's
// element count gives them.
template <typename T>
class NumpyMatrix final : public algorithms::ResultStorage<T> {
public:
    NumpyMatrix(std::uint64_t rows, std::uint64_t cols) : rows_(rows), cols_(cols) {}
    explicit NumpyMatrix(std::uint64_t rows) : rows_(rows) {}

    T* allocate(std::size_t count) override {
        py::array_t<T> array = new_numpy_array<T>(count, {rows_, cols_ ? *cols_ : count / rows_});
        T* data = array.mutable_data();
        array_ = std::move(array);
        return data;
    }

    py::array_t<T> release() { return py::reinterpret_steal<py::array_t<T>>(array_.release()); }

private:
    std::uint64_t rows_;
    std::optional<std::uint64_t> cols_;
    py::object array_;
};

// The distances and indices of a k-NN search, both rows x k; the indices array
// is made first.
template <typename T>
class NumpyNeighbours final : public algorithms::KNNComputer<T>::Storage {
public:
    using Cells = typename algorithms::KNNComputer<T>::Cells;
    static_assert(std::is_same_v<std::uint64_t, std::size_t>, "indices are handed over as uint64");

    explicit NumpyNeighbours(std::uint64_t rows) : rows_(rows) {}

    Cells allocate(std::size_t rows, std::size_t k) override {
        py::array_t<std::uint64_t> indices = new_numpy_array<std::uint64_t>(rows * k, {rows_, k});
        py::array_t<T> distances = new_numpy_array<T>(rows * k, {rows_, k});
        const Cells cells{distances.mutable_data(), indices.mutable_data()};
        indices_ = std::move(indices);
        distances_ = std::move(distances);
        return cells;
    }

    // (distances, indices)
    py::tuple release() { return py::make_tuple(std::move(distances_), std::move(indices_)); }

private:
    std::uint64_t rows_;
    py::object indices_;
    py::object distances_;
};

}  // namespace vorta::algorithms_module
