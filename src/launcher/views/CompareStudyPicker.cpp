/*
 * Shows the other studies in a searchable list and passes the chosen one to a callback. Typing
 * goes through setQuery, which rebuilds the rows from the filtered and sorted candidates; choosing
 * a row stores its id. That id, not the list's current row, is the selection: it outlives a
 * rebuild and may belong to a study the search hides. The button and confirm therefore both check
 * it against what is listed now.
 */
#include "launcher/views/CompareStudyPicker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// Holds the study id of a row. The second line's text uses the next role up, so the two don't
// collide.
constexpr int idRole = Qt::UserRole;

QString unknownPatient() { return QStringLiteral("Unknown patient"); }

// A row: the patient, and under it the date, modalities and title in the
// secondary colour, both as plain text on one line each.
class CandidateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text cleared, the style draws just the row's background and selection; the two
        // lines are painted by hand below.
        base.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
        const bool selected = option.state & QStyle::State_Selected;
        // The 3 pixels taken off at top and bottom are the 6 that sizeHint adds. With a line
        // spacing of 16 a row is 38 high and the box 32, exactly two lines.
        const QRect box = option.rect.adjusted(6, 3, -6, -3);
        const int line = option.fontMetrics.lineSpacing();
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(box.left(), box.top(), box.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, box.width()));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(box.left(), box.top() + line, box.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(CompareStudyPicker::detailRole).toString(),
                                                        Qt::ElideRight, box.width()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), 2 * option.fontMetrics.lineSpacing() + 6};
    }
};

}  // namespace

CompareStudyPicker::CompareStudyPicker(StudyRecord study, std::vector<StudyRecord> studies, Compare compare,
                                       QWidget* parent)
    : QDialog(parent),
      study_(std::move(study)),
      studies_(std::move(studies)),
      compare_(std::move(compare)),
      search_(new QLineEdit(this)),
      list_(new QListWidget(this)),
      compareButton_(new QPushButton(QStringLiteral("Compare"), this))
{
    setWindowTitle(QStringLiteral("Compare With"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 360);

    auto* title = new QLabel(QStringLiteral("Compare With"), this);
    title->setFont(workstationHeadlineFont());
    title->setTextFormat(Qt::PlainText);
    search_->setPlaceholderText(QStringLiteral("Search by name, ID, date, or modality"));
    search_->setClearButtonEnabled(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list may measure one row and use its height for the rest, which holds because sizeHint
    // depends on the font and not on the row's text.
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new CandidateDelegate(list_));

    auto* cancelButton = sheetButtons::cancel(this);
    compareButton_->setDefault(true);
    compareButton_->setAutoDefault(true);
    QHBoxLayout* buttons = sheetButtons::row({cancelButton}, {compareButton_});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &CompareStudyPicker::setQuery);
    // clear() and setCurrentItem() in rebuild also emit this signal. Without the rebuilding_
    // check, refilling the list could overwrite the stored selection; the null check keeps that
    // selection when no row is current.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (rebuilding_ || !item) return;
        selected_ = item->data(idRole).toString();
        updateButton();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { confirm(); });
    connect(cancelButton, &QPushButton::clicked, this, &CompareStudyPicker::cancel);
    connect(compareButton_, &QPushButton::clicked, this, &CompareStudyPicker::confirm);
    // Fills the list for the empty query. Nothing is selected yet, so the Compare button starts
    // out disabled.
    rebuild();
}

