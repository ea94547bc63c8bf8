#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "persistence/rips/reducer/simplex_entry.hpp"

namespace vorta::persistence {

// The simplices that reduced columns added to themselves, stored when a column
// claims its pivot so that the columns adding it later rebuild it from its
// coboundaries. Threads store and read at once: a record never moves or
// changes once stored, and storing locks only to open a block.
class AddedSimplices {
public:
    static constexpr std::uint32_t kNoRecord = ~std::uint32_t{0};

    // Where one thread writes its records.
    struct Writer {
        SimplexEntry* at = nullptr;
        std::size_t left = 0;
    };

    AddedSimplices();

    // Stores a copy of the entries; the id is valid for every thread that
    // learns it through a release-acquire pair after this returns.
    std::uint32_t store(Writer& writer, std::span<const SimplexEntry> entries);
    std::span<const SimplexEntry> operator[](std::uint32_t id) const;

    // The bytes of the blocks the records take. Not while records are stored.
    std::size_t bytes() const { return bytes_; }

private:
    struct Record {
        const SimplexEntry* entries = nullptr;
        std::size_t size = 0;
    };
    static constexpr unsigned kChunkBits = 14;
    static constexpr std::size_t kChunks = 4096;        // 2^26 records
    static constexpr std::size_t kBlockEntries = 4096;  // 64 KiB

    SimplexEntry* allocate(Writer& writer, std::size_t count);

    std::mutex lock_;
    std::vector<std::unique_ptr<SimplexEntry[]>> blocks_;
    std::vector<std::unique_ptr<Record[]>> chunk_storage_;
    std::unique_ptr<std::atomic<Record*>[]> chunks_;
    std::atomic<std::uint32_t> count_{0};
    std::size_t bytes_ = 0;  // under lock_
};

}  // namespace vorta::persistence
