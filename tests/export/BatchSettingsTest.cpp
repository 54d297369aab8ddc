// The batch export form on the offscreen platform: rows per target, range
// fields and slider, rotation stepper, thickness slabs, the export through
// the folder chooser and "Add to Current Study".
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "ExportPhantom.h"
#include "database/StudyDatabase.h"
#include "export/BatchPlan.h"
#include "export/views/BatchSettings.h"
#include "platform/views/Accessible.h"
#include "platform/views/SidebarSection.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationConfiguration.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {
namespace {

using Range = ClosedRange<std::int64_t>;

// The CPU engine keeps these tests off the GPU. The export path need not exist: the tests only
// expect to see it again as the folder where the chooser starts.
StationConfiguration cpuStation()
{
    StationConfiguration record;
    record.computeEngine = ComputeEngine::cpu;
    record.exportPath = QStringLiteral("/data/exports");
    return record;
}

// The export tab of a window showing the PET phantom (32 slices of 8 mm),
// with its form; the chooser answers `folder`, counts its questions and
// keeps the folder it was asked to start in.
struct Form {
    // Members are destroyed in reverse order, so the form, which was built with references to the
    // preview and the window, goes before both of them.
    Workspace window{SettingsSource(cpuStation())};
    std::shared_ptr<Workspace> preview;
    std::unique_ptr<BatchSettings> form;
    // Without a value the chooser answers as if it had been cancelled; a test sets a path here to
    // let an export go ahead.
    std::optional<QString> folder;
    std::optional<QString> start;
    int asked = 0;

    // A null `obliqueHost` gives the form of the ordinary export tab; a workspace gives the form
    // laid over that workspace's oblique tab.
    explicit Form(Workspace* obliqueHost = nullptr)
    {
        // Set before the form is built, so that typed and shown numbers such as "2.5" do not
        // depend on the locale of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window.nuclear.set(test::phantomPET());
        window.focus(Pane::emission);
        window.exporting().openExportTab(window);
        preview = window.tabs().exportTab();
        preview->exporting().batchPlan->target.set(Pane::axial);
        form = std::make_unique<BatchSettings>(*preview, preview->exporting().batchPlan, window, obliqueHost);
        // Replaces the folder dialog, which would wait for a user. The lambda keeps `this`, so a
        // Form has to stay at the address where it was built.
        form->chooseFolder = [this](const std::optional<QString>& from) {
            ++asked;
            start = from;
            return folder;
        };
    }
    BatchPlan& plan() const { return *preview->exporting().batchPlan; }
    // `setText` does not emit `editingFinished`, so it is emitted by hand, as Return or a loss of
    // focus would do. `setText` also bypasses a validator, so out-of-range text gets through to
    // the form.
    void type(QLineEdit* field, const QString& text) const
    {
        field->setText(text);
        emit field->editingFinished();
    }
    // The export goes on in the event loop, which `qWaitFor` keeps running. The result is false if
    // the export still runs after 20 seconds, and true at once if none is running.
    bool finish() const
    {
        return QTest::qWaitFor([this] { return !form->isExporting(); }, 20000);
    }
};

TEST(BatchSettings, RowsAndCountFollowTheTarget)
{
    Form f;
    // `isHidden` tells whether a row was hidden explicitly. `isVisible` would be false for all
    // rows here, because the form itself is not shown.
    EXPECT_FALSE(f.form->rangeRow()->isHidden());
    EXPECT_TRUE(f.form->rotationRow()->isHidden());
    EXPECT_EQ(f.form->countLabel()->text(), QStringLiteral("Number of slices   ") + QString::number(f.plan().frameCount()));

    f.plan().target.set(Pane::mip);
    EXPECT_FALSE(f.form->rotationRow()->isHidden());
    for (QWidget* row : {f.form->rangeRow(), static_cast<QWidget*>(f.form->slider()), f.form->thicknessRow()})
        EXPECT_TRUE(row->isHidden());
    // The count is 360 degrees over the step, rounded up: 360 / 36 = 10, 360 / 7 = 51.4 and so 52,
    // 360 / 1 = 360.
    for (auto [step, count] : {std::pair{36, 10}, std::pair{7, 52}, std::pair{1, 360}}) {
        f.plan().rotationStep.set(step);
        EXPECT_EQ(f.form->countLabel()->text(), QStringLiteral("Number of projections   %1").arg(count));
    }

    // A target without a stack: no rows, no frames, and the writer refuses.
    f.plan().target.set(Pane::axial);
    // This goes around the `set` calls used for the plan's other values, so the change is
    // announced by hand before the rows are read again.
    f.plan().stacks.erase(Pane::axial);
    f.plan().announceChange();
    EXPECT_TRUE(f.form->rangeRow()->isHidden());
    EXPECT_TRUE(f.form->rotationRow()->isHidden());
    EXPECT_EQ(f.form->countLabel()->text(), QStringLiteral("Number of slices   0"));
    QTemporaryDir dir;
    // With a folder to answer, the export gets past the chooser, and the message below comes from
    // the refusal rather than from a cancelled dialog.
    f.folder = dir.path();
    f.form->exportButton()->click();
    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.form->message(), QStringLiteral("Check the export geometry and series name."));
}

