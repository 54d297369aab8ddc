// The program as a reader starts it: it runs in the process it was started
// in, with the environment it was given (which the programs it starts in
// turn inherit), however its memory is set up.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace cardenor {
namespace {

QByteArrayList environmentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\0');
}

int threadsOf(qint64 pid) { return int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

TEST(ProgramStart, RunsInItsOwnProcessWithTheEnvironmentItWasGiven)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    environment.remove(QStringLiteral("CARDENOR_SMALL_PAGES"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(CARDENOR_APP_BINARY));
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    // Past its start: the application runs threads of its own, which a
    // program that starts itself again would only do in its second image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() != QProcess::Running || threadsOf(pid) >= 2; }, 30000));
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    const QByteArrayList variables = environmentOf(pid);
    ASSERT_FALSE(variables.isEmpty());
    for (const QByteArray& variable : variables) EXPECT_FALSE(variable.startsWith("GLIBC_TUNABLES=")) << variable.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)),
              QFileInfo(QStringLiteral(CARDENOR_APP_BINARY)).canonicalFilePath());
    program.kill();
    program.waitForFinished();
}

}  // namespace
}  // namespace cardenor
