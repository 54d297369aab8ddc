/*
 * Draws the study table and turns clicks and keys into changes of the LauncherState. The delegate
 * paints the cells, and mousePressEvent uses the delegate's rectangle helpers to find which part
 * of a cell was hit. Selection and sort order belong to the state: the view writes changes to it,
 * and the state's signals, like a rebuilt model, copy them back, with applying_ breaking the
 * circle for the selection. Once the cells are painted, paintEvent lays the focus ring, the ring
 * of the current row and the outlines of selected studies over them.
 */
#include "launcher/views/LauncherTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "database/StudyDatabase.h"
#include "launcher/LauncherColumns.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/StudyStatusCell.h"
#include "launcher/StudyStatuses.h"
#include "launcher/views/StudyStatusViews.h"
#include "launcher/views/TableColumnFitter.h"
#include "platform/views/Glyphs.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

constexpr int launcherRowHeight = 24;

QFont tagFont()
{
    QFont font = workstationFont(10);
    return font;
}

constexpr int tagGap = 3;

// The text plus 4 at either side. The fitting in paint measures with this function and drawTag
// draws with it, so the tags take just the room that was counted for them.
int tagWidth(const QString& text) { return QFontMetrics(tagFont()).horizontalAdvance(text) + 8; }

// One modality tag: its text on a pale plate.
int drawTag(QPainter& p, const QPoint& at, int height, const QString& text, const ModalityTagColours& colours)
{
    const QFontMetrics metrics(tagFont());
    const int w = tagWidth(text);
    const int h = metrics.height() + 4;
    // Centred in the cell's height: a plate 17 high in a row of 24 starts 3.5 down. The width is
    // returned so that the caller can place the next tag.
    const QRectF box(at.x(), at.y() + (height - h) / 2.0, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(colours.plate);
    p.drawRoundedRect(box, 3, 3);
    p.setFont(tagFont());
    p.setPen(colours.text);
    p.drawText(box, Qt::AlignCenter, text);
    return w;
}

}  // namespace

LauncherCellDelegate::LauncherCellDelegate(LauncherState& state, LauncherTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), state_(state), model_(model)
{
}

// Used for painting and for the mouse. 19 high around the middle: in a cell at 0, 0 that is 24
// high, the centre is 11, so it spans 4 to 19 across and 2 to 20 down.
QRect LauncherCellDelegate::disclosureRect(const QRect& cell)
{
    return QRect(cell.left() + 4, cell.center().y() - 9, 16, 19);
}

// The 20 covers the 16 in front of the name, where the icon stands, and 4 behind it. The button
// keeps 4 free at either side of the cell: a name 100 wide in a cell of 90 gives 82, not 120. A
// cell narrower than 8 gives a width of 0 instead of a negative one.
QRect LauncherCellDelegate::reportButtonRect(const QRect& cell, const QFont& font, const QString& filename)
{
    const int w = std::min(QFontMetrics(font).horizontalAdvance(filename) + 20, cell.width() - 8);
    return QRect(cell.left() + 4, cell.top(), std::max(w, 0), cell.height());
}

// Set from the right edge of the cell, so the count stays in place whatever the length of the file
// name.
QRect LauncherCellDelegate::otherReportsRect(const QRect& cell, const QFont& font, int others)
{
    const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("+%1").arg(others)) + 8;
    return QRect(cell.right() - w - 2, cell.top(), w, cell.height());
}

void LauncherCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LauncherRow* row = model_.row(index.row());
    if (!row) return;
    QStyleOptionViewItem opt = option;
    // Fills the option for this index, among other things with the font and palette that the rest
    // of the method reads from opt.
    initStyleOption(&opt, index);
    const auto column = LauncherColumn(index.column());
    const bool selected = opt.state & QStyle::State_Selected;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // Background: the view's own selection, then the status wash of a study.
    opt.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    std::optional<QColor> tint;
    // Only study rows get a tint. It is used twice: for the wash here and for the tag in the
    // status column.
    if (row->isStudyRow()) tint = StatusColors::color(*row->record);
    if (tint) {
        QColor wash = *tint;
        // Translucent, so the selection painted before it still shows through.
        wash.setAlphaF(float(statusWashAlpha));
        painter->fillRect(opt.rect, wash);
    }

    // The view's painter serves the other cells too; without the save and the restore at the end,
    // this cell's pen and font would carry over to them.
    painter->save();
    const QPalette& palette = opt.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QRect cell = opt.rect;
    const QRect inner = cell.adjusted(5, 0, -5, 0);
    painter->setFont(opt.font);
    painter->setPen(text);
    const auto elided = [&](const QString& s, int width) {
        return QFontMetrics(opt.font).elidedText(s, Qt::ElideRight, width);
    };

    // The cases leave with break and never return, even when a cell stays empty: the grid line and
    // the restore of the painter come after the switch.
    switch (column) {
    case LauncherColumn::patientName: {
        int x = inner.left();
        if (row->isStudyRow()) {
            const bool expanded = state_.expanded().count(row->record->id) > 0;
            const QRect chevron = disclosureRect(cell);
            const QRectF glyph = QRectF(chevron).adjusted(2, 3.5, -2, -3.5);
            drawGlyph(*painter, glyph, disclosureSymbol(expanded), text);
            // A QRect's right edge is its last point, hence the 1; the 5 is the gap. In a cell at
            // 0 the title starts at 19 + 1 + 5 = 25.
            x = chevron.right() + 1 + 5;
        } else {
            // Counted from the inner edge at 5, series titles start at 29, a little to the right
            // of a study's title at 25, and the titles of other rows at 17.
            x += row->series ? 24 : 12;
        }
        const QRect titleRect(x, cell.top(), cell.right() - x - 4, cell.height());
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          elided(launcherCellText(*row, column), titleRect.width()));
        break;
    }
    case LauncherColumn::modality: {
        // Within the cell, as every other cell: the tooltip lists them all.
        int x = inner.left();
        const ModalityTagColours colours = modalityTagColours(state_.accent, selected, text, palette.color(QPalette::Base));
        // The result holds the tags to draw and, if counted is set, one last tag that stands for
        // the rest. It is measured with the same gap and tagWidth as the drawing below.
        const FittedModalityTags fitted = fitModalityTags(launcherModalityTags(*row), inner.width(), tagGap, tagWidth);
        painter->save();
        // Intersecting keeps the clip the painter came with. The inner restore lifts it again, as
        // the grid line at the cell's edge lies outside this area.
        painter->setClipRect(inner, Qt::IntersectClip);
        for (const QString& tag : fitted.shown) x += drawTag(*painter, QPoint(x, cell.top()), cell.height(), tag, colours) + tagGap;
        if (fitted.counted) drawTag(*painter, QPoint(x, cell.top()), cell.height(), fitted.more(), colours);
        painter->restore();
        break;
    }
    case LauncherColumn::comment:
        if (row->series) painter->setPen(secondary);
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, elided(launcherCellText(*row, column), inner.width()));
        break;
    case LauncherColumn::report: {
        if (!row->isStudyRow() || !row->record->reports || row->record->reports->empty()) break;
        const auto& reports = *row->record->reports;
        const int others = int(reports.size()) - 1;
        QRect button = reportButtonRect(cell, opt.font, reports.front().filename);
        if (others > 0) {
            const QRect more = otherReportsRect(cell, workstationCaptionFont(), others);
            // The count has priority: the button ends at least 5 before it, and the file name is
            // shortened to what is left. With the count starting at 100, the button ends at 95 or
            // earlier.
            button.setRight(std::min(button.right(), more.left() - 5));
            painter->setFont(workstationCaptionFont());
            painter->drawText(more, Qt::AlignCenter, QStringLiteral("+%1").arg(others));
            painter->setFont(opt.font);
        }
        // The icon takes 12 of the first 16, and the name starts after them.
        drawGlyph(*painter, QRectF(button.left(), button.center().y() - 6, 12, 12), QStringLiteral("doc.text"), text);
        painter->drawText(button.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          elided(reports.front().filename, button.width() - 16));
        break;
    }
    case LauncherColumn::status: {
        if (!row->isStudyRow()) break;
        const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        // An empty status ring on a selected row takes the selection's text colour.
        paintStatusTag(*painter, inner, row->record->statusName, tint, background,
                       selected ? palette.color(QPalette::HighlightedText) : secondary);
        break;
    }
    default:
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, elided(launcherCellText(*row, column), inner.width()));
        break;
    }

    // Vertical grid line at the cell's right edge.
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
}

