#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace cardenor {

class FloatSlider;
class MeasurementRows;
class PatientNotes;
class RegionStatisticsBox;
class ValueRow;
class Workspace;

// The content of the inspector's "Measurements & ROI" section and its
// "Clear All" accessory: the segmentation status line, the list of the
// owner's, its slots' and the extra marks, the detail of the inspected mark
// and the MTV threshold of a selected sphere. Everything is refilled in
// place on every published change; a slot's list is made when the slot
// first shows.
class MeasurementsContent : public QWidget {
    Q_OBJECT
public:
    MeasurementsContent(Workspace& library, Workspace& owner, Workspace& m, std::shared_ptr<PatientNotes> notes,
                        QWidget* parent = nullptr);

    ~MeasurementsContent() override;

    void refresh();

    // The section header's accessory, owned by whoever places it (else by
    // this content).
    QPushButton* clearAllButton() const { return clearAll_; }
    QLabel& statusLabel() const { return *status_; }
    QScrollArea& list() const { return *list_; }
    MeasurementRows& ownerRows() const { return *ownerRows_; }
    // The slot lists on show, by slot number.
    std::vector<MeasurementRows*> slotRows() const;
    QWidget& detail() const { return *detail_; }
    // The detail's lines of text on show (mask, boundary, calipers), in order.
    std::vector<QLabel*> detailLines() const;
    // The detail's value rows on show (lesion rows, the tool row or "Radius").
    std::vector<ValueRow*> detailRows() const;
    RegionStatisticsBox& statisticsBox() const { return *box_; }
    QWidget& mtvBlock() const { return *mtv_; }
    ValueRow& mtvRow() const { return *mtvRow_; }
    FloatSlider& mtvSlider() const { return *mtvSlider_; }

private:
    void refreshDetail();
    ValueRow* detailRow(std::size_t index);

    QPointer<Workspace> library_;
    QPointer<Workspace> owner_;
    QPointer<Workspace> m_;
    std::shared_ptr<PatientNotes> notes_;
    QPointer<QPushButton> clearAll_;
    QLabel* status_;
    QScrollArea* list_;
    QVBoxLayout* listStack_;
    MeasurementRows* ownerRows_;
    std::map<Workspace*, MeasurementRows*> slots_;
    std::vector<Workspace*> slotOrder_;
    QWidget* detail_;
    QLabel* maskLine_;
    QLabel* boundaryLine_;
    QLabel* calipersLine_;
    QVBoxLayout* detailRowsLayout_;
    std::vector<ValueRow*> detailRows_;
    std::size_t detailRowsShown_ = 0;
    RegionStatisticsBox* box_;
    QWidget* mtv_;
    ValueRow* mtvRow_;
    FloatSlider* mtvSlider_;
    float mtvScale_ = 1;
};

}  // namespace cardenor
