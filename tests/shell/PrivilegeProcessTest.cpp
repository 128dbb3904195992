// The program started the way the README suggests for the direct backend, with
// `setcap cap_sys_rawio+ep`, by an ordinary user who plants plugin variables: once it runs it holds
// no capability, and Qt took none of the planted variables.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Copies the startup host into a temporary folder, gives the copy a file capability, and starts it
// under an unprivileged id to inspect its /proc status and Qt's debug output. The setup needs
// root, so the test skips itself without it or when setcap fails. Order matters: files and folders
// must be readable before the id changes, the status is read while the process still lives, and
// stderr is judged only once it has ended.
constexpr const char* Nobody = "65534";

// A program that cannot be started counts as a failure too, because waitForFinished then returns
// false. That is how a missing setcap leads to the skip below.
bool Succeeds(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Copies a folder's files into a new folder that every user can read.
void CopyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::copy(from + "/" + name, to + "/" + name);
        QFile::setPermissions(to + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
}

TEST(PrivilegedStart, NoCapabilityAndNoPlantedPluginVariable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting file capabilities and starting as another user needs root";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // QTemporaryDir creates a folder that only its owner can enter. The other user needs read and
    // execute rights here to reach the program and the demo files.
    QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    const QString program = base.path() + "/bin/zolt_startup_host";
    QDir().mkpath(base.path() + "/bin");
    ASSERT_TRUE(QFile::copy(ZOLT_STARTUP_HOST, program));
    if (!Succeeds("setcap", {"cap_sys_rawio+ep", program}))
        GTEST_SKIP() << "setcap is missing or this file system holds no capabilities";
    CopyFolder(ZOLT_SOURCE_DIR "/demo/run", base.path() + "/run");
    CopyFolder(ZOLT_SOURCE_DIR "/demo/devices", base.path() + "/devices");
    QDir().mkpath(base.path() + "/plugins/platforms");
    const QString lock = QString("/tmp/ZOLTMap-%1.lock").arg(Nobody);
    // Noted before the start, so that the end of the test removes only a lock this run created.
    const bool lockExisted = QFile::exists(lock);

    QProcess zolt;
    // This environment starts empty instead of copying root's, so the program sees nothing but the
    // variables inserted here.
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", base.path() + "/plugins");
    env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", base.path() + "/plugins/platforms");
    env.insert("QT_DEBUG_PLUGINS", "1");
    zolt.setProcessEnvironment(env);
    zolt.setWorkingDirectory(base.path() + "/run");
    zolt.start("setpriv", {QString("--reuid=") + Nobody, QString("--regid=") + Nobody, "--clear-groups",
                           program, "--report-startup"});
    ASSERT_TRUE(zolt.waitForStarted(10000));
    QByteArray out;
    // Output is collected across reads because the text may arrive in pieces. The loop also ends
    // when nothing new comes for 20 seconds or the process exits.
    while (!out.contains("first paint") && zolt.waitForReadyRead(20000))
        out += zolt.readAllStandardOutput();
    ASSERT_TRUE(out.contains("first paint")) << zolt.readAllStandardError().toStdString();

    // setpriv replaced itself by the program: the same process.
    QFile status(QString("/proc/%1/status").arg(zolt.processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    // Counting the matched lines keeps the test from passing when the status lists none of them.
    int sets = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            EXPECT_TRUE(line.contains(Nobody)) << line.toStdString();
        }
        if (line.startsWith("CapInh:") || line.startsWith("CapPrm:") || line.startsWith("CapEff:") ||
            line.startsWith("CapAmb:")) {
            ++sets;
            // The tab marks the start of the value, so all sixteen digits must be zero and not
            // just the last ones.
            EXPECT_TRUE(line.endsWith("\t0000000000000000")) << line.toStdString();
        }
    }
    EXPECT_EQ(sets, 4);
    zolt.kill();
    zolt.waitForFinished(10000);
    // QT_DEBUG_PLUGINS would have listed every plugin folder Qt searched.
    const QByteArray err = zolt.readAllStandardError();
    EXPECT_FALSE(err.contains("QFactoryLoader")) << err.toStdString();
    EXPECT_FALSE(err.contains(base.path().toLocal8Bit())) << err.toStdString();
    if (!lockExisted)
        QFile::remove(lock);
}

} // namespace
