#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QStringView>

#include "core/TextColumn.h"

namespace cardenor {

// The UTF-8 in which packed texts keep a QString; a lone surrogate becomes
// U+FFFD, as the catalogue file writes it.
std::string utf8Of(QStringView text);
QString stringOf(const SplitText& text);

// A sorted set of texts (a study's file paths), read as QStrings and kept
// packed in one UTF-8 column, shared by copies until one of them changes.
// Iteration is in QString order and hands out QStrings made on the way;
// text() gives an element without making one.
class TextSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::bidirectional_iterator_tag;
        using value_type = QString;
        using difference_type = std::ptrdiff_t;
        using reference = QString;

        // For `it->member`: the text, held while the expression lasts.
        struct Arrow {
            QString text;
            const QString* operator->() const { return &text; }
        };

        const_iterator() = default;
        QString operator*() const { return stringOf(text()); }
        Arrow operator->() const { return {**this}; }
        SplitText text() const { return column_->text(index_); }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {column_, index_++}; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return {column_, index_--}; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class TextSet;
        const_iterator(const TextColumn* column, std::size_t index) : column_(column), index_(index) {}
        const TextColumn* column_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = QString;
    using key_type = QString;
    using size_type = std::size_t;

    // Collects UTF-8 texts in any order, repeats allowed, and makes the set.
    class Builder {
    public:
        void add(std::string_view utf8);
        // The set of the texts added since the last take() or clear().
        TextSet take();
        void clear();

    private:
        std::string bytes_;
        std::vector<std::size_t> ends_;
        std::vector<SplitText> texts_;
    };

    TextSet() = default;
    TextSet(const std::set<QString>& texts);
    TextSet(std::initializer_list<QString> texts);

    const_iterator begin() const { return {&column(), 0}; }
    const_iterator end() const { return {&column(), size()}; }
    size_type size() const { return d_ ? d_->size() : 0; }
    bool empty() const { return size() == 0; }
    bool contains(const QString& text) const { return find(utf8Of(text)) < size(); }
    size_type count(const QString& text) const { return contains(text) ? 1 : 0; }
    // Whether every text of `subset` is in this set.
    bool includes(const TextSet& subset) const;
    // The packed texts, for writing them as they are.
    const TextColumn& column() const;
    // The same, for a list that refers to its texts by position; this set
    // never changes it in place while that list holds it.
    std::shared_ptr<const TextColumn> sharedColumn() const { return d_; }
    // The position of the text, size() when absent.
    std::size_t find(std::string_view utf8) const;
    // Whether the two share one column (a copy not changed since).
    bool sharesWith(const TextSet& other) const { return d_ && d_ == other.d_; }

    std::pair<const_iterator, bool> insert(const QString& text);
    // Adds the texts of `other`; sharing its column when this set is empty.
    void insert(const TextSet& other);
    template <typename Iterator>
    void insert(Iterator first, Iterator last)
    {
        Builder builder;
        for (; first != last; ++first) builder.add(utf8Of(*first));
        insert(builder.take());
    }
    size_type erase(const QString& text);
    void clear() { d_.reset(); }

    friend bool operator==(const TextSet& a, const TextSet& b);

private:
    TextColumn& detach();

    std::shared_ptr<TextColumn> d_;  // null while empty
};

}  // namespace cardenor
