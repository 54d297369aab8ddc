/*
 * Builds a collapsible section and a four-column grid for sidebars. Whether a section is open is
 * held in the user defaults alone: isExpanded() reads it, setExpanded() writes it, and apply()
 * carries it over to the heading button and the body. A click and a change reported by the
 * defaults therefore end in the same apply().
 */
#include "commands/views/SidebarSection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/WorkstationTheme.h"
#include "platform/UserDefaults.h"
#include "platform/views/Accessible.h"

namespace cardenor {

QString SidebarSection::expansionKey(const QString& key) { return QStringLiteral("workstation.sidebar.expanded.") + key; }

// Without a key the title is used, so two sections with the same title and no key share one stored
// state.
SidebarSection::SidebarSection(const QString& title, int spacing, QWidget* accessory, QWidget* parent,
                               const std::optional<QString>& key)
    : QWidget(parent), title_(title), key_(expansionKey(key.value_or(title))), defaults_(UserDefaults::standard())
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    auto* disclosure = new QToolButton(this);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    disclosure->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));  // a title's "&" is text, not a mnemonic
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setFont(workstationHeadlineFont());
    accessible::setLabel(*disclosure, title);
    // clicked comes from the user and not from setChecked(), so apply() can set the button without
    // calling back into setExpanded().
    connect(disclosure, &QToolButton::clicked, this, [this](bool checked) { setExpanded(checked); });
    disclosure_ = disclosure;
    header->addWidget(disclosure);
    header->addStretch(1);
    if (accessory) {
        accessory->setParent(this);
        header->addWidget(accessory);
    }
    stack->addLayout(header);

    body_ = new QWidget(this);
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(spacing);
    stack->addWidget(body_);

    defaults_.observe(key_, this, [this] { apply(); });
    apply();
}

bool SidebarSection::isExpanded() const
{
    return defaults_.object(key_) ? defaults_.boolean(key_) : true;
}

void SidebarSection::setExpanded(bool expanded)
{
    // An unchanged state is skipped only if it is already stored; a first setExpanded(true) still
    // writes the default down.
    if (expanded == isExpanded() && defaults_.object(key_)) return;
    defaults_.set(key_, PlistValue(expanded));
    apply();
}

void SidebarSection::apply()
{
    const bool expanded = isExpanded();
    // The cast relies on the constructor having put a QToolButton here.
    auto* button = static_cast<QToolButton*>(disclosure_);
    button->setChecked(expanded);
    button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
}

SidebarIconGrid::SidebarIconGrid(QWidget* parent) : QWidget(parent)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 5, 0, 5);
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(4);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int column = 0; column < 4; ++column) {
        grid_->setColumnMinimumWidth(column, 10);
        grid_->setColumnStretch(column, 1);
    }
}

void SidebarIconGrid::add(QWidget* widget)
{
    widget->setParent(this);
    // With five widgets in place the next goes to row 5 / 4 = 1, column 5 % 4 = 1. The count only
    // grows, so a removed widget's place is not filled again.
    grid_->addWidget(widget, count_ / 4, count_ % 4, Qt::AlignLeft);
    ++count_;
}

}  // namespace cardenor
