// The program quit with Ctrl+Q while its GPU engine is still starting, in a
// real window under Xvfb (ctest "quit_while_starting_xcb"): with an empty
// shader cache the driver compiles for seconds after the window maps, and
// whatever the moment the program ends soon, with status 0 and without a
// word of a shader.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "X11Keys.h"

namespace cardenor {
namespace {

#ifdef CARDENOR_TEST_XCB
// The viewable top-level window of process `pid`, 0 for none yet.
xcb_window_t viewableWindowOf(xcb_connection_t* connection, qint64 pid)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    xcb_window_t found = 0;
    if (atom && tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int k = 0; k < xcb_query_tree_children_length(tree) && !found; ++k) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[k]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable) continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[k], atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) == std::uint32_t(pid))
                found = children[k];
            std::free(property);
        }
    }
    std::free(tree);
    std::free(atom);
    return found;
}

// How one run ended.
struct Outcome {
    bool windowShown = false;
    bool ended = false;
    bool crashed = false;  // by a signal
    int exitCode = 0;
    QByteArray log;
};

// Starts `binary` with a profile and a shader cache of its own, and sends
// Ctrl+Q to its window `moment` ms after the window is viewable.
Outcome quitAt(xcb_connection_t* connection, xcb_keycode_t q, const QString& binary, int moment)
{
    Outcome outcome;
    QTemporaryDir root;
    if (!root.isValid()) return outcome;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(variable), root.filePath(QString::fromLatin1(variable)));
    environment.insert(QStringLiteral("MESA_SHADER_CACHE_DIR"), root.filePath(QStringLiteral("mesa")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"XDG_RUNTIME_DIR", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setProgram(binary);
    program.start();
    if (!program.waitForStarted()) return outcome;
    xcb_window_t window = 0;
    // Judged by the window it found: none when the program ended first or the wait ran out.
    (void)QTest::qWaitFor(
        [&] { return program.state() != QProcess::Running || (window = viewableWindowOf(connection, program.processId())); },
        60000);
    outcome.windowShown = window != 0;
    if (window) {
        if (moment > 0) QTest::qWait(moment);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        test::sendKey(connection, window, q, XCB_MOD_MASK_CONTROL);
        outcome.ended = program.waitForFinished(30000);
    }
    if (!outcome.ended) {
        program.kill();
        program.waitForFinished();
    }
    outcome.crashed = outcome.ended && program.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = program.exitCode();
    outcome.log = program.readAll();
    return outcome;
}

bool saysOfTheEngine(const QByteArray& log)
{
    for (const char* word : {"did not compile", "did not link", "GPU engine", "A GPU job failed"})
        if (log.contains(word)) return true;
    return false;
}
#endif

// From the window's first appearance to past the engine's warming up. The
// same runs measure another build, more moments and rounds through
// CARDENOR_QUIT_BINARY, CARDENOR_QUIT_MOMENTS ("0,50,100") and
// CARDENOR_QUIT_ROUNDS; the tally goes to standard output.
TEST(QuitWhileStarting, CtrlQEndsTheProgramWithStatusZeroAtAnyMoment)
{
#ifndef CARDENOR_TEST_XCB
    GTEST_SKIP() << "built without xcb";
#else
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    const xcb_keycode_t q = test::keycodeOf(connection, 'q');
    ASSERT_NE(q, 0);
    const QString binary = qEnvironmentVariableIsEmpty("CARDENOR_QUIT_BINARY")
                               ? QStringLiteral(CARDENOR_APP_BINARY)
                               : qEnvironmentVariable("CARDENOR_QUIT_BINARY");
    std::vector<int> moments = {0, 400, 2000};
    if (!qEnvironmentVariableIsEmpty("CARDENOR_QUIT_MOMENTS")) {
        moments.clear();
        for (const QString& moment : qEnvironmentVariable("CARDENOR_QUIT_MOMENTS").split(QLatin1Char(',')))
            moments.push_back(moment.toInt());
    }
    const int rounds = std::max(1, qEnvironmentVariableIntValue("CARDENOR_QUIT_ROUNDS"));
    for (const int moment : moments) {
        SCOPED_TRACE(moment);
        int crashes = 0, hangs = 0, failures = 0, engineWords = 0;
        for (int round = 0; round < rounds; ++round) {
            const Outcome run = quitAt(connection, q, binary, moment);
            ASSERT_TRUE(run.windowShown) << run.log.toStdString();
            EXPECT_TRUE(run.ended) << "the program did not end:\n" << run.log.toStdString();
            EXPECT_FALSE(run.crashed) << run.log.toStdString();
            EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
            EXPECT_FALSE(saysOfTheEngine(run.log)) << run.log.toStdString();
            hangs += !run.ended;
            crashes += run.crashed;
            failures += run.ended && !run.crashed && run.exitCode != 0;
            engineWords += saysOfTheEngine(run.log);
        }
        std::printf("Ctrl+Q at %d ms: %d runs, %d crashes, %d hangs, %d other failures, %d logged of the engine\n",
                    moment, rounds, crashes, hangs, failures, engineWords);
    }
#endif
}

}  // namespace
}  // namespace cardenor
