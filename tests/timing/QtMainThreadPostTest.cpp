// QtMainThreadPostTest: work handed to the main thread, waited for, given up, or turned away.
#include "timing/QtMainThreadPost.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void PumpUntil(const std::atomic<bool>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(QtMainThreadPost, WorkRunsOnTheMainThreadAndTheCallerWaitsForIt) {
    QtMainThreadPost post;
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool ran = false;
    std::thread worker([&] {
        ran = post.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    PumpUntil(returned);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, main);
    // On the main thread itself the work runs in place.
    int calls = 0;
    EXPECT_TRUE(post.RunAndWait([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(QtMainThreadPost, AWaitThatGivesUpOrIsShutOutNeverRunsItsWork) {
    QtMainThreadPost post;
    std::atomic<bool> giveUp{false};
    std::atomic<int> runs{0};
    bool ran = true;
    // The main thread takes no events: the caller gives up, and its work is dropped for good.
    std::thread worker([&] { ran = post.RunAndWait([&] { ++runs; }, [&] { return giveUp.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    giveUp = true;
    worker.join();
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);

    // Shutdown frees a caller the main thread will not serve (it is joining that caller).
    std::thread waiting([&] { ran = post.RunAndWait([&] { ++runs; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    post.Shutdown();
    waiting.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(post.RunAndWait([&] { ++runs; }));
    post.Post([&] { ++runs; });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}
