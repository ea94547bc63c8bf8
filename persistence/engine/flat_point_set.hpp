#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorta::persistence {

// Point rows flattened into one row-major buffer of count x dimension values.
struct FlatPointSet {
    std::vector<double> coordinates;
    std::uint64_t dimension = 0;
    std::uint64_t count = 0;
};

// Flattens rows of equal, non-zero length with finite coordinates. On refusal
// sets `message` and gives no point set; rows are checked one after another, so
// a bad value in an earlier row is reported before a later row's length.
std::optional<FlatPointSet> validate_point_rows(const std::vector<std::vector<double>>& rows, std::string& message);

}  // namespace vorta::persistence
