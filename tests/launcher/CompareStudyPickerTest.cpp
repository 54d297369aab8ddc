// "Compare With": candidates, their order, and the confirmation.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "LauncherTesting.h"
#include "launcher/views/CompareStudyPicker.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Sets the patient ID apart from the shown patient name, as the tests need studies that share an
// ID or have none. Dates are ISO text, year first, so their text order is also their time order.
StudyRecord study(const QString& id, const QString& patientID, const QString& date, const QString& patient = "P")
{
    StudyRecord record = launcherRecord(id, patient, date);
    record.patientID = patientID;
    return record;
}

QStringList ids(const std::vector<StudyRecord>& records)
{
    QStringList list;
    for (const auto& record : records) list << record.id;
    return list;
}

}  // namespace

TEST(CompareStudyPicker, CandidatesAndOrder)
{
    const StudyRecord current = study("cur", "123", "2025-01-01");
    const std::vector<StudyRecord> studies{current, study("other2024", "999", "2024-05-01"),
                                           study("own2019", "123", "2019-03-01"), study("own2021", "123", "2021-03-01")};
    // The current study is left out. Studies with the same patient ID come first, newest first,
    // and the others follow, so other2024 ends up last although it is the most recent.
    EXPECT_EQ(ids(CompareStudyPicker::candidates(current, studies, "")),
              QStringList({"own2021", "own2019", "other2024"}));

    const StudyRecord anonymous = study("cur", "", "2025-01-01");
    const std::vector<StudyRecord> dated{study("a", "1", "2020-01-01"), study("b", "2", "2020-01-01"),
                                         study("c", "3", "2023-01-01"), anonymous};
    // An empty patient ID groups nothing, which leaves the date to decide. On the shared date b
    // comes before a, the reverse of their order in the input.
    EXPECT_EQ(ids(CompareStudyPicker::candidates(anonymous, dated, "")), QStringList({"c", "b", "a"}));
}

TEST(CompareStudyPicker, SearchIgnoresCaseOverFiveTexts)
{
    const StudyRecord current = study("cur", "", "2025-01-01");
    StudyRecord modality = study("m", "", "2024-01-01");
    modality.modalities = {"CT", "PT"};
    StudyRecord title = study("t", "", "2023-01-01");
    title.title = "ct thorax";
    const StudyRecord patient = study("p", "", "2022-01-01", "Victoria");
    const StudyRecord none = study("n", "", "2021-01-01", "Smith");
    const std::vector<StudyRecord> studies{modality, title, patient, none};
    // Each hit comes from a different text: m through its modality, t through its title and p
    // through the letters inside Victoria.
    EXPECT_EQ(ids(CompareStudyPicker::candidates(current, studies, "ct")), QStringList({"m", "t", "p"}));
    EXPECT_EQ(ids(CompareStudyPicker::candidates(current, studies, "2021")), QStringList({"n"}));
    // The query is not trimmed, so a leading space counts as part of the text and finds nothing.
    EXPECT_TRUE(CompareStudyPicker::candidates(current, studies, " ct").empty());
}

TEST(CompareStudyPicker, RowsAndCompareButton)
{
    const StudyRecord current = study("cur", "", "2025-01-01");
    // A record without name, date or title. It sorts after the dated one, its name falls back to a
    // placeholder and its detail stays empty, without stray separators.
    StudyRecord unnamed = study("u", "", "", "");
    unnamed.title.clear();
    StudyRecord named = study("v", "", "2024-01-01", "Victoria");
    named.modalities = {"CT"};
    int calls = 0;
    QString chosen;
    CompareStudyPicker picker(current, {current, unnamed, named}, [&](const StudyRecord& r) {
        ++calls;
        chosen = r.id;
    });
    EXPECT_EQ(picker.size(), QSize(520, 360));
    ASSERT_EQ(picker.list()->count(), 2);
    EXPECT_EQ(picker.list()->item(0)->text(), "Victoria");
    EXPECT_EQ(picker.list()->item(0)->data(CompareStudyPicker::detailRole).toString(),
              "2024-01-01 \u00B7 CT \u00B7 Study v");
    EXPECT_EQ(picker.list()->item(1)->text(), "Unknown patient");
    EXPECT_EQ(picker.list()->item(1)->data(CompareStudyPicker::detailRole).toString(), "");
    EXPECT_FALSE(picker.compareButton()->isEnabled());

    picker.list()->setCurrentRow(0);
    EXPECT_EQ(picker.selected(), "v");
    EXPECT_TRUE(picker.compareButton()->isEnabled());
    // A query that hides the selected row also blocks the comparison: the button is disabled and a
    // direct confirm() does nothing. Clearing the query brings the earlier selection back without
    // another click.
    picker.setQuery("zzz");
    EXPECT_FALSE(picker.compareButton()->isEnabled());
    picker.confirm();
    EXPECT_EQ(calls, 0);
    picker.setQuery("");
    EXPECT_TRUE(picker.compareButton()->isEnabled());

    bool dismissedFirst = false;
    // Records whether the callback had already run when the dialog was accepted. The dialog has to
    // close first, so the count must still be 0 at this point.
    QObject::connect(&picker, &QDialog::accepted, [&] { dismissedFirst = calls == 0; });
    picker.compareButton()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, "v");
    EXPECT_TRUE(dismissedFirst);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}