// The study itself is left out by id whatever the query. An empty query skips the text test and
// keeps all others; the query is matched as one piece, so two words match only where they stand
// together in a single field.
std::vector<StudyRecord> CompareStudyPicker::candidates(const StudyRecord& study,
                                                        const std::vector<StudyRecord>& studies, const QString& query)
{
    std::vector<StudyRecord> found;
    for (const StudyRecord& record : studies) {
        if (record.id == study.id) continue;
        if (!query.isEmpty()) {
            const auto has = [&](const QString& text) { return text.contains(query, Qt::CaseInsensitive); };
            if (!has(record.patient) && !has(record.patientID) && !has(record.date) && !has(record.title) &&
                !has(record.modalitiesText()))
                continue;
        }
        found.push_back(record);
    }
    // The comparison refers to `study` for the patient, so the same records can come out in
    // another order for another current study.
    std::stable_sort(found.begin(), found.end(),
                     [&](const StudyRecord& a, const StudyRecord& b) { return precedes(study, a, b); });
    return found;
}

// A strict ordering, as the sort requires: two records with equal patient match, date and id give
// false both ways. For a current patient ID "P1", an old study of "P1" comes before a newer one of
// "P2". Ids compare as text, so "9" comes before "10".
bool CompareStudyPicker::precedes(const StudyRecord& current, const StudyRecord& a, const StudyRecord& b)
{
    // Without this check, a current study that has no patient ID would treat all other studies
    // without one as the same patient's and put them first.
    if (!current.patientID.isEmpty()) {
        const bool aMatches = a.patientID == current.patientID, bMatches = b.patientID == current.patientID;
        if (aMatches != bMatches) return aMatches;
    }
    if (a.date != b.date) return a.date > b.date;
    return a.id > b.id;
}

QString CompareStudyPicker::detailText(const StudyRecord& record)
{
    QStringList parts;
    // Empty parts are dropped before joining, so a missing modality text leaves no doubled
    // separator: "2024-01-05", "" and "Chest" give "2024-01-05 · Chest".
    for (const QString& part : {record.date, record.modalitiesText(), record.title})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::vector<StudyRecord> CompareStudyPicker::candidates() const { return candidates(study_, studies_, query_); }

void CompareStudyPicker::setQuery(const QString& query)
{
    if (query == query_) return;
    // Stored before the field is changed, because setText emits textChanged and so calls this
    // method again. That inner call finds the query unchanged and returns, which leaves a single
    // rebuild.
    query_ = query;
    if (search_->text() != query) search_->setText(query);
    rebuild();
}

// Takes any id, even one that is not listed; the rebuild then highlights no row and disables the
// button.
void CompareStudyPicker::setSelected(std::optional<QString> id)
{
    selected_ = std::move(id);
    rebuild();
}

// Searches the candidates of the current query, so a selection that the search has hidden does
// nothing and the dialog stays open. A double click and the button both end here.
void CompareStudyPicker::confirm()
{
    if (!selected_) return;
    for (const StudyRecord& record : candidates()) {
        if (record.id != *selected_) continue;
        accept();
        if (compare_) compare_(record);
        return;
    }
}

void CompareStudyPicker::cancel() { reject(); }

void CompareStudyPicker::rebuild()
{
    // Stays set until the rows are complete, so that the signals of clearing and refilling don't
    // reach selected_.
    rebuilding_ = true;
    list_->clear();
    for (const StudyRecord& record : candidates()) {
        const QString patient = record.patient.isEmpty() ? unknownPatient() : record.patient;
        auto* item = new QListWidgetItem(patient, list_);
        item->setData(detailRole, detailText(record));
        item->setData(idRole, record.id);
        item->setToolTip(patient);
        // Restores the highlight when the selected study is listed again, for example after the
        // search is cleared.
        if (selected_ && record.id == *selected_) list_->setCurrentItem(item);
    }
    rebuilding_ = false;
    updateButton();
}

// Goes by the listed rows: if a search hides the selected study the button goes off, and it comes
// back with the row. The loop also tests selected_, which keeps the dereference in its body from
// running without a selection.
void CompareStudyPicker::updateButton()
{
    bool shown = false;
    for (int row = 0; row < list_->count() && selected_; ++row)
        shown = shown || list_->item(row)->data(idRole).toString() == *selected_;
    compareButton_->setEnabled(shown);
}

}  // namespace cardenor
