#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/Binding.h"
#include "preferences/StationConfiguration.h"
#include "settings/SettingsPages.h"
#include "settings/views/ShortcutRecorder.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QKeyEvent;
class QSlider;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace cardenor {

class AccentSelector;
class CTWindowLibrary;
class StorageUsageMonitor;
struct SliderScale;
class StationPreferences;
class StudyDatabase;
class UserDefaults;

// The settings window's content: the sidebar of the ten pages, a divider
// and the selected page's form, plus the "Settings" alert. Every control
// writes its one field at once (a fresh copy of the record handed to
// StationPreferences::update) and is refreshed in place, quietly, when the
// store changes; a page change builds a new form, scrolled to the top.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder (folders only, may create); nothing when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

    PreferencesView(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& prefs,
                    UserDefaults& defaults, QWidget* parent = nullptr);
    ~PreferencesView() override;

    StudyDatabase& database() const { return database_; }
    CTWindowLibrary& windows() const { return windows_; }
    StationPreferences& prefs() const { return prefs_; }

    // The page shown, kept under "settings.selectedPage".
    SettingsPage page() const { return page_; }
    void setPage(SettingsPage page);
    // A sidebar press: that page, and any recording ends.
    void pressSidebar(SettingsPage page);

    // The alert's text; a non-empty text shows the alert "Settings", whose
    // "OK" clears it.
    QString message() const { return message_; }
    void setMessage(const QString& text);
    QMessageBox* alert() const { return alert_; }

    // The action whose shortcut is being recorded.
    std::optional<QString> recording() const { return recording_; }
    void setRecording(std::optional<QString> action);

    // View state of the pages, fresh in every window.
    QString accentTitle;
    QString preset;
    QString name;
    double width = 400;
    double level = 40;
    QString usage;
    bool working = false;
    // The share of the database folder's copy done, while one runs.
    std::optional<double> folderCopy;

    // The launcher's sort order ("database.sortByName").
    bool sortName() const;
    void setSortName(bool byName);

    // Builders over one field of the record.
    template <typename T>
    Binding<T> binding(T StationConfiguration::*field);
    Binding<bool> membership(std::set<QString> StationConfiguration::*field, const QString& member, bool inverted);
    // The whole record, written through the store.
    Binding<StationConfiguration> configuration();

    // Controls bound to a binding, refreshed in place.
    QCheckBox* toggle(const QString& label, Binding<bool> value);
    QComboBox* optionList(const QStringList& options, Binding<QString> value);
    // A picker whose rows carry values other than their titles; the rows
    // are made again when `options` gives others.
    using TaggedOptions = std::vector<std::pair<QString, QVariant>>;
    QComboBox* taggedList(std::function<TaggedOptions()> options, Binding<QVariant> value);
    // A picker of two texts over a Bool field: the first false, the second true.
    QComboBox* switchList(const QStringList& titles, bool StationConfiguration::*field);
    // A slider on the whole ticks of `scale`; `label` shows `text` of the
    // stored value.
    QSlider* slider(const SliderScale& scale, Binding<double> value, QLabel* label,
                    std::function<QString(double)> text);
    QSpinBox* stepper(int minimum, int maximum, Binding<std::int64_t> value);
    QLineEdit* numberField(Binding<double> value);
    // The row follows `path` as the settings change.
    QWidget* folderRow(std::function<QString()> path, std::function<void(const QString&)> choose);
    void chooseFolder(const std::function<void(const QString&)>& then);
    void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }

    // The write path: a fresh copy, `edit`, StationPreferences::update. A
    // refusal or failed write shows its sentence; the controls then show
    // the stored record. True when stored.
    bool write(const std::function<void(StationConfiguration&)>& edit);

    // The General page's own writes.
    void setCustomAccentColor(const QColor& colour);
    void saveAccentColor();
    void setSecurity(bool on);

    // Display.
    void setStartupGrid(const QString& title, const QString& group);
    // PET & SPECT; a refused bound stores nothing.
    void setDefaultSUVMinimum(double value);
    void setDefaultSUVMaximum(double value);

    // Workstation & Shortcuts: the recorder's handler, and the clear button.
    void receiveShortcut(const QKeyEvent& event);
    void clearShortcut(const QString& action);
    // The shortcut column of an action's row.
    QString shortcutColumn(const QString& action) const;
    ShortcutRecorder* recorder() const { return recorder_; }

    // Database & Storage.
    void changeDatabaseFolder(const QString& folder);
    void revealDatabaseFolder();
    void rebuildIndex();
    void clearThumbnailCache();
    StorageUsageMonitor& usageMonitor() const { return *usageMonitor_; }

    // Import, Export & Anonymization.
    void setExportFolder(const QString& folder);

    // Quantification & Annotations; a refused bound stores nothing.
    void setLungNoduleMinimum(double value);
    void setLungNoduleMaximum(double value);

    // Presets Manager: the editor's preset (its change loads the editor),
    // the two library actions and the number keys.
    void choosePreset(const QString& name);
    void loadSelectedPreset();
    void saveCustomPreset();
    void deleteCustomPreset();
    QString numberKeyPreset(int key) const;
    void setNumberKeyPreset(const QString& name, int key);

    // Parts, for tests.
    QScrollArea* form() const { return form_; }
    QAbstractButton* sidebarButton(SettingsPage page) const;
    // Runs every refresher, as a change of the store does.
    void refreshControls();

