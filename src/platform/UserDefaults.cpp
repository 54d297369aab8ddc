/*
 * Keeps the settings as a dictionary in memory and saves the whole of it to one property-list file
 * after a change. The typed getters take a copy of the value under the mutex and convert it after
 * the lock is released. Setting and removing change the dictionary and write the file under one
 * lock, then announce the key, which observers filter for their own. A settings file that cannot
 * be read is copied aside before anything may replace it; if that fails, saving is refused.
 */
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "core/NumberText.h"
#include "platform/Folders.h"
#include "platform/WholeFile.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(defaultsLog, "cardenor.platform.defaults")

std::optional<double> numberOf(const PlistValue& value)
{
    // Text counts when it parses as a number; data, dates, arrays and dictionaries have no number.
    switch (value.kind()) {
    case PlistValue::Kind::boolean: return value.boolValue() ? 1.0 : 0.0;
    case PlistValue::Kind::integer: return double(value.integerValue());
    case PlistValue::Kind::real: return value.realValue();
    case PlistValue::Kind::string: return parseDouble(value.stringValue().trimmed().toStdString());
    default: return std::nullopt;
    }
}

}  // namespace

UserDefaults& UserDefaults::standard()
{
    // Never deleted, so the store can still be used while static objects are destroyed at exit.
    static UserDefaults* store = new UserDefaults(standardFilePath());
    return *store;
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Cardenor/UserDefaults.plist");
}

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath))
{
    load();
}

// Takes no lock, because the constructor calls it before another thread can know the object.
void UserDefaults::load()
{
    QFile file(filePath_);
    // No file is the normal first start: the dictionary stays empty and no error is recorded.
    if (!file.exists()) return;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    try {
        // A failed open or a broken read leaves empty or partial bytes, so the file's error is
        // checked before they are decoded.
        if (file.error() != QFileDevice::NoError) throw CodingError("unreadable");
        PlistValue root = PropertyList::read(bytes);
        if (!root.isDict()) throw CodingError("not a dictionary");
        values_ = std::move(root.dictValue());
        return;
    } catch (const CodingError&) {
    }
    const QString aside = filePath_ + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString unread = QStringLiteral("The settings could not be read, so the workstation started with its "
                                          "default settings.");
    // QFile::copy does not overwrite, so an existing file of that name also leads to the refusal
    // below.
    if (QFile::copy(filePath_, aside)) {
        QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        lastError_ = unread + QStringLiteral(" The settings file was kept as \u201C%1\u201D.").arg(aside);
    } else {
        // A save would replace the only copy of the old settings.
        writesRefused_ = true;
        lastError_ = unread + QStringLiteral(" The settings file \u201C%1\u201D could not be kept aside, so no setting "
                                             "is saved until it is repaired or removed.")
                                  .arg(filePath_);
    }
    // Kept separately because a later failed save overwrites `lastError_`.
    loadFailure_ = lastError_;
    // The shell shows it in its first window; the log keeps it besides.
    qCWarning(defaultsLog).noquote() << lastError_;
}

std::optional<PlistValue> UserDefaults::object(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returned as a copy, since another thread may replace the entry once the lock is released.
    return it->second;
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&mutex_);
    QStringList result;
    for (const auto& entry : values_) result.append(entry.first);
    return result;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value) return std::nullopt;
    // Numbers are turned into text, but a stored Boolean gives nothing.
    switch (value->kind()) {
    case PlistValue::Kind::string: return value->stringValue();
    case PlistValue::Kind::integer: return QString::number(value->integerValue());
    case PlistValue::Kind::real: return QString::fromStdString(shortestText(value->realValue()));
    default: return std::nullopt;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->isData()) return std::nullopt;
    return value->dataValue();
}

std::optional<Date> UserDefaults::date(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->isDate()) return std::nullopt;
    return value->dateValue();
}

bool UserDefaults::boolean(const QString& key) const
{
    const auto value = object(key);
    if (!value) return false;
    if (value->isString()) {
        // Other text must parse as a number: "1" is true, "0" is false, and text that is no number
        // is false.
        const QString text = value->stringValue().trimmed().toLower();
        if (text == u"yes" || text == u"true") return true;
    }
    const auto number = numberOf(*value);
    return number && *number != 0;
}

std::int64_t UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    if (!value) return 0;
    // Returned directly, because a double cannot hold every integer above 2^53 exactly.
    if (value->isInteger()) return value->integerValue();
    const auto number = numberOf(*value);
    // Converting a double outside the 64-bit range is undefined, so such values, and NaN, give 0.
    // Within it the fraction is dropped: 3.9 gives 3 and -3.9 gives -3.
    if (!number || !(*number > -9223372036854775808.0 && *number < 9223372036854775808.0)) return 0;
    return std::int64_t(*number);
}

double UserDefaults::real(const QString& key) const
{
    const auto value = object(key);
    if (!value) return 0;
    return numberOf(*value).value_or(0);
}

bool UserDefaults::set(const QString& key, PlistValue value)
{
    bool written;
    {
        QMutexLocker lock(&mutex_);
        values_.insert_or_assign(key, std::move(value));
        written = writeLocked();
    }
    // Sent after the lock is released, because handlers may call the getters, which take the mutex
    // themselves. It is also sent when saving failed: the new value then still holds in memory.
    emit changed(key);
    return written;
}

bool UserDefaults::remove(const QString& key)
{
    bool written;
    {
        QMutexLocker lock(&mutex_);
        // Removing an absent key succeeds without a write or a signal.
        if (values_.erase(key) == 0) return true;
        written = writeLocked();
    }
    emit changed(key);
    return written;
}

QString UserDefaults::lastError() const
{
    QMutexLocker lock(&mutex_);
    return lastError_;
}

// The caller holds `mutex_`. A false result does not undo the change in memory, so the next
// successful save includes it.
bool UserDefaults::writeLocked()
{
    if (writesRefused_) return false;
    QByteArray bytes;
    try {
        bytes = PropertyList::writeBinary(PlistValue(values_));
    } catch (const CodingError& error) {
        lastError_ = QStringLiteral("The settings could not be saved: %1").arg(QString::fromUtf8(error.what()));
        return false;
    }
    // The settings folder and file are the user's alone (0700, 0600).
    if (QString why; !makePrivateFolders(QFileInfo(filePath_).absolutePath(), &why)) {
        lastError_ = QStringLiteral("The settings could not be saved to \"%1\": %2").arg(filePath_, why);
        return false;
    }
    // The result is the reason for a failure, and empty on success.
    if (const auto failure = writeWholeFileAtomically(filePath_, bytes)) {
        lastError_ = QStringLiteral("The settings could not be saved to \"%1\": %2").arg(filePath_, *failure);
        return false;
    }
    return true;
}

// The handler gets no value and reads the setting itself. The connection ends when `context` is
// destroyed, so whatever the handler captures must live at least as long as that.
QMetaObject::Connection UserDefaults::observe(const QString& key, QObject* context, std::function<void()> handler)
{
    return connect(this, &UserDefaults::changed, context, [key, handler = std::move(handler)](const QString& changedKey) {
        if (changedKey == key) handler();
    });
}

}  // namespace cardenor
