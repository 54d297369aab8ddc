#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;

namespace cardenor {

class GlyphView;
class WorkspaceComparison;
class WorkspaceStudy;

// The small capsule "Current" or "Prior" on the first pane of a comparison
// row. Its menu loads another scan of the browser into that row, or adds a
// comparison study from a folder ("Load Comparison…"), over the parts of the
// workspace that do both.
class ScanBadge : public QWidget {
    Q_OBJECT
public:
    ScanBadge(WorkspaceComparison& comparison, WorkspaceStudy& study, int row, QWidget* parent = nullptr);

    int row() const { return row_; }
    QString title() const;
    GlyphView* chevron() const { return chevron_; }

    // The menu as it would open now: one item per scan of the browser, then
    // "Load Comparison…". The caller owns it.
    QMenu* makeMenu(QWidget* parent = nullptr) const;
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    WorkspaceComparison& comparison_;
    WorkspaceStudy& study_;
    QPointer<QObject> owner_;  // the workspace of both parts: empty once it is gone
    int row_;
    QLabel* label_;
    GlyphView* chevron_;
};

}  // namespace cardenor