private:
    void buildForm();
    void buildGeneralPage(QVBoxLayout* column);
    void buildDisplayPage(QVBoxLayout* column);
    void buildCTMRPage(QVBoxLayout* column);
    void buildPetPage(QVBoxLayout* column);
    void buildVRTPage(QVBoxLayout* column);
    void buildKeysPage(QVBoxLayout* column);
    QWidget* shortcutRow(const QString& action);
    void buildStoragePage(QVBoxLayout* column);
    void buildIOPage(QVBoxLayout* column);
    void buildQuantPage(QVBoxLayout* column);
    void buildPresetsPage(QVBoxLayout* column);
    void addRefresher(QWidget* control, std::function<void()> refresh);
    // A typed bound, stored when `accepts` it beside the opposite bound.
    void setBound(double value, double StationConfiguration::*field, double StationConfiguration::*opposite,
                  bool (*accepts)(double value, double opposite));

    StudyDatabase& database_;
    CTWindowLibrary& windows_;
    StationPreferences& prefs_;
    UserDefaults& defaults_;
    SettingsPage page_ = SettingsPage::general;
    QString message_;
    std::optional<QString> recording_;
    FolderChooser folderChooser_;
    QPointer<ShortcutRecorder> recorder_;
    StorageUsageMonitor* usageMonitor_ = nullptr;

    std::vector<QAbstractButton*> sidebar_;
    QVBoxLayout* pageHost_ = nullptr;
    QScrollArea* form_ = nullptr;
    QPointer<QMessageBox> alert_;
    std::vector<std::pair<QPointer<QWidget>, std::function<void()>>> refreshers_;
};

// The binders exist for the five kinds of field; the engine's writes the
// store's explicit pick.
template <>
Binding<ComputeEngine> PreferencesView::binding(ComputeEngine StationConfiguration::*field);
extern template Binding<QString> PreferencesView::binding(QString StationConfiguration::*);
extern template Binding<bool> PreferencesView::binding(bool StationConfiguration::*);
extern template Binding<std::int64_t> PreferencesView::binding(std::int64_t StationConfiguration::*);
extern template Binding<double> PreferencesView::binding(double StationConfiguration::*);

// A label's text with its ampersands shown, not taken as shortcut marks.
QString withoutMnemonics(QString text);

// A titled group of rows on a page.
QFormLayout* addSection(QVBoxLayout* column, const QString& title);

}  // namespace cardenor
