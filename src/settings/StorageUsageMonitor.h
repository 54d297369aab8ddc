#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace cardenor {

// Keeps the usage text of the database folder current while the storage
// page shows: one walk at a time on the thread pool, again `interval` after
// each result, and at once when the folder or the study count changes. A
// result that arrives after a stop or a change is dropped; a walk that
// fails gives `unmeasuredSentence`.
class StorageUsageMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString unmeasuredSentence =
        QStringLiteral("The storage in use could not be measured.");

    // The summary of a folder; runs off the main thread.
    using Summary = std::function<QString(const QString& folder)>;

    explicit StorageUsageMonitor(QObject* parent = nullptr);

    void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }
    void setSummary(Summary summary) { summary_ = std::move(summary); }

    // Measures `folder` under `identity` (its path and the study count): a
    // new identity starts a fresh measurement, the same one changes nothing.
    void watch(const QString& identity, const QString& folder);
    void stop();
    bool isWatching() const { return watching_; }

signals:
    void measured(const QString& usage);

private:
    void measure();
    void deliver(quint64 generation, const QString& usage);

    Summary summary_;
    QTimer timer_;
    QString identity_;
    QString folder_;
    quint64 generation_ = 0;
    bool watching_ = false;
    bool walking_ = false;
};

}  // namespace cardenor
