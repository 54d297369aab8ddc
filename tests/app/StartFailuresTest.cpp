// What the reader is told of what failed as the program started: the
// settings that could not be read and the GPU engine that did not start.
// Each runs in a process of its own (this binary again, one case chosen),
// since the settings store and the engine are made once a process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include "AppTesting.h"
#include <QAbstractButton>
#include "mar/MARError.h"
#include "mar/MARWorker.h"
#include "render/EngineFailure.h"
#include "render/gpu/GpuEngine.h"
#include "support/ChildTest.h"
#include "support/QtPrinting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/views/Viewport.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {
namespace {

// Runs one case of StartFailureChild in a new process with `environment`
// added; its output when it failed.
std::optional<std::string> runChild(const QString& test, const std::map<QString, QString>& variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables) environment.insert(name, value);
    const test::ChildRun child = test::runChildTest(QStringLiteral("StartFailureChild.") + test, environment, 120000);
    if (!child.ended) return "the child did not finish:\n" + child.output.toStdString();
    const std::string output = child.output.toStdString();
    if (child.status != QProcess::NormalExit || child.code != 0 || output.find("[  PASSED  ] 1 test") == std::string::npos)
        return output;
    return std::nullopt;
}

Pane paneOf(const QString& title)
{
    for (const Pane pane : allCases<Pane>())
        if (rawValue(pane) == title) return pane;
    return Pane::axial;
}

// What each pane of `window` says over its image, by its role.
std::map<QString, QString> paneTexts(QWidget& window)
{
    std::map<QString, QString> texts;
    for (Viewport* pane : window.findChildren<Viewport*>()) {
        if (!pane->isVisibleTo(&window)) continue;
        QString text;
        if (pane->engineErrorLabel()->isVisibleTo(pane)) text = pane->engineErrorLabel()->text();
        if (pane->failureLabel()->isVisibleTo(pane)) text += pane->failureLabel()->text();
        texts[rawValue(pane->pane())] = text;
    }
    return texts;
}

// Where a pane of `window` says what failed, the sentence lies over every
// other child of the pane, on its plate within the pane: the names of the
// panes whose sentence something covers.
QStringList coveredSentences(QWidget& window)
{
    QStringList covered;
    for (Viewport* pane : window.findChildren<Viewport*>()) {
        if (!pane->isVisibleTo(&window)) continue;
        for (QLabel* label : {pane->engineErrorLabel(), pane->failureLabel()}) {
            if (!label->isVisibleTo(pane)) continue;
            const QObjectList& order = pane->children();
            bool over = pane->rect().contains(label->geometry()) && label->autoFillBackground();
            for (auto later = std::find(order.begin(), order.end(), label) + 1; later < order.end(); ++later)
                if (const auto* widget = qobject_cast<const QWidget*>(*later);
                    widget && widget->isVisibleTo(pane) && widget->geometry().intersects(label->geometry()))
                    over = false;
            if (!over) covered << rawValue(pane->pane());
        }
    }
    return covered;
}

// The GPU engine that cannot start (here: no GL device at all) leaves no
// pane black and no control silent: each says so, and what the reader
// can do where the CPU engine serves.
TEST(StartFailureChild, Engine)
{
    if (qEnvironmentVariableIsEmpty("CARDENOR_START_ENGINE")) GTEST_SKIP() << "run by StartFailures.*";
    test::ShellFixture f;
    f.services.canvases = {};  // the program's own: the GPU engine starts early
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workspace& main = test::mainOf(*window);
    test::openStudy(main);
    bool ended = false;
    GpuEngine::whenStarted(window, [&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
    if (!GpuEngine::startFailed()) GTEST_SKIP() << "the GPU engine started: this system's GL takes no vendor list";

    const QString slice = gpuEngineFailureSentence(GpuNeed::slice);
    const QString projection = gpuEngineFailureSentence(GpuNeed::projection);
    EXPECT_TRUE(projection.contains(QStringLiteral("CPU under Compute Engine in Settings \u203A 3D & VRT")));
    // Each pane shown, by what it is: the MIP pane among them.
    const auto expected = [&](const Workspace& shown) {
        std::map<QString, QString> texts;
        for (const auto& [pane, text] : paneTexts(*window))
            texts[pane] = shown.isProjection(paneOf(pane)) ? projection : slice;
        return texts;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return paneTexts(*window) == expected(main); }, 10000));
    EXPECT_EQ(paneTexts(*window), expected(main));
    EXPECT_EQ(paneTexts(*window)["3D MIP"], projection);
    EXPECT_EQ(paneTexts(*window)["Fused PET/CT"], slice);
    EXPECT_EQ(coveredSentences(*window), QStringList());

    // The VRT tab opens, and its rendering says what the MIP pane says.
    main.tabs().openVRT();
    ASSERT_TRUE(main.tabs().showingVRT());
    Workspace& vrt = *main.tabs().vrtTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paneTexts(*window) == expected(vrt); }, 10000));
    EXPECT_EQ(paneTexts(*window), expected(vrt));
    EXPECT_EQ(coveredSentences(*window), QStringList());
    EXPECT_TRUE(std::any_of(allCases<Pane>().begin(), allCases<Pane>().end(), [&](Pane pane) {
        return vrt.isProjection(pane) && paneTexts(*window).count(rawValue(pane));
    }));

    // Metal-artifact reduction on the GPU says so too; on the CPU it runs.
    try {
        MARWorker::engine(true);
        ADD_FAILURE() << "the GPU reduction started";
    } catch (const MARError& error) {
        EXPECT_EQ(error.text(), gpuEngineFailureSentence(GpuNeed::reduction));
    }
    EXPECT_TRUE(MARWorker::engine(false));
}

