/*
 * Feeds the launcher's visible rows to a Qt table view and carries cell edits back to the
 * database. The state's `rowsChanged` leads to `rebuild`, which copies the visible rows and their
 * ids, and the item-model methods answer from that copy. Edits don't touch the copy: they go to
 * the database, and the new text shows once a later `rebuild` fetches it. The free functions work
 * out cell texts, modality tags and tag colours from the values they are given, so they can be
 * used without a model.
 */
#include "launcher/LauncherTableModel.h"

#include "database/StudyDatabase.h"
#include "launcher/AlbumStudyItem.h"
#include "launcher/LauncherState.h"
#include "theme/Contrast.h"

namespace cardenor {

// The same column reads differently by kind of row: a study row shows the record's own fields,
// while series and acquisition rows leave most columns empty. The record is dereferenced at once,
// so a row of any kind must have one.
QString launcherCellText(const LauncherRow& row, LauncherColumn column)
{
    const StudyRecord& r = *row.record;
    const bool study = row.isStudyRow();
    switch (column) {
    case LauncherColumn::patientName: {
        const QString title = row.title();
        return title.isEmpty() ? QStringLiteral("Unknown") : title;
    }
    case LauncherColumn::age: return study ? r.age : QString();
    case LauncherColumn::modality: return launcherModalityTags(row).join(u' ');
    case LauncherColumn::patientID: return study ? r.patientID : QString();
    case LauncherColumn::scanDate:
        if (study) return r.date;
        // A row with its series set shows no date, even when its acquisition is set too.
        if (!row.series && row.acquisition) return row.acquisition->info.dateTimeText();
        return {};
    case LauncherColumn::studyType: return study ? r.studyType() : QString();
    case LauncherColumn::comment:
        if (study) return r.comment;
        if (row.series) return QStringLiteral("%1 slices").arg(row.series->frameCount());
        return {};
    case LauncherColumn::report:
        // Only the first report is named; the tests before `front()` cover a study with no list
        // and one with an empty list.
        return study && r.reports && !r.reports->empty() ? r.reports->front().filename : QString();
    case LauncherColumn::status: return study ? r.statusName.value_or(QString()) : QString();
    }
    return {};
}

QStringList launcherModalityTags(const LauncherRow& row)
{
    // The series is tested before the acquisition, as in the cell texts, so a row holding both
    // counts as a series row.
    if (row.series) return {row.series->modality};
    if (row.acquisition) return {};
    return row.record->effectiveModalities();
}

// Drops tags from the end until the rest and the count fit. With three tags 30 wide, a gap of 4
// and a "+N" 20 wide, a room of 60 rejects 98 and 88 and takes 54: one tag and "+2". A room of 40
// leaves count 0, but the first tag fits alone, uncounted. A room of 25 gives just "+3". An empty
// list gives nothing shown, hidden or counted.
FittedModalityTags fitModalityTags(const QStringList& tags, int room, int gap,
                                   const std::function<int(const QString&)>& tagWidth)
{
    // The width of the first `count` tags and, when any are left, a "+N" tag.
    const auto width = [&](qsizetype count) {
        int total = 0;
        // The gap stands before each tag but the first, so the row has no gap at its outer edges.
        for (qsizetype i = 0; i < count; ++i) total += tagWidth(tags[i]) + (i > 0 ? gap : 0);
        if (count < tags.size())
            total += tagWidth(QStringLiteral("+%1").arg(tags.size() - count)) + (count > 0 ? gap : 0);
        return total;
    };
    qsizetype count = tags.size();
    while (count > 0 && width(count) > room) --count;
    // `counted` is false here although tags are hidden, so `more()` stays empty and no count is
    // drawn beside the lone tag.
    if (count == 0 && !tags.isEmpty() && tagWidth(tags.front()) <= room) return {{tags.front()}, int(tags.size() - 1), false};
    return {tags.mid(0, count), int(tags.size() - count), count < tags.size()};
}

ModalityTagColours modalityTagColours(const QColor& accent, bool selected, const QColor& selectedText,
                                      const QColor& ground)
{
    // On a selected row the plate moves away from the text (black under
    // white letters, white under black), so the letters keep the contrast
    // they have on the row.
    const QColor away = contrastRatio(selectedText, Qt::black) > contrastRatio(selectedText, Qt::white) ? QColor(Qt::black)
                                                                                                         : QColor(Qt::white);
    // The plate starts opaque in its base colour; the line below makes it translucent, so whoever
    // paints it must blend it over the row.
    ModalityTagColours colours{selected ? selectedText : accent, selected ? away : accent};
    colours.plate.setAlphaF(0.13f);
    // Without a valid ground there is nothing to blend the plate with, and the text stays the
    // plain accent.
    if (!selected && ground.isValid()) {
        // The plate as it shows over the row, and the accent text moved until it reads there.
        const QColor a = accent.toRgb(), g = ground.toRgb();
        // Ordinary alpha blending of one channel: a plate of 1.0 over a ground of 0.0 shows as
        // 0.13, a plate of 0.0 over 1.0 as 0.87. The factor has to equal the plate's alpha set
        // above, or the contrast is measured against a colour that is not on screen.
        const auto over = [](float plate, float under) { return under + (plate - under) * 0.13f; };
        const QColor shown = QColor::fromRgbF(over(a.redF(), g.redF()), over(a.greenF(), g.greenF()),
                                              over(a.blueF(), g.blueF()));
        colours.text = accentText(accent, shown, smallTextContrast);
    }
    return colours;
}

QString disclosureLabel(bool expanded)
{
    return expanded ? QStringLiteral("Collapse study") : QStringLiteral("Expand study");
}

QString disclosureSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

// The first `rebuild` is called directly because the signal covers later changes only. The state
// is kept by reference and has to outlive the model.
LauncherTableModel::LauncherTableModel(LauncherState& state, QObject* parent)
    : QAbstractTableModel(parent), state_(state)
{
    connect(&state_, &LauncherState::rowsChanged, this, &LauncherTableModel::rebuild);
    rebuild();
}

// Rows and ids change together between begin and end of the reset, so no view reads one without
// the other. The selection is trimmed after the reset, so that anything reacting to it finds the
// new rows, and `rebuilt` comes last, when rows and selection agree. Pointers got from `row` are
// invalid after this.
void LauncherTableModel::rebuild()
{
    beginResetModel();
    rows_ = state_.visibleRows();
    ids_.clear();
    ids_.reserve(rows_.size());
    for (const LauncherRow& row : rows_) ids_.push_back(row.id());
    endResetModel();
    state_.keepSelectionWithin(rows_);
    emit rebuilt();
}

// Null for an index out of range, including the -1 of an invalid QModelIndex. The sign is tested
// before the cast, since a negative number would turn into a huge unsigned one.
const LauncherRow* LauncherTableModel::row(int index) const
{
    return index >= 0 && std::size_t(index) < rows_.size() ? &rows_[std::size_t(index)] : nullptr;
}

// A linear search that gives -1 for an unknown id, which `row` in turn answers with null.
int LauncherTableModel::rowOf(const QString& id) const
{
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id) return int(i);
    return -1;
}

