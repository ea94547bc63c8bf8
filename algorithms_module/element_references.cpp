#include "algorithms_module/element_references.hpp"

#include <unordered_map>

namespace vorta::algorithms_module::element_references_detail {

namespace {

struct Keeper {
    const void* list = nullptr;     // the live list while attached, else null
    PyObject* self = nullptr;       // borrowed: the capsule that owns this keeper
    std::shared_ptr<void> storage;  // the replaced list, once detached
};

// Live lists that have element objects, by address. Never destroyed, so
// keepers released during interpreter shutdown still find it.
std::unordered_map<const void*, Keeper*>& registry() {
    static auto* map = new std::unordered_map<const void*, Keeper*>();
    return *map;
}

void release(void* pointer) {
    auto* keeper = static_cast<Keeper*>(pointer);
    if (keeper->list != nullptr) {
        registry().erase(keeper->list);
    }
    delete keeper;
}

}  // namespace

py::object keeper_for(const void* list) {
    auto& map = registry();
    if (auto it = map.find(list); it != map.end()) {
        return py::reinterpret_borrow<py::object>(it->second->self);
    }
    auto owned = std::make_unique<Keeper>();
    owned->list = list;
    py::capsule capsule(owned.get(), &release);
    Keeper* keeper = owned.release();
    keeper->self = capsule.ptr();
    map.emplace(list, keeper);
    return capsule;
}

bool has_keeper(const void* list) { return registry().count(list) != 0; }

bool adopt(const void* list, std::shared_ptr<void> storage) {
    auto& map = registry();
    auto it = map.find(list);
    if (it == map.end()) {
        return false;
    }
    Keeper* keeper = it->second;
    keeper->storage = std::move(storage);
    keeper->list = nullptr;
    map.erase(it);
    return true;
}

}  // namespace vorta::algorithms_module::element_references_detail
