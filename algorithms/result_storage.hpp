#pragma once

#include <cstddef>

namespace vorta::algorithms {

// Memory that a computation writes its result into. The computation asks for
// it once, on the calling thread, after every check of its arguments has
// passed and before any work starts; the caller decides where the memory lives
// (a container of its own, or an array that its own caller then owns), so a
// result is written once and never copied.
template <typename T>
class ResultStorage {
public:
    // count contiguous writable elements; they need not be initialised, the
    // computation writes every one of them.
    virtual T* allocate(std::size_t count) = 0;

protected:
    ~ResultStorage() = default;
};

// Storage in a resizable contiguous container (std::vector and the like).
template <typename Container>
class ContainerStorage final : public ResultStorage<typename Container::value_type> {
public:
    explicit ContainerStorage(Container& container) : container_(container) {}

    typename Container::value_type* allocate(std::size_t count) override {
        container_.resize(count);
        return container_.data();
    }

private:
    Container& container_;
};

}  // namespace vorta::algorithms
