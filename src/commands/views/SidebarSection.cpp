#include "commands/views/SidebarSection.h"

#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/UserDefaults.h"

namespace cardenor {

SidebarSection::SidebarSection(const QString& title, const std::optional<QString>& storageKey, int spacing,
                               QWidget* content, QWidget* parent)
    : QWidget(parent), title_(title), key_(defaultsKey(storageKey.value_or(title))), content_(content)
{
    auto* heading = new QToolButton(this);
    heading->setText(title);
    heading->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    heading->setAutoRaise(true);
    heading->setCheckable(true);
    heading_ = heading;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(heading_);
    content_->setParent(this);
    layout->addWidget(content_);
    connect(heading_, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    UserDefaults::standard().observe(key_, this, [this] { apply(); });
    apply();
}

QString SidebarSection::defaultsKey(const QString& storageKey)
{
    return QStringLiteral("workstation.sidebar.expanded.") + storageKey;
}

bool SidebarSection::isExpanded() const
{
    return !UserDefaults::standard().object(key_) || UserDefaults::standard().boolean(key_);
}

void SidebarSection::setExpanded(bool expanded)
{
    UserDefaults::standard().set(key_, PlistValue(expanded));
    apply();
}

void SidebarSection::apply()
{
    const bool expanded = isExpanded();
    heading_->setChecked(expanded);
    static_cast<QToolButton*>(heading_)->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
}

SidebarIconGrid::SidebarIconGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this))
{
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(4);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void SidebarIconGrid::add(QWidget* cell)
{
    grid_->addWidget(cell, count_ / columns, count_ % columns, Qt::AlignLeft | Qt::AlignVCenter);
    ++count_;
}

}  // namespace cardenor
