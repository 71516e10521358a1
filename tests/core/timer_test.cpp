/*
 * Drives the engine timer through a manual clock and a manual tick source, so each OnTimer call is
 * one fixed step whose timer, update and render events are recorded as a string and compared. The
 * fixture owns a core, takes its timer, and sets the clock and mode before Initialize. It adds
 * plugs whose handlers append tagged letters. Later tests use the real message queue and idle
 * handler for the other modes, run death tests in which a throwing handler ends the process, and
 * start worker threads whose finish step is pumped on the main thread by CheckSynchronize.
 */
#include "engine/core/VzTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/data/VzStream.h"
#include "platform/os/Message.h"
#include "tests/common/log_capture.h"

namespace {

// Counts per second of the default manual clock; at this rate 0.02 s, one update period at 50
// updates per second, is 20000 counts.
constexpr std::int64_t kFrequency = 1000000;

// Takes every queued message off the queue, so later checks see only what happens after this
// point.
void DrainMessages() {
  os::Message message;
  while (os::PeekMessage(message, true)) {
  }
}

// A core whose timer runs in manual mode on a manual clock. Every event of the first plug is
// written into Events: T (timer), U (update), R (render).
class TimerTest : public ::testing::Test {
 protected:
  // Runs before each test body and so before Initialize, so the timer starts on the manual clock
  // and only ticks when a test calls OnTimer itself.
  void SetUp() override {
    m_Timer->SetClock(m_Clock);
    m_Timer->SetMode(tmManual);
  }

  void InitializeWithPlug() {
    ASSERT_EQ(m_Core->Initialize(), grOk);
    m_Plug = AddPlug("");
  }

  // Plugs fire in the order they were requested. Suffix tells a later plug's letters apart, e.g.
  // "T2". RequestPlug is expected to fill plug, which the handler assignments below dereference.
  TVzPlugTimer* AddPlug(const std::string& Suffix) {
    TVzPlugTimer* plug = nullptr;
    EXPECT_EQ(m_Core->RequestPlug(plug), grOk);
    plug->m_OnTimer = [this, Suffix] { m_Events += "T" + Suffix; };
    plug->m_OnUpdate = [this, Suffix] { m_Events += "U" + Suffix; };
    plug->m_OnRender = [this, Suffix] { m_Events += "R" + Suffix; };
    return plug;
  }

