#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include "preferences/SettingsSource.h"
#include "volume/ClinicalMetadata.h"
#include "volume/DICOMCornerText.h"
#include "volume/views/ScanBadge.h"  // QPointer needs the complete type

namespace cardenor {

class StationPreferences;
class UserDefaults;

// The corner overlay of one pane: the patient and study lines top left,
// the institution and series lines top right, slice thickness and image
// number bottom left, white with a dark shadow over the image. It follows
// the overlay settings and the "hidePatientData" switch at once. The text
// is painted in a widget that takes no clicks, so the pane under it gets
// them; the badges (the comparison row's scan badge under the top-left
// lines, the pane's own badge under the top-right lines) are kept above it
// as siblings and take their own clicks.
class DICOMCorners : public QWidget {
    Q_OBJECT
public:
    // What the pane supplies. The short form (pane grid, planar viewer,
    // reference images) gives only metadata and image position.
    struct Content {
        ClinicalMetadata metadata;
        QString secondSeries;  // series of a fused second volume
        QString processing;    // e.g. the metal-artifact reduction of a CT
        std::optional<ImagePosition> image;
    };

    static constexpr double paddingTop = 10;
    static constexpr double paddingLeading = 8;
    static constexpr double paddingTrailing = 16;
    static constexpr double paddingBottom = 6;
    static constexpr double bottomIndent = 30;

    DICOMCorners(StationPreferences& preferences, UserDefaults& defaults, QWidget* parent = nullptr);
    // Over the settings and user defaults a workspace was handed; without
    // user defaults the patient's data always shows.
    DICOMCorners(SettingsSource settings, UserDefaults* defaults, QWidget* parent = nullptr);
    ~DICOMCorners() override;

    void setContent(const Content& content);
    const Content& content() const { return content_; }

    // The pane's own badge, drawn under the top-right lines (taken over;
    // null for none).
    void setBadge(QWidget* badge);
    QWidget* badge() const { return badge_; }
    // The scan badge the pane grid installs for the first pane of a
    // comparison row (taken over; null for none).
    void setScanBadge(ScanBadge* badge);
    ScanBadge* scanBadge() const { return scanBadge_; }

    // As laid out now: each line's text as drawn (cut at the tail to its
    // column) and its box, in corner order: top left, top right, bottom left.
    struct Line {
        QString text;
        QString shown;
        QRectF box;
        Qt::Alignment alignment;
        QImage shadow;  // drawn when first painted, at the screen's pixel ratio
    };
    const std::vector<Line>& lines() const { return lines_; }
    QStringList topLeft() const { return topLeft_; }
    QStringList topRight() const { return topRight_; }
    QStringList bottomLeft() const { return bottomLeft_; }
    QFont textFont() const { return font_; }
    double columnWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    void layoutLines();
    void adopt(QWidget* badge);

    SettingsSource settings_;
    UserDefaults* defaults_;
    Content content_;
    QPointer<QWidget> badge_;
    QPointer<ScanBadge> scanBadge_;
    QStringList topLeft_;
    QStringList topRight_;
    QStringList bottomLeft_;
    QFont font_;
    std::vector<Line> lines_;
};

}  // namespace cardenor
