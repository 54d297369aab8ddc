#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <functional>
#include <vector>

#include "launcher/LauncherColumns.h"
#include "launcher/LauncherRow.h"

namespace cardenor {

class LauncherState;

// The study table's rows as a flat item model over the launcher's visible
// rows, reset in one go whenever they may have changed. Cells are painted
// from the row itself (RowRole); the display texts serve the plain cells,
// accessibility and tests. Only the type and comment of study rows are
// editable, and only study rows drag.
class LauncherTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { RowIDRole = Qt::UserRole + 1, StudyRowRole, DisclosureLabelRole, DisclosureSymbolRole, StatusValueRole };

    explicit LauncherTableModel(LauncherState& state, QObject* parent = nullptr);

    const std::vector<LauncherRow>& rows() const { return rows_; }
    const LauncherRow* row(int index) const;
    int rowOf(const QString& id) const;
    // Recomputes the visible rows and resets the model.
    void rebuild();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The type and comment edits, once the edit ends: a text equal to the
    // one shown writes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

signals:
    // After every rebuild, once the model is reset.
    void rebuilt();

private:
    LauncherState& state_;
    std::vector<LauncherRow> rows_;
    std::vector<QString> ids_;
};

// The text of a plain cell ("" where the cell shows nothing or is drawn).
QString launcherCellText(const LauncherRow& row, LauncherColumn column);
// The modality tags of a row: each effective modality of a study, the
// series' modality of a series row, none for an acquisition row.
QStringList launcherModalityTags(const LauncherRow& row);
// The tags that fit a cell `room` wide, in order, `gap` apart, each as wide
// as `tagWidth` says: all when they fit, else as many of the first as leave
// room for a last tag "+N" that counts the others; where not even the first
// leaves room for it, the first alone (a modality reads better than a
// count), and where that does not fit either, the count alone. The tooltip
// holds the full list.
struct FittedModalityTags {
    QStringList shown;
    int hidden = 0;        // the tags not shown
    bool counted = false;  // a last tag "+N" counts them
    QString more() const { return counted ? QStringLiteral("+%1").arg(hidden) : QString(); }
};
FittedModalityTags fitModalityTags(const QStringList& tags, int room, int gap,
                                   const std::function<int(const QString&)>& tagWidth);
// The colours of a modality tag: the accent on a plate of the accent at
// 0.13, the text moved from the accent just as far as it needs to read
// 4.5:1 on the plate over the row's `ground` (theme/Contrast's accentText).
// A selected row is highlighted in the accent, so there the tag takes the
// row's selected text colour, on a plate of the other of black and white.
struct ModalityTagColours {
    QColor text;
    QColor plate;
};
ModalityTagColours modalityTagColours(const QColor& accent, bool selected, const QColor& selectedText,
                                      const QColor& ground);
// The accessible label of a study row's disclosure button.
QString disclosureLabel(bool expanded);
// Its symbol: "chevron.down" when expanded, else "chevron.right".
QString disclosureSymbol(bool expanded);

}  // namespace cardenor
