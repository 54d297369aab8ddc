/*
 * Shows the accents of the bound record as a combo box with drawn swatches. refresh reads the
 * record through the binding, rebuilds the items only if the entries or the outline changed, then
 * selects the current accent. choose goes the other way, from an item's data through chooseAccent
 * to the binding.
 */
#include "settings/views/AccentSelector.h"

#include <QPainter>
#include <QSignalBlocker>

#include "platform/views/PaletteFollow.h"
#include "settings/SettingsPages.h"

namespace cardenor {

AccentSelector::AccentSelector(Binding<StationConfiguration> config, QWidget* parent)
    : QComboBox(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("WorkstationAccentPicker"));
    setAccessibleName(QStringLiteral("Accent color"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` is emitted for the reader's choices only, so setCurrentIndex in refresh never
    // writes the record.
    connect(this, &QComboBox::activated, this, &AccentSelector::choose);
    // The swatches' outlines are the text colour: drawn again at a switch.
    followPalette(*this, [this] { refresh(); });
}

QIcon AccentSelector::swatch(const QColor& colour, const QColor& outline)
{
    const qreal ratio = 2;
    // 28 × 28 pixels at ratio 2, so the painter below works in 14 × 14 units.
    QPixmap picture(QSize(14, 14) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = outline;
    line.setAlphaF(0.45);
    painter.setPen(QPen(line, 0.75));
    QColor fill = colour.toRgb();
    fill.setAlphaF(1);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.end();
    return QIcon(picture);
}

void AccentSelector::refresh()
{
    const QSignalBlocker quiet(this);
    const StationConfiguration record = config_.get();
    std::vector<AccentEntry> entries = accentEntries(record);
    const QColor outline = palette().color(QPalette::Text);
    // The count covers the first call, when no items exist yet.
    if (entries != shown_ || outline != outline_ || count() == 0) {
        rebuild(entries, outline);
        shown_ = std::move(entries);
        outline_ = outline;
    }
    // Without a matching title findText gives -1, which leaves nothing selected.
    setCurrentIndex(findText(record.accentName(), Qt::MatchExactly));
}

void AccentSelector::rebuild(const std::vector<AccentEntry>& entries, const QColor& outline)
{
    clear();
    bool separated = false;
    for (const AccentEntry& entry : entries) {
        if (entry.saved && !separated) {
            insertSeparator(count());
            separated = true;
        }
        addItem(swatch(entry.colour, outline), entry.title, entry.represented);
    }
}

void AccentSelector::choose(int index)
{
    const QVariant represented = itemData(index);
    // The separator carries no string data, so its index is turned away here.
    if (index < 0 || represented.typeId() != QMetaType::QString) return;
    // Read afresh, so changes made to other settings since the last refresh are kept.
    StationConfiguration record = config_.get();
    chooseAccent(record, represented.toString());
    config_.set(record);
}

}  // namespace cardenor