QWidget* LauncherCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The model's flags decide which cells open an editor; here a column other than the study type
    // gets the comment prompt.
    editor->setPlaceholderText(LauncherColumn(index.column()) == LauncherColumn::studyType ? QStringLiteral("Study type")
                                                                                          : QStringLiteral("Add comment"));
    return editor;
}

void LauncherCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Takes the value of the edit role, not the text on display. The cast relies on createEditor
    // making a QLineEdit for each column.
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
}

void LauncherCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Called once when the edit ends (Return, Tab, focus leaving): one write.
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
}

LauncherTable::LauncherTable(LauncherState& state, QWidget* parent)
    : QTableView(parent), state_(state), model_(new LauncherTableModel(state, this))
{
    setModel(model_);
    setItemDelegate(new LauncherCellDelegate(state_, *model_, this));
    // Whole rows are selected, which selectedRows and isRowSelected below depend on: they count a
    // row only when it is selected across its columns.
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setShowGrid(false);  // the delegate draws the vertical lines only
    setWordWrap(false);
    setDragEnabled(true);
    // Rows can be dragged out, but the table takes no drops.
    setDragDropMode(DragOnly);
    // A click on a cell that is already selected starts editing, while a first click just selects;
    // the platform's edit key works as well.
    setEditTriggers(SelectedClicked | EditKeyPressed);
    setTabKeyNavigation(false);  // Tab leaves the table, as it leaves any list
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(launcherRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    // Lowers the header's general limit out of the way, so that the minimum of each column,
    // applied in the handler below, is what counts.
    header->setMinimumSectionSize(1);
    for (int i = 0; i < launcherColumnCount; ++i) header->resizeSection(i, launcherColumns()[std::size_t(i)].ideal);
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        if (section < 0 || section >= launcherColumnCount) return;
        const LauncherColumnSpec& spec = launcherColumns()[std::size_t(section)];
        // With a minimum of 40 and a maximum of 100, a width of 150 becomes 100 and one of 20
        // becomes 40; a column without a maximum has just the lower limit. Setting the corrected
        // width emits the signal again, but that width is in range, so the second pass ends there.
        const int clamped = std::max(spec.minimum, spec.maximum ? std::min(size, *spec.maximum) : size);
        if (clamped != size) header->resizeSection(section, clamped);
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The header moves its indicator by itself on a click, so it has to be set from the state
        // again even when the order did not change.
        if (const auto sort = sortAfterHeaderClick(state_.sort(), LauncherColumn(section))) state_.setSort(*sort);
        applySortIndicator();  // a column without a sort keeps the indicator where it was
    });

    std::vector<double> minimums;
    for (const LauncherColumnSpec& spec : launcherColumns()) minimums.push_back(spec.minimum);
    fitter_ = new TableColumnFitter(*this, minimums, [this](double width) { state_.setMinimumStudyTableWidth(width); });

    // A rebuilt model may put studies on other rows or drop them, so the selection is mapped anew
    // from ids to rows.
    connect(model_, &LauncherTableModel::rebuilt, this, &LauncherTable::applySelection);
    connect(&state_, &LauncherState::selectionChanged, this, &LauncherTable::applySelection);
    connect(&state_, &LauncherState::sortChanged, this, &LauncherTable::applySortIndicator);
    // The selection model came with setModel above. Setting another model would replace it, and
    // this connection would have to be made again.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LauncherTable::viewSelectionChanged);
    applySortIndicator();
    applySelection();
}