  // Moves the clock and ticks once; returns that tick's events.
  std::string TickAfter(double Seconds) {
    m_Clock->Advance(Seconds);
    // Clearing before the tick makes the returned string hold only this tick's events.
    m_Events.clear();
    m_Timer->OnTimer();
    return m_Events;
  }

  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>(kFrequency);
  std::unique_ptr<TVzCore> m_Core = std::make_unique<TVzCore>();
  // Initialized from m_Core, so m_Core must stay declared before this member.
  TVzTimer* m_Timer = m_Core->Timer();
  TVzPlugTimer* m_Plug = nullptr;
  std::string m_Events;
};

TEST_F(TimerTest, DefaultsAndInitialization) {
  // A freshly built timer defaults to window-timer mode, unlike the fixture's. At the default 50
  // updates per second the speed factor reads 20, and with a target of zero it reads 0.
  EXPECT_EQ(TVzTimer().Mode(), tmWinTimer);
  EXPECT_EQ(m_Timer->TargetUPS(), 50);
  EXPECT_EQ(m_Timer->MaxFPS(), 0);
  EXPECT_TRUE(m_Timer->FullSpeed());
  EXPECT_FALSE(m_Timer->Enabled());
  EXPECT_TRUE(m_Timer->QPCAvailable());
  EXPECT_EQ(m_Timer->Frequency(), kFrequency);
  EXPECT_FLOAT_EQ(m_Timer->SpeedFactor(), 20.0f);
  m_Timer->SetTargetUPS(0);
  EXPECT_EQ(m_Timer->SpeedFactor(), 0.0f);

  TVzLogCapture log;
  // Initialize leaves the timer disabled. Only Timer-sourced log lines are compared, in order, so
  // other components' logging cannot affect the check.
  m_Core->Initialize();
  EXPECT_FALSE(m_Timer->Enabled());
  m_Core->Finalize();
  const std::vector<TVzLogLine> expected = {
      {"Initialization Started.", "Timer"},
      {"Initialization Finished.", "Timer"},
      {"Finalization Started.", "Timer"},
      {"Finalization Finished.", "Timer"},
  };
  std::vector<TVzLogLine> timerLines;
  for (const TVzLogLine& line : log.Lines())
    if (line.Source == "Timer") timerLines.push_back(line);
  EXPECT_EQ(timerLines, expected);
}

TEST_F(TimerTest, EnablingIsIgnoredBeforeInitializeAndWhenUnchanged) {
  TVzLogCapture log;
  // Before Initialize, enabling has no effect and logs nothing. Afterwards, a repeated call with
  // an unchanged value logs nothing more.
  m_Timer->SetEnabled(true);
  EXPECT_FALSE(m_Timer->Enabled());
  EXPECT_EQ(log.Count("Timer Started."), 0);

  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  m_Timer->SetEnabled(true);
  EXPECT_TRUE(m_Timer->Enabled());
  EXPECT_EQ(log.Count("Timer Started."), 1);
  EXPECT_TRUE(log.Contains("Timer Started.", "Timer"));
  m_Timer->SetEnabled(false);
  m_Timer->SetEnabled(false);
  EXPECT_EQ(log.Count("Timer Stoped."), 1);
  EXPECT_TRUE(log.Contains("Timer Stoped.", "Timer"));
}

TEST_F(TimerTest, UpdatesRunAtTheFixedRateAndTheRemainderCarries) {
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // At 50 updates per second the period is 0.02 s: 0.07 s yields three updates (0.06 s) and
  // carries 0.01 s. Every tick renders once, after its updates.
  EXPECT_EQ(TickAfter(0.07), "TUUUR");
  // 0.01 s carried: another 0.0099 s is not yet a full update period ...
  EXPECT_EQ(TickAfter(0.0099), "TR");
  // ... but 0.0001 s more completes it.
  EXPECT_EQ(TickAfter(0.0001), "TUR");
  // A tick with no elapsed time still fires the timer and a render, but no update.
  EXPECT_EQ(TickAfter(0.0), "TR");
}

TEST_F(TimerTest, AStallIssuesEveryMissedUpdateBeforeOneRender) {
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // 2.0 s over 0.02 s periods is 100 updates, all issued before the single render.
  EXPECT_EQ(TickAfter(2.0), "T" + std::string(100, 'U') + "R");
}

TEST_F(TimerTest, PassesWalkEveryPlugInRequestOrder) {
  InitializeWithPlug();
  AddPlug("2");
  m_Timer->SetEnabled(true);
  // 0.04 s is two periods; each pass calls the first plug and then plug "2" before the next pass
  // begins.
  EXPECT_EQ(TickAfter(0.04), "TT2UU2UU2RR2");
}

TEST_F(TimerTest, RenderCapCountsWholeCounterTicksFromTheLastRender) {
  // 1000 counts per second: 1000 div 30 = 33 counts between renders, not 33.3.
  m_Clock = std::make_shared<TVzManualClock>(1000);
  m_Timer->SetClock(m_Clock);
  m_Timer->SetMaxFPS(30);
  m_Timer->SetTargetUPS(1);
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // With one update per second no update fires in these ticks, so only the render cap decides R;
  // 32 counts is below the 33-count gap.
  EXPECT_EQ(TickAfter(0.032), "T");
  EXPECT_EQ(TickAfter(0.001), "TR");  // 33
  EXPECT_EQ(TickAfter(0.037), "TR");  // 70: the next render counts from here
  EXPECT_EQ(TickAfter(0.030), "T");   // 100: would render if counted from the ideal 66
  EXPECT_EQ(TickAfter(0.003), "TR");  // 103
}

TEST_F(TimerTest, DisablingInAnUpdateStopsThePassAndAllFurtherOnes) {
  InitializeWithPlug();
  // The first plug disables the timer on its first update, so plug "2" gets no update and the
  // remaining two periods and the render are skipped.
  m_Plug->m_OnUpdate = [this] {
    m_Events += "U";
    m_Timer->SetEnabled(false);
  };
  AddPlug("2");
  m_Timer->SetEnabled(true);
  EXPECT_EQ(TickAfter(0.06), "TT2U");
  EXPECT_FALSE(m_Timer->Enabled());
  // Once disabled, OnTimer produces no events at all.
  EXPECT_EQ(TickAfter(0.06), "");
}

TEST_F(TimerTest, FrameRateIsCountedPerSecondEvenWhileDisabled) {
  TVzLogCapture log;
  InitializeWithPlug();
  m_Timer->SetTargetUPS(1);
  m_Timer->SetEnabled(true);
  // One update per second keeps updates out; each tick renders once and so counts as one frame.
  TickAfter(0.5);
  m_Timer->SetEnabled(false);
  EXPECT_EQ(log.Count("Timer Stoped."), 1);
  // Stopping within the first second leaves the stop message as the last log line.
  EXPECT_TRUE(log.Texts().back() == "Timer Stoped.");  // less than a second: no average

  m_Timer->SetEnabled(true);
  for (int i = 0; i < 4; ++i) TickAfter(0.25);
  EXPECT_EQ(m_Timer->FPS(), 4);
  TickAfter(0.5);  // one frame into the next second
  m_Timer->SetEnabled(false);
  EXPECT_TRUE(log.Contains("Timer Average FPS = 4", "Timer"));
  // The frame counted before disabling is closed into FPS by this tick, although the timer fires
  // nothing.
  EXPECT_EQ(TickAfter(0.5), "");  // the second closes without the timer
  EXPECT_EQ(m_Timer->FPS(), 1);
}

TEST_F(TimerTest, AverageFrameRateUsesIntegerDivision) {
  TVzLogCapture log;
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // Each 1.0 s tick closes a second holding one frame; the five 0.2 s ticks then fill a fourth
  // second.
  for (int i = 0; i < 3; ++i) TickAfter(1.0);  // 1 frame per second
  for (int i = 0; i < 5; ++i) TickAfter(0.2);  // 5 frames in the fourth second
  EXPECT_EQ(m_Timer->FPS(), 5);
  m_Timer->SetEnabled(false);
  EXPECT_TRUE(log.Contains("Timer Average FPS = 2", "Timer"));  // 8 div 4
}

TEST_F(TimerTest, WithoutACounterTheTickCountRunsAtAThousandPerSecond) {
  // A zero frequency means no high-resolution counter, so the timer falls back to the tick count
  // at 1000 counts per second.
  m_Clock = std::make_shared<TVzManualClock>(0);
  m_Clock->SetTickCount(0xFFFFFF00u);  // zero-extended, large
  m_Timer->SetClock(m_Clock);
  EXPECT_FALSE(m_Timer->QPCAvailable());
  EXPECT_EQ(m_Timer->Frequency(), 1000);
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // Same rhythm as with the counter, in whole milliseconds: 70 counts give three 20-count periods
  // and carry 10, 9 more make 19, and 1 more makes 20.
  EXPECT_EQ(TickAfter(0.07), "TUUUR");
  EXPECT_EQ(TickAfter(0.009), "TR");
  EXPECT_EQ(TickAfter(0.001), "TUR");
}

TEST_F(TimerTest, NotFullSpeedSleepsOneMillisecondPerTick) {
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // At full speed no sleep is taken; after SetFullSpeed(false) each tick sleeps once on the clock,
  // so two ticks give two sleeps.
  TickAfter(0.001);
  EXPECT_EQ(m_Clock->SleepCount(), 0);
  m_Timer->SetFullSpeed(false);
  TickAfter(0.001);
  TickAfter(0.001);
  EXPECT_EQ(m_Clock->SleepCount(), 2);
}

TEST_F(TimerTest, StopwatchMeasuresSeconds) {
  // The stopwatch reads the same manual clock, so a 0.25 s advance reads back as 0.25 s.
  m_Timer->PerfCheckStart();
  m_Clock->Advance(0.25);
  m_Timer->PerfCheckEnd();
  EXPECT_FLOAT_EQ(m_Timer->PerfCheckResult(), 0.25f);
}

TEST_F(TimerTest, IdleModeChainsThePreviousHandlerAndRestoresIt) {
  int previousCalls = 0;
  // SetIdleHandler returns the handler it replaces; it is kept and put back at the end, so later
  // tests see the same idle state.
  const os::IdleHandler saved = os::SetIdleHandler([&] { ++previousCalls; });
  InitializeWithPlug();
  m_Timer->SetMode(tmAppIdle);
  m_Timer->SetEnabled(true);
  DrainMessages();
  // Reset after draining, so only the direct idle call below is counted.
  previousCalls = 0;
  m_Events.clear();
  // In idle mode the installed handler calls the previous one and ticks; with no clock advance
  // there is no update, only T and R.
  os::GetIdleHandler()();
  EXPECT_EQ(previousCalls, 1);
  EXPECT_EQ(m_Events, "TR");

  m_Timer->SetEnabled(false);
  m_Events.clear();
  // Disabled, the idle handler still forwards to the previous one but no longer ticks.
  os::GetIdleHandler()();
  EXPECT_EQ(previousCalls, 2);
  EXPECT_EQ(m_Events, "");
  os::SetIdleHandler(saved);
}

TEST_F(TimerTest, ModeChangeWhileEnabledRestartsOnTheNewSource) {
  const bool hadIdleHandler = static_cast<bool>(os::GetIdleHandler());
  TVzLogCapture log;
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // Changing mode while enabled stops and starts again, hence a second "Timer Started." and the
  // timer staying enabled.
  m_Timer->SetMode(tmAppIdle);
  EXPECT_TRUE(m_Timer->Enabled());
  EXPECT_EQ(m_Timer->Mode(), tmAppIdle);
  EXPECT_EQ(log.Count("Timer Started."), 2);
  m_Events.clear();
  os::GetIdleHandler()();
  EXPECT_EQ(m_Events, "TR");
  // Finalize disables the timer and puts the idle handler back, so whether one is set matches the
  // state before the test.
  m_Core->Finalize();
  EXPECT_FALSE(m_Timer->Enabled());
  EXPECT_EQ(static_cast<bool>(os::GetIdleHandler()), hadIdleHandler);
}

TEST_F(TimerTest, WindowTimerModeTicksFromTheMessageQueue) {
  m_Timer->SetMode(tmWinTimer);
  InitializeWithPlug();
  m_Timer->SetEnabled(true);
  // Real window timer: messages are pumped until the first T arrives or 5 s pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  os::Message message;
  while (m_Events.find('T') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (os::PeekMessage(message, true)) {
      os::TranslateMessage(message);
      os::DispatchMessage(message);
    }
  }
  EXPECT_NE(m_Events.find('T'), std::string::npos);
  m_Timer->SetEnabled(false);
  // Messages already queued are dropped, so only ticks arriving after the stop are counted over
  // the next 20 ms of pumping.
  DrainMessages();
  m_Events.clear();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (os::PeekMessage(message, true)) os::DispatchMessage(message);
  }
  EXPECT_EQ(m_Events, "");
}

