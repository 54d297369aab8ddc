#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include "launcher/LauncherRow.h"

class QMenu;

namespace cardenor {

class LauncherState;
class LauncherTableModel;
class TableColumnFitter;

// Paints the cells of the study table from their rows (tags, status,
// report, disclosure, the status wash) and answers clicks on their parts.
class LauncherCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LauncherCellDelegate(LauncherState& state, LauncherTableModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // Hit areas within a cell.
    static QRect disclosureRect(const QRect& cell);
    static QRect reportButtonRect(const QRect& cell, const QFont& font, const QString& filename);
    static QRect otherReportsRect(const QRect& cell, const QFont& font, int others);

private:
    LauncherState& state_;
    LauncherTableModel& model_;
};

// The launcher's study table: one flat row per visible launcher row, the
// nine columns, selection and sort kept in the launcher state by row id.
// With the keyboard focus it shows an accent ring, and the arrow keys start
// from the selected study; Tab goes on to the next control (the launcher's
// table area opens the selection on Return).
class LauncherTable : public QTableView {
    Q_OBJECT
public:
    explicit LauncherTable(LauncherState& state, QWidget* parent = nullptr);

    LauncherTableModel& tableModel() const { return *model_; }
    TableColumnFitter& fitter() const { return *fitter_; }

    // The menus a click opens (shown with popup(), owned by the table).
    QMenu* statusMenu(int row);
    QMenu* otherReportsMenu(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applySelection();
    void applySortIndicator();
    void viewSelectionChanged();

    LauncherState& state_;
    LauncherTableModel* model_;
    TableColumnFitter* fitter_;
    bool applying_ = false;
};

}  // namespace cardenor