// The header can mark one column, so the first key of the sort order is shown. Section -1 stands
// for no mark.
void LauncherTable::applySortIndicator()
{
    QHeaderView* header = horizontalHeader();
    if (state_.sort().empty()) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    const LauncherSortKey& key = state_.sort().front();
    header->setSortIndicator(int(launcherColumn(key.field)), key.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void LauncherTable::applySelection()
{
    // True while viewSelectionChanged writes to the state: the view already shows that selection,
    // and applying it again would be wasted.
    if (applying_) return;
    applying_ = true;
    QItemSelection selection;
    for (const QString& id : state_.selection()) {
        const int row = model_->rowOf(id);
        // Ids without a row are passed over but stay in the state's selection. The range spans the
        // first to the last column, so the row counts as wholly selected.
        if (row >= 0) selection.select(model_->index(row, 0), model_->index(row, launcherColumnCount - 1));
    }
    // Runs viewSelectionChanged at once. Without applying_ it would write the rows found here back
    // to the state and so lose the ids that have no row at present.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applying_ = false;
    // paintEvent draws the outlines over whole rows, beyond the cells whose selection changed, so
    // everything is painted again.
    viewport()->update();
}

// A selection made by the user replaces the one in the state completely, so ids without a row at
// that time are dropped from it.
void LauncherTable::viewSelectionChanged()
{
    if (applying_) return;
    std::set<QString> ids;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const LauncherRow* row = model_->row(index.row())) ids.insert(row->id());
    applying_ = true;
    state_.setSelection(std::move(ids));
    applying_ = false;
    viewport()->update();
}

QMenu* LauncherTable::statusMenu(int row)
{
    const LauncherRow* r = model_->row(row);
    // Rows that are not studies have no status to set; the null tells the caller that there is no
    // menu.
    if (!r || !r->isStudyRow()) return nullptr;
    return makeStudyStatusMenu(StudyStatusCell(*r->record, state_.db), this);
}

QMenu* LauncherTable::otherReportsMenu(int row)
{
    const LauncherRow* r = model_->row(row);
    // The first report has its own button in the cell, so a menu needs at least two: with three
    // reports it lists the second and the third.
    if (!r || !r->isStudyRow() || !r->record->reports || r->record->reports->size() < 2) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Other reports"));
    // The menu stays open after this call returns, and the model may rebuild its rows in the
    // meantime. The reports are therefore copied, and each action holds its own.
    const std::vector<StudyReport> reports = *r->record->reports;
    for (std::size_t i = 1; i < reports.size(); ++i) {
        const StudyReport report = reports[i];
        menu->addAction(report.filename, this, [this, report] { state_.openReport(report); });
    }
    return menu;
}

void LauncherTable::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const LauncherRow* row = index.isValid() ? model_->row(index.row()) : nullptr;
    // Only a left click on a study row has special places; all other clicks take the table's usual
    // path at the end.
    if (row && row->isStudyRow() && event->button() == Qt::LeftButton) {
        const QRect cell = visualRect(index);
        const QPoint at = event->position().toPoint();
        switch (LauncherColumn(index.column())) {
        case LauncherColumn::patientName:
            if (LauncherCellDelegate::disclosureRect(cell).contains(at)) {
                // Hands over a copy of the id, since expanding can rebuild the rows that the
                // original belongs to. The click ends here, so it changes no selection and starts
                // no drag.
                state_.toggleExpanded(QString(row->record->id));
                event->accept();
                return;
            }
            break;
        case LauncherColumn::report:
            if (row->record->reports && !row->record->reports->empty()) {
                const auto& reports = *row->record->reports;
                const int others = int(reports.size()) - 1;
                // Tested before the report button: the button's rectangle is not shortened here as
                // it is in painting, so in a narrow column it can reach over the count.
                if (others > 0 && LauncherCellDelegate::otherReportsRect(cell, workstationCaptionFont(), others).contains(at)) {
                    if (QMenu* menu = otherReportsMenu(index.row())) menu->popup(viewport()->mapToGlobal(cell.bottomLeft()));
                    event->accept();
                    return;
                }
                if (LauncherCellDelegate::reportButtonRect(cell, font(), reports.front().filename).contains(at)) {
                    state_.openReport(reports.front());
                    event->accept();
                    return;
                }
            }
            break;
        case LauncherColumn::status:
            QTableView::mousePressEvent(event);  // the row is selected as well
            // popup returns at once, so this handler does not wait for a choice.
            if (QMenu* menu = statusMenu(index.row())) menu->popup(viewport()->mapToGlobal(cell.bottomLeft()));
            return;
        default: break;
        }
    }
    // Also reached from the name and report columns when the click missed their buttons; it
    // selects rows and starts edits and drags.
    QTableView::mousePressEvent(event);
}

