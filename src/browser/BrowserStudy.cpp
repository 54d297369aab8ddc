/*
 * Groups a study's volumes and reference series into the acquisition rows of the browser. A
 * rebuild wraps both kinds of series in a common row, splits the rows by day, each day into time
 * clusters and each cluster by label, then sorts the results. Expanded states are carried over
 * from the previous list, which is kept until the new one is complete.
 */
#include "browser/BrowserStudy.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "volume/Volume.h"

namespace cardenor {

namespace {

// One series while grouping: a volume or a reference series.
struct Row {
    // Exactly one of the two is set. Both point into the study's own vectors, so a row is valid
    // only while those stay unchanged.
    const std::shared_ptr<Volume>* volume = nullptr;
    const ReferenceSeries* reference = nullptr;

    const AcquisitionInfo& info() const { return volume ? (*volume)->acquisition() : reference->acquisition; }
    const QString& modality() const { return volume ? (*volume)->modality() : reference->modality; }
};

using Cluster = std::vector<const Row*>;

// The time clusters of one day's rows: timed rows by minute, chained while
// neighbours are at most 59 minutes apart; untimed rows join the only
// cluster, or the one cluster that shares their label, or a cluster of
// their own after the others.
std::vector<Cluster> clustersOfDay(const std::vector<const Row*>& rows)
{
    std::vector<const Row*> timed;
    for (const Row* row : rows)
        if (row->info().minute) timed.push_back(row);
    // The chaining below compares neighbours and needs time order; a stable sort keeps the given
    // order for equal minutes.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Row* a, const Row* b) { return *a->info().minute < *b->info().minute; });

    std::vector<Cluster> clusters;
    for (const Row* row : timed) {
        // The gap is measured from the cluster's last row, not its first. Minutes 600, 650 and 705
        // form one cluster with gaps of 50 and 55, though its ends are 105 apart; 765 is 60 after
        // 705 and starts another.
        if (!clusters.empty() && *row->info().minute - *clusters.back().back()->info().minute <= 59)
            clusters.back().push_back(row);
        else
            clusters.push_back({row});
    }

    Cluster unplaced;
    for (const Row* row : rows) {
        if (row->info().minute) continue;
        if (clusters.size() == 1) {
            clusters.front().push_back(row);
            continue;
        }
        // The label decides only when it points to a single cluster. With "Early" in two clusters
        // the count is 2, and the row stays unplaced rather than being assigned by guess.
        Cluster* home = nullptr;
        int homes = 0;
        const QString& label = row->info().label;
        if (!label.isEmpty() && clusters.size() >= 2) {
            for (Cluster& cluster : clusters)
                if (std::any_of(cluster.begin(), cluster.end(), [&](const Row* other) {
                        return other->info().label.compare(label, Qt::CaseInsensitive) == 0;
                    })) {
                    home = &cluster;
                    ++homes;
                }
        }
        if (homes == 1)
            home->push_back(row);
        else
            unplaced.push_back(row);
    }
    // Added after the loop, so the cluster count tested above reflects timed rows only. If the day
    // has no timed rows, this is its one cluster.
    if (!unplaced.empty()) clusters.push_back(std::move(unplaced));
    return clusters;
}

// The label key of a row within its cluster.
QString labelKey(const Row* row, const Cluster& cluster, const std::set<QString>& labels)
{
    // Tried in order: the row's own label, the only label in the cluster, then the label nearest
    // in time. The empty key means undecided.
    const AcquisitionInfo& info = row->info();
    if (!info.label.isEmpty()) return info.label.toLower();
    if (labels.size() == 1) return *labels.begin();
    if (!info.minute) return {};
    // The nearest labelled, timed rows decide when they agree.
    int nearest = -1;
    std::set<QString> nearestLabels;
    for (const Row* other : cluster) {
        const AcquisitionInfo& o = other->info();
        if (o.label.isEmpty() || !o.minute) continue;
        const int distance = std::abs(*o.minute - *info.minute);
        // A closer row discards the labels gathered so far; equally distant ones add theirs. For a
        // row at 610 with "early" at 600 and "late" at 620, both are 10 away and disagree, so the
        // key is empty; at 615, "late" wins with 5 against 15.
        if (nearest < 0 || distance < nearest) {
            nearest = distance;
            nearestLabels.clear();
        }
        if (distance == nearest) nearestLabels.insert(o.label.toLower());
    }
    return nearestLabels.size() == 1 ? *nearestLabels.begin() : QString();
}

bool isPhaseTitle(const QString& title)
{
    // Case matters here, unlike in the label keys.
    return title == u"Blood Pool" || title == u"Early" || title == u"Delayed" || title == u"Late";
}

}  // namespace

std::set<QString> BrowserAcquisition::seriesKeys() const
{
    std::set<QString> keys;
    for (const auto& volume : volumes) {
        QString key;
        for (const QString& part : volume->sourceStack().split(u'/'))
            if (!part.isEmpty()) {
                // Empty parts are skipped, so "/a/b" gives "a".
                key = part;
                break;
            }
        keys.insert(key.isEmpty() ? volume->id() : key);
    }
    for (const ReferenceSeries& reference : references) keys.insert(reference.id);
    return keys;
}

bool BrowserStudy::matches(const QString& study) const
{
    if (study == id) return true;
    for (const auto& volume : volumes)
        if (volume->study() == study) return true;
    for (const ReferenceSeries& reference : references)
        if (reference.study == study) return true;
    return false;
}

void BrowserStudy::rebuildAcquisitions()
{
    // The old rows are still needed below to carry over expanded states.
    const std::vector<BrowserAcquisition> previous = std::move(acquisitions);
    acquisitions.clear();

    std::vector<Row> rows;
    // The grouping keeps pointers to these elements, so the vector must be filled completely
    // before any are taken.
    rows.reserve(volumes.size() + references.size());
    for (const auto& volume : volumes) rows.push_back({&volume, nullptr});
    for (const ReferenceSeries& reference : references) rows.push_back({nullptr, &reference});

    // Days in text order, the empty day first.
    std::map<QString, std::vector<const Row*>> days;
    for (const Row& row : rows) days[row.info().day].push_back(&row);

    std::vector<std::set<QString>> previousKeys;
    for (const BrowserAcquisition& acquisition : previous) previousKeys.push_back(acquisition.seriesKeys());

    for (const auto& [day, dayRows] : days) {
        for (const Cluster& cluster : clustersOfDay(dayRows)) {
            std::set<QString> labels;
            for (const Row* row : cluster)
                if (!row->info().label.isEmpty()) labels.insert(row->info().label.toLower());
            // Label keys in text order, the empty key first.
            std::map<QString, Cluster> groups;
            for (const Row* row : cluster) groups[labelKey(row, cluster, labels)].push_back(row);
            // Timed rows come first in a cluster and in time order, so the front has the earliest
            // minute, and lacks one only when the whole cluster is untimed. The label groups of a
            // cluster share this time key.
            const auto& firstMinute = cluster.front()->info().minute;
            const QString timeKey = firstMinute ? QString::number(*firstMinute) : QStringLiteral("unknown");

            for (const auto& [key, group] : groups) {
                BrowserAcquisition acquisition;
                bool nuclear = false, anatomical = false;
                for (const Row* row : group) {
                    row->info().mergeEarliest(acquisition.info);
                    if (row->volume) acquisition.volumes.push_back(*row->volume);
                    else acquisition.references.push_back(*row->reference);
                    nuclear |= row->modality() == u"NM";
                    anatomical |= row->modality() == u"CT";
                }
                acquisition.id = day + u'/' + timeKey + u'/' + key;
                acquisition.title = acquisition.info.label.isEmpty() ? title : acquisition.info.label;
                if (isPhaseTitle(acquisition.title) && nuclear && anatomical)
                    acquisition.title += QStringLiteral(" SPECT/CT");

                // An id changes when, say, an earlier series joins and moves the cluster's first
                // minute. The fallback then opens the row if it shares a series with a previously
                // expanded one; when an expanded row splits, each part sharing a series with it
                // opens.
                const auto same = std::find_if(previous.begin(), previous.end(),
                                               [&](const BrowserAcquisition& p) { return p.id == acquisition.id; });
                if (same != previous.end()) {
                    acquisition.expanded = same->expanded;
                } else {
                    const std::set<QString> keys = acquisition.seriesKeys();
                    for (std::size_t i = 0; i < previous.size() && !acquisition.expanded; ++i) {
                        if (!previous[i].expanded) continue;
                        acquisition.expanded = std::any_of(previousKeys[i].begin(), previousKeys[i].end(),
                                                           [&](const QString& k) { return keys.contains(k); });
                    }
                }
                acquisitions.push_back(std::move(acquisition));
            }
        }
    }

    // Within a day, untimed acquisitions come after timed ones, and the title settles equal
    // minutes.
    std::stable_sort(acquisitions.begin(), acquisitions.end(), [](const BrowserAcquisition& a, const BrowserAcquisition& b) {
        if (a.info.day != b.info.day) return a.info.day < b.info.day;
        if (a.info.minute != b.info.minute) {
            if (!a.info.minute) return false;
            if (!b.info.minute) return true;
            return *a.info.minute < *b.info.minute;
        }
        return a.title < b.title;
    });
    // Only a list built from nothing opens its first row; later rebuilds leave a fully collapsed
    // list collapsed.
    if (previous.empty() && !acquisitions.empty()) acquisitions.front().expanded = true;
}

}  // namespace cardenor