TEST(BatchSettings, RangeFieldsAndSlider)
{
    Form f;
    // Slices count from 1, so a typed 0 is raised to 1.
    f.type(f.form->fromField(), QStringLiteral("0"));
    EXPECT_EQ(f.plan().targetRange().lowerBound, 1);
    f.type(f.form->toField(), QStringLiteral("10"));
    // "From" cannot pass "To": 20 is held at 10, which leaves a range of one slice, and the field
    // is rewritten to show the value that was kept.
    f.type(f.form->fromField(), QStringLiteral("20"));
    EXPECT_EQ(f.plan().targetRange(), (Range{10, 10}));
    EXPECT_EQ(f.form->fromField()->text(), QStringLiteral("10"));

    BatchRangeSlider& slider = *f.form->slider();
    // A fixed width makes the handle positions predictable: the handle of slice 1 is centred at x
    // = 9.
    slider.resize(218, 25);
    f.plan().ranges.set({{Pane::axial, {1, 5}}});
    EXPECT_DOUBLE_EQ(slider.handleCentre(true).x(), 9);
    // Dragging "From" past "To" stops at "To".
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.handleCentre(true).toPoint());
    // x = 200 is close to the right end of the 218-point slider, far beyond the handle of slice 5.
    QTest::mouseMove(&slider, QPoint(200, 7));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(200, 7));
    EXPECT_EQ(f.plan().targetRange(), (Range{5, 5}));

    // Assistive technology reads each handle by its own name and moves its bound.
    f.plan().ranges.set({{Pane::axial, {2, 6}}});
    // The two bounds differ (2 and 6), so a handle that reported the other one's value would be
    // noticed.
    for (bool lower : {true, false}) {
        QAccessibleInterface* handle = QAccessible::queryAccessibleInterface(slider.handle(lower));
        EXPECT_EQ(handle->text(QAccessible::Name),
                  lower ? QStringLiteral("From slice handle") : QStringLiteral("To slice handle"));
        EXPECT_EQ(handle->text(QAccessible::Value), lower ? QStringLiteral("2") : QStringLiteral("6"));
        EXPECT_TRUE(slider.handle(lower)->geometry().contains(slider.handleCentre(lower).toPoint()));
    }
    // Assistive technology sets values through this interface. Moving the upper handle from 6 to 4
    // must leave the lower bound at 2.
    QAccessible::queryAccessibleInterface(slider.handle(false))->valueInterface()->setCurrentValue(4.0);
    EXPECT_EQ(f.plan().targetRange(), (Range{2, 4}));

    // One slice leaves no distance between the first and the last to spread the handles over, so
    // both stay at the left end.
    f.plan().stacks[Pane::axial].count = 1;
    f.plan().ranges.set({});
    EXPECT_DOUBLE_EQ(slider.handleCentre(true).x(), 9);
    EXPECT_DOUBLE_EQ(slider.handleCentre(false).x(), 9);
}

