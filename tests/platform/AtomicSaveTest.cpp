// AtomicSave: saves through symbolic links, failed and killed saves, and what they leave behind.
#include "platform/AtomicSave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zolt-save-XXXXXX";
        Folder = ::mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(Folder); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static int OpenDescriptors() {
        return static_cast<int>(
            std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    }

    fs::path Folder;
};

// The link stays a link and its target gets the text, whatever the link looks like.
TEST_F(SaveFolder, ASaveThroughALinkWritesItsTarget) {
    fs::create_directory(Folder / "sub");
    struct Case {
        const char* Link;
        fs::path Points; // what the link holds
        fs::path Target; // the file that must get the text
    } cases[] = {
        {"relative.ini", "sub/a.ini", Folder / "sub/a.ini"},
        {"absolute.ini", Folder / "sub/b.ini", Folder / "sub/b.ini"},
        {"chain.ini", "relative.ini", Folder / "sub/a.ini"},
        {"dangling.ini", "sub/new.ini", Folder / "sub/new.ini"},
    };
    Write(Folder / "sub/a.ini", "old a\n");
    Write(Folder / "sub/b.ini", "old b\n");
    fs::permissions(Folder / "sub/b.ini", fs::perms::owner_read | fs::perms::owner_write);
    for (const Case& c : cases)
        fs::create_symlink(c.Points, Folder / c.Link);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Link);
        std::string error;
        const std::string text = std::string("new through ") + c.Link + "\n";
        ASSERT_TRUE(SaveAtomically(Folder / c.Link, text, &error)) << error;
        EXPECT_TRUE(fs::is_symlink(Folder / c.Link));
        EXPECT_EQ(fs::read_symlink(Folder / c.Link), c.Points);
        EXPECT_EQ(Read(c.Target), text);
    }
    // The target keeps its permission bits.
    EXPECT_EQ(fs::status(Folder / "sub/b.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"absolute.ini", "chain.ini", "dangling.ini", "relative.ini", "sub"}));
}

TEST_F(SaveFolder, ALinkLoopIsRefused) {
    fs::create_symlink("loop.ini", Folder / "loop.ini");
    std::string error;
    EXPECT_FALSE(SaveAtomically(Folder / "loop.ini", "text", &error));
    EXPECT_EQ(error, "Cannot follow the link \"" + (Folder / "loop.ini").string() +
                         "\": Too many levels of symbolic links");
}

// A write that fails (here: the file size limit) leaves the old file, no temporary file and no
// open descriptor.
TEST_F(SaveFolder, AFailedWriteLeavesTheOldFileAndNothingElse) {
    const fs::path file = Folder / "file.ini";
    Write(file, "old\n");
    const int before = OpenDescriptors();
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of killing
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool saved = SaveAtomically(file, std::string(100000, 'x'), &error);
        const bool named = error == "Cannot write \"" + file.string() + "\": File too large";
        ::_exit(!saved && named && OpenDescriptors() == before ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(file), "old\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"file.ini"});
}

// A save killed half-way leaves a temporary file with a recognisable name; the next save of the
// same file removes it, and leaves other files' temporary files and a running save's file alone.
TEST_F(SaveFolder, TheNextSaveRemovesWhatAKilledSaveLeft) {
    const fs::path file = Folder / "file.ini";
    Write(file, "old\n");
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit); // SIGXFSZ kills the save in its write
        SaveAtomically(file, std::string(100000, 'x'));
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Read(file), "old\n");
    const std::vector<std::string> left = Names();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].substr(0, left[1].size() - 6), "file.ini.zolt-save-");

    Write(Folder / "other.ini.zolt-save-abcdef", "another file's");
    Write(Folder / "file.ini.zolt-save-toolong", "not one of ours");
    Write(Folder / "file.ini.zolt-save-locked", "a save that runs");
    const int running = ::open((Folder / "file.ini.zolt-save-locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    // flock locks belong to the open file: this one stands for another process's save.
    EXPECT_TRUE(SaveAtomically(file, "new\n"));
    ::close(running);
    EXPECT_EQ(Read(file), "new\n");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"file.ini", "file.ini.zolt-save-locked", "file.ini.zolt-save-toolong",
                                        "other.ini.zolt-save-abcdef"}));
}

TEST(SaveTemporaryPrefixTest, LongNamesAreCutSoThatTheTemporaryNameFits) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        std::string Name;
        std::string Prefix;
    } cases[] = {
        {"file.ini", "file.ini.zolt-save-"},
        {std::string(238, 'a'), std::string(238, 'a') + ".zolt-save-"},
        {std::string(255, 'a'), std::string(238, 'a') + ".zolt-save-"},
        // The cut falls inside the euro sign at 237..239: the whole sign goes.
        {std::string(237, 'a') + euro + "b", std::string(237, 'a') + ".zolt-save-"},
        {std::string(235, 'a') + euro + "b", std::string(235, 'a') + euro + ".zolt-save-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.size());
        EXPECT_EQ(SaveTemporaryPrefix(fs::path("/some/folder") / c.Name), c.Prefix);
    }
}

} // namespace