// A flat table: a valid parent is a cell, and cells have no children.
int LauncherTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int LauncherTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : launcherColumnCount; }

QVariant LauncherTableModel::data(const QModelIndex& index, int role) const
{
    const LauncherRow* r = row(index.row());
    if (!r) return {};
    const auto column = LauncherColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return launcherCellText(*r, column);
    case Qt::ToolTipRole:
        if (column == LauncherColumn::patientName) return r->title();
        if (column == LauncherColumn::modality) {
            const QStringList tags = launcherModalityTags(*r);
            // An empty QVariant, not an empty string, says that the cell has no tooltip.
            return tags.isEmpty() ? QVariant() : QVariant(tags.join(u' '));
        }
        if (column == LauncherColumn::report) return launcherCellText(*r, column);
        return {};
    // Needs no range check of its own: `ids_` is as long as `rows_`, and the row was found above.
    case RowIDRole: return ids_[std::size_t(index.row())];
    case StudyRowRole: return r->isStudyRow();
    case DisclosureLabelRole:
    case DisclosureSymbolRole: {
        if (!r->isStudyRow() || column != LauncherColumn::patientName) return {};
        // Read from the state at each call, not copied into the row.
        const bool expanded = state_.expanded().count(r->record->id) > 0;
        return role == DisclosureLabelRole ? disclosureLabel(expanded) : disclosureSymbol(expanded);
    }
    case StatusValueRole:
        if (!r->isStudyRow() || column != LauncherColumn::status) return {};
        // The status control shows a word where the display text of the same study is empty.
        return r->record->statusName ? *r->record->statusName : QStringLiteral("Unassigned");
    case Qt::AccessibleTextRole:
        if (r->isStudyRow() && column == LauncherColumn::status) return QStringLiteral("Set status");
        if (column == LauncherColumn::report) {
            const QString first = launcherCellText(*r, column);
            if (!first.isEmpty()) return QStringLiteral("Open report ") + first;
        }
        return {};
    default: return {};
    }
}

QVariant LauncherTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section is checked before it indexes the column list.
    if (orientation != Qt::Horizontal || section < 0 || section >= launcherColumnCount || role != Qt::DisplayRole)
        return {};
    return launcherColumns()[std::size_t(section)].title;
}

Qt::ItemFlags LauncherTableModel::flags(const QModelIndex& index) const
{
    const LauncherRow* r = row(index.row());
    if (!r) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (r->isStudyRow()) {
        flags |= Qt::ItemIsDragEnabled;
        const auto column = LauncherColumn(index.column());
        // These two columns have to match the cases in `setData`; a column added here alone would
        // open an editor whose text is refused.
        if (column == LauncherColumn::studyType || column == LauncherColumn::comment) flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// True also for an unchanged text: the edit is accepted, but nothing is written. After a write,
// `r` may point to a row that is gone, so it is not used again.
bool LauncherTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const LauncherRow* r = row(index.row());
    if (!r || role != Qt::EditRole || !r->isStudyRow()) return false;
    const QString text = value.toString();
    const QString id = r->record->id;  // the row goes when the catalogue publishes
    switch (LauncherColumn(index.column())) {
    case LauncherColumn::studyType:
        if (text == r->record->studyType()) return true;
        state_.db.setType(text, id);
        return true;
    case LauncherColumn::comment:
        if (text == r->record->comment) return true;
        state_.db.setComment(text, id);
        return true;
    default: return false;
    }
}

QStringList LauncherTableModel::mimeTypes() const { return {AlbumStudyItem::mimeType}; }

// A view passes one index per selected cell, so a study selected across all columns arrives many
// times; its id is taken once, in the order met. Null when no study row is among them, which
// leaves the view nothing to drag.
QMimeData* LauncherTableModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList ids;
    for (const QModelIndex& index : indexes) {
        const LauncherRow* r = row(index.row());
        if (r && r->isStudyRow() && !ids.contains(r->record->id)) ids.push_back(r->record->id);
    }
    if (ids.isEmpty()) return nullptr;
    return AlbumStudyItem::encode(ids);
}

}  // namespace cardenor
