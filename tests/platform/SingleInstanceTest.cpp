// SingleInstance: one holder at a time, released when the holder dies, even by SIGKILL.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zolt-lock-XXXXXX";
        Folder = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // Starts a child that takes the lock and holds it until killed; returns once it holds it.
    pid_t StartHolder() {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            SingleInstance holder(Folder);
            char ok = holder.Acquire() == SingleInstance::Result::Acquired ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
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
    kill(holder, SIGKILL);
    int status = 0;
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
    EXPECT_FALSE(std::filesystem::exists(Folder / "elsewhere"));
}

} // namespace
