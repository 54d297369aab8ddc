/*
 * Builds one topic of the manual into a scrolling page, entirely within the constructor. It sets
 * up a page, a column of limited width and a vertical stack, then appends the topic's parts in
 * reading order through helpers that return widgets already parented. The query travels with the
 * topic's text so that labels can mark their matches, the configuration supplies shortcuts and
 * reference tables, and the accent colours the export figure and the notes.
 */
#include "guide/views/ManualArticle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "guide/views/ExportGuideFigure.h"
#include "guide/views/GuideWidgets.h"
#include "commands/KeyEquivalent.h"
#include "platform/Resources.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Glyphs.h"
#include "preferences/StationConfiguration.h"
#include "theme/WorkstationTheme.h"
#include "vrt/TissueArt.h"

namespace cardenor {

// The checks on the number of topics come before the indexing and protect it: chapter 4 with a
// single topic yields no figure instead of reading a second one.
ManualFigure figureFor(const ManualChapter& chapter, int number, const ManualTopic& topic)
{
    if (number == 7 && !chapter.topics.empty() && topic.title == chapter.topics[0].title) return ManualFigure::exportRange;
    if (number == 4 && chapter.topics.size() >= 2 && topic.title == chapter.topics[1].title) return ManualFigure::tissues;
    return ManualFigure::none;
}

namespace {


// Returns the pointer it was given, so it can be put round a new expression. The top alignment
// keeps short text at the upper edge when a layout gives the label more height than it needs.
GuideLabel* wrapped(GuideLabel* label)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

GuideLabel* body(const QString& text, const GuideQuery& query, QWidget* parent)
{
    auto* label = wrapped(new GuideLabel(text, query, workstationBodyFont(), parent));
    label->setObjectName(QStringLiteral("body"));
    return label;
}

// The step's number on a filled circle.
class StepBadge : public QLabel {
public:
    StepBadge(int number, QWidget* parent) : QLabel(QString::number(number), parent)
    {
        setObjectName(QStringLiteral("stepNumber"));
        QFont font = guideFont(12, QFont::DemiBold);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        setAlignment(Qt::AlignCenter);
        // The equal sides make the ellipse painted below a circle.
        setFixedSize(23, 23);
    }

protected:
    // The circle goes under the number, and its painter must end before QLabel starts its own on
    // this widget.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(quaternaryFill(*this, 1));
            painter.drawEllipse(QRectF(rect()));
        }
        QLabel::paintEvent(event);
    }
};

// A preset's picture scaled into a black rounded frame 72 high.
class TissuePicture : public QWidget {
public:
    TissuePicture(const QString& name, QWidget* parent) : QWidget(parent), name_(name)
    {
        setObjectName(name);
        setFixedHeight(72);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // When no file is found, or loading fails, the picture stays null: hasPicture then answers
        // false and paintEvent leaves only the black frame.
        if (const auto path = Resources::path(QStringLiteral("vrt-art/") + name, QStringLiteral("png")))
            picture_.load(*path);
    }
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(frame, Qt::black);
        if (picture_.isNull()) return;
        // Without the clip, a picture reaching the frame's corners would cover their rounding.
        painter.setClipPath(frame);
        // The whole picture is kept and centred. In a frame of 200 × 72, a 400 × 300 picture
        // becomes 96 × 72 with 52 of black on either side.
        QSizeF fitted = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          picture_);
    }

private:
    QString name_;
    QImage picture_;
};

QWidget* tissueFigure(QWidget* parent)
{
    auto* figure = new QWidget(parent);
    figure->setObjectName(QStringLiteral("tissueFigure"));
    auto* row = new QHBoxLayout(figure);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const Tissue tissue : {Tissue::prosthesis, Tissue::uptakeWindow, Tissue::lesion}) {
        auto* column = new QVBoxLayout;
        column->addWidget(new TissuePicture(artPictureName(tissue), figure));
        // This constructor takes no query, so the captions are not highlighted by a search.
        auto* caption = new GuideLabel(rawValue(tissue), workstationCaptionFont(), figure);
        caption->setObjectName(QStringLiteral("tissueCaption"));
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(caption);
        // Equal stretch factors share the spare width evenly among the columns.
        row->addLayout(column, 1);
    }
    return figure;
}

// Pairs each of the topic's action names with its shortcut from the configuration, where the same
// name is the key. Both labels receive the query, so a search can mark the name as well as the
// shortcut.
QWidget* actionList(const ManualTopic& topic, const StationConfiguration& configuration, const GuideQuery& query,
                    QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("actions"));
    // Name and shortcut stay together in one item, so when the width runs out the layout breaks
    // between actions and not inside one.
    auto* layout = new RowOrColumnLayout(list);
    for (const QString& action : topic.actions) {
        const auto bound = configuration.keys.find(action);
        // An action that has no entry, or whose shortcut was left empty, is omitted so that no
        // blank key cap appears.
        if (bound == configuration.keys.end() || bound->second.isEmpty()) continue;
        auto* item = new QWidget(list);
        item->setObjectName(QStringLiteral("action"));
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* name = new GuideLabel(action, query, workstationCaptionFont(), item);
        name->setObjectName(QStringLiteral("actionName"));
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addWidget(new KeyCap(shortcutDisplayText(bound->second), query, item), 0, Qt::AlignVCenter);
        layout->addWidget(item);
    }
    return list;
}

