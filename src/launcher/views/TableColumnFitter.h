#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

class QTableView;

namespace cardenor {

// Keeps the columns of a nine-column table within its visible width: after
// a resize of the viewport or of a column by the user it shrinks the
// columns (the one the user resized last), and on every pass it reports
// the smallest table width at which every column keeps its minimum. One
// pass per burst of changes; its own width changes do not trigger it.
class TableColumnFitter : public QObject {
    Q_OBJECT
public:
    TableColumnFitter(QTableView& table, std::vector<double> minimums, std::function<void(double)> reportMinimum);

    void schedule();
    // The fitting pass (run by the scheduled call; tests may call it).
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void columnResized(int section);

    QTableView& table_;
    std::vector<double> minimums_;
    std::function<void(double)> reportMinimum_;
    std::optional<int> resizedColumn_;
    bool pending_ = false;
    bool fitting_ = false;
};

}  // namespace cardenor
