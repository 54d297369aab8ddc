/*
 * Keeps a sorted map from instance keys to file, order and frame count as parallel columns, where
 * index i of each belongs to the same entry. The columns sit in a Data block that copies of a map
 * can share: readers go through data(), while put and erase call detach() first so that other
 * holders keep what they had. Builder gathers entries in bulk and sorts them once, locate() is the
 * binary search behind lookups and single changes, and merge() joins two maps in one pass. A map
 * without entries may have no block at all.
 */
#include "database/InstanceMap.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "database/TextSet.h"

namespace cardenor {

// The pair is put together from the columns on each call, so changing it leaves the map as it was.
InstanceMap::value_type InstanceMap::const_iterator::operator*() const
{
    return {stringOf(key()), SeriesInstance{stringOf(file()), order(), frames()}};
}

// Texts go end to end into one buffer, with only their end offsets kept: keys "ab" and "c" give
// "abc" and ends 2, 3. Any order and repeated keys are accepted here, since take() sorts them out.
void InstanceMap::Builder::add(std::string_view key, std::string_view file, std::int64_t order, std::int64_t frames)
{
    keyBytes_.append(key);
    keyEnds_.push_back(keyBytes_.size());
    fileBytes_.append(file);
    fileEnds_.push_back(fileBytes_.size());
    numbers_.push_back({order, frames});
}

// Sorts indices rather than texts, keeps the last entry added for a repeated key, and leaves the
// builder empty for the next map.
InstanceMap InstanceMap::Builder::take(const TextSet& studyFiles)
{
    const auto text = [](const std::string& bytes, const std::vector<std::size_t>& ends, std::size_t i) {
        const std::size_t start = i ? ends[i - 1] : 0;
        return std::string_view(bytes).substr(start, ends[i] - start);
    };
    std::vector<std::size_t>& entries = entries_;
    entries.resize(numbers_.size());
    std::iota(entries.begin(), entries.end(), 0);
    const auto before = [&](std::size_t a, std::size_t b) {
        return compareUtf16Order(text(keyBytes_, keyEnds_, a), text(keyBytes_, keyEnds_, b)) < 0;
    };
    // A catalogue file lists them in order already.
    if (std::adjacent_find(entries.begin(), entries.end(), [&](std::size_t a, std::size_t b) { return !before(a, b); }) !=
        entries.end()) {
        // Must be stable: equal keys stay in the order they were added, so the last of a run is
        // the latest one.
        std::stable_sort(entries.begin(), entries.end(), before);
        // The last of each run of equal keys.
        std::size_t kept = 0;
        // Keys b, a, b sort to indices 1, 0, 2; index 0 is followed by an equal key and drops out,
        // leaving 1, 2. Writing at kept never overtakes reading at i.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (i + 1 == entries.size() || before(entries[i], entries[i + 1])) entries[kept++] = entries[i];
        entries.resize(kept);
    }
    InstanceMap map;
    if (!entries.empty()) {
        keys_.clear();
        files_.clear();
        auto data = std::make_shared<Data>();
        data->numbers.reserve(entries.size());
        for (std::size_t i : entries) {
            keys_.push_back({{}, text(keyBytes_, keyEnds_, i)});
            files_.push_back({{}, text(fileBytes_, fileEnds_, i)});
            data->numbers.push_back(numbers_[i]);
        }
        data->keys = TextColumn(keys_, true);
        std::vector<std::uint32_t>& positions = data->studyFileIndex;
        positions.reserve(files_.size());
        for (const SplitText& file : files_) {
            const std::size_t at = studyFiles.find(file.tail);
            // Sharing is all or nothing: one file missing from the study's set leaves positions
            // shorter than files_, and the map then gets a file column of its own.
            if (at == studyFiles.size()) break;
            positions.push_back(std::uint32_t(at));
        }
        if (positions.size() == files_.size()) {
            data->studyFiles = studyFiles.sharedColumn();
        } else {
            positions = {};
            data->files = TextColumn(files_);
        }
        map.d_ = std::move(data);
    }
    // Only now, because keys_ and files_ hold views into the buffers this empties.
    clear();
    return map;
}

void InstanceMap::Builder::clear()
{
    keyBytes_.clear();
    fileBytes_.clear();
    keyEnds_.clear();
    fileEnds_.clear();
    numbers_.clear();
    entries_.clear();
    keys_.clear();
    files_.clear();
}

InstanceMap::InstanceMap(const std::map<QString, SeriesInstance>& instances)
{
    Builder builder;
    for (const auto& [key, instance] : instances)
        builder.add(utf8Of(key), utf8Of(instance.file), instance.order, instance.frames);
    *this = builder.take();
}

// Of a key listed twice the last entry stays, unlike in a std::map built from a list.
InstanceMap::InstanceMap(std::initializer_list<value_type> instances)
{
    Builder builder;
    for (const auto& [key, instance] : instances)
        builder.add(utf8Of(key), utf8Of(instance.file), instance.order, instance.frames);
    *this = builder.take();
}

// A shared empty block stands in for a missing one, so readers need no null check.
const InstanceMap::Data& InstanceMap::data() const
{
    static const Data empty;
    return d_ ? *d_ : empty;
}

// Call before any write. Afterwards the block belongs to this map alone and holds its own file
// column, as the study's shared column must not be edited through one map. Entry order is
// unchanged, so an index found earlier still holds.
InstanceMap::Data& InstanceMap::detach()
{
    if (!d_) d_ = std::make_shared<Data>();
    else if (d_.use_count() > 1) d_ = std::make_shared<Data>(*d_);
    if (d_->studyFiles) {
        std::vector<SplitText> files;
        files.reserve(d_->numbers.size());
        for (std::size_t i = 0; i < d_->numbers.size(); ++i) files.push_back(d_->file(i));
        d_->files = TextColumn(files);
        // Let go only after the new column is built from the texts read through it.
        d_->studyFiles.reset();
        d_->studyFileIndex = {};
    }
    return *d_;
}

// Gives the key's index and true, or the index where it would be inserted and false. Only the part
// after the common prefix is compared: with prefix "1.2.", key "1.2.7" is searched as "7".
std::pair<std::size_t, bool> InstanceMap::locate(std::string_view key) const
{
    const TextColumn& keys = data().keys;
    std::size_t low = 0, high = keys.size();
    if (!key.starts_with(keys.prefix())) {
        // Before or after all of them, as the key compares with their prefix.
        if (compareUtf16Order(key, keys.prefix()) > 0) low = high;
        return {low, false};
    }
    const std::string_view rest = key.substr(keys.prefix().size());
    // Keys before low are smaller and keys from high on are greater, so low ends as the insertion
    // point.
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int order = compareUtf16Order(keys.suffix(middle), rest);
        if (order == 0) return {middle, true};
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return {low, false};
}

InstanceMap::const_iterator InstanceMap::find(const QString& key) const
{
    const auto [index, found] = locate(utf8Of(key));
    return found ? const_iterator(&data(), index) : end();
}

SeriesInstance InstanceMap::at(const QString& key) const
{
    const const_iterator found = find(key);
    if (found == end()) throw std::out_of_range("No instance with this key");
    return (*found).second;
}

std::pair<InstanceMap::const_iterator, bool> InstanceMap::put(const QString& key, const SeriesInstance& instance,
                                                              bool replacing)
{
    const std::string keyText = utf8Of(key), fileText = utf8Of(instance.file);
    const auto [index, found] = locate(keyText);
    // Returns before detach(), so an entry that is kept costs no copy of a shared block.
    if (found && !replacing) return {const_iterator(&data(), index), false};
    Data& store = detach();
    store.files.fit(fileText);
    if (found) {
        store.files.assign(index, fileText);
        store.numbers[index] = {instance.order, instance.frames};
        return {const_iterator(&store, index), false};
    }
    store.keys.fit(keyText);
    const std::size_t at = locate(keyText).first;
    // All three columns take the new entry at the same index, or later entries would pair a key
    // with another's file.
    store.keys.insert(at, keyText);
    store.files.insert(at, fileText);
    store.numbers.insert(store.numbers.begin() + std::ptrdiff_t(at), Numbers{instance.order, instance.frames});
    return {const_iterator(&store, at), true};
}

std::pair<InstanceMap::const_iterator, bool> InstanceMap::insert_or_assign(const QString& key,
                                                                           const SeriesInstance& instance)
{
    return put(key, instance, true);
}

std::pair<InstanceMap::const_iterator, bool> InstanceMap::emplace(const QString& key, const SeriesInstance& instance)
{
    return put(key, instance, false);
}

InstanceMap::size_type InstanceMap::erase(const QString& key)
{
    const auto [index, found] = locate(utf8Of(key));
    if (!found) return 0;
    // Dropping the block rather than editing it leaves other holders untouched and needs no copy.
    if (size() == 1) {
        d_.reset();
        return 1;
    }
    Data& store = detach();
    store.keys.erase(index);
    store.files.erase(index);
    store.numbers.erase(store.numbers.begin() + std::ptrdiff_t(index));
    return 1;
}

// Walks both sorted maps side by side; for a key in both, `replacing` decides whether the incoming
// entry wins.
void InstanceMap::merge(const InstanceMap& incoming, bool replacing)
{
    if (incoming.empty()) return;
    if (empty()) {
        // Shares the incoming block; a later write to either map detaches first.
        d_ = incoming.d_;
        return;
    }
    const Data &mine = data(), &theirs = incoming.data();
    std::vector<SplitText> keys, files;
    std::vector<Numbers> numbers;
    keys.reserve(mine.numbers.size() + theirs.numbers.size());
    files.reserve(keys.capacity());
    numbers.reserve(keys.capacity());
    bool changed = false;
    std::size_t i = 0, j = 0;
    while (i < mine.numbers.size() || j < theirs.numbers.size()) {
        // An exhausted side counts as greater, so the other's rest follows. Mine a, c and theirs
        // b, c give -1, 1, 0: a, b, then one c, with both sides advancing.
        const int order = i == mine.numbers.size()     ? 1
                          : j == theirs.numbers.size() ? -1
                                                       : compareUtf16Order(mine.keys.text(i), theirs.keys.text(j));
        const bool takeTheirs = order > 0 || (order == 0 && replacing);
        if (takeTheirs) {
            // The order test comes first because i may be past the end when the key is only
            // theirs.
            if (order > 0 || !(theirs.file(j) == mine.file(i)) || !(theirs.numbers[j] == mine.numbers[i]))
                changed = true;
            keys.push_back(theirs.keys.text(j));
            files.push_back(theirs.file(j));
            numbers.push_back(theirs.numbers[j]);
        } else {
            keys.push_back(mine.keys.text(i));
            files.push_back(mine.file(i));
            numbers.push_back(mine.numbers[i]);
        }
        if (order <= 0) ++i;
        if (order >= 0) ++j;
    }
    // Nothing new came in, so the present block stays, with any sharing it has.
    if (!changed) return;
    auto data = std::make_shared<Data>();
    data->keys = TextColumn(keys, true);
    data->files = TextColumn(files);
    data->numbers = std::move(numbers);
    d_ = std::move(data);
}

// Numbers are compared first, which also settles the sizes before the loop indexes both maps.
// Files compare by text, so it makes no difference whether a map uses the study's column or its
// own.
bool operator==(const InstanceMap& a, const InstanceMap& b)
{
    if (a.d_ == b.d_) return true;
    const InstanceMap::Data &x = a.data(), &y = b.data();
    if (x.numbers != y.numbers) return false;
    for (std::size_t i = 0; i < x.numbers.size(); ++i)
        if (!(x.keys.text(i) == y.keys.text(i)) || !(x.file(i) == y.file(i))) return false;
    return true;
}

}  // namespace cardenor
