#include "persistence/engine/flat_point_set.hpp"

#include <cmath>

namespace vorta::persistence {

std::optional<FlatPointSet> validate_point_rows(const std::vector<std::vector<double>>& rows, std::string& message) {
    if (rows.empty()) {
        message = "Empty input point set";
        return std::nullopt;
    }
    const std::size_t d = rows.front().size();
    if (d == 0) {
        message = "Point dimension cannot be zero";
        return std::nullopt;
    }
    FlatPointSet set;
    // Room for rows x d values is only a hint; it is skipped when a later row is
    // shorter than the first, so a ragged input cannot ask for a buffer it will
    // never fill and still gets its own message below.
    bool uniform = rows.size() <= set.coordinates.max_size() / d;
    for (std::size_t i = 1; uniform && i < rows.size(); ++i) uniform = rows[i].size() == d;
    if (uniform) set.coordinates.reserve(rows.size() * d);
    for (const auto& row : rows) {
        if (row.size() != d) {
            message = "Inconsistent point dimensions";
            return std::nullopt;
        }
        for (const double v : row) {
            if (!std::isfinite(v)) {
                message = "Point coordinates must be finite";
                return std::nullopt;
            }
            set.coordinates.push_back(v);
        }
    }
    set.dimension = d;
    set.count = rows.size();
    return set;
}

}  // namespace vorta::persistence
