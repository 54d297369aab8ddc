/*
 * Builds the settings view, a fixed sidebar beside a single scrolling form, and the control
 * factories its pages are made of. Choosing a page stores it, drops the old form and builds a new
 * one. Value controls write through a Binding, mostly by way of write(), which edits a copy of the
 * whole record and hands it to the store. The way back is the refresher list, whose entries read
 * stored values into the controls with signals blocked, so that showing a value is not taken for
 * an edit. The refreshers run after a change in the store and after a refused write, which also
 * raises the alert.
 */
#include "settings/views/PreferencesView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "platform/views/ChosenState.h"
#include "platform/views/ColumnWheel.h"
#include "platform/views/Glyphs.h"
#include "platform/views/ModalDialog.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/StationPreferences.h"
#include "settings/SettingsPageRules.h"
#include "settings/StorageUsageMonitor.h"
#include "settings/views/ShortcutRecorder.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// One sidebar entry: the page's glyph in a 21-wide frame and its title,
// padded by 9; the selected one on the chosen colours of the accent.
class SidebarButton : public QAbstractButton {
public:
    SidebarButton(SettingsPage page, QWidget* parent) : QAbstractButton(parent)
    {
        setText(settingsPageTitle(page));
        setProperty("symbolName", settingsPageSymbol(page));
        setAccessibleName(text());
        setCheckable(true);  // "checked" is the selected trait
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A title longer than its room wraps to a second line, as the sidebar
    // is exactly 242 wide.
    QSize sizeHint() const override
    {
        // 226 is the 242 of the sidebar less its margins of 8 on each side, which leaves the title
        // 178. The rectangle is 1000 high so that it sets no real limit on the wrapped text. A
        // title 16 high is raised to the glyph's 21 and gives 39 with the padding; two lines of 32
        // in all give 50.
        const int title = fontMetrics().boundingRect(QRect(0, 0, titleWidth(226), 1000), titleFlags, text()).height();
        return {226, std::max(title, 21) + 18};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int title = fontMetrics().boundingRect(QRect(0, 0, titleWidth(width), 1000), titleFlags, text()).height();
        return std::max(title, 21) + 18;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChosenColours chosen = chosenColours(currentAccentColor(), palette().color(QPalette::Window));
        const QColor foreground = isChecked() ? chosen.text : palette().color(QPalette::WindowText);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(shape, chosen.ground);
        }
        const QRectF content = QRectF(rect()).adjusted(9, 9, -9, -9);
        const QRectF glyph(content.left(), content.center().y() - 8, 21, 16);
        drawGlyph(painter, glyph, property("symbolName").toString(), foreground);
        painter.setPen(foreground);
        // This leaves the width that titleWidth() computes, 178 for a button of 226; if the two
        // differ, the text wraps otherwise than it was measured.
        const QRectF title = content.adjusted(21 + 9, 0, 0, 0);
        painter.drawText(title, titleFlags, text());
        paintFocusRing(painter, *this, QRectF(rect()), 6, isChecked() ? chosen.ground : QColor());
    }

private:
    // Shared by measuring and drawing, so that the lines break in the same places.
    static constexpr int titleFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    // The title's room in a button `width` wide: padded by 9, after the glyph and its spacing.
    static int titleWidth(int width) { return std::max(width - 9 - 9 - 21 - 9, 1); }
};

