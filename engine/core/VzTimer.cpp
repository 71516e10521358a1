/*
 * Drives plugs from a single tick: each tick raises the timer event, runs as many fixed-rate
 * update passes as the elapsed time allows, renders when the frame cap permits and refreshes the
 * per-second frame count. The mode picks the tick source: the application idle handler, a hidden
 * window's timer messages, or the owner calling OnTimer. Initialize prepares the source,
 * SetEnabled starts and stops it, and Finalize removes it; all times are clock counts, m_Frequency
 * of them per second.
 */
#include "engine/core/VzTimer.h"

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/core/VzLog.h"
#include "platform/os/Window.h"

namespace {

constexpr std::uintptr_t kTimerId = 1;

// Class name of the exception being handled, whatever its type.
std::string CurrentExceptionClassName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? VzTypeName(*type) : std::string("Exception");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzThread

TVzThread::~TVzThread() {
  if (m_Thread.joinable()) m_Thread.join();
}

void TVzThread::Start() { m_Thread = std::thread(&TVzThread::Execute, this); }

void TVzThread::Execute() {
  try {
    if (m_Proc) m_Proc();
  } catch (...) {
    // A failing worker still ends normally; its finish notification follows.
  }
  // Runs DoTerminate on the main thread, so the finish callback and any self-deletion happen there
  // rather than on the worker.
  os::QueueOnMainThread([this] { DoTerminate(); });
}

void TVzThread::DoTerminate() {
  // The worker has queued this call as its last act, so the join returns at once.
  if (m_Thread.joinable()) m_Thread.join();
  m_Finished = true;
  {
    std::lock_guard<os::CriticalSection> guard(m_CS);
    if (m_OnFinishProc) m_OnFinishProc();
  }
  if (m_FreeOnTerminate) delete this;
}

// ---------------------------------------------------------------------------------------------
// TVzTimer: life cycle and settings

TVzTimer::TVzTimer() : m_Clock(std::make_shared<TVzOsClock>()) {
  // RaiseTimer, RunUpdates and RaiseRender cast every plug to TVzPlugTimer, relying on this plug
  // class.
  m_PlugClass = VzPlugClass<TVzPlugTimer>();
  QueryClock();
}

TVzTimer::~TVzTimer() { Finalize(); }

void TVzTimer::QueryClock() {
  std::int64_t frequency = 0;
  // Falls back to the tick count, taken as 1000 counts per second, when the clock reports no
  // usable frequency.
  m_QPCAvailable = m_Clock->Frequency(frequency) && frequency > 0;
  m_Frequency = m_QPCAvailable ? frequency : 1000;
}

std::int64_t TVzTimer::Now() {
  if (m_QPCAvailable) return m_Clock->Counter();
  return static_cast<std::int64_t>(m_Clock->TickCount());
}

void TVzTimer::SetClock(std::shared_ptr<TVzClock> Clock) {
  if (m_Enabled || Clock == nullptr) return;
  m_Clock = std::move(Clock);
  QueryClock();
}

TVzResult TVzTimer::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzEngine::Initialize(VzCore);
  if (VzResFail(result)) return result;
  VzWriteLog("Initialization Started.", "Timer");
  m_Enabled = false;
  SetupSource();
  VzWriteLog("Initialization Finished.", "Timer");
  return result;
}

TVzResult TVzTimer::Finalize() {
  // Disabling needs the initialised state, so it comes before the inherited call clears it.
  const bool wasInitialized = m_Initialized && m_Powered;
  const bool wasEnabled = m_Enabled;
  const TVzResult result = TVzEngine::Finalize();
  if (VzResFail(result)) return result;
  VzWriteLog("Finalization Started.", "Timer");
  if (wasInitialized && wasEnabled) {
    m_Enabled = false;
    Stop();
  }
  TeardownSource();
  VzWriteLog("Finalization Finished.", "Timer");
  return result;
}

void TVzTimer::SetMode(TVzTimerMode Value) {
  // The running source is stopped and torn down under the old mode before the new one is set up
  // and restarted; Start then resets all timing.
  if (m_Enabled) {
    SetEnabled(false);
    TeardownSource();
    m_Mode = Value;
    SetupSource();
    SetEnabled(true);
    return;
  }
  // Teardown must use the old mode, so it runs before the assignment; before Initialize no source
  // is set up.
  TeardownSource();
  m_Mode = Value;
  if (m_Initialized) SetupSource();
}

