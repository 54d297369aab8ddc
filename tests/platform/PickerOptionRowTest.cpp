// Picker rows: a title tagged with its value, read back the same way from a
// drop-down and a segmented picker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QWidget>

#include "platform/views/PickerOptionRow.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

// The value is stored as the item's user data, apart from its text, so findData looks up "dicom"
// and not the title "DICOM". Rows are appended in call order, which puts PNG at index 1.
TEST(PickerOptionRow, ADropDownRowShowsTheTitleAndCarriesTheValue)
{
    QComboBox picker;
    pickerOptionRow(picker, QStringLiteral("DICOM"), QStringLiteral("dicom"));
    pickerOptionRow(picker, QStringLiteral("PNG"), QStringLiteral("png"));
    EXPECT_EQ(picker.itemText(1), QStringLiteral("PNG"));
    EXPECT_EQ(picker.itemData(1).toString(), QStringLiteral("png"));
    EXPECT_EQ(picker.findData(QStringLiteral("dicom")), 0);
}

TEST(PickerOptionRow, ASegmentedPickerKeepsOneRowCheckedAndFindsRowsByValue)
{
    // The group only tracks its buttons; the parent widget owns and deletes them.
    QWidget parent;
    QButtonGroup group;
    QAbstractButton* gpu = pickerOptionRow(group, QStringLiteral("GPU"), QStringLiteral("GPU"), &parent);
    QAbstractButton* cpu = pickerOptionRow(group, QStringLiteral("CPU"), QStringLiteral("CPU"), &parent);
    EXPECT_EQ(gpu->parent(), &parent);
    EXPECT_EQ(cpu->text(), QStringLiteral("CPU"));
    EXPECT_EQ(pickerOptionValue(cpu).toString(), QStringLiteral("CPU"));
    EXPECT_EQ(pickerOptionRowFor(group, QStringLiteral("GPU")), gpu);
    // A value that no row carries gives null, and a null button in turn gives an invalid value.
    EXPECT_EQ(pickerOptionRowFor(group, QStringLiteral("TPU")), nullptr);
    EXPECT_FALSE(pickerOptionValue(nullptr).isValid());
    // A QButtonGroup is exclusive by default, so clicking the second checkable button unchecks the
    // first.
    gpu->click();
    cpu->click();
    EXPECT_TRUE(cpu->isChecked());
    EXPECT_FALSE(gpu->isChecked());
}

}  // namespace
}  // namespace cardenor
