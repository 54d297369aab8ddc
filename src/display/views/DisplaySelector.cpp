/*
 * Builds a caption over a button whose row holds an optional preview, the value text and a
 * chevron. The two labels are the storage: title() and value() read the text back from them, and
 * the setters write the label and the button's accessible text together. A click passes straight
 * on as openRequested, and nothing here opens a list.
 */
#include "display/views/DisplaySelector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// A push button sized by the row laid out inside it.
class RowButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Takes the larger of the two hints in each direction: a button hint of 80 x 24 and a row of
    // 120 x 22 give 120 x 24.
    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        if (layout()) hint = hint.expandedTo(layout()->sizeHint());
        return hint;
    }
    // Keeps a surrounding layout from squeezing the button below what its row needs.
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
};

}  // namespace

DisplaySelector::DisplaySelector(const QString& title, const QString& value, QWidget* preview, QWidget* parent)
    : QWidget(parent), preview_(preview)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    caption_ = new QLabel(title, this);
    caption_->setFont(workstationCaptionFont());
    caption_->setForegroundRole(QPalette::PlaceholderText);  // the secondary, dimmed style
    column->addWidget(caption_);

    button_ = new RowButton(this);
    auto* row = new QHBoxLayout(button_);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(7);
    if (preview_) {
        // The button becomes the preview's parent and deletes it with itself. Without a preview
        // the row starts with the value.
        preview_->setParent(button_);
        // Presses on the preview must fall through to the button, or they would not count as
        // clicks.
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(preview_, 0, Qt::AlignVCenter);
    }
    valueLabel_ = new QLabel(value, button_);
    // Plain text keeps a value that contains markup characters from being rendered as rich text.
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(valueLabel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    chevron_ = new GlyphView(QStringLiteral("chevron.down"), QSize(9, 9), button_);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addWidget(button_);

    accessible::setLabel(*button_, title);
    accessible::setValue(*button_, value);
    connect(button_, &QPushButton::clicked, this, &DisplaySelector::openRequested);
}

QString DisplaySelector::title() const { return caption_->text(); }
QString DisplaySelector::value() const { return valueLabel_->text(); }

void DisplaySelector::setTitle(const QString& title)
{
    if (title == caption_->text()) return;
    caption_->setText(title);
    accessible::setLabel(*button_, title);
}

void DisplaySelector::setValue(const QString& value)
{
    if (value == valueLabel_->text()) return;
    valueLabel_->setText(value);
    accessible::setValue(*button_, value);
}

}  // namespace cardenor