void TVzTimer::SetEnabled(bool Value) {
  // No-op before Initialize or when unchanged, so Start and Stop are not repeated.
  if (!m_Initialized || Value == m_Enabled) return;
  m_Enabled = Value;
  if (Value)
    Start();
  else
    Stop();
}

float TVzTimer::SpeedFactor() const {
  if (m_TargetUPS <= 0) return 0.0f;
  // Example: 50 updates per second gives 20 ms.
  return 1000.0f / static_cast<float>(m_TargetUPS);
}

// ---------------------------------------------------------------------------------------------
// Start, stop and the tick sources

void TVzTimer::Start() {
  const std::int64_t now = Now();
  m_FPSUpdateTime = now;
  m_PrevRenderTime = now;
  m_PrevUpdateTime = now;
  m_FPS = 0;
  m_FrameCount = 0;
  // Counts per render; 1000 counts per second with a cap of 60 gives 16, about 62 frames.
  m_MaxRenderLag = m_MaxFPS == 0 ? 0 : m_Frequency / m_MaxFPS;
  // No updates at all without a positive rate.
  m_MaxUpdateLag = m_TargetUPS > 0 ? m_Frequency / m_TargetUPS : 0;
  StartSource();
  m_TotalFPS = 0;
  m_TotalFPSCount = 0;
  VzWriteLog("Timer Started.", "Timer");
}

void TVzTimer::Stop() {
  StopSource();
  VzWriteLog("Timer Stoped.", "Timer");
  if (m_TotalFPSCount > 0)
    VzWriteLog("Timer Average FPS = " + std::to_string(m_TotalFPS / m_TotalFPSCount), "Timer");
}

void TVzTimer::SetupSource() {
  switch (m_Mode) {
    case tmAppIdle: m_PrevIdle = os::GetIdleHandler(); break;
    case tmWinTimer: {
      // Each timer gets a class of its own, so the class procedure knows which timer to tick.
      m_WndClassName = "VzTimerWindow:" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
      os::WindowClass windowClass;
      windowClass.Name = m_WndClassName;
      windowClass.Proc = [this](os::WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                                std::intptr_t LParam) -> std::intptr_t {
        if (Id != os::msg::Timer) return os::DefWindowProc(Window, Id, WParam, LParam);
        OnTimer();
        return 0;
      };
      if (!os::RegisterWindowClass(windowClass)) {
        // Leaves m_WndHandle empty, so StartSource and StopSource skip the timer and teardown
        // skips unregistering.
        m_WndClassName.clear();
        break;
      }
      m_WndHandle = os::CreateWindow(0, m_WndClassName, "", 0, 0, 0, 0, 0);
      break;
    }
    case tmManual: break;
  }
}

void TVzTimer::TeardownSource() {
  switch (m_Mode) {
    case tmAppIdle: m_PrevIdle = nullptr; break;
    case tmWinTimer:
      if (m_WndHandle != os::kNoWindow) os::DestroyWindow(m_WndHandle);
      m_WndHandle = os::kNoWindow;
      if (!m_WndClassName.empty()) os::UnregisterWindowClass(m_WndClassName);
      m_WndClassName.clear();
      break;
    case tmManual: break;
  }
}

void TVzTimer::StartSource() {
  switch (m_Mode) {
    case tmAppIdle:
      // Chains to the handler saved at setup, then ticks; StopSource puts that saved handler back.
      os::SetIdleHandler([this] {
        if (m_PrevIdle) m_PrevIdle();
        OnTimer();
      });
      break;
    case tmWinTimer:
      // Requests the shortest interval, 1, under the fixed id kTimerId that StopSource kills.
      if (m_WndHandle != os::kNoWindow) os::SetTimer(m_WndHandle, kTimerId, 1);
      break;
    case tmManual: break;
  }
}

void TVzTimer::StopSource() {
  switch (m_Mode) {
    case tmAppIdle: os::SetIdleHandler(m_PrevIdle); break;
    case tmWinTimer:
      if (m_WndHandle != os::kNoWindow) os::KillTimer(m_WndHandle, kTimerId);
      break;
    case tmManual: break;
  }
}

// ---------------------------------------------------------------------------------------------
// The tick

