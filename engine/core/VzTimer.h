// The timer engine: fixed-rate updates, free-running renders, frame statistics; worker threads,
// the worker-thread lock and a stopwatch.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "engine/core/VzClock.h"
#include "engine/core/VzCore.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"

class TVzPlugTimer : public TVzPlug {
 public:
  TVzProcObj m_OnTimer;
  TVzProcObj m_OnUpdate;
  TVzProcObj m_OnRender;
};

enum TVzTimerMode { tmAppIdle, tmWinTimer, tmManual };

// A worker thread. Proc runs on the thread; ProcFinish runs afterwards on the main thread, under
// the thread object's own lock.
class TVzThread : public TVzClass {
 public:
  TVzThread() = default;
  ~TVzThread() override;

  TVzProcObj& Proc() { return m_Proc; }
  TVzProcObj& ProcFinish() { return m_OnFinishProc; }
  os::CriticalSection& CS() { return m_CS; }

  // The object deletes itself once its finish notification has run.
  void SetFreeOnTerminate(bool Value) { m_FreeOnTerminate = Value; }
  void Start();
  bool Finished() const { return m_Finished; }

 private:
  void Execute();
  void DoTerminate();

  TVzProcObj m_Proc;
  TVzProcObj m_OnFinishProc;
  os::CriticalSection m_CS;
  std::thread m_Thread;
  bool m_FreeOnTerminate = false;
  bool m_Finished = false;
};

class TVzTimer : public TVzEngine {
 public:
  TVzTimer();
  ~TVzTimer() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzTimerMode Mode() const { return m_Mode; }
  void SetMode(TVzTimerMode Value);
  bool Enabled() const { return m_Enabled; }
  void SetEnabled(bool Value);

  // One tick. The owner calls it in manual mode.
  void OnTimer();

  std::int32_t FPS() const { return m_FPS; }
  // Milliseconds per update.
  float SpeedFactor() const;
  std::int32_t MaxFPS() const { return m_MaxFPS; }
  void SetMaxFPS(std::int32_t Value) { m_MaxFPS = Value; }
  std::int32_t TargetUPS() const { return m_TargetUPS; }
  void SetTargetUPS(std::int32_t Value) { m_TargetUPS = Value; }
  bool FullSpeed() const { return m_FullSpeed; }
  void SetFullSpeed(bool Value) { m_FullSpeed = Value; }
  bool QPCAvailable() const { return m_QPCAvailable; }
  std::int64_t Frequency() const { return m_Frequency; }

  TVzThread* ThreadStart(TVzProcObj Proc, TVzProcObj OnFinish);
  os::CriticalSection& CS() { return m_CS; }
  void ThreadLock() { m_CS.Enter(); }
  void ThreadUnlock() { m_CS.Leave(); }

  void PerfCheckStart();
  void PerfCheckEnd();
  float PerfCheckResult() const { return m_PerfCheckResult; }

  // Replaces the time source (the os clock by default); only while disabled.
  void SetClock(std::shared_ptr<TVzClock> Clock);

 private:
  void QueryClock();
  std::int64_t Now();

  void Tick();
  void RaiseTimer();
  void RunUpdates(std::int64_t Now);
  void RaiseRender(std::int64_t Now);
  void CountFrames(std::int64_t Now);
  [[noreturn]] void Fail(const std::string& ClassName, const std::string& Message);

  void Start();
  void Stop();
  void SetupSource();
  void TeardownSource();
  void StartSource();
  void StopSource();

  TVzTimerMode m_Mode = tmWinTimer;
  bool m_Enabled = false;
  std::int32_t m_MaxFPS = 0;
  std::int32_t m_TargetUPS = 50;
  bool m_FullSpeed = true;
  bool m_QPCAvailable = false;
  std::int32_t m_FPS = 0;
  std::int64_t m_FPSUpdateTime = 0;
  std::int32_t m_FrameCount = 0;
  std::int64_t m_Frequency = 1000;
  std::int64_t m_MaxRenderLag = 0;
  std::int64_t m_PrevRenderTime = 0;
  std::int64_t m_MaxUpdateLag = 0;
  std::int64_t m_PrevUpdateTime = 0;
  os::IdleHandler m_PrevIdle;
  os::WindowHandle m_WndHandle = os::kNoWindow;
  std::string m_WndClassName;
  std::int64_t m_TotalFPS = 0;
  std::int64_t m_TotalFPSCount = 0;
  os::CriticalSection m_CS;
  std::int64_t m_PerfCheckTime = 0;
  float m_PerfCheckResult = 0.0f;
  std::shared_ptr<TVzClock> m_Clock;
};
