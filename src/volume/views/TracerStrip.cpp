#include "volume/views/TracerStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include "browser/TracerStripContent.h"
#include "platform/views/Accessible.h"
#include "preferences/StationPreferences.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"
#include "volume/views/TracerValueEditor.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {

namespace {

QLabel* verbatim(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // never cut: the strip scrolls
    return label;
}

}  // namespace

TracerStrip::TracerStrip(Workspace& model, Workspace& library, StationPreferences& preferences, QWidget* parent)
    : QScrollArea(parent), library_(&library), preferences_(preferences)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // a strip that shows no focus: Tab reaches its fields
    accessible::setLabel(*this, QStringLiteral("Radiopharmaceutical information"));
    // The strip takes the look of the place that shows it.
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(content_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(content_);
    connect(&preferences, &StationPreferences::changed, this, &TracerStrip::refresh);
    setModel(model);
}

void TracerStrip::setModel(Workspace& model)
{
    if (model_ == &model) return;
    disconnect(modelConnection_);
    model_ = &model;
    modelConnection_ = connect(&model, &Workspace::changed, this, &TracerStrip::refresh);
    refresh();
}

QSize TracerStrip::sizeHint() const
{
    const QSize content = content_->sizeHint();
    return {content.width(), content.height()};
}

void TracerStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 || delta.y() == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - delta.y() * bar->singleStep() / 40);  // three steps per notch of 120
    event->setAccepted(bar->value() != before);
}

QStringList TracerStrip::texts() const
{
    QStringList shown;
    for (const QLabel* label : labels_) shown.append(label->text());
    return shown;
}

void TracerStrip::clear()
{
    for (TracerValueEditor*& editor : editors_) {
        if (!editor) continue;
        editor->abandon();
        editor->hide();
        editor->deleteLater();  // it may be the sender of the change being handled
        editor = nullptr;
    }
    for (QLabel* label : labels_) {
        label->hide();
        label->deleteLater();
    }
    labels_.clear();
    while (row_->count() > 0) delete row_->takeAt(0);
    editorIdentity_.clear();
    form_ = Form::none;
}

void TracerStrip::refresh()
{
    if (!model_ || !library_) {
        clear();
        updateGeometry();
        return;
    }
    const QString unit = preferences_.configuration().doseUnit;
    const TracerScene scene{model_->referenceSeries().has_value(), model_->nuclear(), model_->anatomy(),
                            &library_->study().browserStudies()};
    const QStringList rows = TracerStripContent::rows(scene, unit);
    const std::shared_ptr<Volume> source = TracerStripContent::tracerSource(scene);

    if (source && source->tracerCalibration()) {
        const TracerAdministration current = source->tracerCalibration()->current();
        const QString names = TracerStripContent::tracerNames(source->tracerRows());
        const QString uptake = TracerStripContent::uptakeText(current);
        const QString identity = source->id() + u'|' + unit;
        if (form_ != Form::editable || identity != editorIdentity_) {
            clear();
            form_ = Form::editable;
            editorIdentity_ = identity;
            row_->setSpacing(12);
            labels_.push_back(verbatim(names, content_));
            row_->addWidget(labels_.back(), 0, Qt::AlignVCenter);
            const QPointer<Workspace> library = library_;
            const std::weak_ptr<Volume> volume = source;
            for (TracerField field : allCases<TracerField>()) {
                auto commit = [library, volume, field, unit](const QString& text) {
                    const std::shared_ptr<Volume> edited = volume.lock();
                    if (library && edited) library->applyTracerAdministration(field, text, unit, *edited);
                };
                auto* editor = new TracerValueEditor(rawValue(field), current.text(field, unit),
                                                     field == TracerField::dose ? unit : QString(), commit, content_);
                editors_[std::size_t(field)] = editor;
                row_->addWidget(editor, 0, Qt::AlignVCenter);
            }
            labels_.push_back(verbatim(uptake, content_));
            row_->addWidget(labels_.back(), 0, Qt::AlignVCenter);
        } else {
            labels_.front()->setText(names);
            labels_.back()->setText(uptake);
            for (TracerField field : allCases<TracerField>())
                editors_[std::size_t(field)]->setValue(current.text(field, unit));
        }
    } else if (!rows.isEmpty()) {
        if (form_ != Form::rows || labels_.size() != std::size_t(rows.size())) {
            clear();
            form_ = Form::rows;
            row_->setSpacing(16);
            for (const QString& text : rows) {
                labels_.push_back(verbatim(text, content_));
                row_->addWidget(labels_.back(), 0, Qt::AlignVCenter);
            }
        } else {
            for (int i = 0; i < rows.size(); ++i) labels_[std::size_t(i)]->setText(rows[i]);
        }
    } else {
        clear();
    }
    content_->adjustSize();
    updateGeometry();
}

}  // namespace cardenor
