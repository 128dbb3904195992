// Tests of the run timer: when it arms its QTimer, with what wait, and who has the last word.
#include "timing/PacedRunTimer.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

class PacedRunTimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "PacedRunTimerTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            App = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Before static destruction, while Qt's own globals still exist.
    static void TearDownTestSuite() { App.reset(); }

    // Runs the event loop until n ticks came; the bound only keeps a broken test from hanging.
    bool RunUntilTicks(int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Ticks < n && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Ticks >= n;
    }

    static inline std::unique_ptr<QCoreApplication> App;
    QTimer Timer;
    int Ticks = 0;
    std::function<void()> OnTick;
    PacedRunTimer Run{Timer, [this] {
                          ++Ticks;
                          if (OnTick)
                              OnTick();
                      }};
};

TEST_F(PacedRunTimerTest, ArmsOneSingleShotWaitOnlyWhileEnabled) {
    EXPECT_TRUE(Timer.isSingleShot());
    EXPECT_EQ(Timer.timerType(), Qt::PreciseTimer);
    Run.SetInterval(40);
    EXPECT_FALSE(Timer.isActive()) << "a new interval starts nothing while disabled";
    Run.SetEnabled(true);
    ASSERT_TRUE(Timer.isActive());
    EXPECT_LE(Timer.interval(), 40);
    Run.SetEnabled(false);
    EXPECT_FALSE(Timer.isActive());
}

TEST_F(PacedRunTimerTest, ANewIntervalRestartsARunningWait) {
    Run.SetInterval(100000);
    Run.SetEnabled(true);
    ASSERT_GT(Timer.interval(), 1000);
    Run.SetInterval(-5); // read as no delay
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 0);
    EXPECT_TRUE(RunUntilTicks(1));
}

TEST_F(PacedRunTimerTest, TheNextWaitIsArmedBeforeEachTick) {
    bool armedDuringTick = false;
    OnTick = [&] { armedDuringTick = Timer.isActive(); };
    Run.SetInterval(0);
    Run.SetEnabled(true);
    ASSERT_TRUE(RunUntilTicks(2));
    EXPECT_TRUE(armedDuringTick);
}

TEST_F(PacedRunTimerTest, ATickThatStopsTheTimerHasTheLastWord) {
    OnTick = [&] { Run.SetEnabled(false); };
    Run.SetInterval(0);
    Run.SetEnabled(true);
    ASSERT_TRUE(RunUntilTicks(1));
    EXPECT_FALSE(Timer.isActive()) << "no wait is left armed, so no further tick can come";
    EXPECT_EQ(Ticks, 1);
}

} // namespace
