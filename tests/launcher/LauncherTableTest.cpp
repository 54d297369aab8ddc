/*
 * Drives the launcher's study table as a shown widget, with clicks and key presses, and checks
 * both what the cells display and what reaches the catalogue file. The fixture saves nine studies
 * to a database in a temporary directory, builds the launcher state on that database and the table
 * on that state. An edit travels from the table or its model to the database and its file, and the
 * resulting publication rebuilds the rows. Row numbers therefore go stale after a write, a sort or
 * an expansion, and the tests look rows up by id again. Separate tests without the fixture check
 * tag fitting and column fitting against fixed widths.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumStudyItem.h"
#include "launcher/LauncherShapes.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/StudyStatuses.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/StudyStatusViews.h"
#include "launcher/views/TableColumnFitter.h"
#include "platform/UserDefaults.h"
#include "support/LauncherStandIn.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Puts n in the last place of an otherwise zero UUID, so n has to be a single digit for the id to
// keep its 36 characters.
StudyReport report(const QString& name, int n)
{
    return StudyReport{QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(n), name};
}

// Members are destroyed in reverse order: the table goes before the state it was built on, the
// state before the database, and the temporary directory last. Keep the declarations in that
// order.
class LauncherTableTest : public ::testing::Test {
protected:
    // A failed ASSERT in here ends the set-up and makes GoogleTest skip the test body, so the
    // tests can use the state and table pointers without checking them.
    void SetUp() override
    {
        std::vector<StudyRecord> records;
        // The id doubles as the day of January 2024, so it must be a two-digit day: "10" gives
        // "Patient 10" and "2024-01-10".
        const auto add = [&](const QString& id, const QString& age, std::optional<QString> status,
                             std::set<QString> modalities) {
            StudyRecord r = launcherRecord(id, QStringLiteral("Patient ") + id, QStringLiteral("2024-01-%1").arg(id));
            r.age = age;
            r.statusName = std::move(status);
            r.modalities = std::move(modalities);
            r.detectedType = QStringLiteral("FDG");
            records.push_back(r);
        };
        // The values are picked to tell sorting rules apart. Ages mix days, weeks, months and
        // years, so text order differs from age order; statuses mix default names in different
        // case, custom names, a missing status ("14") and an empty one ("18").
        add("10", "001Y", QStringLiteral("Signed"), {"CT", "PT"});
        add("11", "", QStringLiteral("Beta"), {"CT", "NM", "PT"});
        add("12", "006M", QStringLiteral("read"), {"CT"});
        add("13", "003D", QStringLiteral("2nd read"), {"MR"});
        add("14", "001W", std::nullopt, {"CT"});
        add("15", "045Y", QStringLiteral("Pending"), {"CT"});
        add("16", "002Y", QStringLiteral("alpha"), {"CT"});
        add("17", "003Y", QStringLiteral("Reviewed"), {"CT"});
        add("18", "004Y", QString(), {"CT"});
        // Study "10" was added first, hence index 0. It is the one study given a series and
        // reports here, which the expansion, report and drag tests rely on.
        StudyRecord& withSeries = records[0];
        SeriesMap series;
        series.emplace("s1", launcherSeries("s1", "PET WB", "PT"));
        withSeries.series = series;
        withSeries.reports = std::vector<StudyReport>{report("first.docx", 1), report("second.pdf", 2), report("third.pdf", 3)};
        db.save(records);
        ASSERT_FALSE(db.error());
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr, &defaults);
        table = std::make_unique<LauncherTable>(*state);
        table->resize(1380, 600);
        table->show();
        // Cell rectangles and simulated clicks need a laid-out, visible window, so wait for it
        // before a test body starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }

    LauncherTableModel& model() const { return table->tableModel(); }
    int rowOf(const QString& id) const { return model().rowOf(id); }
    // The enum value serves directly as the column number, so the order of LauncherColumn has to
    // match the model's columns.
    QModelIndex cell(const QString& id, LauncherColumn column) const { return model().index(rowOf(id), int(column)); }
    QStringList column(LauncherColumn c) const
    {
        QStringList texts;
        for (int r = 0; r < model().rowCount(); ++r) texts << model().index(r, int(c)).data().toString();
        return texts;
    }
    void clickHeader(LauncherColumn c)
    {
        // The click lands 10 pixels inside the section, clear of the border where a press would
        // start a resize instead of a sort.
        QHeaderView* header = table->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(int(c)) + 10, header->height() / 2));
    }
    // Clicks at the vertical centre of the row; only the x part of offset has an effect. The
    // default of 10 pixels hits the disclosure button in the name column.
    void clickCell(const QModelIndex& index, QPoint offset = {10, 0})
    {
        const QRect rect = table->visualRect(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + offset.x(), rect.center().y()));
    }
    // Reads the file from disk again on each call, so a test sees what was really written and not
    // what the database holds in memory. An id that is not found gives an empty object.
    QJsonObject stored(const QString& id) const
    {
        QFile file(db.file());
        // ASSERT needs a void function, so this check has to be the non-fatal kind.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array())
            if (v.toObject().value("id").toString() == id) return v.toObject();
        return {};
    }
    // The row is dereferenced without a check, so the id must belong to a study the table shows at
    // that moment.
    const StudyRecord& record(const QString& id) const { return *model().row(rowOf(id))->record; }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    std::unique_ptr<LauncherState> state;
    std::unique_ptr<LauncherTable> table;
};

}  // namespace

TEST_F(LauncherTableTest, ColumnsAndTheirWidthLimits)
{
    QStringList titles;
    for (int i = 0; i < model().columnCount(); ++i) titles << model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles, (QStringList{"Patient Name", "Age", "Modality", "Patient ID", "Scan Date", "Study Type", "Comment",
                                   "Report", "Status"}));
    QHeaderView* header = table->horizontalHeader();
    // The limits have to hold for resizes made in code too: asking for 120 stops at the age
    // column's maximum of 58, and asking for 40 below stops at the name column's minimum of 135.
    header->resizeSection(int(LauncherColumn::age), 120);
    EXPECT_EQ(header->sectionSize(int(LauncherColumn::age)), 58);
    header->resizeSection(int(LauncherColumn::patientName), 40);
    EXPECT_EQ(header->sectionSize(int(LauncherColumn::patientName)), 135);
}

TEST_F(LauncherTableTest, HeaderSortsByAgeStatusAndReport)
{
    clickHeader(LauncherColumn::age);
    EXPECT_EQ(state->sort(), (LauncherSort{{LauncherSortField::age, true}}));
    // Ascending by real age with the blank first: 3 days, 1 week, 6 months, 1 year. Plain text
    // order would put "001W" and "001Y" ahead of "003D".
    EXPECT_EQ(column(LauncherColumn::age).mid(0, 5), (QStringList{"", "003D", "001W", "006M", "001Y"}));

    clickHeader(LauncherColumn::status);
    // Default statuses come first in their menu order, matched without regard to case, so "read"
    // leads. Custom names follow alphabetically, again ignoring case, or "Beta" would precede
    // "alpha". The missing and the empty status both show as blank and come last.
    EXPECT_EQ(column(LauncherColumn::status),
              (QStringList{"read", "Reviewed", "Pending", "Signed", "2nd read", "alpha", "Beta", "", ""}));

    // "Click a column title to sort" holds for Report too: by the name it shows.
    clickHeader(LauncherColumn::report);
    EXPECT_EQ(state->sort(), (LauncherSort{{LauncherSortField::report, true}}));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), int(LauncherColumn::report));
    // Only study "10" has reports, so ascending order puts the blank cells first and its name at
    // the end. The second click on the same title reverses the direction and brings it to the top.
    EXPECT_EQ(column(LauncherColumn::report).last(), "first.docx");
    clickHeader(LauncherColumn::report);
    EXPECT_EQ(state->sort(), (LauncherSort{{LauncherSortField::report, false}}));
    EXPECT_EQ(column(LauncherColumn::report).first(), "first.docx");
}

TEST_F(LauncherTableTest, DisclosureButtonExpandsAndCollapses)
{
    const QModelIndex name = cell("10", LauncherColumn::patientName);
    EXPECT_EQ(name.data(LauncherTableModel::DisclosureSymbolRole).toString(), "chevron.right");
    EXPECT_EQ(name.data(LauncherTableModel::DisclosureLabelRole).toString(), "Expand study");
    clickCell(name);
    EXPECT_EQ(state->expanded(), std::set<QString>{"10"});
    // Expanding changes the rows, and a plain QModelIndex must not be kept across that, so the
    // cell is fetched again.
    const QModelIndex again = cell("10", LauncherColumn::patientName);
    EXPECT_EQ(again.data(LauncherTableModel::DisclosureSymbolRole).toString(), "chevron.down");
    EXPECT_EQ(again.data(LauncherTableModel::DisclosureLabelRole).toString(), "Collapse study");

    // The acquisition row and the series row under it.
    const int study = rowOf("10");
    const QModelIndex acquisitionDate = model().index(study + 1, int(LauncherColumn::scanDate));
    // The study itself was made with 2024-01-10, so this date and time belong to the acquisition
    // and are not copied from the row above.
    EXPECT_EQ(acquisitionDate.data().toString(), QString::fromUtf8("2024-01-15 · 09:30"));
    EXPECT_TRUE(launcherModalityTags(*model().row(study + 1)).isEmpty());
    // PT stands alone here because the series has no CT to merge with. The series row also uses
    // the comment column for its slice count and leaves the date blank.
    EXPECT_EQ(launcherModalityTags(*model().row(study + 2)), QStringList{"PT"});
    EXPECT_EQ(model().index(study + 2, int(LauncherColumn::comment)).data().toString(), "120 slices");
    EXPECT_EQ(model().index(study + 2, int(LauncherColumn::scanDate)).data().toString(), "");

    clickCell(cell("10", LauncherColumn::patientName));
    EXPECT_TRUE(state->expanded().empty());
}

TEST_F(LauncherTableTest, ModalityTagsAndReports)
{
    // PT and CT together collapse into one PTCT tag, while other modalities keep their own: CT, NM
    // and PT become NM and PTCT.
    EXPECT_EQ(launcherModalityTags(*model().row(rowOf("10"))), QStringList{"PTCT"});
    EXPECT_EQ(launcherModalityTags(*model().row(rowOf("11"))), (QStringList{"NM", "PTCT"}));

    QSignalSpy opened(state.get(), &LauncherState::reportOpenRequested);
    const QModelIndex reportCell = cell("10", LauncherColumn::report);
    EXPECT_EQ(reportCell.data().toString(), "first.docx");
    EXPECT_EQ(reportCell.data(Qt::AccessibleTextRole).toString(), "Open report first.docx");
    clickCell(reportCell, {20, 0});
    // Fatal on purpose, since at(0) below would read past the end of an empty spy.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<StudyReport>().filename, "first.docx");

    // The cell itself opens the first report, so the menu lists just the remaining two. Choosing
    // one emits the same signal as a click on the cell, and a study with no further reports gets a
    // null menu.
    QMenu* menu = table->otherReportsMenu(rowOf("10"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "second.pdf");
    EXPECT_EQ(menu->actions()[1]->text(), "third.pdf");
    menu->actions()[1]->trigger();
    EXPECT_EQ(opened.at(1).at(0).value<StudyReport>().filename, "third.pdf");
    EXPECT_FALSE(table->otherReportsMenu(rowOf("11")));
}

// The modality tags keep inside their cell: as many as fit, then a "+N"
// that counts the others, the full list in the tooltip.
TEST(LauncherModalityTags, AsManyAsFitThenACount)
{
    const auto width = [](const QString& tag) { return int(tag.size()) * 10 + 8; };  // 28 each, "+N" too
    const QStringList four{"MR", "NM", "PT", "CT"};
    struct Case {
        int room;
        QStringList shown;
        QString more;
    };
    // With a gap of 3, four tags need 4 * 28 + 3 * 3 = 121. One pixel less forces a count, and
    // three tags plus a count would need 121 again, so two tags plus a count remain at 3 * 28 + 2
    // * 3 = 90. One tag plus a count needs 2 * 28 + 3 = 59.
    for (const Case& c : std::vector<Case>{{121, four, ""},
                                           {120, {"MR", "NM"}, "+2"},
                                           {90, {"MR", "NM"}, "+2"},
                                           {89, {"MR"}, "+3"},
                                           {59, {"MR"}, "+3"},
                                           {58, {"MR"}, ""},  // a modality before a count
                                           {28, {"MR"}, ""},
                                           {27, {}, "+4"}}) {
        const FittedModalityTags fitted = fitModalityTags(four, c.room, 3, width);
        EXPECT_EQ(fitted.shown, c.shown) << c.room;
        EXPECT_EQ(fitted.more(), c.more) << c.room;
        // hidden counts the dropped tags even when no count is displayed: at 58 pixels more() is
        // empty, yet hidden is 3.
        EXPECT_EQ(fitted.hidden, four.size() - fitted.shown.size()) << c.room;
    }
    // With no tags at all there is nothing to count, so even zero room must not produce a "+0".
    EXPECT_TRUE(fitModalityTags({}, 0, 3, width).shown.isEmpty());
    EXPECT_EQ(fitModalityTags({}, 0, 3, width).more(), "");
}

TEST(LauncherModalityTags, FourModalitiesStayInTheirCell)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyRecord record = launcherRecord("20", "Patient 20", "2024-02-01");
    record.modalities = {"CT", "MR", "NM", "PT"};
    db.save({record});
    StudyFilters filters;
    QString albumKey;
    LauncherState state(db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr, &defaults);
    LauncherTable table(state);
    table.resize(900, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const int modality = int(LauncherColumn::modality);
    // The column's own minimum is the tightest the cell can get, and so the hardest case for the
    // tags.
    table.horizontalHeader()->resizeSection(modality, launcherColumn(LauncherColumn::modality).minimum);
    const QModelIndex cell = table.tableModel().index(table.tableModel().rowOf("20"), modality);
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), launcherModalityTags(*table.tableModel().row(cell.row())).join(' '));
    // CT, MR, NM and PT merge to three tags. With fewer, the narrow cell might hold them all and
    // the paint check below would prove little.
    ASSERT_GE(launcherModalityTags(*table.tableModel().row(cell.row())).size(), 3);

    // Painted alone into a wider image: nothing beyond the cell's edge.
    const int cellWidth = table.horizontalHeader()->sectionSize(modality);
    // The 80 extra columns catch paint that spills over the cell's right edge; an image of the
    // cell's width would cut it off unseen.
    QImage image(cellWidth + 80, 24, QImage::Format_ARGB32);
    const QRgb untouched = qRgb(255, 0, 255);
    image.fill(untouched);
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        // initFrom also sets the rectangle to that of the whole table, so the cell's rectangle has
        // to be assigned after it. The inner scope ends the painter before the pixels are read.
        option.initFrom(&table);
        option.widget = &table;
        option.rect = QRect(0, 0, cellWidth, 24);
        option.font = table.font();
        table.itemDelegate()->paint(&painter, option, cell);
    }
    int inked = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool changed = image.pixel(x, y) != untouched;
            (x < cellWidth ? inked : outside) += changed;
        }
    // Guards the next check, which would also pass if the delegate had painted nothing.
    EXPECT_GT(inked, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(LauncherTableTest, OnlyStudyRowsDrag)
{
    state->toggleExpanded("10");
    const int study = rowOf("10");
    EXPECT_TRUE(model().flags(model().index(study, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model().flags(model().index(study + 1, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model().flags(model().index(study + 2, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(model().mimeTypes(), QStringList{"local.cardenor.album-study"});
    // Two cells of study "10", one of study "12" and a series row: the data must name each study
    // once and leave the series out, giving 10 and 12. The caller owns the returned object.
    std::unique_ptr<QMimeData> data(model().mimeData({model().index(study, 0), model().index(study, 3),
                                                      model().index(rowOf("12"), 0), model().index(study + 2, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{"local.cardenor.album-study"});
    EXPECT_EQ(AlbumStudyItem::decode(*data), (QStringList{"10", "12"}));
    // With child rows alone there is nothing to drag, and the model returns null instead of empty
    // data.
    EXPECT_FALSE(model().mimeData({model().index(study + 1, 0)}));
}

TEST_F(LauncherTableTest, TypeAndCommentWriteOnceWhenEditingEnds)
{
    QSignalSpy writes(&db, &StudyDatabase::changed);
    const QModelIndex type = cell("12", LauncherColumn::studyType);
    EXPECT_EQ(type.data().toString(), "FDG");
    // "FDG" is the detected type, not an override. Accepting it unchanged must not turn it into a
    // stored override, so the call succeeds without a write.
    EXPECT_TRUE(model().setData(type, "FDG", Qt::EditRole));
    EXPECT_EQ(writes.count(), 0);  // the shown type writes nothing

    table->setFocus();
    table->edit(type);
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Selecting the text first makes the typing replace "FDG" instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Bone scan");
    EXPECT_EQ(writes.count(), 0);  // nothing while typing
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on a queued call
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(stored("12").value("typeOverride").toString(), "Bone scan");

    // An empty override is a value of its own: the key stays in the file and the cell shows blank
    // instead of falling back to the detected "FDG". The cell is looked up again because the
    // earlier write rebuilt the rows.
    EXPECT_TRUE(model().setData(cell("12", LauncherColumn::studyType), "", Qt::EditRole));
    EXPECT_TRUE(stored("12").contains("typeOverride"));
    EXPECT_EQ(stored("12").value("typeOverride").toString(), "");
    EXPECT_EQ(cell("12", LauncherColumn::studyType).data().toString(), "");

    EXPECT_TRUE(model().setData(cell("12", LauncherColumn::comment), "follow-up", Qt::EditRole));
    EXPECT_EQ(record("12").comment, "follow-up");
}

TEST_F(LauncherTableTest, AFailedEditShowsTheStoredTextAgain)
{
    // A folder where the catalogue file should be: every write fails.
    QFile::remove(db.file());
    ASSERT_TRUE(QDir().mkpath(db.file()));
    table->edit(cell("12", LauncherColumn::comment));
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "lost");
    // Tab ends the edit and commits it just as Return does.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(db.error());
    // The record in memory must keep its old comment too; otherwise the cell would show text that
    // was never saved.
    EXPECT_EQ(record("12").comment, "");
    EXPECT_EQ(cell("12", LauncherColumn::comment).data().toString(), "");
}

TEST_F(LauncherTableTest, SelectionFollowsIdsAcrossPublications)
{
    // Covers columns 0 to 8 because selectedRows() further down returns a row only if all its
    // columns are selected. The plain Select flag adds to the selection, so "15" joins "12".
    table->selectionModel()->select(QItemSelection(model().index(rowOf("12"), 0), model().index(rowOf("12"), 8)),
                                    QItemSelectionModel::Select);
    table->selectionModel()->select(QItemSelection(model().index(rowOf("15"), 0), model().index(rowOf("15"), 8)),
                                    QItemSelectionModel::Select);
    EXPECT_EQ(state->selection(), (std::set<QString>{"12", "15"}));
    EXPECT_EQ(state->focusedStudy(), QString("15"));

    db.setComment("changed", "11");  // the catalogue publishes; the rows are rebuilt
    std::set<QString> shown;
    // Reads the view's own selection, not the state's, to show that the table selected the same
    // ids again after the rebuild.
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) shown.insert(model().row(index.row())->id());
    EXPECT_EQ(shown, (std::set<QString>{"12", "15"}));

    state->setQuery("Patient 15");  // row 12 vanishes, and its selection with it
    EXPECT_EQ(state->selection(), std::set<QString>{"15"});
}

TEST_F(LauncherTableTest, StatusMenuSetsCustomisesAndClears)
{
    const int row = rowOf("14");
    QMenu* menu = table->statusMenu(row);
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Read", "Reviewed", "Pending", "Signed", QString::fromUtf8("Custom…"), "-", "Clear Status"}));
    EXPECT_FALSE(menu->actions().last()->isEnabled());  // no status yet
    // Index 2 is Pending both in the menu and in defaultStudyStatuses(), which is why the expected
    // colour is taken from the same index.
    menu->actions()[2]->trigger();
    delete menu;

    const StudyStatus& pending = defaultStudyStatuses()[2];
    const QJsonObject json = stored("14");
    EXPECT_EQ(json.value("statusName").toString(), "Pending");
    const QJsonArray rgb = json.value("statusRGB").toArray();
    ASSERT_EQ(rgb.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rgb[i].toDouble(), pending.rgb[std::size_t(i)]);
    // The colour is kept twice: in the study's own record and in the database's table of colours
    // by status name.
    EXPECT_EQ(db.statusColors().at("Pending"), pending.components());
    EXPECT_EQ(StatusColors::color(record("14")), pending.color());

    // The wash: a cell of the row is tinted, and a click on it selects the row.
    const QRect ageRect = table->visualRect(cell("14", LauncherColumn::patientID));
    const QImage picture = table->viewport()->grab().toImage();
    const QColor base = table->palette().color(QPalette::Base);
    // Samples near the cell's top right corner, where the text at the left and centre does not
    // reach, so a difference from the base colour comes from the tint.
    EXPECT_NE(picture.pixelColor(ageRect.right() - 3, ageRect.top() + 2).rgb(), base.rgb());
    clickCell(cell("14", LauncherColumn::patientID), {30, 0});
    EXPECT_EQ(state->selection(), std::set<QString>{"14"});

    menu = table->statusMenu(rowOf("14"));
    EXPECT_TRUE(menu->actions().last()->isEnabled());
    menu->actions().last()->trigger();
    delete menu;
    // Clearing removes the key altogether, unlike an emptied study type, which stays in the file
    // as an empty string.
    EXPECT_FALSE(stored("14").contains("statusName"));
}

TEST_F(LauncherTableTest, EmptyStatusAndTheCustomForm)
{
    const QModelIndex empty = cell("18", LauncherColumn::status);
    // Both studies show a blank status cell, but this role tells them apart: an empty stored name
    // stays empty, a missing one reads "Unassigned". Neither has anything to clear.
    EXPECT_EQ(empty.data(LauncherTableModel::StatusValueRole).toString(), "");
    EXPECT_EQ(cell("14", LauncherColumn::status).data(LauncherTableModel::StatusValueRole).toString(), "Unassigned");
    std::unique_ptr<QMenu> menu(table->statusMenu(rowOf("18")));
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    EXPECT_FALSE(StatusColors::color(record("18")));

    StudyStatusCell cell14(record("14"), db);
    cell14.beginCustom();
    EXPECT_TRUE(cell14.custom);
    // Study "14" has no status to start from, so the custom form opens with a blank title and the
    // secondary colour.
    EXPECT_EQ(cell14.title, "");
    EXPECT_EQ(cell14.color, secondaryStatusColor());

    auto* form = new StatusCustomForm(cell14, table.get());
    form->show();
    EXPECT_FALSE(form->saveButton()->isEnabled());
    QTest::keyClicks(form->nameField(), "   ");
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // setText replaces the three spaces typed before, which did not count as a name. The blanks
    // around "Urgent" are trimmed on saving, as the stored value shows.
    form->nameField()->setText("  Urgent ");
    form->setColor(QColor(200, 10, 10, 100));
    EXPECT_TRUE(form->saveButton()->isEnabled());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    EXPECT_EQ(stored("14").value("statusName").toString(), "Urgent");
    // QColor::rgb() leaves out the alpha value, so this compares red, green and blue only.
    EXPECT_EQ(StatusColors::color(record("14"))->rgb(), QColor(200, 10, 10).rgb());
}

TEST_F(LauncherTableTest, FittingReportsTheMinimumAndNeverWidens)
{
    QSignalSpy minimum(state.get(), &LauncherState::minimumStudyTableWidthChanged);
    table->resize(900, 400);
    // Lets pending layout and fitting work run before the section widths are read.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    const QHeaderView* header = table->horizontalHeader();
    int total = 0;
    for (int i = 0; i < 9; ++i) total += header->sectionSize(i);
    EXPECT_LE(total, table->viewport()->width());
    const double reported = state->minimumStudyTableWidth();
    // The summands come to 705, beginning with the name column's minimum of 135. The reported
    // width has to exceed that bare sum.
    EXPECT_GT(reported, 135 + 34 + 55 + 60 + 78 + 65 + 80 + 108 + 90);
    const int changes = minimum.count();
    // The fitter's callback runs on every pass, as the last check of the next test shows, so
    // repeats must be filtered out before this signal is emitted.
    table->fitter().fit();  // a pass that changes nothing writes nothing
    EXPECT_EQ(minimum.count(), changes);

    std::vector<int> before;
    for (int i = 0; i < 9; ++i) before.push_back(header->sectionSize(i));
    table->resize(1600, 400);
    QCoreApplication::processEvents();
    // Going from 900 to 1600 pixels leaves each column as it was: fitting narrows columns to the
    // view but does not hand out spare room.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(header->sectionSize(i), before[std::size_t(i)]);
}

TEST(TableColumnFitter, OtherColumnCountsAreLeftAlone)
{
    // Counts on either side of nine. At 200 pixels a column they need 1600 or 2000 in a 300 pixel
    // view, so a fitter that acted on them would visibly shrink the first column.
    for (int count : {8, 10}) {
        QStandardItemModel items(1, count);
        QTableView view;
        view.setModel(&items);
        for (int i = 0; i < count; ++i) view.horizontalHeader()->resizeSection(i, 200);
        view.resize(300, 200);
        view.show();
        int reports = 0;
        TableColumnFitter fitter(view, std::vector<double>(std::size_t(count), 40), [&](double) { ++reports; });
        fitter.fit();
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 200);
    }
    QStandardItemModel nine(1, 9);
    QTableView view;
    view.setModel(&nine);
    view.resize(300, 200);
    view.show();
    int reports = 0;
    TableColumnFitter fitter(view, std::vector<double>(9, 20), [&](double) { ++reports; });
    fitter.fit();
    fitter.fit();
    // Exactly two also means that constructing the fitter does not report by itself.
    EXPECT_EQ(reports, 2);  // every pass reports, changed or not
}

TEST_F(LauncherTableTest, StandInSearchesAsTheReaderTypes)
{
    LauncherStandIn standIn(*state);
    EXPECT_EQ(standIn.searchField()->placeholderText(), "Search studies");
    QTest::keyClicks(standIn.searchField(), "patient 1");
    EXPECT_EQ(state->query(), "patient 1");
    // "patient 1" in lower case matches Patient 10 to Patient 18, all nine; adding the 7 leaves
    // Patient 17. No Return is pressed, so the query has to follow each key.
    EXPECT_EQ(standIn.table()->tableModel().rowCount(), 9);
    QTest::keyClicks(standIn.searchField(), "7");
    EXPECT_EQ(standIn.table()->tableModel().rowCount(), 1);
}

namespace {

// Counts the pixels whose red, green and blue differences from the colour sum to less than 60: 19
// off in each channel (57) counts, 20 off (60) does not. The tolerance admits partly blended
// letter edges. The area must lie inside the image, and its right and bottom edges are included.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            count += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                         std::abs(p.blue() - colour.blue()) < 60;
        }
    return count;
}

}  // namespace

// A PET/CT row shows its one PTCT tag in the accent, moved as far as it
// needs to read on its plate in either appearance; selected, the row is
// highlighted in the accent too, and the tag takes the selected text colour.
TEST_F(LauncherTableTest, ModalityTagsStayReadableOnASelectedRow)
{
    const QColor green(52, 199, 89);
    const struct {
        QColor ground;
    } grounds[] = {{QColor(30, 30, 32)}, {QColor(255, 255, 255)}, {QColor(236, 236, 236)}};
    for (const auto& g : grounds) {
        SCOPED_TRACE(g.ground.name().toStdString());
        const ModalityTagColours plain = modalityTagColours(green, false, Qt::white, g.ground);
        // The tag's letters are small: they aim at 7:1, so that their pixels read 4.5:1.
        EXPECT_NEAR(plain.text.hueF(), green.hueF(), 0.02) << "the accent's hue";
        EXPECT_EQ(plain.plate.rgb(), green.rgb());
        EXPECT_NEAR(plain.plate.alphaF(), 0.13, 0.002);
        // The plate is translucent, so contrast is measured against the blend the eye sees: 13% of
        // the accent over the ground. On white, red becomes 255 + (52 - 255) * 0.13, about 229.
        const QColor shown = QColor::fromRgbF(g.ground.redF() + (green.redF() - g.ground.redF()) * 0.13f,
                                              g.ground.greenF() + (green.greenF() - g.ground.greenF()) * 0.13f,
                                              g.ground.blueF() + (green.blueF() - g.ground.blueF()) * 0.13f);
        EXPECT_GE(contrastRatio(plain.text, shown), smallTextContrast);
        const ModalityTagColours selected = modalityTagColours(green, true, Qt::white, g.ground);
        EXPECT_EQ(selected.text, QColor(Qt::white));
        EXPECT_NEAR(selected.plate.alphaF(), 0.13, 0.002);
        // On a selected row the ground is the accent itself, so an accent plate would vanish
        // there; black at the same strength darkens it behind the white text.
        EXPECT_EQ(selected.plate.rgb(), QColor(Qt::black).rgb()) << "away from the white letters";
    }

    state->accent = green;
    // The accent is set in the state and in the palette: the palette supplies the highlight and
    // its text colour, which the checks below read back.
    table->setPalette(launcherTint(table->palette(), green));
    EXPECT_EQ(launcherModalityTags(*model().row(rowOf("10"))), QStringList{"PTCT"});
    state->setSelection({"10"});
    table->viewport()->repaint();
    const QImage shot = table->viewport()->grab().toImage();
    const QRect chosen = table->visualRect(cell("10", LauncherColumn::modality));
    const QRect other = table->visualRect(cell("12", LauncherColumn::modality));
    const QColor highlighted = table->palette().color(QPalette::Active, QPalette::HighlightedText);
    // If the selected text colour were close to the accent, the highlighted background itself
    // would be counted as letters and the next check would mean nothing.
    ASSERT_GT(contrastRatio(highlighted, green), 1.5);
    EXPECT_GT(pixelsNear(shot, chosen, highlighted), 5);   // the tag's letters on the selected row
    // Study "12" is not selected and serves as the comparison, so its letters are expected in the
    // plain tag colour worked out for the table's base.
    const QColor letters = modalityTagColours(green, false, Qt::white, table->palette().color(QPalette::Base)).text;
    // The accent's letters elsewhere: moved to 7:1, their thin strokes meet
    // that colour at fewer pixels than the paler letters did.
    EXPECT_GT(pixelsNear(shot, other, letters), 3);
}
