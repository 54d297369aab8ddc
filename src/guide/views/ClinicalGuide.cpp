/*
 * Builds the manual's browser: a search bar above a chapter list and an article, with a footer
 * below. The constructor makes the fixed frame once. After that, rebuild() works out the matching
 * chapters from the search text and the current settings, picks the topic to show, and replaces
 * the list and the detail. Typing, settings changes and list clicks lead to rebuild(), so the
 * click handlers only need to alter the state it reads, selected_ and expanded_. Since a click may
 * replace the very button that sent it, old widgets are hidden and left to deleteLater().
 */
#include "guide/views/ClinicalGuide.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "guide/views/GuideWidgets.h"
#include "guide/views/ManualArticle.h"
#include "platform/ProductNotice.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "platform/views/PlainButton.h"
#include "preferences/StationPreferences.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// The line takes its colour from a palette role, so it follows a switch of appearance. The plain
// shadow is needed for that: a sunken or raised line is drawn in the light and dark shades
// instead.
QFrame* divider(QWidget* parent, QFrame::Shape shape = QFrame::HLine)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A rounded panel of a faint fill (the search bar, the chapter list).
class Panel : public QWidget {
public:
    Panel(double opacity, double radius, QWidget* parent) : QWidget(parent), opacity_(opacity), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The fill is worked out at each paint, so no colour is stored that could go stale. A
        // radius of 0, as the chapter list passes, gives square corners.
        painter.setBrush(quaternaryFill(*this, opacity_));
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    double opacity_;
    double radius_;
};

// A chapter's picture, drawn in the text colour.
class ChapterIcon : public QWidget {
public:
    ChapterIcon(const QString& name, QWidget* parent) : QWidget(parent), name_(name)
    {
        setFixedSize(19, 19);
        // Mouse events go straight to the header button the picture lies on, so a click on the
        // picture counts as a click on the chapter.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawChapterIcon(painter, QRectF(rect()), name_, palette().color(QPalette::WindowText));
    }

private:
    QString name_;
};

