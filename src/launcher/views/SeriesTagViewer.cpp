/*
 * Shows the DICOM elements of one series file in a table that a text filter narrows. The
 * constructor builds the whole dialog with filter and table hidden, then starts the read in the
 * background; apply() receives the result and either stores it in tags_ and reveals the table, or
 * shows the error in its place. tags_ keeps the full list and the model a filtered copy, which
 * shownTags() makes anew when the query or the tags change.
 */
#include "launcher/views/SeriesTagViewer.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/views/SheetButtons.h"
#include "theme/WorkstationTheme.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

// The filtered rows as plain display text: DICOM strings never pass for
// markup in a table cell.
class SeriesTagTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset calls bracket the swap so that attached views drop their old indexes and
    // selection; a row count changed outside them would leave a view asking for rows that are
    // gone.
    void setRows(std::vector<SeriesDetails::Tag> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<SeriesDetails::Tag>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const SeriesDetails::Tag& tag = rows_[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return role == Qt::DisplayRole ? QVariant(tag.label()) : QVariant();
        case 1: return role == Qt::DisplayRole ? QVariant(tag.name) : QVariant();
        // The value answers for both roles: its tooltip gives the whole text when the two-line
        // cell cuts it off.
        default: return tag.value;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const titles[] = {"Tag", "Name", "Value"};
        // The index is used as given, so section must be 0 to 2, in step with columnCount().
        return QString::fromLatin1(titles[section]);
    }

private:
    std::vector<SeriesDetails::Tag> rows_;
};

SeriesTagViewer::SeriesTagViewer(SeriesDetails details, QWidget* parent)
    : QDialog(parent),
      details_(std::move(details)),
      errorLabel_(new QLabel(this)),
      busy_(new QProgressBar(this)),
      filter_(new QLineEdit(this)),
      table_(new QTableView(this)),
      model_(new SeriesTagTableModel(this))
{
    setWindowTitle(QStringLiteral("DICOM Tags / Info"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(700, 465);

    // A QLabel left on automatic format would show text that looks like HTML as markup, and the
    // series name is outside text.
    const auto plain = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    QLabel* title = plain(QStringLiteral("DICOM Tags / Info"));
    title->setFont(workstationHeadlineFont());
    QLabel* name = plain(details_.series.name);
    QLabel* summary = plain(summaryText(details_.series));
    summary->setForegroundRole(QPalette::PlaceholderText);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setForegroundRole(QPalette::PlaceholderText);
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(160);

    filter_->setPlaceholderText(QStringLiteral("Filter tags, names or values"));
    filter_->setClearButtonEnabled(true);
    filter_->hide();
    table_->setModel(model_);
    table_->hide();
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(true);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setAlternatingRowColors(true);
    // Two lines of the value at most.
    const int lineHeight = table_->fontMetrics().lineSpacing();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a line spacing of 16 a row is 2 times 16 + 6 = 38 high. Fixed rows also spare the view
    // from measuring the text of the rows.
    table_->verticalHeader()->setDefaultSectionSize(2 * lineHeight + 6);
    QHeaderView* header = table_->horizontalHeader();
    header->setMinimumSectionSize(60);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 106);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, 170);
    // Value gets the rest: 700 less margins of 36, then less 106 and 170, leaves about 388, before
    // frame and scroll bar.
    header->setStretchLastSection(true);

    auto* done = sheetButtons::confirm(QStringLiteral("Done"), this);
    QHBoxLayout* buttons = sheetButtons::row({}, {done});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(name);
    layout->addWidget(summary);
    layout->addWidget(errorLabel_);
    layout->addWidget(busy_);
    layout->addWidget(filter_);
    layout->addWidget(table_, 1);
    // Takes the free height while the table is hidden and so keeps Done at the bottom; once shown,
    // the table's factor of 1 wins over this 0.
    layout->addStretch(0);
    layout->addLayout(buttons);

    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(filter_, &QLineEdit::textChanged, this, &SeriesTagViewer::setQuery);

    // The job reads from its own copy of details, so it does not use the dialog's members. It
    // starts last, as apply() works on the widgets made above.
    runInBackground<std::vector<SeriesDetails::Tag>>(
        this, token_, [details = details_](const CancellationToken&) { return details.readTags(); },
        [this](TaskOutcome<std::vector<SeriesDetails::Tag>> outcome) {
            apply(std::move(outcome.value), outcome.error);
        });
}

SeriesTagViewer::~SeriesTagViewer() { token_.cancel(); }

QString SeriesTagViewer::summaryText(const SeriesIndex& series)
{
    return series.modality + QStringLiteral(" \u00B7 ") + QString::number(series.frameCount()) +
           QStringLiteral(" frames \u00B7 Representative source image");
}

void SeriesTagViewer::setQuery(const QString& query)
{
    query_ = query;
    // setText() emits textChanged and so calls setQuery() once more; by then the texts agree,
    // which ends the recursion.
    if (filter_->text() != query) filter_->setText(query);
    model_->setRows(shownTags());
}

std::vector<SeriesDetails::Tag> SeriesTagViewer::shownTags() const
{
    std::vector<SeriesDetails::Tag> shown;
    // Nothing is shown before the read ends, yet query_ is kept and applied as soon as the tags
    // arrive.
    if (!tags_) return shown;
    for (const SeriesDetails::Tag& tag : *tags_)
        if (tagMatches(tag, query_)) shown.push_back(tag);
    return shown;
}

void SeriesTagViewer::apply(std::optional<std::vector<SeriesDetails::Tag>> tags, const QString& error)
{
    busy_->hide();
    if (tags) {
        // Stored first, because shownTags() filters tags_.
        tags_ = std::move(tags);
        model_->setRows(shownTags());
        filter_->show();
        table_->show();
    } else {
        error_ = error;
        errorLabel_->setText(error);
        errorLabel_->show();
    }
    // Sent on success and failure alike; tags() and error() tell which it was.
    emit tagsRead();
}

}  // namespace cardenor
