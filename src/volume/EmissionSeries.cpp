// Which emission volumes of a study to offer, and in which order: the
// attenuation-corrected reconstruction first, its uncorrected twin left out
// when the `corrected` setting asks for it.
#include <algorithm>

#include <QRegularExpression>

#include "volume/Volume.h"

namespace cardenor {

namespace {

// Entries must be upper case, as they are compared with whole tokens of upper-cased text. Whole
// tokens keep "AC" from being found inside "NAC".
constexpr std::array nonCorrectedTokens = {u"NAC", u"NOAC", u"NONAC", u"UNCORRECTED", u"UNATTENUATED"};
constexpr std::array correctedTokens = {u"AC", u"CTAC", u"ATTN", u"ATTENUATIONCORRECTED"};

template <std::size_t N>
bool isAmong(QStringView token, const std::array<const char16_t*, N>& vocabulary)
{
    return std::any_of(vocabulary.begin(), vocabulary.end(),
                       [token](const char16_t* word) { return token == QStringView(word); });
}

// Calls `visit` with every maximal run of letters or numeric characters.
template <typename Visit>
void forEachToken(const QString& text, Visit visit)
{
    // −1 means that no token is open. The loop takes one extra step at the end of the text, where
    // nothing counts as a letter, so a token that reaches the end is still visited.
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size();) {
        qsizetype width = 1;
        bool inToken = false;
        if (i < text.size()) {
            char32_t c = text[i].unicode();
            // A surrogate pair is classified as one character and stepped over whole; its halves
            // alone would not count as letters and would split the token.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                width = 2;
            }
            inToken = QChar::isLetterOrNumber(c);
        }
        if (inToken && start < 0) start = i;
        if (!inToken && start >= 0) {
            // The view points into `text`, so a visitor must not keep it beyond the life of that
            // string.
            visit(QStringView(text).sliced(start, i - start));
            start = -1;
        }
        i += width;
    }
}

bool matches(const QString& text, const QString& pattern)
{
    // Unicode word and space classes, as the patterns were written for.
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    return expression.match(text).hasMatch();
}

}  // namespace

// Returns −1 for a volume marked as uncorrected, 1 for a corrected one and 0 when the name and the
// corrections say neither. Signs of a missing correction are weighed first, because such texts
// often contain the corrected words too.
int Volume::attenuationCorrectionScore() const
{
    // The set iterates in sorted order, so the joined text is stable.
    QStringList parts{name_};
    for (const QString& correction : petCorrections_) parts.append(correction);
    const QString text = parts.join(u' ').toUpper();

    bool nonCorrected = false;
    bool corrected = false;
    forEachToken(text, [&](QStringView token) {
        nonCorrected = nonCorrected || isAmong(token, nonCorrectedTokens);
        corrected = corrected || isAmong(token, correctedTokens);
    });
    if (nonCorrected) return -1;
    // Has to come before the test of `corrected`: "PET NO AC" splits into "PET", "NO" and "AC",
    // and the last of these has already set that flag.
    if (matches(text, QStringLiteral(R"(\b(?:NON|NO|NOT|WITHOUT|W/O)[\s_/-]*(?:CT[\s_-]*)?(?:AC\b|ATTEN(?:UATION)?\b))")))
        return -1;
    if (corrected) return 1;
    // Catches the phrase written as two words, which the tokens split apart; the vocabulary holds
    // only the joined form.
    if (matches(text, QStringLiteral(R"(ATTENUATION[\s_-]*CORRECTED)"))) return 1;
    return 0;
}

std::vector<std::shared_ptr<Volume>> Volume::emissionSeries(const std::vector<std::shared_ptr<Volume>>& volumes,
                                                            bool corrected)
{
    std::vector<std::shared_ptr<Volume>> emission;
    for (const auto& volume : volumes)
        if (volume && volume->isEmission()) emission.push_back(volume);

    // Without the preference no scores are computed: every emission volume is kept, those with
    // more slices first, and ties keep their input order.
    if (!corrected) {
        std::stable_sort(emission.begin(), emission.end(),
                         [](const auto& a, const auto& b) { return a->size_.z > b->size_.z; });
        return emission;
    }

    struct Ranked {
        std::shared_ptr<Volume> volume;
        int score;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(emission.size());
    for (auto& volume : emission) {
        // The score is taken before the pointer is moved away; the entries of `emission` are empty
        // afterwards and are not used again.
        const int score = volume->attenuationCorrectionScore();
        ranked.push_back({std::move(volume), score});
    }

    // An uncorrected volume goes when its study holds a corrected
    // reconstruction of the same modality with more than one slice.
    const auto hasCorrectedPartner = [&ranked](const Volume& volume) {
        return std::any_of(ranked.begin(), ranked.end(), [&volume](const Ranked& other) {
            // A volume cannot be its own partner, since the callers ask only for those scored −1.
            return other.score == 1 && other.volume->size_.z >= 2 && other.volume->study_ == volume.study_ &&
                   other.volume->modality_ == volume.modality_;
        });
    };
    // Entries are copied, not moved: the partner search reads all of `ranked` for each entry and
    // would meet null volumes otherwise.
    std::vector<Ranked> offered;
    for (const Ranked& entry : ranked)
        if (entry.score != -1 || !hasCorrectedPartner(*entry.volume)) offered.push_back(entry);

    // Stacks come before single slices, then the higher score, then more slices. A single slice
    // scored 1, 200 slices scored 0 and 90 slices scored 1 come out as 90, 200, 1. Full ties keep
    // their input order.
    std::stable_sort(offered.begin(), offered.end(), [](const Ranked& a, const Ranked& b) {
        const bool aStack = a.volume->size_.z > 1;
        const bool bStack = b.volume->size_.z > 1;
        if (aStack != bStack) return aStack;
        if (a.score != b.score) return a.score > b.score;
        return a.volume->size_.z > b.volume->size_.z;
    });

    std::vector<std::shared_ptr<Volume>> result;
    result.reserve(offered.size());
    for (Ranked& entry : offered) result.push_back(std::move(entry.volume));
    return result;
}

}  // namespace cardenor
