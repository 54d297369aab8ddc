#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "platform/PropertyList.h"

namespace cardenor {

// The store behind every user-defaults key of the workstation: one binary
// property-list file, rewritten whole and atomically on every change. Keys
// are plain text (any character, "/" and "." included). Reads are safe
// from any thread; `changed` is emitted after the new value is stored.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The per-user store: "Cardenor/UserDefaults.plist" in the XDG config folder.
    static UserDefaults& standard();
    static QString standardFilePath();

    // A store over the given file, loaded at once. A file that exists but
    // cannot be read is copied aside (name + ".unreadable-" + UTC time) and
    // the store starts empty; when the copy fails, every write is refused so
    // that the file survives.
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    QString filePath() const { return filePath_; }

    std::optional<PlistValue> object(const QString& key) const;
    QStringList keys() const;

    // Typed reads, as the platform's defaults convert them: absent or
    // unconvertible values give nothing (or false / 0).
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<Date> date(const QString& key) const;
    bool boolean(const QString& key) const;
    std::int64_t integer(const QString& key) const;
    double real(const QString& key) const;

    // Stores the value and writes the file. Returns false, with
    // `lastError` set, when the file could not be written; the value is
    // then kept in memory for this process only.
    bool set(const QString& key, PlistValue value);
    bool remove(const QString& key);

    // The last load or write failure, empty when none.
    QString lastError() const;
    // The sentence of a file that could not be read when the store was
    // made (where it was kept), empty when it was read; later writes leave
    // it.
    QString loadFailure() const { return loadFailure_; }

    // Calls `handler` on the context's thread whenever `key` changes.
    QMetaObject::Connection observe(const QString& key, QObject* context, std::function<void()> handler);

signals:
    void changed(const QString& key);

private:
    void load();
    bool writeLocked();

    const QString filePath_;
    mutable QMutex mutex_;
    PlistDict values_;
    QString lastError_;
    QString loadFailure_;
    bool writesRefused_ = false;
};

}  // namespace cardenor
