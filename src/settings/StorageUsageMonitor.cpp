#include "settings/StorageUsageMonitor.h"

#include <QLoggingCategory>
#include <QPointer>

#include "database/RetentionCleanup.h"
#include "platform/GuardedWork.h"

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(usageLog, "cardenor.settings.storage")
}

StorageUsageMonitor::StorageUsageMonitor(QObject* parent)
    : QObject(parent), summary_(DatabaseFiles::storageSummary)
{
    timer_.setSingleShot(true);
    timer_.setInterval(std::chrono::seconds(10));
    connect(&timer_, &QTimer::timeout, this, &StorageUsageMonitor::measure);
}

void StorageUsageMonitor::watch(const QString& identity, const QString& folder)
{
    if (watching_ && identity == identity_) return;
    identity_ = identity;
    folder_ = folder;
    watching_ = true;
    ++generation_;
    timer_.stop();
    // A walk still under way ends first; its result then starts this one.
    if (!walking_) measure();
}

void StorageUsageMonitor::stop()
{
    watching_ = false;
    identity_.clear();
    ++generation_;
    timer_.stop();
}

void StorageUsageMonitor::measure()
{
    if (!watching_ || walking_) return;
    walking_ = true;
    const QPointer<StorageUsageMonitor> guard(this);
    const quint64 generation = generation_;
    // A walk that fails says so in place of the figures, and the next one
    // is tried after the interval as usual.
    startGuardedWork(
        usageLog(), QStringLiteral("The storage usage walk"),
        [guard, generation, folder = folder_, summary = summary_] {
            const QString usage = summary(folder);
            deliverToMainThread([guard, generation, usage] {
                if (guard) guard->deliver(generation, usage);
            });
        },
        [guard, generation](const QString&) {
            if (guard) guard->deliver(generation, unmeasuredSentence);
        });
}

void StorageUsageMonitor::deliver(quint64 generation, const QString& usage)
{
    walking_ = false;
    if (!watching_) return;
    if (generation != generation_) {
        measure();
        return;
    }
    emit measured(usage);
    timer_.start();
}

}  // namespace cardenor
