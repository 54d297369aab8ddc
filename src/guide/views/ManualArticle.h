#pragma once

#include <QColor>
#include <QScrollArea>

#include "guide/GuideQuery.h"

namespace cardenor {

// Which built-in figure a topic shows: the export range under the first
// topic of chapter 7, the tissue presets under the second of chapter 4
// (titles compared, so a topic titled like those shows it too).
enum class ManualFigure { none, exportRange, tissues };
ManualFigure figureFor(const ManualChapter& chapter, int number, const ManualTopic& topic);

// One topic of the manual as a scrolling article: the chapter line, the
// title, the intro, the actions with their shortcuts, a figure where the
// rule places one, the steps, the notes and the generated tables. Every
// text is selectable on its own (a selection does not run across cards)
// and highlighted where the query finds its words. It keeps nothing: the
// guide builds it again when the topic, the query or the settings change.
class ManualArticle : public QScrollArea {
    Q_OBJECT
public:
    ManualArticle(const ManualChapter& chapter, int number, const ManualTopic& topic,
                  const StationConfiguration& configuration, const GuideQuery& query, const QColor& accent,
                  QWidget* parent = nullptr);

    QString topicTitle() const { return topic_; }

    // The widest the article's column gets.
    static constexpr int columnWidth = 800;

private:
    QString topic_;
};

}  // namespace cardenor