TEST(BatchSettings, RotationStepperAndField)
{
    Form f;
    f.plan().target.set(Pane::mip);
    // The buttons stop at the ends of 1 … 360: a step up from 360 and a step down from 1 change
    // nothing.
    f.plan().rotationStep.set(360);
    f.form->stepUp()->click();
    EXPECT_EQ(f.plan().rotationStep(), 360);
    f.plan().rotationStep.set(1);
    f.form->stepDown()->click();
    EXPECT_EQ(f.plan().rotationStep(), 1);
    EXPECT_TRUE(f.form->exportButton()->isEnabled());
    // The field has no such stop. 400 is stored as typed, and the export button is disabled
    // instead.
    f.type(f.form->rotationField(), QStringLiteral("400"));
    EXPECT_EQ(f.plan().rotationStep(), 400);
    EXPECT_FALSE(f.form->exportButton()->isEnabled());
}

TEST(BatchSettings, ThicknessSetsAveragedSlabs)
{
    Form f;
    // The projection pane may have no slab entry, and `at` would throw for a missing key. The
    // optional lets "no entry before and after" count as unchanged.
    const auto mipSlab = [&] { return f.preview->slabs().contains(Pane::mip) ? std::optional(f.preview->slabs().at(Pane::mip)) : std::nullopt; };
    const auto mipBefore = mipSlab();
    // The target is axial, yet the thickness goes to all three planes; the projection keeps its
    // own slab.
    f.type(f.form->thicknessField(), QStringLiteral("2.5"));
    const PaneMap<SlabSettings> averaged{{Pane::axial, {2.5f, SlabMode::average}},
                                         {Pane::sagittal, {2.5f, SlabMode::average}},
                                         {Pane::coronal, {2.5f, SlabMode::average}}};
    for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal}) EXPECT_EQ(f.preview->slabs().at(pane), averaged.at(pane));
    EXPECT_EQ(mipSlab(), mipBefore);
    // Zero, negative and NaN thicknesses are not passed on to the panes, which keep the 2.5 of the
    // last good value.
    for (float bad : {0.0f, -1.0f, NAN}) {
        f.plan().thickness.set(bad);
        for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal})
            EXPECT_EQ(f.preview->slabs().at(pane), averaged.at(pane)) << bad;
    }
}

TEST(BatchSettings, ExportsToAChosenFolder)
{
    Form f;
    QTemporaryDir dir;
    f.plan().target.set(Pane::mip);
    f.plan().rotationStep.set(120);
    f.plan().format.set(BatchFormat::png);
    // The tick has no effect while the box is hidden, as it is for PNG: the export below still
    // asks for a folder, whereas "Add to Current Study" asks for none.
    f.form->addToStudy()->setChecked(true);
    EXPECT_TRUE(f.form->addToStudy()->isHidden());

    // Cancelled: nothing happens. The chooser starts in the export folder
    // of the window's settings.
    f.form->exportNow();
    EXPECT_EQ(f.asked, 1);
    EXPECT_EQ(f.start, QStringLiteral("/data/exports"));
    EXPECT_FALSE(f.form->isExporting());

    f.folder = dir.path();
    f.form->exportNow();
    ASSERT_TRUE(f.finish());
    // One folder per export is made inside the chosen one. Its name is read back from the disk
    // because its last part differs from run to run.
    const QStringList written = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(f.form->message(), QStringLiteral("Exported 3 images to ") + QDir(dir.path()).filePath(written[0]));

    f.plan().format.set(BatchFormat::mp4);
    // A step of 180 gives two frames. The message counts frames for a movie too, although a single
    // file is written.
    f.plan().rotationStep.set(180);
    f.form->exportNow();
    ASSERT_TRUE(f.finish());
    EXPECT_TRUE(f.form->message().startsWith(QStringLiteral("Exported 2 images to ") + dir.path()));
    EXPECT_TRUE(f.form->message().endsWith(QStringLiteral(".mp4")));

    // Leaving the tab during an export leaves the folder as it was; a new
    // form shows no message.
    const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // 360 frames, enough for the export to be still under way when the form is destroyed.
    f.plan().rotationStep.set(1);
    f.form->exportNow();
    ASSERT_TRUE(f.form->isExporting());
    // The event loop does not run between this line and the listing, so the destructor itself has
    // to stop the export and clear up. `QDir::Hidden` makes a leftover staging folder show, as its
    // name starts with a dot.
    f.form.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), before);
    BatchSettings again(*f.preview, f.preview->exporting().batchPlan, f.window, nullptr);
    EXPECT_TRUE(again.message().isEmpty());
}

