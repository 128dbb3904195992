// SingleInstance: one holder at a time, released when the holder dies, even by SIGKILL.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks SingleInstance against real files and processes. Each fixture test gets a fresh temporary
// folder, and StartHolder forks a child that keeps the lock so that the parent can test contention
// and release. Around that the tests put obstacles under the lock's name, such as a symbolic link,
// a FIFO or another user's file. The default path test works on the environment instead and has to
// put XDG_RUNTIME_DIR back before it ends.
class LockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the name must be a writable array.
        char name[] = "/tmp/zolt-lock-XXXXXX";
        Folder = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // Starts a child that takes the lock and holds it until killed; returns once it holds it.
    pid_t StartHolder() {
        int ready[2];
        // The pipe carries the child's report: the parent's read blocks until the child has tried
        // to take the lock, so callers do not race it.
        EXPECT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            SingleInstance holder(Folder);
            char ok = holder.Acquire() == SingleInstance::Result::Acquired ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            // The child must not return into the test runner, or it would run the remaining tests
            // as well. Waiting here also keeps holder alive.
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that dies early gives end of file, and the
        // read returns 0 instead of blocking forever.
        close(ready[1]);
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        EXPECT_EQ(ok, '1');
        return pid;
    }

    std::filesystem::path Folder;
};

TEST_F(LockFolder, SecondCopyIsRefusedUntilTheFirstIsKilled) {
    pid_t holder = StartHolder();
    {
        SingleInstance second(Folder);
        EXPECT_EQ(second.Acquire(), SingleInstance::Result::AlreadyRunning);
    }
    // SIGKILL cannot be caught, so no destructor runs in the child and the release has to come
    // from the system.
    kill(holder, SIGKILL);
    int status = 0;
    // Waiting until the child is gone, with its descriptors closed, keeps the third attempt from
    // meeting a lock that is still held.
    waitpid(holder, &status, 0);
    SingleInstance third(Folder);
    EXPECT_EQ(third.Acquire(), SingleInstance::Result::Acquired);
    EXPECT_EQ(third.LockPath(), Folder / "ZOLTMap.lock");
}

TEST_F(LockFolder, MissingFolderCannotBeCreated) {
    SingleInstance guard(Folder / "absent");
    EXPECT_EQ(guard.Acquire(), SingleInstance::Result::CannotCreate);
    EXPECT_NE(guard.Error().find("absent"), std::string::npos);
}

TEST_F(LockFolder, PlantedSymbolicLinkIsNotFollowed) {
    std::filesystem::create_symlink(Folder / "elsewhere", Folder / "ZOLTMap.lock");
    SingleInstance guard(Folder);
    EXPECT_EQ(guard.Acquire(), SingleInstance::Result::CannotCreate);
    // The link's target does not exist, so an open that followed the link and created the file
    // would have left it here.
    EXPECT_FALSE(std::filesystem::exists(Folder / "elsewhere"));
}

TEST(SingleInstanceTest, TheDefaultLockIsPerUser) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because setenv and unsetenv below may invalidate the pointer getenv returned.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* Runtime; // nullptr: not set
        std::filesystem::path Expected;
    } cases[] = {
        {"/run/user/1234", "/run/user/1234/ZOLTMap.lock"},
        {"", "/tmp/ZOLTMap-" + std::to_string(geteuid()) + ".lock"},
        {nullptr, "/tmp/ZOLTMap-" + std::to_string(geteuid()) + ".lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Runtime ? c.Runtime : "(unset)");
        if (c.Runtime)
            setenv("XDG_RUNTIME_DIR", c.Runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(SingleInstance().LockPath(), c.Expected);
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(LockFolder, TheLockFileIsPrivate) {
    // With a umask of 0 the mode checked below is the guard's own choice; a umask of 077 would
    // turn even 0666 into 0600.
    const mode_t mask = umask(0);
    SingleInstance guard(Folder);
    EXPECT_EQ(guard.Acquire(), SingleInstance::Result::Acquired);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(guard.LockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Whatever another user (or a FIFO) holds that name, the guard refuses it and says why.
TEST_F(LockFolder, AForeignLockFileIsRefused) {
    const std::filesystem::path path = Folder / "ZOLTMap.lock";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    {
        SingleInstance guard(Folder);
        EXPECT_EQ(guard.Acquire(), SingleInstance::Result::CannotCreate);
        EXPECT_EQ(guard.Error(), path.string() + ": is not a plain file");
    }
    std::filesystem::remove(path);
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    std::ofstream(path) << "";
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    SingleInstance guard(Folder);
    EXPECT_EQ(guard.Acquire(), SingleInstance::Result::CannotCreate);
    // Only root gets this far, so the expected text can name user 0 outright.
    EXPECT_EQ(guard.Error(), path.string() + ": belongs to user 65534, not to user 0");
}

} // namespace
