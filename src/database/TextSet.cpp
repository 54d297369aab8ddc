/*
 * Keeps sorted texts without repeats in one packed UTF-8 column that copies of a set share. Texts
 * come in through a builder, which sorts them if needed, by single insertion or by merging two
 * sets. Comparisons follow UTF-16 order, so the order matches that of QString. Changes to single
 * texts go through detach(), which first copies a column held elsewhere, while a merge builds a
 * new column. The binary searches and pairwise walks rely on the column staying sorted.
 */
#include "database/TextSet.h"

#include <algorithm>

namespace cardenor {

std::string utf8Of(QStringView text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        char32_t scalar = c;
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c < 0xDC00 && i + 1 < length && text[i + 1].unicode() >= 0xDC00 &&
                                text[i + 1].unicode() <= 0xDFFF;
            // A pair gives one scalar: D83D DE00 becomes 10000 + (3D << 10) + 200 = 1F600 in hex.
            // The ++i passes over the second half, which would otherwise be read again as a lone
            // surrogate.
            scalar = paired ? 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[++i].unicode() - 0xDC00) : 0xFFFD;
        }
        appendUtf8(out, scalar);
    }
    return out;
}

QString stringOf(const SplitText& text)
{
    if (text.head.empty() || text.tail.empty()) {
        const std::string_view whole = text.head.empty() ? text.tail : text.head;
        return QString::fromUtf8(whole.data(), qsizetype(whole.size()));
    }
    // The halves are joined before decoding, so a character split between them still decodes
    // whole. The buffer is kept per thread to reuse its memory.
    thread_local std::string joined;
    joined.assign(text.head);
    joined.append(text.tail);
    return QString::fromUtf8(joined.data(), qsizetype(joined.size()));
}

void TextSet::Builder::add(std::string_view utf8)
{
    bytes_.append(utf8);
    // Offsets are kept instead of views because bytes_ may move as it grows: "a" and "bc" give the
    // ends 1 and 3, and take() makes the views once all texts are in.
    ends_.push_back(bytes_.size());
}

TextSet TextSet::Builder::take()
{
    std::vector<SplitText>& texts = texts_;
    texts.clear();
    std::size_t start = 0;
    for (std::size_t end : ends_) {
        texts.push_back({{}, std::string_view(bytes_).substr(start, end - start)});
        start = end;
    }
    // A catalogue file lists them in order already.
    const auto before = [](const SplitText& a, const SplitText& b) { return compareUtf16Order(a.tail, b.tail) < 0; };
    const auto same = [](const SplitText& a, const SplitText& b) { return a.tail == b.tail; };
    // Finds a neighbour pair that is equal or out of order. Strictly ascending input has none and
    // skips the sort.
    if (std::adjacent_find(texts.begin(), texts.end(), [&](const SplitText& a, const SplitText& b) {
            return !before(a, b);
        }) != texts.end()) {
        std::sort(texts.begin(), texts.end(), before);
        texts.erase(std::unique(texts.begin(), texts.end(), same), texts.end());
    }
    TextSet set;
    if (!texts.empty()) set.d_ = std::make_shared<TextColumn>(texts, true);
    clear();
    return set;
}

void TextSet::Builder::clear()
{
    bytes_.clear();
    ends_.clear();
    texts_.clear();
}

TextSet::TextSet(const std::set<QString>& texts)
{
    Builder builder;
    for (const QString& text : texts) builder.add(utf8Of(text));
    *this = builder.take();
}

TextSet::TextSet(std::initializer_list<QString> texts)
{
    Builder builder;
    for (const QString& text : texts) builder.add(utf8Of(text));
    *this = builder.take();
}

const TextColumn& TextSet::column() const
{
    static const TextColumn empty;
    return d_ ? *d_ : empty;
}

std::size_t TextSet::find(std::string_view utf8) const
{
    const TextColumn& texts = column();
    // Every text starts with the column's prefix, so a text without it is absent, and the search
    // needs to compare only what follows it.
    if (texts.empty() || !utf8.starts_with(texts.prefix())) return size();
    const std::string_view rest = utf8.substr(texts.prefix().size());
    std::size_t low = 0, high = texts.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int order = compareUtf16Order(texts.suffix(middle), rest);
        if (order == 0) return middle;
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return size();
}

TextColumn& TextSet::detach()
{
    // The count includes holders of sharedColumn(), so neither they nor other sets see the change.
    if (!d_) d_ = std::make_shared<TextColumn>();
    else if (d_.use_count() > 1) d_ = std::make_shared<TextColumn>(*d_);
    return *d_;
}

std::pair<TextSet::const_iterator, bool> TextSet::insert(const QString& text)
{
    const std::string utf8 = utf8Of(text);
    // Looked up before detach(), so that inserting a text already present copies no shared column.
    if (const std::size_t found = find(utf8); found < size()) return {{&column(), found}, false};
    TextColumn& texts = detach();
    texts.fit(utf8);
    // Taken only after fit(), which may change the prefix; cutting at its length counts on the new
    // text starting with it.
    const std::string_view rest = std::string_view(utf8).substr(texts.prefix().size());
    std::size_t low = 0, high = texts.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (compareUtf16Order(texts.suffix(middle), rest) < 0) low = middle + 1;
        else high = middle;
    }
    texts.insert(low, utf8);
    return {{&texts, low}, true};
}

void TextSet::insert(const TextSet& other)
{
    if (other.empty()) return;
    if (empty()) {
        d_ = other.d_;
        return;
    }
    const TextColumn &mine = column(), &theirs = other.column();
    std::vector<SplitText> joined;
    joined.reserve(mine.size() + theirs.size());
    std::size_t i = 0, j = 0, added = 0;
    while (i < mine.size() || j < theirs.size()) {
        // A used-up side yields to the other, and equal texts are taken once, from this set. {a,
        // c} with {b, c} gives a, b, c and an added count of 1.
        const int order = i == mine.size()     ? 1
                          : j == theirs.size() ? -1
                                               : compareUtf16Order(mine.text(i), theirs.text(j));
        if (order <= 0) joined.push_back(mine.text(i++));
        else joined.push_back(theirs.text(j)), ++added;
        if (order >= 0) ++j;
    }
    // With nothing added the old column stays, and stays shared. The joined views point into both
    // old columns, so the new one is built before d_ lets go of its own.
    if (added > 0) d_ = std::make_shared<TextColumn>(joined, true);
}

bool TextSet::includes(const TextSet& subset) const
{
    const TextColumn &mine = column(), &theirs = subset.column();
    std::size_t i = 0;
    for (std::size_t j = 0; j < theirs.size(); ++j) {
        // Stays -1 when this set has run out, which makes the answer false. Both sides ascend, so
        // i never has to go back.
        int order = -1;
        while (i < mine.size() && (order = compareUtf16Order(mine.text(i), theirs.text(j))) < 0) ++i;
        if (order != 0) return false;
        ++i;
    }
    return true;
}

TextSet::size_type TextSet::erase(const QString& text)
{
    const std::size_t found = find(utf8Of(text));
    if (found == size()) return 0;
    // Removing the last text drops the column, which keeps d_ null for an empty set. Otherwise the
    // position found still holds in a detached copy.
    if (size() == 1) d_.reset();
    else detach().erase(found);
    return 1;
}

bool operator==(const TextSet& a, const TextSet& b)
{
    if (a.d_ == b.d_) return true;
    const TextColumn &x = a.column(), &y = b.column();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x.text(i) == y.text(i))) return false;
    return true;
}

}  // namespace cardenor
