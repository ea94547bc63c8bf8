#pragma once

// Getter and setter of an integer field exposed as a property that takes
// true integers only (see strict_integer.hpp). Strict is the caster type the
// property speaks in (StrictUnsigned, StrictInt32), whatever the field's type.

#include "bindings_common/strict_integer.hpp"

namespace vorta::bindings {

template <typename Strict, typename Class, typename Field>
auto strict_getter(Field Class::*field) {
    return [field](const Class& object) { return Strict(object.*field); };
}

template <typename Strict, typename Class, typename Field>
auto strict_setter(Field Class::*field) {
    return [field](Class& object, Strict value) { object.*field = value; };
}

}  // namespace vorta::bindings
