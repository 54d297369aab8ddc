#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace cardenor::test {

// How a run of this test binary in a process of its own ended.
struct ChildRun {
    bool ended = false;  // within the wait; else it was killed
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    QByteArray output;  // standard output and error together
};

// Runs this test binary again with the tests of `filter` (a --gtest_filter
// pattern) in `environment`, for `milliseconds` at most: a program that
// does not end then is killed, so that the caller fails instead of hanging.
inline ChildRun runChildTest(const QString& filter, const QProcessEnvironment& environment, int milliseconds)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(CARDENOR_TEST_BINARY), {QStringLiteral("--gtest_filter=") + filter});
    ChildRun run;
    run.ended = child.waitForFinished(milliseconds);
    if (!run.ended) {
        child.kill();
        child.waitForFinished();
    }
    run.status = child.exitStatus();
    run.code = child.exitCode();
    run.output = child.readAll();
    return run;
}

}  // namespace cardenor::test
