// The "Edit Study" sheet: the rules of "Save Changes" over the record and
// the typed fields, and the sheet itself on the offscreen platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "LauncherTesting.h"
#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "launcher/StudyMetadataEdit.h"
#include "launcher/views/LauncherSheets.h"
#include "launcher/views/StudyMetadataEditor.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;
using namespace cardenor::StudyMetadataEdit;

namespace {

// The base record of these tests. The patient name is already in display form, with a space where
// DICOM has "^", and the study date comes from launcherRecord (ScanDate expects 2024-01-15).
StudyRecord editedRecord()
{
    StudyRecord r = launcherRecord("1.2.3", "DOE JOHN");
    r.age = "054Y";
    r.sex = "M";
    r.patientID = "P1";
    r.modalities = {"CT", "PT"};
    r.comment = "follow-up";
    return r;
}

// The fields of the record with one text replaced.
Commit commitWith(const StudyRecord& record, const QString& label, const QString& text)
{
    // Every other field keeps its start text, so the result shows the effect of this one text
    // alone. The last argument says the date was not touched, so no date is written.
    Fields fields = initialFields(record);
    fields[label] = text;
    return commit(record, fields, initialScanDate(record), false);
}

}  // namespace

TEST(StudyMetadataEdit, AgesAndModalities)
{
    const StudyRecord record = editedRecord();
    // An absent age or modalities value means that commit writes no correction for it. That
    // differs from an empty one: clearing the age field stores "", and clearing the modality field
    // stores an empty list.
    struct Case {
        QString label, text;
        std::optional<QString> age;
        std::optional<std::vector<QString>> modalities;
        QString error;
    };
    // A bare number from 0 to 999 is padded to three digits and counted in years, so "54" gives
    // "054Y". With a unit the three digits must be typed, so "006m" passes and "6m" fails. The
    // twenty nines exceed 64 bits and must be refused, not wrapped. Modality codes come out in
    // capitals, sorted and without duplicates: "PET, ct+CT" gives CT, PET.
    const std::vector<Case> cases{
        {ageLabel, "54", "054Y", {}, {}},
        {ageLabel, "006m", "006M", {}, {}},
        {ageLabel, "0", "000Y", {}, {}},
        {ageLabel, " 7 ", "007Y", {}, {}},
        {ageLabel, "6m", {}, {}, ageMessage},
        {ageLabel, "1000", {}, {}, ageMessage},
        {ageLabel, "-5", {}, {}, ageMessage},
        {ageLabel, "99999999999999999999", {}, {}, ageMessage},
        {ageLabel, "", "", {}, {}},
        {modalityLabel, "pt/ct;nm", {}, std::vector<QString>{"CT", "NM", "PT"}, {}},
        {modalityLabel, "ptct", {}, std::vector<QString>{"CT", "PT"}, {}},  // "PTCT" is the start text
        {modalityLabel, "PET, ct+CT", {}, std::vector<QString>{"CT", "PET"}, {}},
        {modalityLabel, QString(17, u'A'), {}, {}, modalityMessage},
        {modalityLabel, "C-T", {}, {}, modalityMessage},
        {modalityLabel, "", {}, std::vector<QString>{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.label + " = \"" + c.text + "\"").toStdString());
        const Commit result = commitWith(record, c.label, c.text);
        EXPECT_EQ(result.error, c.error);
        // A failed commit carries a message and no overrides, so there is nothing further to
        // compare.
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(result.overrides);
            continue;
        }
        // This has to be an ASSERT because the next lines dereference the optional.
        ASSERT_TRUE(result.overrides);
        // Both values are compared in every case, so an age edit that also wrote modalities, or
        // the reverse, would fail.
        EXPECT_EQ(result.overrides->age, c.age);
        EXPECT_EQ(result.overrides->modalities, c.modalities);
    }

    // The first failure wins: a bad age hides a bad modality list.
    Fields fields = initialFields(record);
    fields[ageLabel] = "6m";
    fields[modalityLabel] = "C-T";
    EXPECT_EQ(commit(record, fields, {}, false).error, ageMessage);
}

TEST(StudyMetadataEdit, SavingUnchangedKeepsTheEarlierCorrections)
{
    StudyRecord record = editedRecord();
    // The date passed in differs from the record's, but the flag is false, so it is ignored and
    // the result is an empty set of corrections.
    EXPECT_EQ(commit(record, initialFields(record), QDate(2020, 1, 1), false).overrides, StudyHeaderOverrides{});

    StudyHeaderOverrides earlier;
    earlier.patient = "DOE^JOHN";
    earlier.comment = "typed before";
    record.apply(earlier);
    record.comment = "typed before";
    const Fields initial = initialFields(record);
    EXPECT_EQ(initial.at(patientLabel), "DOE^JOHN");  // as typed, not the display form
    // Equality over the whole set checks two things: the earlier corrections survive a save
    // without edits, and no other start text turns into a correction.
    EXPECT_EQ(commit(record, initial, QDate(2020, 1, 1), false).overrides, earlier);

    // Blanks around an unchanged text count as a change and store the trim.
    Fields padded = initial;
    padded[commentLabel] = "  typed before ";
    padded[patientIDLabel] = " P2";
    const Commit result = commit(record, padded, {}, false);
    ASSERT_TRUE(result.overrides);
    EXPECT_EQ(result.overrides->comment, "typed before");
    EXPECT_EQ(result.overrides->patientID, "P2");
    // The patient field was not edited in this commit, yet its earlier correction is still part of
    // the result.
    EXPECT_EQ(result.overrides->patient, "DOE^JOHN");

    // The date only when the picker changed it.
    const Commit dated = commit(record, initial, QDate(2023, 12, 31), true);
    ASSERT_TRUE(dated.overrides);
    EXPECT_EQ(dated.overrides->date, "2023-12-31");
}

