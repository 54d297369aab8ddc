#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

#include "guide/GuideQuery.h"
#include "guide/views/ManualArticle.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace cardenor {

class PlainButton;
class StationPreferences;

// The guide's content: the search bar, the chapter list, the selected
// topic's article and the footer. Topics and chapters are known by their
// titles; the selection changes only by clicks, never by a search, and the
// article falls back to the first matching topic while a search hides the
// selected one. Everything is rebuilt when the search, the selection, the
// open chapters or the settings change.
class ClinicalGuide : public QWidget {
    Q_OBJECT
public:
    // `manual` outlives the guide; the settings give the shortcuts, the
    // mouse map and the accent.
    ClinicalGuide(const std::vector<ManualChapter>& manual, StationPreferences& preferences, QWidget* parent = nullptr);

    const std::optional<QString>& selected() const { return selected_; }
    const std::set<QString>& expanded() const { return expanded_; }
    QLineEdit* searchField() const { return field_; }
    // The topic count shown while the search has words ("3 topics").
    QLabel* countLabel() const { return count_; }
    PlainButton* clearButton() const { return clear_; }
    // The article shown, or none (an empty-state panel instead).
    ManualArticle* article() const { return article_; }
    // The title of the empty-state panel shown ("No matching topics",
    // "Manual unavailable"), or empty.
    QString emptyTitle() const;
    QPushButton* showAllButton() const { return showAll_; }
    // The chapter headers and topic entries listed, in order.
    std::vector<PlainButton*> chapterHeaders() const;
    std::vector<PlainButton*> topicEntries() const;
    // Whether the topic entry looks selected.
    static bool looksSelected(const PlainButton& entry);

    // The header and topic clicks of the list.
    void clickChapter(const QString& chapter);
    void clickTopic(const QString& chapter, const QString& topic);
    // Ctrl+F: the focus to the search field.
    void focusSearch();

private:
    void rebuild();
    void rebuildList(const std::vector<ChapterResult>& results, const GuideQuery& query, const ChapterResult* shown,
                     const ManualTopic* shownTopic);
    void rebuildDetail(const GuideQuery& query, const StationConfiguration& configuration, const ChapterResult* shown,
                       const ManualTopic* shownTopic);
    void clearSearch();

    const std::vector<ManualChapter>& manual_;
    StationPreferences& preferences_;
    std::optional<QString> selected_;
    std::set<QString> expanded_;

    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
    PlainButton* clear_ = nullptr;
    QScrollArea* listScroll_ = nullptr;
    QWidget* detailHolder_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<QWidget> detail_;
    QPointer<ManualArticle> article_;
    QPointer<QPushButton> showAll_;
    QString emptyTitle_;
};

}  // namespace cardenor