void LauncherTable::focusInEvent(QFocusEvent* event)
{
    // From the keyboard the current row is the selected study, not the
    // first row, so that the arrow keys move on from it.
    if (event->reason() != Qt::MouseFocusReason && !selectionModel()->isRowSelected(currentIndex().row(), {})) {
        // The rows come in no promised order, so the smallest index, the topmost row, is taken.
        // NoUpdate moves the current row without touching the selection. This precedes the base
        // handler, which picks a cell of its own when there is no current one.
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!rows.isEmpty())
            selectionModel()->setCurrentIndex(*std::min_element(rows.begin(), rows.end()), QItemSelectionModel::NoUpdate);
        else if (!currentIndex().isValid() && model_->rowCount() > 0)
            selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    QTableView::focusInEvent(event);
    viewport()->update();  // the focus ring
}

void LauncherTable::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void LauncherTable::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
                       key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // The table moves first; what follows looks at where the current row ended up.
    QTableView::keyPressEvent(event);
    // With Shift or Control the keys extend the selection or move without selecting, which the
    // step below would undo.
    if (!moves || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) return;
    // The row the keys stand on is the study they act on: an arrow that
    // cannot move on (one study, the last row) still selects it.
    QModelIndex current = currentIndex();
    // In a table with one study, current but not selected, Down moves nothing, and the lines below
    // then select it. Without a current row the first one is taken.
    if (!current.isValid() && model_->rowCount() > 0) current = model_->index(0, 0);
    if (current.isValid() && !selectionModel()->isRowSelected(current.row(), {}))
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LauncherTable::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // Opened after the base class has painted the cells, so that the rings and outlines lie on top
    // of them.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (hasFocus()) {
        // The focus ring: the table takes the keys. In the accent's chosen
        // colour, which stands 3:1 from the rows.
        painter.setPen(QPen(chosenColours(state_.accent, palette().color(QPalette::Base)).ground, 2));
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 3, 3);
        // The current row, where the arrow keys move on from: a ring in the
        // text colour round one in the rows' ground, so that one of the two
        // stands out on a selected row and an unselected one alike.
        if (const QModelIndex current = currentIndex(); current.isValid()) {
            // Ends the ring at the last column when the columns do not fill the view: with a
            // viewport of 800 and columns of 700, unscrolled, it is 700 wide.
            const double width = std::min(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
            const QRectF band(0, rowViewportPosition(current.row()), width, rowHeight(current.row()));
            painter.setPen(QPen(palette().color(QPalette::Text), 1));
            // The halves put a pen of 1 on whole points. The focus ring covers the outer 2, so
            // this ring takes the third point from the side and the next one the fourth.
            painter.drawRect(band.adjusted(2.5, 0.5, -2.5, -0.5));
            painter.setPen(QPen(palette().color(QPalette::Base), 1));
            painter.drawRect(band.adjusted(3.5, 1.5, -3.5, -1.5));
        }
    }
    // The accent outline of selected study rows that carry a status.
    QPen pen(state_.accent, 1);
    painter.setPen(pen);
    // Only the rows in view are walked. The lower call gives -1 when the rows end above the bottom
    // edge, and the loop then runs to the last row; the upper one gives -1 when there are no rows.
    const int first = rowAt(0), last = rowAt(viewport()->height() - 1);
    if (first < 0) return;
    const int end = last < 0 ? model_->rowCount() - 1 : last;
    for (int i = first; i <= end; ++i) {
        const LauncherRow* row = model_->row(i);
        // Asks the state and not the view's selection model, by the study's id, so rows below a
        // study get no outline of their own.
        if (!row || !row->isStudyRow() || !state_.selection().count(row->record->id)) continue;
        if (!StatusColors::color(*row->record)) continue;
        const double width = std::min(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
        // The row's place in the viewport, scrolling included. Half a point inside, the outline of
        // 1 stays within its own row.
        const QRectF band(0, rowViewportPosition(i), width, rowHeight(i));
        painter.drawRoundedRect(band.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

}  // namespace cardenor