// A topic of the list: its title, on the accent's chosen colours while
// selected (checked: the list's state, which a click leaves to the guide).
class TopicEntry : public PlainButton {
public:
    TopicEntry(bool selected, const QColor& accent, QWidget* parent) : PlainButton(parent), accent_(accent)
    {
        // Kept apart from the checked state for looksSelected(): a click on a checkable button
        // flips isChecked() before the guide has rebuilt the list.
        setProperty("looksSelected", selected);
        setCheckable(true);
        setChecked(selected);
    }
    // The title that takes the chosen text colour.
    void setTitle(QLabel* title)
    {
        title_ = title;
        // When the constructor called setChecked() there was no title yet to colour, so the
        // colouring is done here.
        checkStateSet();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The ground goes down first, so that whatever PlainButton paints lies over it. The
        // painter's scope ends before that call, because a widget cannot have two active painters
        // at once.
        if (isChecked()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(chosen().ground);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        PlainButton::paintEvent(event);
    }
    void checkStateSet() override
    {
        // setChecked() in the constructor can call this before setTitle() has supplied a label.
        if (!title_) return;
        // Inside the button the title takes the button's text role.
        QPalette colours = title_->palette();
        // An unselected title takes the button's own text colour, not the label's, whose palette
        // may still hold a colour set by an earlier call.
        const QColor text = isChecked() ? chosen().text : palette().color(QPalette::WindowText);
        colours.setColor(QPalette::WindowText, text);
        colours.setColor(QPalette::ButtonText, text);
        title_->setPalette(colours);
    }
    void changeEvent(QEvent* event) override
    {
        PlainButton::changeEvent(event);
        // The title's palette holds fixed colours for the two text roles, so it would not follow a
        // new appearance by itself. The ground needs nothing here, as chosen() is evaluated at
        // each paint.
        if (event->type() == QEvent::PaletteChange) checkStateSet();
    }

private:
    // Beside the list's panel, whose faint fill hardly moves it from the window.
    ChosenColours chosen() const { return chosenColours(accent_, palette().color(QPalette::Window)); }

    QColor accent_;
    QPointer<QLabel> title_;
};

// A title for use inside a button: text selection is off and the mouse passes through, so that a
// press on the words reaches the button.
GuideLabel* listLabel(const QString& text, const GuideQuery& query, const QFont& font, QWidget* parent)
{
    auto* label = new GuideLabel(text, query, font, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Makes the centred glyph, heading and text, but adds only the stretch above them. The caller adds
// the one below, which lets it put a button under the text first. Callers cast the panel's layout
// to QVBoxLayout, so it must remain one.
QWidget* emptyState(const QString& title, const QString& symbol, const QString& description, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(panel);
    column->addStretch(1);
    auto* glyph = new GlyphView(symbol, QSize(40, 40), panel);
    followPalette(*glyph, [glyph] { glyph->setColour(glyph->palette().color(QPalette::PlaceholderText)); });
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, panel);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setFont(guideFont(18, QFont::DemiBold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = new QLabel(description, panel);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setFont(workstationBodyFont());
    column->addWidget(text, 0, Qt::AlignHCenter);
    return panel;
}

}  // namespace

ClinicalGuide::ClinicalGuide(const std::vector<ManualChapter>& manual, StationPreferences& preferences, QWidget* parent)
    : QWidget(parent), manual_(manual), preferences_(preferences)
{
    setObjectName(QStringLiteral("guide"));
    // All chapters start open, with the first topic of the first chapter selected. If the manual
    // is empty or its first chapter has no topics, selected_ stays unset and rebuild() falls back
    // to the first result, if there is one.
    for (const ManualChapter& chapter : manual_) expanded_.insert(chapter.title);
    if (!manual_.empty() && !manual_.front().topics.empty()) selected_ = manual_.front().topics.front().title;

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The search bar.
    auto* barHolder = new QWidget(this);
    auto* barOuter = new QHBoxLayout(barHolder);
    barOuter->setContentsMargins(10, 10, 10, 10);
    auto* bar = new Panel(0.6, 7, barHolder);
    barOuter->addWidget(bar);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 10, 10, 10);
    barRow->setSpacing(10);
    auto* magnifier = new GlyphView(QStringLiteral("magnifyingglass"), QSize(16, 16), bar);
    // The bar's glyphs are secondary text: coloured again at a switch of appearance.
    followPalette(*magnifier, [magnifier] { magnifier->setColour(magnifier->palette().color(QPalette::PlaceholderText)); });
    barRow->addWidget(magnifier, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(bar);
    field_->setObjectName(QStringLiteral("search"));
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Search chapters, instructions and shortcuts"));
    field_->setAccessibleName(QStringLiteral("Search manual"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Clear of the bar's plate; a palette of that one role, so the field's
    // text and placeholder follow the appearance (a style sheet would keep
    // the colours of the appearance it was polished in).
    QPalette clear;
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    barRow->addWidget(field_, 1);
    count_ = new QLabel(bar);
    count_->setFont(workstationCaptionFont());
    count_->setForegroundRole(QPalette::PlaceholderText);
    barRow->addWidget(count_, 0, Qt::AlignVCenter);
    clear_ = new PlainButton(bar);
    clear_->setFixedSize(16, 16);
    accessible::setLabel(*clear_, QStringLiteral("Clear search"));
    auto* cross = new GlyphView(QStringLiteral("xmark.circle.fill"), QSize(16, 16), clear_);
    followPalette(*cross, [cross] { cross->setColour(cross->palette().color(QPalette::PlaceholderText)); });
    barRow->addWidget(clear_, 0, Qt::AlignVCenter);
    stack->addWidget(barHolder);
    stack->addWidget(divider(this));

    // The chapter list and the detail.
    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    listScroll_ = new QScrollArea(this);
    listScroll_->setObjectName(QStringLiteral("chapterList"));
    listScroll_->setFixedWidth(275);
    listScroll_->setFrameShape(QFrame::NoFrame);
    // The list is fitted to the viewport's width, so long titles wrap instead of running out of
    // sight. The vertical scroll bar is kept on so that this width stays the same as chapters open
    // and close.
    listScroll_->setWidgetResizable(true);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    main->addWidget(listScroll_);
    main->addWidget(divider(this, QFrame::VLine));
    // Article and empty-state panels are swapped inside this holder, so the row around it never
    // has to be rearranged.
    detailHolder_ = new QWidget(this);
    detailLayout_ = new QVBoxLayout(detailHolder_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    main->addWidget(detailHolder_, 1);
    stack->addLayout(main, 1);
    stack->addWidget(divider(this));

    // The footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 8);
    footer->setSpacing(12);
    auto* product = new QLabel(ProductNotice::name, this);
    product->setFont(guideFont(11.5, QFont::DemiBold));
    product->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(product);
    footer->addStretch(1);
    auto* notice = new QLabel(ProductNotice::rightsNotice(), this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setFont(workstationCaptionFont());
    notice->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(notice);
    stack->addLayout(footer);

    // rebuild() uses the field, the count, the clear button, the list and the detail layout, so it
    // is connected, and called for the first time below, only after all of them exist.
    connect(field_, &QLineEdit::textChanged, this, &ClinicalGuide::rebuild);
    connect(clear_, &QAbstractButton::clicked, this, &ClinicalGuide::clearSearch);
    connect(&preferences_, &StationPreferences::changed, this, &ClinicalGuide::rebuild);
    auto* find = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_F), this);
    // The shortcut works only while the focus is in the guide or one of its children, so removing
    // a focused child must not let the focus leave the guide.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &ClinicalGuide::focusSearch);
    rebuild();
}

void ClinicalGuide::focusSearch() { field_->setFocus(Qt::ShortcutFocusReason); }

void ClinicalGuide::clearSearch()
{
    // Clearing a field that holds text emits textChanged, so rebuild() runs inside this call and
    // may give the focus to the guide itself. Focusing the field afterwards makes sure the focus
    // ends there.
    field_->clear();
    field_->setFocus(Qt::OtherFocusReason);
}

// Without a search, a click on an open chapter closes it and keeps the selection, even when the
// selected topic is inside. Otherwise the chapter is opened and its first listed topic selected.
// During a search the listed chapters are all shown open, so a click does not close one: if only
// its third topic matches, that third topic is selected.
void ClinicalGuide::clickChapter(const QString& chapter)
{
    const GuideQuery query(field_->text());
    if (!query.hasWords() && expanded_.contains(chapter)) {
        expanded_.erase(chapter);
    } else {
        expanded_.insert(chapter);
        const StationConfiguration configuration = preferences_.configuration();
        // front() relies on every result holding at least one topic. A title that is not among the
        // results leaves the selection as it was.
        for (const ChapterResult& result : chapterResults(manual_, query, configuration))
            if (result.chapter->title == chapter) selected_ = result.topics.front()->title;
    }
    rebuild();
}

void ClinicalGuide::clickTopic(const QString& chapter, const QString& topic)
{
    selected_ = topic;
    // During a search, topics are listed even for a chapter the user had closed. Without this,
    // ending the search would hide the entry that was just selected.
    expanded_.insert(chapter);
    rebuild();
}

// Recomputes what is shown without changing selected_ or expanded_. `shown` points into the local
// `results`, so it holds only for this call and must not be stored by the functions it is passed
// to.
void ClinicalGuide::rebuild()
{
    const GuideQuery query(field_->text());
    const StationConfiguration configuration = preferences_.configuration();
    const std::vector<ChapterResult> results = chapterResults(manual_, query, configuration);

    const int count = topicCount(results);
    // One match reads "1 topic"; none reads "0 topics".
    count_->setText(QString::number(count) + (count == 1 ? QStringLiteral(" topic") : QStringLiteral(" topics")));
    count_->setVisible(query.hasWords());
    clear_->setVisible(query.hasWords());

    // The shown chapter holds the selected topic, else it is the first.
    const ChapterResult* shown = nullptr;
    const ManualTopic* shownTopic = nullptr;
    // `!shown` keeps the first match. When a search hides the selected topic nothing is found
    // here, and since selected_ is left alone, that topic comes back once the search is cleared.
    for (const ChapterResult& result : results)
        for (const ManualTopic* topic : result.topics)
            if (!shown && selected_ && topic->title == *selected_) {
                shown = &result;
                shownTopic = topic;
            }
    // Both pointers are set together, so from here on they are either both valid or both null, and
    // null means that there are no results.
    if (!shown && !results.empty()) {
        shown = &results.front();
        shownTopic = shown->topics.front();
    }
    rebuildList(results, query, shown, shownTopic);
    rebuildDetail(query, configuration, shown, shownTopic);
}

void ClinicalGuide::rebuildList(const std::vector<ChapterResult>& results, const GuideQuery& query,
                                const ChapterResult* shown, const ManualTopic* shownTopic)
{
    // Read before the list is replaced and put back at the end, so that a click does not make the
    // list jump. The scroll bar clamps the value if the new list is shorter, for instance after a
    // chapter was closed.
    const int scrolled = listScroll_->verticalScrollBar()->value();
    const QColor accent = accentColor(preferences_.configuration());
    auto* list = new Panel(0.25, 0, listScroll_);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    for (const ChapterResult& result : results) {
        const QString title = result.chapter->title;
        // A search opens chapters for display only. As expanded_ is not touched, chapters that
        // were closed before it are closed again afterwards.
        const bool open = query.hasWords() || expanded_.contains(title);
        auto* header = new PlainButton(list);
        header->setObjectName(QStringLiteral("chapterHeader"));
        header->setProperty("chapter", title);
        accessible::setLabel(*header, title);
        accessible::setValue(*header, open ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(8);
        row->addWidget(new GlyphView(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), QSize(10, 18), header),
                       0, Qt::AlignTop);
        row->addWidget(new ChapterIcon(result.chapter->icon, header), 0, Qt::AlignTop);
        // The title is filled in last, so a "%1" inside it is left as it stands.
        auto* label = listLabel(QStringLiteral("%1. %2").arg(result.number).arg(title), query,
                                guideFont(13, QFont::DemiBold), header);
        label->setWordWrap(true);
        row->addWidget(label, 1, Qt::AlignTop);
        // The title is captured by value, because the click comes after the results of this
        // rebuild are gone.
        connect(header, &QAbstractButton::clicked, this, [this, title] { clickChapter(title); });
        column->addWidget(header);
        if (!open) continue;
        for (const ManualTopic* topic : result.topics) {
            // `shown` is compared by address, so `results` must be the very vector that rebuild()
            // searched. Testing the chapter first keeps a topic with the same title in another
            // chapter from being marked too.
            const bool selected = &result == shown && topic->title == shownTopic->title;
            auto* entry = new TopicEntry(selected, accent, list);
            entry->setObjectName(QStringLiteral("topicEntry"));
            entry->setProperty("topic", topic->title);
            accessible::setLabel(*entry, topic->title);
            accessible::setSelected(*entry, selected);
            auto* inner = new QHBoxLayout(entry);
            inner->setContentsMargins(8, 6, 8, 6);
            auto* name = listLabel(topic->title, query, guideFont(12), entry);
            name->setWordWrap(true);
            inner->addWidget(name, 1);
            entry->setTitle(name);
            const QString topicTitle = topic->title;
            connect(entry, &QAbstractButton::clicked, this, [this, title, topicTitle] { clickTopic(title, topicTitle); });
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(28, 0, 0, 0);
            indent->addWidget(entry);
            column->addLayout(indent);
        }
    }
    column->addStretch(1);
    // The old list goes later: its button may be the one being clicked.
    if (QWidget* old = listScroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // setWidget() deletes a list that is still in place at once, which is why the old one was
    // taken out first.
    listScroll_->setWidget(list);
    listScroll_->verticalScrollBar()->setValue(scrolled);
}

void ClinicalGuide::rebuildDetail(const GuideQuery& query, const StationConfiguration& configuration,
                                  const ChapterResult* shown, const ManualTopic* shownTopic)
{
    // The same topic keeps its place in the article; another starts at the top.
    const bool sameTopic = article_ && shownTopic && article_->topicTitle() == shownTopic->title;
    // Taken while the old article still exists. A settings change or another letter in the search
    // thus leaves the reader at the same place, as long as the topic stays the same.
    const int scrolled = sameTopic ? article_->verticalScrollBar()->value() : 0;
    // Asked before hide(), which moves the focus away. With no focus widget at all, isAncestorOf()
    // gives false.
    const bool hadFocus = detail_ && detail_->isAncestorOf(QApplication::focusWidget());
    if (detail_) {
        // Deletion waits for the event loop, so the old panel is hidden to free its space in the
        // layout now. It cannot be deleted here, as its "Show all chapters" button may be what
        // started this rebuild.
        detail_->hide();
        detail_->deleteLater();
    }
    // These pointers would turn null by themselves only at the deferred deletion. Until then
    // article() and showAllButton() would return widgets that are on their way out.
    article_ = nullptr;
    showAll_ = nullptr;
    emptyTitle_.clear();
    if (shown) {
        article_ = new ManualArticle(*shown->chapter, shown->number, *shownTopic, configuration, query,
                                     accentColor(configuration), detailHolder_);
        detail_ = article_;
        detailLayout_->addWidget(article_);
        article_->verticalScrollBar()->setValue(scrolled);
    } else if (!manual_.empty()) {
        // With a manual loaded, the lack of results is put down to the search, so this panel
        // offers a button that clears it. Without a manual there is nothing to clear, and the last
        // case has no button.
        emptyTitle_ = QStringLiteral("No matching topics");
        QWidget* panel = emptyState(emptyTitle_, QStringLiteral("magnifyingglass"),
                                    QStringLiteral("Try an action name, modality or shorter phrase."), detailHolder_);
        showAll_ = new QPushButton(QStringLiteral("Show all chapters"), panel);
        connect(showAll_, &QPushButton::clicked, this, &ClinicalGuide::clearSearch);
        static_cast<QVBoxLayout*>(panel->layout())->addWidget(showAll_, 0, Qt::AlignHCenter);
        static_cast<QVBoxLayout*>(panel->layout())->addStretch(1);
        detail_ = panel;
        detailLayout_->addWidget(panel);
    } else {
        emptyTitle_ = QStringLiteral("Manual unavailable");
        QWidget* panel = emptyState(emptyTitle_, QStringLiteral("book.closed"),
                                    QStringLiteral("The installed app could not read its bundled manual."), detailHolder_);
        static_cast<QVBoxLayout*>(panel->layout())->addStretch(1);
        detail_ = panel;
        detailLayout_->addWidget(panel);
    }
    // The article had the focus (Ctrl+F must still reach the guide).
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

QString ClinicalGuide::emptyTitle() const { return emptyTitle_; }

std::vector<PlainButton*> ClinicalGuide::chapterHeaders() const
{
    std::vector<PlainButton*> found;
    // The search starts at the list now in the scroll area, so an old list awaiting deletion is
    // left out. The buttons are created from top to bottom as children of the list, which gives
    // their order here.
    if (QWidget* list = listScroll_->widget())
        for (auto* button : list->findChildren<PlainButton*>(QStringLiteral("chapterHeader"))) found.push_back(button);
    return found;
}

// Topics of a closed chapter have no entry, so they are missing from the result.
std::vector<PlainButton*> ClinicalGuide::topicEntries() const
{
    std::vector<PlainButton*> found;
    if (QWidget* list = listScroll_->widget())
        for (auto* button : list->findChildren<PlainButton*>(QStringLiteral("topicEntry"))) found.push_back(button);
    return found;
}

// A button without the property, such as a chapter header, counts as not selected, because an
// invalid QVariant converts to false.
bool ClinicalGuide::looksSelected(const PlainButton& entry) { return entry.property("looksSelected").toBool(); }

}  // namespace cardenor
