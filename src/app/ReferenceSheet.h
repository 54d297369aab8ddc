#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "planar/ReferenceSeries.h"
#include "platform/Binding.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace cardenor {

class DICOMCorners;
class PlanarNMView;

// "Frame n of count"; empty for a series without frames.
QString referenceFrameCounter(int index, int count);

// The sheet of a reference series (secondary captures, surviews, planar NM
// frames): one frame at a time with its DICOM corner texts, "Previous" and
// "Next" (the arrow keys) that stop at either end, "t" that toggles the
// window's corner texts, and "Done" (Escape). A planar NM frame shows in
// the planar viewer. A series without frames shows no image and no
// counter, both steps disabled.
class ReferenceSheet : public QDialog {
    Q_OBJECT
public:
    ReferenceSheet(ReferenceSeries series, Binding<bool> textVisible, QWidget* parent = nullptr);

    const ReferenceSeries& series() const { return series_; }
    int index() const { return index_; }
    void setIndex(int index);
    // Shows the corner texts as the binding says now.
    void refresh();

    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* doneButton() const { return done_; }
    QAbstractButton* textButton() const { return text_; }
    QLabel* counter() const { return counter_; }
    DICOMCorners* corners() const { return corners_; }
    PlanarNMView* planarView() const { return planar_; }
    // The image shown outside the planar viewer; null when none.
    QImage image() const;

private:
    int frameCount() const { return int(series_.frames.size()); }

    ReferenceSeries series_;
    Binding<bool> textVisible_;
    int index_ = 0;
    QWidget* frameView_ = nullptr;
    DICOMCorners* corners_ = nullptr;
    PlanarNMView* planar_ = nullptr;
    QPushButton* previous_;
    QPushButton* next_;
    QPushButton* done_;
    QAbstractButton* text_;
    QLabel* counter_;
};

}  // namespace cardenor