// ---------------------------------------------------------------------------------------------
// An exception from a handler ends the process after the core is torn down.

void DieInATick(std::function<void()> Throw) {
  // Log lines go to stderr so that EXPECT_EXIT can match them against the child's output.
  TVzLogSinkScope toStderr([](std::string_view Text, std::string_view Source) {
    std::cerr << Source << ": " << Text << '\n';
  });
  auto clock = std::make_shared<TVzManualClock>(kFrequency);
  // The core is never deleted, because the expected path ends the process inside OnTimer.
  // "survived" prints only if OnTimer returns, and the trailing $ of the first pattern would then
  // fail.
  auto* core = new TVzCore();
  core->Timer()->SetClock(clock);
  core->Timer()->SetMode(tmManual);
  core->Initialize();
  TVzPlugTimer* plug = nullptr;
  core->RequestPlug(plug);
  plug->m_OnUpdate = std::move(Throw);
  core->Timer()->SetEnabled(true);
  // 0.02 s is one update period at the default rate, so the throwing update runs once.
  clock->Advance(0.02);
  core->Timer()->OnTimer();
  std::cerr << "survived\n";
}

using TimerDeathTest = TimerTest;

TEST_F(TimerDeathTest, AnExceptionInAHandlerTearsDownAndExitsWithZero) {
  // The threadsafe style re-runs the test binary for each death test instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each pattern expects the exception's type name, ": " and its message; a thrown int has no
  // message, so nothing follows the colon.
  EXPECT_EXIT(DieInATick([] { throw std::runtime_error("boom"); }), ::testing::ExitedWithCode(0),
              "Timer: Timer Stoped\\.\nApplication: \\(E\\) std::runtime_error: boom\n"
              "Core: Finalization Started\\..*Core: Finalization Finished\\.\n$");
  EXPECT_EXIT(DieInATick([] { throw EVzReadError("Stream read error"); }),
              ::testing::ExitedWithCode(0),
              "Application: \\(E\\) EVzReadError: Stream read error\n");
  EXPECT_EXIT(DieInATick([] { throw 42; }), ::testing::ExitedWithCode(0),
              "Application: \\(E\\) int: \n");
}

