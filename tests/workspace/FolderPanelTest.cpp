// The open panel: a folder can be chosen also where archives may be.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "workspace/WorkspaceStudy.h"
#include "workspace/views/FolderPanel.h"

namespace cardenor {
namespace {

// Runs `act` on the open panel once it is shown; cancels nothing else.
void whenShown(const std::function<void(QFileDialog&)>& act, int attempts = 200)
{
    QTimer::singleShot(10, [act, attempts] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                act(*dialog);
                return;
            }
        if (attempts > 0) whenShown(act, attempts - 1);
    });
}

TEST(FolderPanel, AFolderIsTakenWhereFilesMayBeChosen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Study")));
    const QString study = QDir(dir.path()).filePath(QStringLiteral("Study"));
    const WorkspaceStudy::FolderChooser choose = makeFolderPanel(nullptr);

    QString prompt;
    whenShown([&](QFileDialog& dialog) {
        prompt = dialog.labelText(QFileDialog::Accept);
        dialog.setDirectory(dir.path());
        dialog.selectFile(study);
        static_cast<QDialog&>(dialog).accept();  // as the confirm button does
    });
    EXPECT_EQ(choose({true, QStringLiteral("Add Comparison")}), study);
    EXPECT_EQ(prompt, QStringLiteral("Add Comparison"));

    whenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(choose({false, QString()}));
}

}  // namespace
}  // namespace cardenor
