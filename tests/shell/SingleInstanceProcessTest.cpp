// The program as a process: a second copy is refused with the message and exit code 1, a new
// copy starts once the first was killed with SIGKILL, and absent hardware never stops the start.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Runtime.isValid()); }

    void Prepare(QProcess& process, const QStringList& arguments,
                 const QString& folder = ZOLT_SOURCE_DIR "/demo/run") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Runtime.path()); // the lock file lives here
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setProgram(ZOLT_STARTUP_HOST);
        process.setArguments(arguments);
    }

    QTemporaryDir Runtime;
};

TEST_F(ProgramProcess, SecondCopyIsRefusedAndAKilledFirstCopyReleasesTheName) {
    QProcess first;
    Prepare(first, {"--report-startup"});
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    // Running: it has painted its main window.
    QByteArray out;
    while (!out.contains("first paint") && first.waitForReadyRead(20000))
        out += first.readAllStandardOutput();
    ASSERT_TRUE(out.contains("first paint")) << first.readAllStandardError().toStdString();

    QProcess second;
    Prepare(second, {"--quit-when-painted"});
    second.start();
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("ZOLT: ZOLT is already executing."));

    first.kill(); // SIGKILL: no clean-up runs
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess third;
    Prepare(third, {"--quit-when-painted"});
    third.start();
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0) << third.readAllStandardError().toStdString();
}

// A lab PC: no ZOLT.ini, so the real backends apply, and (here) no parallel port and no devices
// folder. The program starts and ends normally; why parallel output is unavailable is said in
// the window, not in a message to click away.
TEST_F(ProgramProcess, StartsWithoutZoltIniOrHardware) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    for (const char* lamp : {"RedLedOn.bmp", "GreenLedOn.bmp", "YellowLedOn.bmp"})
        ASSERT_TRUE(QFile::copy(QString(ZOLT_SOURCE_DIR "/demo/run/") + lamp, run.filePath(lamp)));
    QProcess zolt;
    Prepare(zolt, {"--quit-when-painted"}, run.path());
    zolt.start();
    ASSERT_TRUE(zolt.waitForFinished(20000));
    const QByteArray errors = zolt.readAllStandardError();
    EXPECT_EQ(zolt.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zolt.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("ZOLT -- Parallel Port: Parallel output is unavailable"))
        << errors.toStdString();
}

// A lock file that is not the user's own plain file stops the start with the reason.
TEST_F(ProgramProcess, AForeignLockFileIsReportedWithTheReason) {
    const QString lock = Runtime.path() + "/ZOLTMap.lock";
    ASSERT_EQ(mkfifo(lock.toLocal8Bit().constData(), 0600), 0);
    QProcess process;
    Prepare(process, {"--quit-when-painted"});
    process.start();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains(
        ("ZOLT: Error creating ZOLT mapping.\n" + lock + ": is not a plain file").toLocal8Bit()));
}

} // namespace
