/*
 * Edits one shared set of study filters through a binding, with widgets for the scan date, the
 * text fields and the status. An edit goes out through the binding or the date rules, and
 * filtersChanged() brings values changed elsewhere back into the widgets. Showing a value must not
 * count as an edit: text and status listen to signals that Qt sends for user input alone, and the
 * date pickers are guarded by a flag. The field form embeds the date block for albums and passes
 * filtersChanged() on to it.
 */
#include "launcher/views/LauncherFilterViews.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/views/PaletteFollow.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

LauncherDateFilters::LauncherDateFilters(Binding<StudyFilters> filters, LauncherClock clock, QWidget* parent)
    : QWidget(parent), rules_(std::move(filters), std::move(clock))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto* title = new QLabel(QStringLiteral("Scan Date"), this);
    title->setFont(workstationHeadlineFont());
    layout->addWidget(title);
    for (const auto& row : LauncherDateRules::rows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (const QString& t : row) {
            auto* button = new QPushButton(t, this);
            button->setFlat(true);
            button->setCheckable(true);
            // A click has already toggled the checkable button by itself. refresh() then sets
            // every button from the rules, so the checked state follows the active rule and not
            // the click. The title is captured by copy because the lambda outlives the loop.
            connect(button, &QPushButton::clicked, this, [this, t] {
                rules_.select(t);
                refresh();
            });
            // The titles serve as keys, so they must be unique across the rows. button() looks
            // them up with at(), which throws for an unknown title.
            buttons_[t] = button;
            line->addWidget(button);
        }
        layout->addLayout(line);
    }
    from_ = new QDateEdit(this);
    through_ = new QDateEdit(this);
    for (QDateEdit* picker : {from_, through_}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    from_->setAccessibleName(QStringLiteral("From"));
    through_->setAccessibleName(QStringLiteral("Through"));
    pickers_ = new QFormLayout;
    pickers_->addRow(QStringLiteral("From"), from_);
    pickers_->addRow(QStringLiteral("Through"), through_);
    layout->addLayout(pickers_);
    connect(from_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // refresh() calls setDate(), which emits dateChanged as well. Without this test a date
        // that is merely shown would be written back as the user's choice, and refresh() would be
        // entered again.
        if (refreshing_) return;
        rules_.setFrom(d);
        refresh();
    });
    connect(through_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (refreshing_) return;
        rules_.setThrough(d);
        refresh();
    });
    // Custom mode has to be worked out first, since refresh() reads it to show or hide the
    // pickers.
    rules_.recomputeCustom();
    refresh();
    // The chips' faces: the accent's chosen colours while chosen, a faint
    // plate of the text colour otherwise, in the appearance shown.
    followPalette(*this, [this] {
        const ChosenColours chosen = chosenColours(currentAccentColor(), palette().color(QPalette::Window));
        QColor plate = palette().color(QPalette::WindowText);
        // Copied before the alpha is lowered, so that the text stays opaque while its plate
        // becomes faint.
        const QColor text = plate;
        plate.setAlphaF(0.06f);
        const auto rgba = [](const QColor& c) {
            // The alpha is written as a fraction. A black text colour gives a plate of about
            // rgba(0, 0, 0, 0.06).
            return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
        };
        const QString sheet = QStringLiteral("QPushButton { border: none; border-radius: 11px; padding: 5px 8px; "
                                             "background: %1; color: %2; } "
                                             "QPushButton:checked { background: %3; color: %4; }")
                                  .arg(rgba(plate), rgba(text), rgba(chosen.ground), rgba(chosen.text));
        // Setting a style sheet makes Qt polish the button again, so a button that already has
        // this sheet is left alone.
        for (const auto& [t, button] : buttons_)
            if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
    });
}

void LauncherDateFilters::showEvent(QShowEvent* event)
{
    // Custom mode is worked out again each time the block appears, before the base class handles
    // the event.
    rules_.recomputeCustom();
    refresh();
    QWidget::showEvent(event);
}

void LauncherDateFilters::filtersChanged()
{
    rules_.filtersChanged();
    refresh();
}

void LauncherDateFilters::refresh()
{
    refreshing_ = true;
    for (const auto& [t, button] : buttons_) {
        const bool active = rules_.isActive(t);
        button->setChecked(active);
    }
    // The dates below are set even while their rows are hidden, so the pickers are right as soon
    // as the rows appear.
    pickers_->setRowVisible(from_, rules_.custom());
    pickers_->setRowVisible(through_, rules_.custom());
    from_->setDate(rules_.fromDate());
    through_->setDate(rules_.throughDate());
    refreshing_ = false;
}

// Builds the form in one of two shapes: an album gets the date block and no status picker, any
// other use gets the picker and no date block. The pointer of the part left out stays null, so
// callers of statusPicker() and dateFilters() must test it.
LauncherFilterFields::LauncherFilterFields(Binding<StudyFilters> filters, bool album, std::vector<QString> statuses,
                                           QWidget* parent)
    : QWidget(parent), filters_(std::move(filters))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    outer->addLayout(grid);
    int row = 0;
    for (const LauncherFilterField& field : launcherFilterFields(album)) {
        grid->addWidget(new QLabel(field.label, this), row, 0);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(field.placeholder);
        edit->setAccessibleName(field.label);
        const auto member = field.member;
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            // Reads the whole set afresh, changes one member and writes it back, so edits made
            // meanwhile by other widgets are kept.
            StudyFilters f = filters_();
            f.*member = text;
            filters_.set(f);
        });
        grid->addWidget(edit, row++, 1);
        fields_.emplace_back(field, edit);
    }
    if (!album) {
        grid->addWidget(new QLabel(QStringLiteral("Status"), this), row, 0);
        status_ = new QComboBox(this);
        status_->setAccessibleName(QStringLiteral("Filter by status"));
        for (const auto& [label, value] : statusPickerEntries(statuses))
            status_->addItem(label, value ? QVariant(*value) : QVariant());
        connect(status_, &QComboBox::activated, this, [this](int index) {
            StudyFilters f = filters_();
            // The entry that stands for no status carries an invalid QVariant, which becomes
            // nullopt here. An empty string would be a status value of its own.
            const QVariant value = status_->itemData(index);
            f.status = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
            filters_.set(f);
        });
        grid->addWidget(status_, row++, 1);
    } else {
        // Uses the member because the constructor's parameter has been moved from by now.
        dates_ = new LauncherDateFilters(filters_, {}, this);
        outer->addWidget(dates_);
    }
    filtersChanged();
}

// Finds a field by its exact label and gives null when this form has no such field.
QLineEdit* LauncherFilterFields::field(const QString& label) const
{
    for (const auto& [entry, edit] : fields_)
        if (entry.label == label) return edit;
    return nullptr;
}

void LauncherFilterFields::filtersChanged()
{
    const StudyFilters f = filters_();
    // setText() moves the cursor to the end and drops the undo history, so a field that already
    // shows the value is not touched while the user types in it.
    for (const auto& [entry, edit] : fields_)
        if (edit->text() != f.*entry.member) edit->setText(f.*entry.member);
    if (status_) {
        int index = 0;
        if (f.status) {
            // findData() gives -1 for a status that has no row. Row 0 is shown then, and the
            // filters themselves stay as they are.
            index = status_->findData(*f.status);
            if (index < 0) index = 0;
        }
        status_->setCurrentIndex(index);
    }
    if (dates_) dates_->filtersChanged();
}

}  // namespace cardenor
