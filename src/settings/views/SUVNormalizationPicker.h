#pragma once

#include <QComboBox>
#include <QString>

#include <array>

namespace cardenor {

class StationPreferences;

// The picker of the SUV normalisation setting: "SUVbw", "SUL" and "SUVbsa",
// stored as "SUVbw", "SUVlbm / SUL" and "SUVbsa". A choice equal to the
// stored value writes nothing; with the security setting on, outside the
// key settings window, it is written only once the administrator check
// grants it (the main thread stays free meanwhile), else the picker shows
// the stored value again. It follows the settings as they change.
class SUVNormalizationPicker : public QComboBox {
    Q_OBJECT
public:
    struct Option {
        const char* shown;
        const char* stored;
    };
    static constexpr std::array<Option, 3> options{{{"SUVbw", "SUVbw"}, {"SUL", "SUVlbm / SUL"}, {"SUVbsa", "SUVbsa"}}};

    static inline const QString labelText = QStringLiteral("SUV normalization");
    static inline const QString authorizationReason = QStringLiteral("Change SUV normalization");

    SUVNormalizationPicker(StationPreferences& preferences, QWidget* parent = nullptr);

    // Chooses the option shown as `shown`, as the reader would.
    void choose(const QString& shown);

private:
    void refresh();
    void chosen(int index);

    StationPreferences& preferences_;
};

}  // namespace cardenor
