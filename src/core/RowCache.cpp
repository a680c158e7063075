// The cache of rows as they are shown, by their place and by their text.
#include "core/RowCache.h"

#include <utility>

namespace core {

const TRowGeometry& TShownRow::Geometry() const
{
    // A row without glyphs is mapped from an empty cluster list, and the flag keeps later calls
    // from building again.
    if (!FMapped) {
        static const std::vector<TCluster> none;
        FGeometry.Build(Glyphs ? Glyphs->Clusters() : none, Offsets);
        FMapped = true;
    }
    return FGeometry;
}

template <typename Key, typename Hash>
const std::shared_ptr<const TShownRow>* TRowCache::THalves<Key, Hash>::Find(const Key& key)
{
    // Newer goes first because Put can leave an outdated entry for the same key in Older.
    if (auto found = Newer.find(key); found != Newer.end())
        return &found->second;
    if (Older.empty())
        return nullptr;
    auto older = Older.find(key);
    if (older == Older.end())
        return nullptr;
    // Taken out and erased before Put, which may replace the whole of Older and so invalidate the
    // iterator.
    std::shared_ptr<const TShownRow> row = std::move(older->second);
    Older.erase(older);
    Put(key, std::move(row));
    return &Newer.find(key)->second;
}

template <typename Key, typename Hash>
void TRowCache::THalves<Key, Hash>::Put(Key key, std::shared_ptr<const TShownRow> row)
{
    // Replacing a kept key never turns the halves over; the 257th distinct key does, dropping the
    // former Older, so at most 512 entries remain.
    if (Newer.size() >= Keep && Newer.find(key) == Newer.end()) {
        Older = std::move(Newer);
        Newer.clear();
    }
    Newer.insert_or_assign(std::move(key), std::move(row));
}

std::shared_ptr<const TShownRow> TRowCache::AtPlace(const TPlace& place, bool& found)
{
    const auto* row = FPlaces.Find(place);
    // A kept null (plain row) still gives a non-null pointer to its entry, so found is true.
    found = row != nullptr;
    return row ? *row : nullptr;
}

std::shared_ptr<const TShownRow> TRowCache::OfText(const std::string& bytes)
{
    const auto* row = FTexts.Find(bytes);
    return row ? *row : nullptr;
}

void TRowCache::KeepAtPlace(const TPlace& place, std::shared_ptr<const TShownRow> row)
{
    FPlaces.Put(place, std::move(row));
}

void TRowCache::KeepText(std::string bytes, std::shared_ptr<const TShownRow> row)
{
    FTexts.Put(std::move(bytes), std::move(row));
}

void TRowCache::Clear()
{
    FPlaces.Clear();
    FTexts.Clear();
}

} // namespace core
