#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;

namespace cardenor {

class GlyphView;
class Workspace;

// The small capsule "Current" or "Prior" on the first pane of a comparison
// row. Its menu loads another scan of the browser into that row, or adds a
// comparison study from a folder ("Load Comparison…").
class ScanBadge : public QWidget {
    Q_OBJECT
public:
    ScanBadge(Workspace& model, int row, QWidget* parent = nullptr);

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
    QPointer<Workspace> model_;
    int row_;
    QLabel* label_;
    GlyphView* chevron_;
};

}  // namespace cardenor