TEST(StudyMetadataEdit, DicomValueRules)
{
    const StudyRecord record = editedRecord();
    const QString group64(64, u'A');
    // "e" and a combining acute accent: one character on screen, two code units.
    const QString accented64 = QString(QStringLiteral("e\u0301")).repeated(64);
    struct Case {
        QString label, text;
        bool passes;
    };
    // The patient limit of 64 counts each "=" group by itself, so 64 + 1 + 64 = 129 characters
    // pass while 65 in one group fail. It counts characters as seen: accented64 has 128 code units
    // and passes, and one more "e" makes 65 characters. A backslash separates values in DICOM, so
    // a single-valued patient ID may not contain one.
    const std::vector<Case> cases{
        {patientLabel, group64 + "=" + group64, true},
        {patientLabel, QString(65, u'A'), false},
        {patientLabel, accented64, true},
        {patientLabel, accented64 + "e", false},
        {typeLabel, group64, true},
        {typeLabel, group64 + "B", false},
        {commentLabel, QString(10240, u'c'), true},
        {commentLabel, QString(10241, u'c'), false},
        {commentLabel, "two\nlines", false},
        {commentLabel, "tab\there", false},
        {patientIDLabel, "P\\1", false},
        {modalityLabel, "CT NM PT", true},  // joined with backslashes, allowed there
    };
    for (const Case& c : cases) {
        // The trace names the length instead of the text, which can run to 10241 characters.
        SCOPED_TRACE(c.label.toStdString() + " of " + std::to_string(c.text.size()) + " code units");
        const Commit result = commitWith(record, c.label, c.text);
        EXPECT_EQ(result.overrides.has_value(), c.passes);
        EXPECT_EQ(result.error, c.passes ? QString() : valueMessage);
    }

    // Carried-over corrections are checked as well.
    StudyRecord carried = record;
    StudyHeaderOverrides bad;
    bad.patientID = "A\\B";
    carried.metadataOverride = bad;
    // No field is edited here, so the refusal comes from the stored correction: the check covers
    // the whole resulting set, not just what was typed.
    EXPECT_EQ(commit(carried, initialFields(carried), {}, false).error, valueMessage);
}

TEST(StudyMetadataEdit, FieldsAndPickerOptions)
{
    // Runs of separators leave no empty codes. Case and order stay as typed here; commit does the
    // capitals and the sorting.
    EXPECT_EQ(modalityCodes("  pt//ct\\nm,;+ x "), (QStringList{"pt", "ct", "nm", "x"}));
    const auto titles = [](const QString& sex) {
        QStringList out;
        for (const auto& [title, tag] : sexOptions(sex)) out << title + "=" + tag;
        return out;
    };
    // A stored value outside the known tags gets its own entry at the front, so the picker can
    // show it. Known and empty values add none.
    EXPECT_EQ(titles("U"), (QStringList{"U=U", "Unspecified=", "Female=F", "Male=M", "Other=O"}));
    EXPECT_EQ(titles("F"), (QStringList{"Unspecified=", "Female=F", "Male=M", "Other=O"}));
    EXPECT_EQ(titles(""), titles("O"));

    StudyRecord record = editedRecord();
    EXPECT_EQ(initialFields(record).at(modalityLabel), "PTCT");
    record.sex.reset();
    EXPECT_EQ(initialFields(record).at(sexLabel), "");
    record.date = "2021-02-03";
    EXPECT_EQ(initialScanDate(record), QDate(2021, 2, 3));
    // An empty text, a date without dashes and a day that does not exist all fall back to today.
    for (const QString& date : {QString(), QStringLiteral("20210203"), QStringLiteral("2021-02-30")}) {
        record.date = date;
        EXPECT_EQ(initialScanDate(record), QDate::currentDate());
    }
}

namespace {

class StudyMetadataEditorTest : public ::testing::Test {
protected:
    // A second call replaces the sheet but leaves saved as it is, so a test with two sheets finds
    // the second result at index 1.
    void make(const StudyRecord& record)
    {
        editor = std::make_unique<StudyMetadataEditor>(record, [this](const StudyHeaderOverrides& overrides) {
            // Throwing before the push keeps a refused save out of saved.
            if (refusal) throw Failure(refusal->toStdString());
            saved.push_back(overrides);
        });
        editor->show();
    }
    // Being hidden is not enough, since a cancelled sheet is hidden too; the result must also be
    // Accepted.
    bool finished() const { return editor->result() == QDialog::Accepted && editor->isHidden(); }

