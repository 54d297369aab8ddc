/*
 * Refits the column widths of a table whenever the table, its viewport or a column changes size.
 * Events and header signals only call schedule(), which queues a single fit() on the event loop;
 * fit() reads the current widths, reports the minimum table width and applies what fitColumnWidths
 * returns. The flags pending_ and fitting_ keep passes from piling up or triggering themselves.
 */
#include "launcher/views/TableColumnFitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "launcher/TableColumnFitting.h"

namespace cardenor {

TableColumnFitter::TableColumnFitter(QTableView& table, std::vector<double> minimums,
                                     std::function<void(double)> reportMinimum)
    : QObject(&table), table_(table), minimums_(std::move(minimums)), reportMinimum_(std::move(reportMinimum))
{
    table_.viewport()->installEventFilter(this);
    table_.installEventFilter(this);
    connect(table_.horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int) { columnResized(section); });
    schedule();
}

bool TableColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) schedule();
    return QObject::eventFilter(watched, event);
}

void TableColumnFitter::columnResized(int section)
{
    // resizeSection() in fit() emits this signal synchronously; without the test the fitter's own
    // change would pass for the user's.
    if (fitting_) return;
    resizedColumn_ = section;
    schedule();
}

void TableColumnFitter::schedule()
{
    if (pending_ || fitting_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [self = QPointer<TableColumnFitter>(this)] {
        if (self) self->fit();
    });
}

void TableColumnFitter::fit()
{
    // Cleared before the early returns, or a skipped pass would block later ones.
    pending_ = false;
    const QHeaderView* header = table_.horizontalHeader();
    const int count = header->count();
    if (count != 9 || int(minimums_.size()) != count) return;  // only the study table's nine columns
    const double clip = table_.viewport()->width();
    if (clip <= 0) return;

    std::vector<double> widths;
    for (int i = 0; i < count; ++i) widths.push_back(header->sectionSize(i));
    const double outer = table_.width();
    if (reportMinimum_) reportMinimum_(minimumTableWidth(minimums_, outer, clip));

    std::optional<std::size_t> resized;
    // The remembered section may no longer exist if the column count has changed since.
    if (resizedColumn_ && *resizedColumn_ >= 0 && *resizedColumn_ < count) resized = std::size_t(*resizedColumn_);
    const std::vector<double> fitted = fitColumnWidths(widths, minimums_, resized, clip);
    fitting_ = true;
    // The cast drops fractions (120.7 becomes 120), so rounding cannot widen the total.
    for (int i = 0; i < count; ++i)
        if (fitted[std::size_t(i)] != widths[std::size_t(i)])
            table_.horizontalHeader()->resizeSection(i, int(fitted[std::size_t(i)]));
    fitting_ = false;
    resizedColumn_.reset();
}

}  // namespace cardenor