// The index counts from 0 and the badge from 1. The parent must not be null, because its palette
// gives the card's fill: the text colour at an alpha of 0.18 × 0.38, about 0.07.
QWidget* stepCard(int index, const ManualParagraph& step, const GuideQuery& query, QWidget* parent)
{
    auto* card = new GuideCard(quaternaryFill(*parent, 0.38), std::nullopt, parent);
    card->setObjectName(QStringLiteral("step"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(11);
    row->addWidget(new StepBadge(index + 1, card), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    auto* heading = wrapped(new GuideLabel(step.heading, query, workstationHeadlineFont(), card));
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);
    column->addWidget(body(step.body, query, card));
    row->addLayout(column, 1);
    return card;
}

// The accent serves twice, at a tenth of its opacity for the fill and unchanged for the bar.
QWidget* noteCard(const ManualParagraph& note, const QColor& accent, const GuideQuery& query, QWidget* parent)
{
    QColor wash = accent;
    wash.setAlphaF(0.1f);
    auto* card = new GuideCard(wash, accent, parent);
    card->setObjectName(QStringLiteral("note"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // The glyph keeps its fixed size while the heading, with stretch 1, takes the rest of the row
    // and wraps there.
    row->addWidget(new GlyphView(QStringLiteral("info.circle"), QSize(16, 16), card), 0, Qt::AlignVCenter);
    auto* heading = wrapped(new GuideLabel(note.heading, query, workstationHeadlineFont(), card));
    heading->setObjectName(QStringLiteral("heading"));
    row->addWidget(heading, 1, Qt::AlignVCenter);
    column->addLayout(row);
    column->addWidget(body(note.body, query, card));
    return card;
}

QWidget* tableCard(const ManualTable& table, const GuideQuery& query, QWidget* parent)
{
    auto* card = new GuideCard(quaternaryFill(*parent, 0.35), std::nullopt, parent);
    card->setObjectName(QStringLiteral("table"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* title = new GuideLabel(table.title, query, workstationHeadlineFont(), card);
    title->setObjectName(QStringLiteral("tableTitle"));
    column->addWidget(title);
    for (const auto& [left, right] : table.rows) {
        // A divider precedes each row, so the first one separates the rows from the title and none
        // trails after the last.
        auto* divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        column->addWidget(divider);
        auto* row = new QHBoxLayout;
        auto* name = new GuideLabel(left, query, workstationBodyFont(), card);
        name->setObjectName(QStringLiteral("rowName"));
        row->addWidget(name, 0, Qt::AlignVCenter);
        // The stretch pushes the key cap to the trailing edge, which lines up the right-hand cells
        // whatever the length of the names.
        row->addStretch(1);
        row->addWidget(new KeyCap(right, query, card), 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    return card;
}

// The article's column: at most `columnWidth` wide, at the leading edge.
class Column : public QWidget {
public:
    using QWidget::QWidget;
    // Long text can make the natural width hint exceed the column's limit; capping it keeps the
    // hint in line with the maximum width set on the column. The height is passed on unchanged.
    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        hint.setWidth(std::min(hint.width(), ManualArticle::columnWidth));
        return hint;
    }
};

}  // namespace

// The widgets are added to the stack in the order they are read, so moving a block here moves it
// on the page.
ManualArticle::ManualArticle(const ManualChapter& chapter, int number, const ManualTopic& topic,
                             const StationConfiguration& configuration, const GuideQuery& query, const QColor& accent,
                             QWidget* parent)
    : QScrollArea(parent), topic_(topic.title)
{
    setObjectName(QStringLiteral("article"));
    setFrameShape(QFrame::NoFrame);
    // It takes the focus to scroll by the keys; its text covers it whole.
    showFocusRingOver(*this, 4);
    // The page follows the viewport's width, which is what makes the labels wrap; at a fixed page
    // width, text could run out of sight with the horizontal bar off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* page = new QWidget;
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    auto* column = new Column(page);
    column->setMaximumWidth(columnWidth);
    // The column has the only stretch factor above zero and therefore grows first. With 1000
    // available it stops at 800 and the other 200 goes to the empty stretch behind it.
    pageRow->addWidget(column, 1);
    pageRow->addStretch(0);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);

    // The number is filled in before the title, so a percent sign in a title cannot be taken for a
    // placeholder.
    auto* line = new GuideLabel(QStringLiteral("Chapter %1 \u00B7 %2").arg(number).arg(chapter.title),
                                guideFont(12, QFont::Medium), column);
    line->setObjectName(QStringLiteral("chapterLine"));
    line->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(line);
    auto* title = wrapped(new GuideLabel(topic.title, query, guideFont(27, QFont::DemiBold), column));
    title->setObjectName(QStringLiteral("title"));
    stack->addWidget(title);
    auto* intro = body(topic.intro, query, column);
    // Replaces the name "body" given by the helper, so the intro can be told apart from the texts
    // in the cards.
    intro->setObjectName(QStringLiteral("intro"));
    stack->addWidget(intro);
    if (!topic.actions.isEmpty()) stack->addWidget(actionList(topic, configuration, query, column));
    switch (figureFor(chapter, number, topic)) {
    case ManualFigure::exportRange: stack->addWidget(new ExportGuideFigure(accent, column)); break;
    case ManualFigure::tissues: stack->addWidget(tissueFigure(column)); break;
    case ManualFigure::none: break;
    }
    for (std::size_t i = 0; i < topic.steps.size(); ++i) stack->addWidget(stepCard(int(i), topic.steps[i], query, column));
    for (const ManualParagraph& note : topic.notes) stack->addWidget(noteCard(note, accent, query, column));
    for (const ManualTable& table : referenceTables(topic, configuration)) stack->addWidget(tableCard(table, query, column));
    // Takes the spare height of a short topic, which would otherwise be spread among the cards.
    stack->addStretch(1);
    // The scroll area takes ownership of the page, which was created without a parent. Qt expects
    // the page's layout to be in place before this call, so it stays last.
    setWidget(page);
}

}  // namespace cardenor
