// Commands that wait in a nested event loop (a save panel, a question, a
// prompt, a menu) while timers and other windows go on: what they read was
// taken before the loop, and what they act on is looked for again after.
// The "dialogs" are the commands' own seams, which run the change that
// comes while the reader looks at them and then answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/WorkstationContent.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/ViewportTesting.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text of its own, sharing no memory with `text`.
QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

// What the event loop does while a dialog is open, in small: texts made
// and dropped, which take the memory a dropped text of `length` characters
// had (of any spare room it kept).
void reuseFreedText(qsizetype length)
{
    std::vector<QString> texts;
    for (qsizetype size = length; size <= 2 * length + 16; ++size)
        for (int i = 0; i < 4; ++i) texts.emplace_back(size, QLatin1Char('#'));
}

// ---- Save Copy… of the status bar ------------------------------------------

// The open-study frame over a catalogued PET/CT whose key image is stored by
// a stand-in screen capture; the status text's expiry waits in `expiries`
// until the test runs it.
struct SnapshotFrame {
    QTemporaryDir folder;
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    std::unique_ptr<StudyDatabase> database =
        std::make_unique<StudyDatabase>(folder.filePath(QStringLiteral("Studies.json")));
    std::unique_ptr<Workspace> library = test::petCTWorkspace();
    QPointer<WorkstationContent> content;
    std::vector<std::function<void()>> expiries;

    SnapshotFrame()
    {
        const QString study = library->volume(library->focusedPane())->study();
        StudyRecord record;
        record.id = study;
        EXPECT_TRUE(database->upsert({{record.id, record}}));
        BrowserStudy row;
        row.id = study;
        library->study().browserStudies.set({row});
        content = new WorkstationContent(*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()),
                                         *database);
        content->cineTimer()->stop();
        KeyImageServices& services = keyImageServices();
        services.capture = [](Workspace&, Pane, PaneImageDone done) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 10));
            QTimer::singleShot(0, QCoreApplication::instance(), [done, image] { done(image, std::nullopt); });
            return true;
        };
        services.later = [this](std::chrono::milliseconds, QObject* context, std::function<void()> expire) {
            expiries.push_back([context = QPointer<QObject>(context), expire] {
                if (context) expire();
            });
        };
    }
    ~SnapshotFrame()
    {
        delete content.data();
        keyImageServices() = {};
    }

    // The toolbar's Snapshot, until the status bar offers its copy.
    QString snapshot()
    {
        library->study().captureKeyImage(*library, *database);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library->study().snapshotBusy(); }, 5000));
        content->refreshNow();
        EXPECT_TRUE(content->saveCopyButton()->isVisibleTo(content));
        // The test keeps a copy of its own, so that the window's is the
        // path's only holder, as it is in the application.
        return ownCopy(library->study().lastSnapshot().value_or(QString()));
    }
    // The save panel: runs `during` while it is open, then answers `answer`.
    void answerSavePanel(std::function<void()> during, QString answer)
    {
        keyImageServices().savePanel = [during = std::move(during), answer](const QString&) -> std::optional<QString> {
            during();
            return answer;
        };
    }
    void expire()
    {
        for (const auto& run : std::exchange(expiries, {})) run();
    }
};

TEST(NestedLoops, ASnapshotCopyWhosePanelOutlivesTheSnapshotsText)
{
    SnapshotFrame f;
    const QString stored = f.snapshot();
    const QByteArray bytes = contents(stored);
    ASSERT_FALSE(bytes.isEmpty());
    const QString copy = QDir(f.folder.path()).filePath(QStringLiteral("copy.dcm"));
    f.answerSavePanel(
        [&] {
            // Ten seconds pass: the text and its snapshot go.
            f.expire();
            EXPECT_FALSE(f.library->study().lastSnapshot());
            reuseFreedText(stored.size());
        },
        copy);
    f.content->saveCopyButton()->click();
    EXPECT_EQ(contents(copy), bytes);
    EXPECT_TRUE(f.library->study().snapshotMessage().isEmpty());
}

TEST(NestedLoops, ASnapshotCopyWhoseWindowClosesUnderThePanel)
{
    SnapshotFrame f;
    const QString stored = f.snapshot();
    const QByteArray bytes = contents(stored);
    const QString copy = QDir(f.folder.path()).filePath(QStringLiteral("copy.dcm"));
    f.answerSavePanel(
        [&] {
            delete f.content.data();
            f.library.reset();
            reuseFreedText(stored.size());
        },
        copy);
    f.content->saveCopyButton()->click();
    // The file was the reader's choice; the window that would say more is gone.
    EXPECT_FALSE(f.content);
    EXPECT_EQ(contents(copy), bytes);
}

}  // namespace
}  // namespace cardenor
