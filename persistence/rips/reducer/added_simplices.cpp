/*
 * Copies spans of entries into blocks that never move and hands back dense ids for them. allocate
 * carves each record from the caller's Writer block, and store copies the entries there, takes the
 * next id and fills that id's slot in a chunk of records. Chunks open on first use and are read
 * through an acquire load. The mutex guards only the block and chunk lists and bytes_.
 */
#include "persistence/rips/reducer/added_simplices.hpp"

#include <algorithm>
#include <stdexcept>

namespace vorta::persistence {

AddedSimplices::AddedSimplices() : chunks_(std::make_unique<std::atomic<Record*>[]>(kChunks)) {
    // All chunks start null; store opens one when the first id that maps to it arrives.
    for (std::size_t i = 0; i < kChunks; ++i) chunks_[i].store(nullptr, std::memory_order_relaxed);
}

SimplexEntry* AddedSimplices::allocate(Writer& writer, std::size_t count) {
    if (count > writer.left) {
        // A record larger than a block gets a block of its own; the rest of
        // the writer's block stays for the records after it.
        const std::size_t size = std::max(count, kBlockEntries);
        auto block = std::make_unique<SimplexEntry[]>(size);
        SimplexEntry* start = block.get();
        {
            const std::lock_guard<std::mutex> guard(lock_);
            blocks_.push_back(std::move(block));
            bytes_ += size * sizeof(SimplexEntry);
        }
        // A record over kBlockEntries fills its own block exactly, so the writer keeps its old
        // block; a count of 5000 gets a 5000-entry block.
        if (size == count) return start;
        writer.at = start;
        writer.left = size;
    }
    SimplexEntry* out = writer.at;
    writer.at += count;
    writer.left -= count;
    return out;
}

std::uint32_t AddedSimplices::store(Writer& writer, std::span<const SimplexEntry> entries) {
    SimplexEntry* copy = allocate(writer, entries.size());
    std::copy(entries.begin(), entries.end(), copy);
    const std::uint32_t id = count_.fetch_add(1, std::memory_order_relaxed);
    // With 14 chunk bits, id 20000 maps to chunk 1, slot 3616.
    const std::size_t chunk = id >> kChunkBits;
    if (chunk >= kChunks) {
        throw std::length_error("Vietoris-Rips reducer supports at most 67108864 reduced columns with additions");
    }
    Record* records = chunks_[chunk].load(std::memory_order_acquire);
    if (records == nullptr) {
        const std::lock_guard<std::mutex> guard(lock_);
        // Checked again under the lock so two threads that both saw null open one chunk, not two.
        records = chunks_[chunk].load(std::memory_order_relaxed);
        if (records == nullptr) {
            chunk_storage_.push_back(std::make_unique<Record[]>(std::size_t{1} << kChunkBits));
            bytes_ += (std::size_t{1} << kChunkBits) * sizeof(Record);
            records = chunk_storage_.back().get();
            // The release store publishes the new records to readers that load the pointer with
            // acquire.
            chunks_[chunk].store(records, std::memory_order_release);
        }
    }
    records[id & ((std::size_t{1} << kChunkBits) - 1)] = {copy, entries.size()};
    return id;
}

std::span<const SimplexEntry> AddedSimplices::operator[](std::uint32_t id) const {
    const Record& r =
        chunks_[id >> kChunkBits].load(std::memory_order_acquire)[id & ((std::size_t{1} << kChunkBits) - 1)];
    return {r.entries, r.size};
}

}  // namespace vorta::persistence
