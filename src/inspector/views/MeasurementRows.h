#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "measure/ImageMeasurement.h"
#include "platform/views/PlainButton.h"

class QLabel;
class QVBoxLayout;

namespace cardenor {

class WorkspaceMarks;
struct StationConfiguration;

// The rows of one list of the inspector: the marks of `source`, then the
// `extra` marks, each a borderless button with its colour dot, its text
// (`measurementRowText`) and a checkmark while `source` selects it (the row
// is checked then, in the accent's chosen colours). A press
// goes to the list's `Select` (the inspector's is `selectMeasurementRow`),
// toggling while Ctrl or Alt is held.
// Rows are kept and refilled in place; new ones are made only when the
// list grows.
class MeasurementRows : public QWidget {
    Q_OBJECT
public:
    class Row : public PlainButton {
    public:
        explicit Row(QWidget* parent);
        void show(const ImageMeasurement& mark, bool selected, const StationConfiguration& settings);
        using PlainButton::show;
        const QString& id() const { return id_; }
        const QString& rowText() const { return text_; }
        bool isSelected() const { return isChecked(); }
        QSize sizeHint() const override;
        // The keys held at the releasing click, while it is handled.
        Qt::KeyboardModifiers clickModifiers() const { return clickModifiers_; }

    protected:
        void paintEvent(QPaintEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;

    private:
        QString id_;
        QString text_;
        QColor dot_;
        Qt::KeyboardModifiers clickModifiers_;
    };

    // A press on a row: the extra marks listed, the pressed mark, and
    // whether it toggles.
    using Select =
        std::function<void(const std::vector<ImageMeasurement>& extra, const ImageMeasurement& mark, bool toggle)>;

    MeasurementRows(WorkspaceMarks& source, Select select, QWidget* parent = nullptr);

    // The listed marks, or none once their workspace is gone.
    WorkspaceMarks* source() const { return sourceOwner_ ? source_ : nullptr; }
    // Lists the source's marks and `extra` as they are now.
    void refresh(const std::vector<ImageMeasurement>& extra = {});
    // The rows on show, in order.
    std::vector<Row*> rows() const;
    int rowCount() const { return shown_; }

private:
    void press(std::size_t index);

    WorkspaceMarks* source_;
    QPointer<QObject> sourceOwner_;  // the source's workspace
    Select select_;
    std::vector<ImageMeasurement> marks_;  // listed, in row order
    std::vector<ImageMeasurement> extra_;
    std::vector<Row*> pool_;
    int shown_ = 0;
    QVBoxLayout* layout_;
};

}  // namespace cardenor