// ---------------------------------------------------------------------------------------------
// Worker threads

TEST_F(TimerTest, AThreadRunsItsWorkAwayAndFinishesOnTheMainThreadUnderItsLock) {
  // Marks this thread as main, so CheckSynchronize below runs queued finish handlers here.
  os::SetMainThread();
  const std::thread::id mainId = std::this_thread::get_id();
  std::atomic<bool> workRan{false};
  std::thread::id workId;
  bool finished = false;
  bool finishOnMain = false;
  bool lockHeldElsewhere = false;
  TVzThread* thread = nullptr;

  // The first function runs on a worker thread; the second is handed to the main thread and runs
  // while the thread's lock is held.
  thread = m_Timer->ThreadStart(
      [&] {
        workId = std::this_thread::get_id();
        workRan = true;
      },
      [&] {
        finishOnMain = std::this_thread::get_id() == mainId;
        // Another thread must not get the lock while the finish handler runs.
        std::thread probe([&] {
          lockHeldElsewhere = !thread->CS().TryEnter();
          if (!lockHeldElsewhere) thread->CS().Leave();
        });
        probe.join();
        finished = true;
      });
  ASSERT_NE(thread, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The finish step only runs when the main thread calls CheckSynchronize; the 10 s deadline keeps
  // a hang from blocking the run.
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    os::CheckSynchronize();
    std::this_thread::yield();
  }
  ASSERT_TRUE(finished);
  EXPECT_TRUE(workRan);
  EXPECT_NE(workId, mainId);
  EXPECT_TRUE(finishOnMain);
  EXPECT_TRUE(lockHeldElsewhere);
  // The thread object has freed itself (ASan reports otherwise).
}

TEST_F(TimerTest, AThreadWithoutWorkStillFinishes) {
  os::SetMainThread();
  bool done = false;
  // A null work function is accepted, and the finish handler still runs.
  m_Timer->ThreadStart(nullptr, [&] { done = true; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) os::CheckSynchronize();
  EXPECT_TRUE(done);
}

}  // namespace
