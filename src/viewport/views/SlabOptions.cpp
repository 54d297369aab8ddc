/*
 * Edits the slab settings of one pane through a check box, a slider, a text field and a projection
 * list. Each control writes to the workspace's slab table through editSlab(), and the resulting
 * change signal leads to refresh(), which sets the four controls from the table. refresh() blocks
 * their signals meanwhile, so showing a value is not taken for an edit.
 */
#include "viewport/views/SlabOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "workspace/Workspace.h"

namespace cardenor {

namespace {

constexpr double thinnest = 1;
constexpr double thickest = 50;

// One published modification per edit; the entry is made when missing.
template <typename Change>
void editSlab(Workspace& m, Pane pane, Change&& change)
{
    m.slabs.modify([&](PaneMap<SlabSettings>& slabs) { change(slabs[pane]); });
}

}  // namespace

SlabOptions::SlabOptions(Workspace& m, Pane pane, QWidget* parent)
    : QWidget(parent),
      m_(&m),
      pane_(pane),
      toggle_(new QCheckBox(QStringLiteral("Slab projection"), this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      field_(new QLineEdit(this)),
      projection_(new QComboBox(this))
{
    setFixedWidth(panelWidth);
    // Tenths of a millimetre: the slider steps by 0.1 mm.
    slider_->setRange(int(thinnest * 10), int(thickest * 10));
    slider_->setAccessibleName(QStringLiteral("Slab thickness"));
    field_->setFixedWidth(44);
    field_->setAccessibleName(QStringLiteral("Thickness"));
    for (SlabMode mode : allCases<SlabMode>()) projection_->addItem(rawValue(mode));
    projection_->setAccessibleName(QStringLiteral("Projection"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(toggle_);
    auto* row = new QHBoxLayout;
    row->addWidget(slider_, 1);
    row->addWidget(field_);
    row->addWidget(new QLabel(QStringLiteral("mm"), this));
    layout->addLayout(row);
    layout->addWidget(projection_);

    // A thickness of 0 is what means off, so switching off forgets the old thickness and switching
    // on starts again at 1 mm.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        if (m_) editSlab(*m_, pane_, [on](SlabSettings& slab) { slab.thickness = on ? 1.0f : 0.0f; });
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int tenths) { setThickness(tenths / 10.0); });
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses focus. An off slab is shown as 1,
        // so without this test passing through the field would switch the slab on.
        if (!field_->isModified()) return;
        field_->setModified(false);
        if (const auto value = parseThickness(field_->text(), locale()))
            setThickness(*value);
        else
            refresh();
    });
    // Choosing a projection also switches an off slab on, at 1 mm. The index is cast straight to
    // the mode, so the list order must match the enum's values.
    connect(projection_, &QComboBox::activated, this, [this](int index) {
        if (!m_) return;
        editSlab(*m_, pane_, [index](SlabSettings& slab) {
            slab.mode = SlabMode(index);
            slab.thickness = std::max(slab.thickness, float(thinnest));
        });
    });
    // A null property is treated as a change that may concern the slabs.
    connect(&m, &Workspace::changed, this, [this](const void* property) {
        if (m_ && (property == &m_->slabs || property == nullptr)) refresh();
    });
    refresh();
}

SlabSettings SlabOptions::currentSlab() const
{
    if (!m_) return {};
    const auto entry = m_->slabs().find(pane_);
    return entry != m_->slabs().end() ? entry->second : SlabSettings();
}

QString SlabOptions::thicknessText(double millimetres, const QLocale& locale)
{
    // Rounds first and then tests for a whole number, so 2.96 becomes 3 and shows no fraction,
    // while 2.54 shows as 2.5.
    const double tenths = std::round(millimetres * 10) / 10;
    const bool whole = tenths == std::floor(tenths);
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(tenths, 'f', whole ? 0 : 1);
}

std::optional<double> SlabOptions::parseThickness(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void SlabOptions::setThickness(double millimetres)
{
    if (!m_ || !std::isfinite(millimetres)) return;
    // Typed values outside the range are pulled in, 0.4 to 1 and 80 to 50, so this path cannot
    // switch the slab off.
    const float clamped = float(std::clamp(millimetres, thinnest, thickest));
    editSlab(*m_, pane_, [clamped](SlabSettings& slab) { slab.thickness = clamped; });
}

void SlabOptions::changeEvent(QEvent* event)
{
    // The field's decimal separator depends on the locale, so its text is written anew.
    if (event->type() == QEvent::LocaleChange) refresh();
    QWidget::changeEvent(event);
}

void SlabOptions::refresh()
{
    if (!m_) return;
    const SlabSettings slab = currentSlab();
    const double shown = std::clamp(double(slab.thickness), thinnest, thickest);
    // Without the blockers, setting the slider would emit valueChanged and write the clamped
    // thickness back, turning an off slab on.
    const QSignalBlocker a(toggle_), b(slider_), c(field_), d(projection_);
    toggle_->setChecked(slab.thickness > 0);
    slider_->setValue(int(std::lround(shown * 10)));
    // Text that is already right is left alone while the field has focus, since setting it would
    // move the cursor and drop the selection.
    if (!field_->hasFocus() || field_->text() != thicknessText(shown, locale()))
        field_->setText(thicknessText(shown, locale()));
    projection_->setCurrentIndex(int(slab.mode));
}

}  // namespace cardenor