void TVzTimer::OnTimer() {
  try {
    Tick();
  } catch (const std::exception& e) {
    Fail(CurrentExceptionClassName(), e.what());
  } catch (...) {
    Fail(CurrentExceptionClassName(), "");
  }
}

void TVzTimer::Tick() {
  const std::int64_t now = Now();
  RaiseTimer();
  RunUpdates(now);
  RaiseRender(now);
  CountFrames(now);
  if (!m_FullSpeed) m_Clock->Sleep(1);
}

void TVzTimer::RaiseTimer() {
  if (!m_Enabled) return;
  for (int i = 0; i < m_Plugs.Count(); ++i) {
    const TVzProcObj& handler = static_cast<TVzPlugTimer*>(m_Plugs[i])->m_OnTimer;
    if (handler) handler();
  }
}

void TVzTimer::RunUpdates(std::int64_t Now) {
  const std::int64_t elapsed = Now - m_PrevUpdateTime;
  // Nothing runs until at least one full update interval has passed; a zero interval means the
  // rate is not positive.
  if (!m_Enabled || m_MaxUpdateLag <= 0 || elapsed < m_MaxUpdateLag) return;
  // Example: with 20 counts per update and 47 elapsed, two passes run and the 7 left over carry
  // into the next tick.
  const std::int64_t passes = elapsed / m_MaxUpdateLag;
  m_PrevUpdateTime += passes * m_MaxUpdateLag;
  // A handler that disables the timer stops the remaining passes and plugs.
  for (std::int64_t pass = 0; pass < passes && m_Enabled; ++pass) {
    for (int i = 0; i < m_Plugs.Count(); ++i) {
      if (!m_Enabled) break;
      const TVzProcObj& handler = static_cast<TVzPlugTimer*>(m_Plugs[i])->m_OnUpdate;
      if (handler) handler();
    }
  }
  // Re-anchors to Now minus the remainder (Now minus 7 in the example), so leftover time is not
  // lost.
  m_PrevUpdateTime = Now - elapsed % m_MaxUpdateLag;
}

void TVzTimer::RaiseRender(std::int64_t Now) {
  if (!m_Enabled) return;
  // Renders every tick without a cap, otherwise only once m_MaxRenderLag counts have passed since
  // the last frame.
  if (m_MaxFPS != 0 && Now - m_PrevRenderTime < m_MaxRenderLag) return;
  for (int i = 0; i < m_Plugs.Count(); ++i) {
    const TVzProcObj& handler = static_cast<TVzPlugTimer*>(m_Plugs[i])->m_OnRender;
    if (handler) handler();
  }
  ++m_FrameCount;
  m_PrevRenderTime = Now;
}

void TVzTimer::CountFrames(std::int64_t Now) {
  // Once a second of clock counts has passed, the frames since then become the FPS value and join
  // the total whose average Stop logs.
  if (Now - m_FPSUpdateTime < m_Frequency) return;
  m_FPS = m_FrameCount;
  m_TotalFPS += m_FrameCount;
  ++m_TotalFPSCount;
  m_FrameCount = 0;
  m_FPSUpdateTime = Now;
}

// A handler failed: nothing can be trusted any more, so the engine shuts down and the process
// ends at once.
void TVzTimer::Fail(const std::string& ClassName, const std::string& Message) {
  SetEnabled(false);
  VzWriteLog("(E) " + ClassName + ": " + Message, "Application");
  delete m_Core;  // the core is always heap-allocated; it owns this timer
  // Ends the process with status 0 without running static destructors or exit handlers.
  std::_Exit(0);
}

// ---------------------------------------------------------------------------------------------
// Threads and the stopwatch

TVzThread* TVzTimer::ThreadStart(TVzProcObj Proc, TVzProcObj OnFinish) {
  auto* thread = new TVzThread();
  // The thread frees itself after OnFinish has run, so the returned pointer must not be used or
  // deleted after that.
  thread->SetFreeOnTerminate(true);
  thread->Proc() = std::move(Proc);
  thread->ProcFinish() = std::move(OnFinish);
  thread->Start();
  return thread;
}

void TVzTimer::PerfCheckStart() { m_PerfCheckTime = Now(); }

void TVzTimer::PerfCheckEnd() {
  // Seconds between the two calls, e.g. 2500 counts at 1000 per second gives 2.5.
  m_PerfCheckResult =
      static_cast<float>(static_cast<double>(Now() - m_PerfCheckTime) / m_Frequency);
}