std::optional<QString> chooseFolderWithDialog(QWidget* parent)
{
    ModalDialog<QFileDialog> dialog(parent, QStringLiteral("Choose Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

}  // namespace

// Qt takes a single & in a label as the mark of a shortcut letter and hides it; doubled, it is
// drawn as one. "Unzip & Import" becomes "Unzip && Import".
QString withoutMnemonics(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

QFormLayout* addSection(QVBoxLayout* column, const QString& title)
{
    auto* box = new QGroupBox(withoutMnemonics(title));
    box->setObjectName(title);
    auto* rows = new QFormLayout(box);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(box);
    return rows;
}

// The sidebar, pageHost_ and usageMonitor_ must exist before buildForm() at the end, which uses
// all three.
PreferencesView::PreferencesView(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& prefs,
                                 UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), database_(database), windows_(windows), prefs_(prefs), defaults_(defaults),
      folderChooser_(chooseFolderWithDialog)
{
    setObjectName(QStringLiteral("PreferencesView"));
    setMinimumSize(850, 530);
    page_ = storedSettingsPage(defaults_.string(selectedPageKey));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(242);
    auto* entries = new QVBoxLayout(sidebar);
    entries->setContentsMargins(8, 8, 8, 8);
    entries->setSpacing(3);
    // sidebarButton() uses the page's enum value as an index into sidebar_, so settingsPages must
    // list the pages in the order of the enum.
    for (const SettingsPageInfo& info : settingsPages) {
        auto* button = new SidebarButton(info.page, sidebar);
        connect(button, &QAbstractButton::clicked, this, [this, page = info.page] { pressSidebar(page); });
        entries->addWidget(button);
        sidebar_.push_back(button);
    }
    entries->addStretch(1);
    row->addWidget(sidebar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);
    pageHost_ = new QVBoxLayout;
    pageHost_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(pageHost_, 1);

    usageMonitor_ = new StorageUsageMonitor(this);
    connect(usageMonitor_, &StorageUsageMonitor::measured, this, [this](const QString& text) {
        usage = text;
        refreshControls();
    });
    // Both stores and the defaults key lead to the same refresh, so a change made outside this
    // view shows here too.
    connect(&prefs_, &StationPreferences::changed, this, &PreferencesView::refreshControls);
    connect(&windows_, &CTWindowLibrary::changed, this, &PreferencesView::refreshControls);
    defaults_.observe(sortLauncherByNameKey, this, [this] { refreshControls(); });
    buildForm();
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::setPage(SettingsPage page)
{
    page_ = page;
    defaults_.set(selectedPageKey, PlistValue(settingsPageTitle(page)));
    buildForm();
}

void PreferencesView::pressSidebar(SettingsPage page)
{
    // A recording in progress is ended first, while the form it was started from still exists;
    // setPage() by itself leaves recording_ as it is.
    setRecording(std::nullopt);
    setPage(page);
}

void PreferencesView::setRecording(std::optional<QString> action)
{
    recording_ = std::move(action);
    if (recorder_)
        recorder_->update(recording_.has_value(), [this](const QKeyEvent& event) { receiveShortcut(event); });
    refreshControls();
}

QAbstractButton* PreferencesView::sidebarButton(SettingsPage page) const { return sidebar_[std::size_t(page)]; }

void PreferencesView::buildForm()
{
    for (QAbstractButton* button : sidebar_) {
        const bool selected = button == sidebarButton(page_);
        button->setChecked(selected);
        button->update();
    }
    // These functions hold plain pointers to the controls of the old form, so they go before that
    // form is deleted.
    refreshers_.clear();
    // Leaving the storage page stops its measurement.
    usageMonitor_->stop();
    // A new form for every page: its controls and its scroll start afresh.
    delete form_;
    form_ = new QScrollArea(this);
    form_->setObjectName(QStringLiteral("form"));
    form_->setWidgetResizable(true);
    form_->setFrameShape(QFrame::NoFrame);
    letWheelScrollColumn(*form_);
    auto* content = new QWidget(form_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(14);
    // There is no default case, so a new page needs its own line here; without one its form would
    // stay empty.
    switch (page_) {
    case SettingsPage::general: buildGeneralPage(column); break;
    case SettingsPage::display: buildDisplayPage(column); break;
    case SettingsPage::ctMR: buildCTMRPage(column); break;
    case SettingsPage::pet: buildPetPage(column); break;
    case SettingsPage::vrt: buildVRTPage(column); break;
    case SettingsPage::keys: buildKeysPage(column); break;
    case SettingsPage::storage: buildStoragePage(column); break;
    case SettingsPage::io: buildIOPage(column); break;
    case SettingsPage::quant: buildQuantPage(column); break;
    case SettingsPage::presets: buildPresetsPage(column); break;
    }
    column->addStretch(1);
    form_->setWidget(content);
    pageHost_->addWidget(form_);
    form_->verticalScrollBar()->setValue(0);
}

void PreferencesView::addRefresher(QWidget* control, std::function<void()> refresh)
{
    // The first run fills the new control. Later runs follow the order of registration, which lets
    // one control depend on another that was registered earlier.
    refresh();
    refreshers_.emplace_back(control, std::move(refresh));
}

void PreferencesView::refreshControls()
{
    // A refresher must not rebuild the form, since buildForm() clears this list while it is being
    // walked. An entry whose control is gone is skipped.
    for (const auto& [control, refresh] : refreshers_)
        if (control) refresh();
}

// An empty text closes the alert. While one is open, a further message replaces its text, so
// alerts do not pile up.
void PreferencesView::setMessage(const QString& text)
{
    message_ = text;
    if (text.isEmpty()) {
        if (alert_) alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Settings"), text, QMessageBox::Ok, window());
        alert_->setObjectName(QStringLiteral("SettingsAlert"));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setWindowModality(Qt::WindowModal);
        connect(alert_, &QMessageBox::finished, this, [this] { message_.clear(); });
    }
    alert_->setText(text);
    alert_->open();
}

bool PreferencesView::sortName() const { return defaults_.boolean(sortLauncherByNameKey); }

void PreferencesView::setSortName(bool byName) { defaults_.set(sortLauncherByNameKey, PlistValue(byName)); }

bool PreferencesView::write(const std::function<void(StationConfiguration&)>& edit)
{
    // The edit works on a copy and does not touch the stored record itself; after a refusal the
    // refresh brings the control back to the stored value. The edit runs before this returns,
    // which is why callers may capture their arguments by reference.
    StationConfiguration record = prefs_.configuration();
    edit(record);
    if (const std::optional<QString> error = prefs_.update(record)) {
        setMessage(*error);
        refreshControls();
        return false;
    }
    return true;
}

template <typename T>
Binding<T> PreferencesView::binding(T StationConfiguration::*field)
{
    // The record is read afresh at each call, so the binding holds no value that could grow old.
    // It captures this and must not outlive the view.
    return {[this, field] { return prefs_.configuration().*field; },
            [this, field](const T& value) { write([&](StationConfiguration& record) { record.*field = value; }); }};
}

// The engine shown is the one that draws (on a software rasteriser the CPU
// unless the GPU was picked), and a choice goes through the store's
// explicit pick, which a software rasteriser needs to use the GPU.
template <>
Binding<ComputeEngine> PreferencesView::binding(ComputeEngine StationConfiguration::*)
{
    return {[this] { return prefs_.projectionEngine(); },
            [this](const ComputeEngine& engine) {
                // This path bypasses write(), so it has to report a refusal and refresh the
                // controls itself.
                if (const std::optional<QString> error = prefs_.pickComputeEngine(engine)) {
                    setMessage(*error);
                    refreshControls();
                }
            }};
}

// The template is defined in this source file but used by the page sources too, so each field type
// has to be instantiated here; a field of another type fails to link until a line is added.
template Binding<QString> PreferencesView::binding(QString StationConfiguration::*);
template Binding<bool> PreferencesView::binding(bool StationConfiguration::*);
template Binding<std::int64_t> PreferencesView::binding(std::int64_t StationConfiguration::*);
template Binding<double> PreferencesView::binding(double StationConfiguration::*);

Binding<bool> PreferencesView::membership(std::set<QString> StationConfiguration::*field, const QString& member,
                                          bool inverted)
{
    return {[this, field, member, inverted] { return bool((prefs_.configuration().*field).count(member)) != inverted; },
            [this, field, member, inverted](const bool& on) {
                write([&](StationConfiguration& record) {
                    // The getter flips its answer when inverted: a member in the set gives true !=
                    // true, so false. This is the same flip on the way back. Inverted, on erases
                    // and off inserts; not inverted, on inserts and off erases. Doing either twice
                    // changes nothing.
                    if (on == inverted)
                        (record.*field).erase(member);
                    else
                        (record.*field).insert(member);
                });
            }};
}

Binding<StationConfiguration> PreferencesView::configuration()
{
    // The setter replaces the whole record, so the caller must start from a fresh read; a record
    // held back would undo changes made since to other fields.
    return {[this] { return prefs_.configuration(); },
            [this](const StationConfiguration& record) { write([&](StationConfiguration& fresh) { fresh = record; }); }};
}

QCheckBox* PreferencesView::toggle(const QString& label, Binding<bool> value)
{
    auto* box = new QCheckBox(withoutMnemonics(label));
    box->setAccessibleName(label);
    connect(box, &QCheckBox::toggled, this, [value](bool on) { value.set(on); });
    addRefresher(box, [box, value] {
        // Without the block, setChecked() would emit toggled and the refresh would write to the
        // store, which could start another refresh.
        const QSignalBlocker quiet(box);
        box->setChecked(value());
    });
    return box;
}

QComboBox* PreferencesView::optionList(const QStringList& options, Binding<QString> value)
{
    auto* combo = new QComboBox;
    combo->addItems(options);
    connect(combo, &QComboBox::currentIndexChanged, this, [combo, value](int index) {
        // The row's text is itself the stored value, so rewording an option leaves older records
        // with no match. Index -1 means no selection and is not written.
        if (index >= 0) value.set(combo->itemText(index));
    });
    // A stored text that is no option selects nothing and writes nothing.
    addRefresher(combo, [combo, value] {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->findText(value(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    });
    return combo;
}

QComboBox* PreferencesView::taggedList(std::function<TaggedOptions()> options, Binding<QVariant> value)
{
    auto* combo = new QComboBox;
    connect(combo, &QComboBox::currentIndexChanged, this, [combo, value](int index) {
        if (index >= 0) value.set(combo->itemData(index));
    });
    addRefresher(combo, [combo, options = std::move(options), value] {
        // The block covers the refill as well: clear() and the first row added to the empty list
        // both move the current index, which would store a value nobody picked.
        const QSignalBlocker quiet(combo);
        const TaggedOptions rows = options();
        // The counts are compared first, so the loop does not read past the end of rows. An
        // unchanged list is left standing; only a difference leads to a refill.
        bool same = int(rows.size()) == combo->count();
        for (int index = 0; same && index < combo->count(); ++index)
            same = combo->itemText(index) == rows[std::size_t(index)].first &&
                   combo->itemData(index) == rows[std::size_t(index)].second;
        if (!same) {
            combo->clear();
            for (const auto& [title, tag] : rows) pickerOptionRow(*combo, title, tag);
        }
        combo->setCurrentIndex(combo->findData(value()));
    });
    return combo;
}

QComboBox* PreferencesView::switchList(const QStringList& titles, bool StationConfiguration::*field)
{
    const Binding<bool> value = binding(field);
    return taggedList([titles] { return TaggedOptions{{titles.value(0), false}, {titles.value(1), true}}; },
                      {[value] { return QVariant(value()); }, [value](const QVariant& on) { value.set(on.toBool()); }});
}

void PreferencesView::setBound(double value, double StationConfiguration::*field,
                               double StationConfiguration::*opposite, bool (*accepts)(double, double))
{
    // The new value comes first and the opposite bound second. A refused value is dropped without
    // an alert; the number field shows the stored one again by itself.
    if (!accepts(value, prefs_.configuration().*opposite)) return;
    write([&](StationConfiguration& record) { record.*field = value; });
}

QSlider* PreferencesView::slider(const SliderScale& scale, Binding<double> value, QLabel* label,
                                 std::function<QString(double)> text)
{
    auto* bar = new QSlider(Qt::Horizontal);
    bar->setRange(0, scale.ticks());
    bar->setSingleStep(1);
    // A tenth of the range, but at least 1: 100 ticks give 10, while 6 give 0 and are raised to 1.
    bar->setPageStep(std::max(1, scale.ticks() / 10));
    bar->setAccessibleName(label->text());
    connect(bar, &QSlider::valueChanged, this, [scale, value](int tick) { value.set(scale.value(tick)); });
    addRefresher(bar, [bar, label, scale, value, text = std::move(text)] {
        // The label is made from the stored value and not from the tick, so it stays true when the
        // value lies between two ticks. With signals blocked, the rounding to a tick is not
        // written back.
        const double stored = value();
        const QSignalBlocker quiet(bar);
        bar->setValue(scale.tick(stored));
        label->setText(text(stored));
    });
    return bar;
}

QSpinBox* PreferencesView::stepper(int minimum, int maximum, Binding<std::int64_t> value)
{
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    connect(box, &QSpinBox::valueChanged, this, [value](int number) { value.set(number); });
    addRefresher(box, [box, value] {
        const QSignalBlocker quiet(box);
        // Clamped as 64 bits before the cast: 4294967301 would shrink to 5 as an int, but comes
        // out as the maximum. The block keeps the clamped number out of the store.
        box->setValue(int(std::clamp<std::int64_t>(value(), box->minimum(), box->maximum())));
    });
    return box;
}

QLineEdit* PreferencesView::numberField(Binding<double> value)
{
    auto* field = new QLineEdit;
    // editingFinished comes on Return or when the field loses focus, so half-typed numbers are not
    // stored.
    connect(field, &QLineEdit::editingFinished, this, [field, value] {
        bool ok = false;
        // Read and written with the same default locale, so that the decimal sign shown is the one
        // accepted: with German settings 2,5 is two and a half.
        const double number = QLocale().toDouble(field->text(), &ok);
        if (ok) value.set(number);
        // Text that does not parse, or a refused value, shows the stored
        // value again.
        const QSignalBlocker quiet(field);
        field->setText(QLocale().toString(value()));
    });
    addRefresher(field, [field, value] {
        const QSignalBlocker quiet(field);
        field->setText(QLocale().toString(value()));
    });
    return field;
}

QWidget* PreferencesView::folderRow(std::function<QString()> path, std::function<void(const QString&)> choose)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* shown = new QLabel(row);
    shown->setObjectName(QStringLiteral("path"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setWordWrap(true);
    // Room for two lines: a line spacing of 16 gives 34. The tool tip carries the full path when a
    // longer one is cut off.
    shown->setMaximumHeight(shown->fontMetrics().lineSpacing() * 2 + 2);
    addRefresher(shown, [shown, path = std::move(path)] {
        const QString folder = path();
        shown->setText(folder.isEmpty() ? QStringLiteral("Last used folder") : folder);
        shown->setToolTip(folder);
    });
    auto* button = new QPushButton(QStringLiteral("Choose Folder…"), row);
    connect(button, &QPushButton::clicked, this, [this, choose = std::move(choose)] { chooseFolder(choose); });
    line->addWidget(shown, 1);
    line->addWidget(button);
    return row;
}

void PreferencesView::chooseFolder(const std::function<void(const QString&)>& then)
{
    if (!folderChooser_) return;
    // The panel runs a nested loop, in which the settings window may close.
    const QPointer<PreferencesView> self(this);
    // The function is copied because the view, and the member with it, may be destroyed while it
    // runs.
    const FolderChooser choose = folderChooser_;
    const std::optional<QString> folder = choose(window());
    if (self && folder && !folder->isEmpty()) then(*folder);
}

}  // namespace cardenor
