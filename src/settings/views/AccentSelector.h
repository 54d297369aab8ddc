#pragma once

#include <QComboBox>
#include <QIcon>

#include "platform/Binding.h"
#include "preferences/StationConfiguration.h"
#include "settings/SettingsPages.h"

namespace cardenor {

// The accent colour list of the General page: the seven accents, then,
// after a separator, the saved accents, each with its swatch. Its items
// are rebuilt from the record on every refresh; a choice writes the whole
// record back through the binding.
class AccentSelector : public QComboBox {
    Q_OBJECT
public:
    explicit AccentSelector(Binding<StationConfiguration> config, QWidget* parent = nullptr);

    // Rebuilds the items from the record and selects its accent, quietly.
    void refresh();
    // The reader's choice of the item at `index`.
    void choose(int index);

    // A 14 × 14 swatch: the colour in an oval inset by 1, outlined in
    // `outline` at 0.45 opacity, 0.75 wide.
    static QIcon swatch(const QColor& colour, const QColor& outline);

private:
    void rebuild(const std::vector<AccentEntry>& entries, const QColor& outline);

    Binding<StationConfiguration> config_;
    // The entries the items show: unchanged entries are not drawn again.
    std::vector<AccentEntry> shown_;
    QColor outline_;
};

}  // namespace cardenor
