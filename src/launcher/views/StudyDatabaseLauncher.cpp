#include "launcher/views/StudyDatabaseLauncher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/StudyFilters.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherStandIn.h"
#include "workspace/Workspace.h"

namespace cardenor {

StudyDatabaseLauncher::StudyDatabaseLauncher(Workspace& model, StudyDatabase& db, StudyFilters& filters,
                                             QString& albumKey, CTWindowLibrary* windows, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      filters_(filters),
      state_(new LauncherState(db, {filters, albumKey}, &model, windows, nullptr, this))
{
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Study Database"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    import_ = new QPushButton(QStringLiteral("Import DICOM…"), this);
    resume_ = new QPushButton(QStringLiteral("Resume viewer"), this);
    name_ = new QLineEdit(filters.name, this);
    name_->setPlaceholderText(QStringLiteral("Patient"));
    name_->setMaximumWidth(240);
    row->addWidget(import_);
    row->addWidget(resume_);
    row->addStretch(1);
    row->addWidget(name_);
    column->addLayout(row);

    notices_ = new QLabel(this);
    notices_->setWordWrap(true);
    notices_->setTextFormat(Qt::PlainText);
    column->addWidget(notices_);
    studies_ = new LauncherStandIn(*state_, this);
    column->addWidget(studies_, 1);

    connect(import_, &QPushButton::clicked, this, [this] {
        if (model_) model_->openFolder(false);
    });
    connect(resume_, &QPushButton::clicked, this, [this] {
        if (model_) model_->databaseVisible.set(false);
    });
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { filters_.name = text; });
    connect(&model, &Workspace::changed, this, &StudyDatabaseLauncher::noteChange);
    wasLoading_ = model.loading();
    refresh();
}

void StudyDatabaseLauncher::noteChange(const void* property)
{
    if (!model_) return;
    Workspace& model = *model_;
    if (property == &model.loading) {
        const bool ended = wasLoading_ && !model.loading();
        wasLoading_ = model.loading();
        // An import that installed a series shows the viewer.
        if (ended && (!model.volumes().empty() || !model.references().empty())) {
            model.databaseVisible.set(false);
            return;
        }
    }
    refresh();
}

void StudyDatabaseLauncher::refresh()
{
    if (!model_) return;
    const Workspace& model = *model_;
    import_->setEnabled(!model.loading());
    resume_->setVisible(model.primaryVolume() || model.referenceSeries());
    QStringList lines;
    if (!model.loading() && model.volumes().empty() && model.references().empty())
        for (const QString& issue : model.issues()) lines.append(issue);
    notices_->setText(lines.join(QLatin1Char('\n')));
    notices_->setVisible(!lines.isEmpty());
}

}  // namespace cardenor
