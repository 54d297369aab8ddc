#pragma once

#include <QColor>
#include <QGroupBox>
#include <QWidget>

#include <vector>

#include "inspector/InspectorRules.h"

class QLabel;
class QVBoxLayout;

namespace cardenor {

// A value row: label, flexible space, value in monospaced digits. The
// three formats differ in style only; their texts come from
// `boundValueText`, `floatValueText` and `doubleValueText`.
class ValueRow : public QWidget {
    Q_OBJECT
public:
    enum class Style { bound, secondaryLabel, table };
    explicit ValueRow(Style style, QWidget* parent = nullptr);
    void set(const QString& label, const QString& value);
    void setStyle(Style style);
    QLabel& label() const { return *label_; }
    QLabel& value() const { return *value_; }

private:
    QLabel* label_;
    QLabel* value_;
};

ValueRow* boundValueRow(const QString& label, float value, const QString& suffix, QWidget* parent = nullptr);
ValueRow* floatValueRow(const QString& label, std::optional<float> value, const QString& unit,
                        QWidget* parent = nullptr);
ValueRow* doubleValueRow(const QString& label, std::optional<double> value, const QString& unit,
                         QWidget* parent = nullptr);

// The intensity profile of an open polygon: the polyline through its
// points in the mark's colour, 1 point wide, nothing else.
class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);
    void set(std::vector<Float2> points, float pathLength, float lo, float hi, QColor color);
    const std::vector<Float2>& points() const { return points_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Float2> points_;
    float pathLength_ = 0, lo_ = 0, hi_ = 0;
    QColor color_;
};

// The region statistics box of one mark (`regionStatisticsBox`): a group
// box titled after `statisticsBox`, its value rows, the profile of an open
// polygon and the SUV rows. It is filled again in place by `show`; rows
// are made only when more are needed than ever before.
class RegionStatisticsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit RegionStatisticsBox(QWidget* parent = nullptr);
    void show(const ImageMeasurement& mark, const Workspace& workspace);
    using QGroupBox::show;

    // The rows on show, in order (value rows, then SUV rows).
    std::vector<ValueRow*> visibleRows() const;
    QLabel& profileTitle() const { return *profileTitle_; }
    ProfilePlot& profile() const { return *profile_; }

private:
    void fill(std::vector<ValueRow*>& pool, QVBoxLayout* layout, const std::vector<StatisticsBox::Row>& rows);

    QVBoxLayout* valueLayout_;
    QVBoxLayout* suvLayout_;
    std::vector<ValueRow*> valueRows_;
    std::vector<ValueRow*> suvRows_;
    QLabel* profileTitle_;
    ProfilePlot* profile_;
};

RegionStatisticsBox* regionStatisticsBox(const ImageMeasurement& mark, const Workspace& workspace,
                                         QWidget* parent = nullptr);

}  // namespace cardenor
