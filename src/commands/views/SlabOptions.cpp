/*
 * Ties three controls to one pane's entry in the workspace's slab table. An edit goes through
 * editSlab() into the table, and the workspace's change signal brings it back through refresh(),
 * which sets the controls from the table. A thickness of 0 means the slab is off; there is no
 * separate flag.
 */
#include "commands/views/SlabOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "workspace/Workspace.h"

namespace cardenor {

namespace {

constexpr double thinnest = 1;
constexpr double thickest = 50;

// Looks the pane up without adding an entry, unlike editSlab(); a pane with none reads as default
// settings.
SlabSettings currentSlab(const Workspace& m, Pane pane)
{
    const auto entry = m.slabs().find(pane);
    return entry != m.slabs().end() ? entry->second : SlabSettings();
}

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
      thickness_(new QDoubleSpinBox(this)),
      projection_(new QComboBox(this))
{
    setFixedWidth(panelWidth);
    thickness_->setRange(thinnest, thickest);
    thickness_->setSingleStep(0.1);
    thickness_->setDecimals(1);
    thickness_->setAccessibleName(QStringLiteral("Thickness"));
    // The item index is cast to SlabMode and back, so the enum values must count up from 0 in this
    // order.
    for (SlabMode mode : allCases<SlabMode>()) projection_->addItem(rawValue(mode));
    projection_->setAccessibleName(QStringLiteral("Projection"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(toggle_);
    auto* row = new QHBoxLayout;
    row->addWidget(thickness_, 1);
    row->addWidget(new QLabel(QStringLiteral("mm"), this));
    layout->addLayout(row);
    layout->addWidget(projection_);

    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        // Switching on starts at 1 mm; the thickness from before switching off is not kept.
        if (m_) editSlab(*m_, pane_, [on](SlabSettings& slab) { slab.thickness = on ? 1.0f : 0.0f; });
    });
    connect(thickness_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // std::clamp would hand a NaN through unchanged, so it is stopped here.
        if (!m_ || !std::isfinite(value)) return;
        editSlab(*m_, pane_, [value](SlabSettings& slab) { slab.thickness = float(std::clamp(value, thinnest, thickest)); });
    });
    connect(projection_, &QComboBox::activated, this, [this](int index) {
        if (!m_) return;
        editSlab(*m_, pane_, [index](SlabSettings& slab) {
            slab.mode = SlabMode(index);
            // Choosing a projection also switches the slab on: a thickness of 0 becomes 1, while
            // 12 stays 12.
            slab.thickness = std::max(slab.thickness, float(thinnest));
        });
    });
    connect(&m, &Workspace::changed, this, [this](const void* property) {
        if (m_ && property == &m_->slabs) refresh();
    });
    refresh();
}

void SlabOptions::refresh()
{
    if (!m_) return;
    const SlabSettings slab = currentSlab(*m_, pane_);
    // Unblocked, these setters would write back into the table: a slab that is off shows 1 in the
    // thickness field, and storing that would turn it on.
    const QSignalBlocker a(toggle_), b(thickness_), c(projection_);
    toggle_->setChecked(slab.thickness > 0);
    thickness_->setValue(std::clamp(double(slab.thickness), thinnest, thickest));
    projection_->setCurrentIndex(int(slab.mode));
}

}  // namespace cardenor
