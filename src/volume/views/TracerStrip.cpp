/*
 * Keeps one row of labels and editors in step with a workspace and fits it to the room there is.
 * Changes of the workspace or the preferences lead to refresh(), which picks a form and either
 * rebuilds the row through clear() and addLabel() or writes into the widgets already there. fit()
 * then narrows the labels. What is shown comes from model_, while edits go to library_ through the
 * editors' commit callbacks. form_, labels_, editors_ and editorIdentity_ describe the same row
 * and have to change together.
 */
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

OneLineText* verbatim(const QString& text, QWidget* parent)
{
    auto* label = new OneLineText(parent);
    label->setWhole(text);
    // As wide as the strip gives it (fit): its whole text, or less, cut.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace

TracerStrip::TracerStrip(Workspace& model, Workspace& library, StationPreferences& preferences, QWidget* parent)
    : QScrollArea(parent), library_(&library), preferences_(preferences)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its own width instead of the viewport's, so it can be wider and be
    // scrolled.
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
    // The content takes the size its layout asks for, so a label's new maximum width changes the
    // content's width as well.
    row_->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(content_);
    // An editor whose text grows changes the room the strip needs.
    content_->installEventFilter(this);
    connect(&preferences, &StationPreferences::changed, this, &TracerStrip::refresh);
    setModel(model);
}

void TracerStrip::setModel(Workspace& model)
{
    // model_ is still null when the constructor calls this, so the first call always goes through
    // and fills the strip.
    if (model_ == &model) return;
    // Otherwise the earlier workspace would go on refreshing the strip. On the first call the
    // connection is empty and this does nothing.
    disconnect(modelConnection_);
    model_ = &model;
    modelConnection_ = connect(&model, &Workspace::changed, this, &TracerStrip::refresh);
    refresh();
}

QSize TracerStrip::sizeHint() const
{
    // The content with every text whole, however it is cut now.
    QSize content = content_->sizeHint();
    // Adds back what fit() took away: a label asking for 100 but held to 60 adds 40, an uncut one
    // adds nothing.
    for (const OneLineText* label : labels_)
        content.rwidth() += label->sizeHint().width() - std::min(label->sizeHint().width(), label->maximumWidth());
    return content;
}

QSize TracerStrip::minimumSizeHint() const
{
    // Every text down to its ellipsis, the editors whole: the least that
    // shows everything without cutting it off.
    QSize least = sizeHint();
    for (const OneLineText* label : labels_)
        least.rwidth() -= label->sizeHint().width() - label->minimumSizeHint().width();
    return least;
}

void TracerStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

bool TracerStrip::eventFilter(QObject* watched, QEvent* event)
{
    // The layout asks for this when a child's wanted size changes. The texts are fitted to the new
    // remainder first, then the surrounding layout is told.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        fit();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

QLabel* TracerStrip::addLabel(const QString& text)
{
    OneLineText* label = verbatim(text, content_);
    label->show();  // counted in the content's size at once, not at the next turn of the event loop
    labels_.push_back(label);
    row_->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

void TracerStrip::setWhole(std::size_t label, const QString& text)
{
    labels_[label]->setWhole(text);
}

void TracerStrip::fit()
{
    std::vector<int> widths;
    for (const OneLineText* label : labels_) widths.push_back(label->sizeHint().width());
    // The pixels missing to show everything whole; zero or less means no text is cut. It is
    // measured from the whole texts, so cuts made earlier do not count and can be undone.
    int excess = labels_.empty() ? 0 : sizeHint().width() - viewport()->width();
    // The names first, then the uptake time; the rows from the last.
    std::vector<std::size_t> order;
    if (excess > 0 && form_ == Form::editable) {
        // The editable form holds two labels, the names first and the uptake time last; the
        // editors between them are not in labels_.
        order = {0, labels_.size() - 1};
    } else if (excess > 0) {
        // The index is tested before it is lowered, so the unsigned count stops after 0 instead of
        // wrapping.
        for (std::size_t i = labels_.size(); i-- > 0;) order.push_back(i);
    }
    // Each down to its first letters, then, where that is not enough, to
    // the ellipsis alone; only the editors are never cut.
    for (const int letters : {6, 0})
        for (const std::size_t i : order) {
            if (excess <= 0) break;
            const OneLineText* label = labels_[i];
            const int now = widths[i];
            // The least width in this pass: six letters and the ellipsis, then the ellipsis alone.
            // The minimum keeps a text shorter than that from being widened.
            const int floor = std::min(now, label->widthOf(label->whole().left(letters) + QChar(0x2026)));
            if (now <= floor) continue;
            // Takes only what is needed. With an excess of 50, a label of 120 with a floor of 40
            // goes to 70 and the work is done; with a floor of 90 it stops there and the next
            // label has to give the remaining 20.
            widths[i] = std::max(now - excess, floor);
            excess -= now - widths[i];
        }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // A label that fits whole gets no limit at all, so an old cut does not linger when the
        // strip widens.
        const int most = widths[i] < labels_[i]->sizeHint().width() ? widths[i] : QWIDGETSIZE_MAX;
        if (labels_[i]->maximumWidth() != most) labels_[i]->setMaximumWidth(most);
    }
    content_->adjustSize();
}

void TracerStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Sideways movement, or none, is left to the scroll area; only a purely vertical turn is
    // translated.
    if (delta.x() != 0 || delta.y() == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - delta.y() * bar->singleStep() / 40);  // three steps per notch of 120
    // At either end the bar does not move and the event stays unaccepted, so a surrounding widget
    // can scroll instead.
    event->setAccepted(bar->value() != before);
}