    std::unique_ptr<StudyMetadataEditor> editor;
    std::vector<StudyHeaderOverrides> saved;
    std::optional<QString> refusal;
};

}  // namespace

TEST_F(StudyMetadataEditorTest, SheetEditsAndSaves)
{
    StudyRecord record = editedRecord();
    record.sex = "U";
    make(record);
    EXPECT_EQ(editor->width(), 420);
    EXPECT_EQ(editor->windowTitle(), "Edit Study");
    EXPECT_EQ(editor->field(ageLabel)->placeholderText(), "e.g. 54 or 006M");
    EXPECT_EQ(editor->field(modalityLabel)->placeholderText(), "e.g. PTCT or CT / NM");
    EXPECT_EQ(editor->sexPicker()->itemText(0), "U");
    EXPECT_EQ(editor->sexPicker()->currentText(), "U");
    EXPECT_TRUE(editor->saveButton()->isDefault());
    EXPECT_TRUE(editor->useScanDateButton()->isHidden());  // the record has a date

    // A failed check shows its sentence and keeps the sheet open.
    editor->field(ageLabel)->setText("6m");
    // click() runs the connected slots before it returns, so the outcome can be checked without an
    // event loop.
    editor->saveButton()->click();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->errorLabel()->text(), ageMessage);
    EXPECT_FALSE(editor->errorLabel()->isHidden());

    // A thrown save keeps the sheet open with the error's text.
    editor->field(ageLabel)->setText("61");
    refusal = "The study was removed from the database.";
    editor->saveButton()->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->errorLabel()->text(), "The study was removed from the database.");

    refusal.reset();
    editor->saveButton()->click();
    // One entry shows that neither the failed check nor the refused save reached the list, and
    // that the same sheet can be saved again after both.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].age, "061Y");
    EXPECT_EQ(saved[0].sex, std::nullopt);  // "U" untouched is not written
    EXPECT_EQ(saved[0].date, std::nullopt);
    EXPECT_TRUE(finished());
}

TEST_F(StudyMetadataEditorTest, ScanDate)
{
    // A date only when the reader changes it.
    make(editedRecord());
    EXPECT_EQ(editor->datePicker()->date(), QDate(2024, 1, 15));
    EXPECT_FALSE(editor->dateChanged());
    editor->datePicker()->setDate(QDate(2024, 1, 16));
    EXPECT_TRUE(editor->dateChanged());
    // The entry is looked up by its tag, so the test does not depend on the order or the titles of
    // the options.
    editor->sexPicker()->setCurrentIndex(editor->sexPicker()->findData("F"));
    editor->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].date, "2024-01-16");
    EXPECT_EQ(saved[0].sex, "F");

    // An undated record offers "Use this scan date": today, untouched picker.
    StudyRecord undated = editedRecord();
    undated.date.clear();
    make(undated);
    EXPECT_EQ(editor->datePicker()->date(), QDate::currentDate());
    ASSERT_FALSE(editor->useScanDateButton()->isHidden());
    // The picker already shows today, so its date does not change. The click itself must mark the
    // date as chosen, or the save below would leave it out.
    editor->useScanDateButton()->click();
    EXPECT_TRUE(editor->useScanDateButton()->isHidden());
    editor->saveButton()->click();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].date, QDate::currentDate().toString("yyyy-MM-dd"));
}

TEST_F(StudyMetadataEditorTest, LauncherSavesThroughTheCatalogue)
{
    // Declared first so that it is destroyed last: the directory is deleted only after the
    // database and the defaults that use its files are gone.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.plist"));
    StudyDatabase db(dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}});
    db.save({editedRecord()});
    // The sheet has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<QDialog> sheet(makeStudyMetadataEditor(
        db.records().front(), nullptr,
        [&db](const StudyHeaderOverrides& overrides) { db.editStudy("1.2.3", overrides); }));
    auto* editor = qobject_cast<StudyMetadataEditor*>(sheet.get());
    ASSERT_TRUE(editor);
    editor->field(patientLabel)->setText("ROE^JANE");
    editor->commit();
    // The catalogue shows the name in display form, while the correction keeps the text as typed,
    // with its "^".
    EXPECT_EQ(db.records().front().patient, "ROE JANE");
    EXPECT_EQ(db.records().front().metadataOverride->patient, "ROE^JANE");

    // Without a launcher around it the sheet says the study cannot be saved.
    std::unique_ptr<QDialog> orphan(makeStudyMetadataEditor(db.records().front(), nullptr));
    auto* alone = qobject_cast<StudyMetadataEditor*>(orphan.get());
    // A valid edit, so the message below comes from the save step and not from a field check.
    alone->field(commentLabel)->setText("x");
    alone->commit();
    EXPECT_EQ(alone->errorLabel()->text(), "The study was removed from the database.");
}