TEST(StartFailures, TheGPUEngineThatDidNotStartIsSaidInEveryPane)
{
    // glvnd finds no EGL vendor: no display, no context.
    const auto failed = runChild(QStringLiteral("Engine"), {{"CARDENOR_START_ENGINE", "1"},
                                                            {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"}});
    if (failed && failed->find("[  SKIPPED ] 1 test") != std::string::npos) GTEST_SKIP() << *failed;
    EXPECT_FALSE(failed) << *failed;
}

// Settings that cannot be read at start: the file (or the record in it)
// is kept aside and the reader told so once, over the first window, with
// where it was kept.
TEST(StartFailureChild, Settings)
{
    const QString input = qEnvironmentVariable("CARDENOR_START_SETTINGS");
    if (input.isEmpty()) GTEST_SKIP() << "run by StartFailures.*";
    QFile source(input);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString file = UserDefaults::standardFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(QFile::copy(input, file));

    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* first = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    QMessageBox* notice = app.settingsNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(notice->parentWidget(), first);

    const QString started = QStringLiteral("The settings could not be read, so the workstation started with its "
                                           "default settings.");
    const QStringList aside =
        QFileInfo(file).dir().entryList({QFileInfo(file).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    if (qEnvironmentVariable("CARDENOR_START_SETTINGS_KEPT") == u"record") {
        EXPECT_TRUE(aside.isEmpty());
        EXPECT_EQ(notice->text(), started + QStringLiteral(" They were kept in \u201C%1\u201D under \u201C%2\u201D.")
                                                .arg(file, StationPreferences::unreadableKey));
        EXPECT_EQ(UserDefaults::standard().data(StationPreferences::unreadableKey),
                  UserDefaults(input).data(StationPreferences::defaultsKey));
    } else {
        ASSERT_EQ(aside.size(), 1);
        const QString kept = QFileInfo(file).dir().filePath(aside.front());
        EXPECT_EQ(notice->text(), started + QStringLiteral(" The settings file was kept as \u201C%1\u201D.").arg(kept));
        QFile copy(kept);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bytes);
    }
    EXPECT_EQ(StationPreferences::shared().configuration(), StationConfiguration());

    // Once: a second window says nothing more.
    notice->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.settingsNotice(); }));
    ViewerWindow* second = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_FALSE(app.settingsNotice());
    EXPECT_TRUE(second->findChildren<QMessageBox*>().isEmpty());
}

TEST(StartFailures, SettingsThatCannotBeReadAreSaidOnceWithWhereTheyWereKept)
{
    QTemporaryDir folder;
    const QString valid = folder.filePath(QStringLiteral("valid.plist"));
    {
        UserDefaults defaults(valid);
        StationPreferences settings(defaults);
        StationConfiguration configuration;
        configuration.theme = QStringLiteral("Light Mode");
        configuration.startup = QStringLiteral("Reopen Last Study");
        ASSERT_EQ(settings.update(configuration), std::nullopt);
        ASSERT_TRUE(defaults.set(QStringLiteral("lastStudyUID"), QStringLiteral("1.2.3")));
    }
    QFile validFile(valid);
    ASSERT_TRUE(validFile.open(QIODevice::ReadOnly));
    const QByteArray whole = validFile.readAll();
    ASSERT_GT(whole.size(), 64);

    const auto written = [&](const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    };
    QByteArray damaged = whole;
    damaged.replace(damaged.size() - 26, 26, QByteArray(26, '\xff'));  // its trailer: sizes and offsets
    // A settings record nested 100,000 deep, in a property list that reads.
    const QString deep = folder.filePath(QStringLiteral("deep.plist"));
    {
        UserDefaults defaults(deep);
        ASSERT_TRUE(defaults.set(StationPreferences::defaultsKey,
                                 PlistValue(QByteArray("{\"theme\":") + QByteArray(100000, '[') +
                                            QByteArray(100000, ']') + QByteArray("}"))));
    }
    const struct {
        const char* name;
        QString input;
        const char* kept;
    } cases[] = {
        {"truncated", written(QStringLiteral("truncated.plist"), whole.left(whole.size() / 2)), "file"},
        {"damaged", written(QStringLiteral("damaged.plist"), damaged), "file"},
        {"nested 100,000 deep", deep, "record"},
    };
    for (const auto& c : cases) {
        const auto failed = runChild(QStringLiteral("Settings"),
                                     {{"CARDENOR_START_SETTINGS", c.input}, {"CARDENOR_START_SETTINGS_KEPT", c.kept}});
        EXPECT_FALSE(failed) << c.name << "\n" << *failed;
    }
}

}  // namespace
}  // namespace cardenor
