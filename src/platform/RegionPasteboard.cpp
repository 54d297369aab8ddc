/*
 * Puts one payload on the desktop clipboard and keeps a count that tells whether its contents may
 * have changed. The change signal, a write and a failed comparison with the last written bytes
 * raise the count. A write remembers its payload only after reading it back, and reading the count
 * compares again.
 */
#include "platform/RegionPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <optional>

namespace cardenor {

const QString RegionPasteboard::regionFormat = QStringLiteral("local.nerith.viewer.region");

namespace {

class SystemRegionPasteboard final : public RegionPasteboard {
public:
    explicit SystemRegionPasteboard(QClipboard* clipboard) : clipboard_(clipboard)
    {
        // The connection ends with the clipboard; the counter outlives both.
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [count = count_] { ++*count; });
    }

    bool write(const QString& format, const QByteArray& payload) override
    {
        ++*count_;
        written_.reset();
        if (!clipboard_) return false;
        auto* data = new QMimeData;
        data->setData(format, payload);
        clipboard_->setMimeData(data);  // the clipboard owns it
        // A count read during the handover, for instance by a handler of the change signal,
        // differs from the one after it.
        ++*count_;
        if (!holds(format, payload)) return false;
        written_ = Written{format, payload};
        return true;
    }

    std::int64_t changeCount() const override
    {
        // Forgetting the record makes one loss raise the count once, not on every later call.
        if (written_ && !holds(written_->format, written_->payload)) {
            ++*count_;
            written_.reset();
        }
        return *count_;
    }

private:
    struct Written {
        QString format;
        QByteArray payload;
    };

    bool holds(const QString& format, const QByteArray& payload) const
    {
        const QMimeData* data = clipboard_ ? clipboard_->mimeData() : nullptr;
        return data && data->hasFormat(format) && data->data(format) == payload;
    }

    QPointer<QClipboard> clipboard_;
    std::shared_ptr<std::int64_t> count_ = std::make_shared<std::int64_t>(0);
    mutable std::optional<Written> written_;
};

}  // namespace

std::shared_ptr<RegionPasteboard> RegionPasteboard::system()
{
    // Returning before the static is set up keeps the null from being remembered, so a call after
    // the application exists still gets the clipboard.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    static const std::shared_ptr<RegionPasteboard> shared =
        std::make_shared<SystemRegionPasteboard>(QGuiApplication::clipboard());
    return shared;
}

}  // namespace cardenor
