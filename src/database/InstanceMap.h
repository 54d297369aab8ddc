#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "core/TextColumn.h"
#include "database/TextSet.h"

namespace cardenor {

// One indexed file of a series.
struct SeriesInstance {
    QString file;             // absolute path of the DICOM file
    std::int64_t order = 0;   // Instance Number, 0 when absent or not a number
    std::int64_t frames = 1;  // number of frames, 1 when unreadable

    friend bool operator==(const SeriesInstance&, const SeriesInstance&) = default;
};

// The instances of a series by key (SOP Instance UID, or the path), read
// as a map of QStrings and kept packed: keys and paths each in one UTF-8
// column, sorted by key in QString order. Shared by copies until one of
// them changes, so that copying a catalogue copies no instance. Iterating
// hands out pairs made on the way; the iterator's key(), file(), order()
// and frames() read an entry without making one.
class InstanceMap {
public:
    using key_type = QString;
    using mapped_type = SeriesInstance;
    using value_type = std::pair<const QString, SeriesInstance>;
    using size_type = std::size_t;

private:
    struct Numbers {
        std::int64_t order = 0;
        std::int64_t frames = 1;
        friend bool operator==(const Numbers&, const Numbers&) = default;
    };
    struct Data {
        TextColumn keys;
        // The paths: their own column, or positions in the column of the
        // study's file list, whose texts they are (as read from a catalogue).
        TextColumn files;
        std::shared_ptr<const TextColumn> studyFiles;
        std::vector<std::uint32_t> studyFileIndex;
        std::vector<Numbers> numbers;

        SplitText file(std::size_t index) const
        {
            return studyFiles ? studyFiles->text(studyFileIndex[index]) : files.text(index);
        }
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::bidirectional_iterator_tag;
        using value_type = InstanceMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;

        // For `it->first` and `it->second`: the entry, held while the
        // expression lasts.
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };

        const_iterator() = default;
        value_type operator*() const;
        Arrow operator->() const { return {**this}; }
        SplitText key() const { return data_->keys.text(index_); }
        SplitText file() const { return data_->file(index_); }
        std::int64_t order() const { return data_->numbers[index_].order; }
        std::int64_t frames() const { return data_->numbers[index_].frames; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {data_, index_++}; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return {data_, index_--}; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class InstanceMap;
        const_iterator(const Data* data, std::size_t index) : data_(data), index_(index) {}
        const Data* data_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    // `map[key] = instance`.
    class Assignment {
    public:
        Assignment& operator=(const SeriesInstance& instance)
        {
            map_.insert_or_assign(key_, instance);
            return *this;
        }

    private:
        friend class InstanceMap;
        Assignment(InstanceMap& map, const QString& key) : map_(map), key_(key) {}
        InstanceMap& map_;
        const QString& key_;
    };

    // Collects entries in any order and makes the map; of entries with the
    // same key the last one stays, as when assigned one after another.
    class Builder {
    public:
        void add(std::string_view key, std::string_view file, std::int64_t order, std::int64_t frames);
        // The map of the entries added since the last take() or clear().
        // When `studyFiles` holds every path, the map refers to its texts
        // rather than keeping copies.
        InstanceMap take(const TextSet& studyFiles = {});
        void clear();

    private:
        std::string keyBytes_, fileBytes_;
        std::vector<std::size_t> keyEnds_, fileEnds_;
        std::vector<Numbers> numbers_;
        std::vector<std::size_t> entries_;
        std::vector<SplitText> keys_, files_;
    };

    InstanceMap() = default;
    InstanceMap(const std::map<QString, SeriesInstance>& instances);
    InstanceMap(std::initializer_list<value_type> instances);

    const_iterator begin() const { return {&data(), 0}; }
    const_iterator end() const { return {&data(), size()}; }
    size_type size() const { return d_ ? d_->numbers.size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator find(const QString& key) const;
    bool contains(const QString& key) const { return find(key) != end(); }
    size_type count(const QString& key) const { return contains(key) ? 1 : 0; }
    // Throws std::out_of_range when the key is absent.
    SeriesInstance at(const QString& key) const;
    // Whether the two share one store (a copy not changed since).
    bool sharesWith(const InstanceMap& other) const { return d_ && d_ == other.d_; }

    std::pair<const_iterator, bool> insert_or_assign(const QString& key, const SeriesInstance& instance);
    // Adds the entry unless the key is there already.
    std::pair<const_iterator, bool> emplace(const QString& key, const SeriesInstance& instance);
    std::pair<const_iterator, bool> insert(const value_type& entry) { return emplace(entry.first, entry.second); }
    Assignment operator[](const QString& key) { return Assignment(*this, key); }
    size_type erase(const QString& key);
    void clear() { d_.reset(); }
    // Adds the entries of `incoming`; one whose key is here already
    // replaces the entry only when `replacing`. Shares the incoming store
    // when this map is empty.
    void merge(const InstanceMap& incoming, bool replacing);

    friend bool operator==(const InstanceMap& a, const InstanceMap& b);

private:
    const Data& data() const;
    // The store, this map's own from now on, with paths of its own.
    Data& detach();
    // Where the key is or would go, and whether it is there.
    std::pair<std::size_t, bool> locate(std::string_view key) const;
    std::pair<const_iterator, bool> put(const QString& key, const SeriesInstance& instance, bool replacing);

    std::shared_ptr<Data> d_;  // null while empty
};

}  // namespace cardenor