TEST(BatchSettings, OverTheObliqueTab)
{
    // Declared before the form so that it outlives it: the form keeps working with this workspace
    // until it is destroyed.
    Workspace host;
    Form f(&host);
    QStringList titles;
    for (int i = 0; i < f.form->targetPicker()->count(); ++i) titles << f.form->targetPicker()->itemText(i);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Sagittal"), QStringLiteral("Axial"), QStringLiteral("Coronal")}));
    auto* done = qobject_cast<QPushButton*>(f.form->section()->accessory());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    // Set first, so that the click has something to clear.
    host.tabs().exportOverOblique.set(f.preview);
    done->click();
    EXPECT_EQ(host.tabs().exportOverOblique(), nullptr);
}

TEST(BatchSettings, AddToCurrentStudy)
{
    QTemporaryDir home;
    // Also declared before the form, which is given a plain pointer to it. Derived series are
    // stored next to this file.
    StudyDatabase database(QDir(home.path()).filePath(QStringLiteral("Studies.json")));
    Form f;
    f.form->setDatabase(&database);
    f.plan().target.set(Pane::mip);
    // 360 / 72 = 5 projections, the number of images and files expected further down.
    f.plan().rotationStep.set(72);
    f.plan().namePattern.set(QStringLiteral("Derived"));
    f.form->addToStudy()->setChecked(true);
    const QString derived = QDir(home.path()).filePath(QStringLiteral("Derived Series"));

    // Not in the browser: not indexed, and removed.
    f.form->exportNow();
    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.asked, 0);
    EXPECT_EQ(f.form->message(), QStringLiteral("The derived series could not be indexed in the open study."));
    // `entryList` is empty for a missing folder as well, so this holds whether or not "Derived
    // Series" was made.
    EXPECT_TRUE(QDir(derived).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // In the browser but not in the catalogue.
    BrowserStudy open;
    open.id = QStringLiteral("1.2.3");
    // The open study is known by its id alone, and the same id is used for the catalogue record
    // below.
    f.window.study().browserStudies.set({open});
    f.form->exportNow();
    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.form->message(), QStringLiteral("Current study is missing from the launcher."));
    EXPECT_TRUE(QDir(derived).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Catalogued: added, listed under "Derived Series/<name>-XXXXXXXX/" and
    // shown in the browser.
    StudyRecord record;
    record.id = QStringLiteral("1.2.3");
    record.patient = QStringLiteral("ZZTEST SENTINEL");
    // The record starts without files, so the five found later all come from the export.
    ASSERT_TRUE(database.upsert({{record.id, record}}));
    f.form->exportNow();
    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.form->message(), QStringLiteral("Added 5 images to the current study."));
    const auto& records = database.records();
    const auto stored = std::find_if(records.begin(), records.end(), [](const StudyRecord& r) { return r.id == "1.2.3"; });
    ASSERT_NE(stored, records.end());
    EXPECT_EQ(stored->files.size(), 5u);
    for (const QString& file : stored->files)
        EXPECT_TRUE(file.startsWith(QDir(derived).filePath(QStringLiteral("Derived-")))) << file.toStdString();
    // The study in the browser is updated, not listed a second time, and the five files make up
    // one reference.
    ASSERT_EQ(f.window.study().browserStudies().size(), 1u);
    EXPECT_EQ(f.window.study().browserStudies()[0].references.size(), 1u);
}

}  // namespace
}  // namespace cardenor
