#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cardenor {

// A UTF-8 text held in two parts: the prefix it shares with the other texts
// of its column, and its own rest.
struct SplitText {
    std::string_view head, tail;

    std::size_t size() const { return head.size() + tail.size(); }
    bool empty() const { return head.empty() && tail.empty(); }
    // The byte at `index` of the whole text.
    char operator[](std::size_t index) const { return index < head.size() ? head[index] : tail[index - head.size()]; }
    // The whole text.
    std::string joined() const;
};

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& text, char32_t scalar);

// Orders UTF-8 texts as QString orders the same texts in UTF-16: by code
// point, except that the characters from U+10000 on (surrogate pairs in
// UTF-16) come before U+E000 … U+FFFF. Negative, zero or positive.
int compareUtf16Order(std::string_view a, std::string_view b);
int compareUtf16Order(const SplitText& a, const SplitText& b);
bool operator==(const SplitText& a, const SplitText& b);

// A list of UTF-8 texts in one buffer, each kept after the longest prefix
// that all of them share: the paths of a study's files differ only in
// their last parts, which is all that is stored of each. Texts are
// addressed by position; the buffer only grows until erased texts take up
// half of it, so that appending is cheap and inserting moves only the
// small per-text records.
class TextColumn {
public:
    TextColumn() = default;
    // The texts, in this order; they must outlive the call only. `sorted`:
    // in compareUtf16Order's order, so that the first and the last text
    // alone tell the prefix they all share.
    explicit TextColumn(const std::vector<SplitText>& texts, bool sorted = false);

    std::size_t size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    std::string_view prefix() const { return prefix_; }
    std::string_view suffix(std::size_t index) const
    {
        return std::string_view(bytes_.data() + refs_[index].offset, refs_[index].size);
    }
    SplitText text(std::size_t index) const { return {prefix_, suffix(index)}; }

    // `text` must fit (see fit()).
    void insert(std::size_t index, std::string_view text);
    void assign(std::size_t index, std::string_view text);
    void erase(std::size_t index);
    void clear();
    // Shortens the prefix, if need be, so that `text` starts with it.
    void fit(std::string_view text);

private:
    struct Ref {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    Ref append(std::string_view suffix);
    void rebuild(std::size_t prefixSize);

    std::string prefix_;
    std::string bytes_;
    std::vector<Ref> refs_;
    std::size_t unused_ = 0;  // bytes of texts erased or replaced
};

// The longest prefix of `text` that `prefix` starts with, cut where a
// character starts.
std::size_t commonPrefixSize(std::string_view prefix, const SplitText& text);

}  // namespace cardenor
