// The rows of the editing area as they are shown, each built once per change of
// its text and read by everything that asks about the row.
//
// A row that needs shaping is fetched from the buffer, decoded and laid out
// once: TShownRow keeps its UTF-16 units with the byte offset of each, its
// clusters and their places (TRowGeometry), and the glyphs the window system
// drew it with (an opaque handle). The wrap fills the cache; the caret, the hit
// test and the painter read the same row. TRowCache finds a row by its place
// (its line's generation, which changes with every edit of the line, and its
// offsets in the line) without looking at its bytes, and else by its bytes, so
// that rows of the same text share one shown form, as rows that an edit only
// moved do. A row handed out is shared: the cache forgets rows (the older half
// of them at a time) without taking any from a caller that holds one.
#pragma once

#include "core/RowLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace core {

// One row that needs shaping, as it is shown.
class TShownRow {
public:
    std::u16string Units;                    // as DecodeShown decodes the row's bytes
    std::vector<std::uint32_t> Offsets;      // the byte offset of each unit, then the row's length
    std::shared_ptr<const TRowGlyphs> Glyphs;   // what the window system drew it with, or null

    // Its clusters in byte offsets, and their places: mapped from the glyphs'
    // clusters when first asked for (the painter, which draws most rows, never
    // asks), or given when the row was laid out without glyphs to keep.
    const TRowGeometry& Geometry() const;
    void SetGeometry(TRowGeometry geometry) { FGeometry = std::move(geometry); FMapped = true; }

private:
    mutable TRowGeometry FGeometry;
    mutable bool FMapped = false;
};

class TRowCache {
public:
    // Where a row is: its line's generation and its offsets in the line.
    struct TPlace {
        std::uint64_t Generation = 0;
        std::size_t Start = 0;
        std::size_t End = 0;
        bool operator==(const TPlace& other) const = default;
    };

    // The row kept at place: found tells whether it is known there; a row known
    // to be plain is null.
    std::shared_ptr<const TShownRow> AtPlace(const TPlace& place, bool& found);
    // The shaped row of these bytes, null when none is kept.
    std::shared_ptr<const TShownRow> OfText(const std::string& bytes);
    // Keeps row (null for a plain row) at place, and a shaped row by its bytes.
    void KeepAtPlace(const TPlace& place, std::shared_ptr<const TShownRow> row);
    void KeepText(std::string bytes, std::shared_ptr<const TShownRow> row);
    // Forgets every row (a new font, width or tab stops).
    void Clear();

    // A few screenfuls of rows in each half.
    static constexpr std::size_t Keep = 256;

private:
    struct TPlaceHash {
        std::size_t operator()(const TPlace& place) const
        {
            std::size_t hash = std::hash<std::uint64_t>()(place.Generation);
            hash ^= std::hash<std::size_t>()(place.Start) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
            hash ^= std::hash<std::size_t>()(place.End) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
            return hash;
        }
    };
    // Each cache in two halves: the newer takes what is kept, and when it is
    // full it becomes the older; a row found in the older moves to the newer.
    template <typename Key, typename Hash>
    struct THalves {
        std::unordered_map<Key, std::shared_ptr<const TShownRow>, Hash> Newer, Older;
        const std::shared_ptr<const TShownRow>* Find(const Key& key);
        void Put(Key key, std::shared_ptr<const TShownRow> row);
        void Clear()
        {
            Newer.clear();
            Older.clear();
        }
    };
    THalves<TPlace, TPlaceHash> FPlaces;
    THalves<std::string, std::hash<std::string>> FTexts;
};

} // namespace core