QStringList TracerStrip::texts() const
{
    QStringList texts;
    for (const OneLineText* label : labels_) texts.append(label->whole());
    return texts;
}

void TracerStrip::clear()
{
    for (TracerValueEditor*& editor : editors_) {
        if (!editor) continue;
        // Has to precede hide(): hiding a field that has the focus takes the focus away, and
        // losing it is what normally commits a draft.
        editor->abandon();
        editor->hide();
        editor->deleteLater();  // it may be the sender of the change being handled
        editor = nullptr;
    }
    for (QLabel* label : labels_) {
        label->hide();
        label->deleteLater();
    }
    // The labels themselves are deleted later by the event loop. The loop below frees only the
    // layout's items, not the widgets in them.
    labels_.clear();
    while (row_->count() > 0) delete row_->takeAt(0);
    // With the identity and the form reset, the next refresh() cannot mistake the empty row for
    // one it may update in place.
    editorIdentity_.clear();
    form_ = Form::none;
}

void TracerStrip::refresh()
{
    // Either pointer turns null when its workspace is destroyed.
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

    // A calibration on the source wins over the plain rows, even when there are rows to show.
    if (source && source->tracerCalibration()) {
        const TracerAdministration current = source->tracerCalibration()->current();
        const QString names = TracerStripContent::tracerNames(source->tracerRows());
        const QString uptake = TracerStripContent::uptakeText(current);
        // The unit is part of the identity because each editor's suffix and commit callback are
        // fixed to it when they are made.
        const QString identity = source->id() + u'|' + unit;
        // Rebuilding would throw away the focus and a half-typed draft, so a change of the same
        // volume in the same unit only updates the values.
        if (form_ != Form::editable || identity != editorIdentity_) {
            clear();
            form_ = Form::editable;
            editorIdentity_ = identity;
            row_->setSpacing(12);
            addLabel(names);
            const QPointer<Workspace> library = library_;
            // Held weakly, so the editors do not keep a closed volume in memory; a commit after it
            // is gone does nothing.
            const std::weak_ptr<Volume> volume = source;
            for (TracerField field : allCases<TracerField>()) {
                auto commit = [library, volume, field, unit](const QString& text) {
                    const std::shared_ptr<Volume> edited = volume.lock();
                    if (library && edited) library->applyTracerAdministration(field, text, unit, *edited);
                };
                auto* editor = new TracerValueEditor(rawValue(field), current.text(field, unit),
                                                     field == TracerField::dose ? unit : QString(), commit, content_);
                // The field's number is the index, so the values of TracerField must stay within
                // the array's three places.
                editors_[std::size_t(field)] = editor;
                editor->show();
                row_->addWidget(editor, 0, Qt::AlignVCenter);
            }
            addLabel(uptake);
        } else {
            setWhole(0, names);
            // Relies on the order of the addLabel() calls above: names first, uptake last.
            setWhole(labels_.size() - 1, uptake);
            for (TracerField field : allCases<TracerField>())
                editors_[std::size_t(field)]->setValue(current.text(field, unit));
        }
    } else if (!rows.isEmpty()) {
        // Rows are reused as long as their number stays the same; only then does each text have a
        // label at its index.
        if (form_ != Form::rows || labels_.size() != std::size_t(rows.size())) {
            clear();
            form_ = Form::rows;
            row_->setSpacing(16);
            for (const QString& text : rows) addLabel(text);
        } else {
            for (int i = 0; i < rows.size(); ++i) setWhole(std::size_t(i), rows[i]);
        }
    } else {
        clear();
    }
    // New texts may need more or less room, so the cuts are worked out again before the parent
    // layout is asked to read the size hints.
    fit();
    updateGeometry();
}

}  // namespace cardenor
