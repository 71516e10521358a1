/*
 * Tests TVzCore: Initialize and Finalize with their redundant-call results, the popup window it
 * makes when given no handle, module requests and releases with the cleanup of leftovers, the
 * routing of plugs to the engine that takes their class, broadcasts, and TVzList. The test modules
 * record their creation, destruction and finalisation in a journal reached through g_Journal,
 * which CoreTest points at its own journal in SetUp. TearDown destroys the core and then requires
 * that no test module is left alive. CoreLines keeps only the log lines from the "Core" source, so
 * order checks ignore what the engines log.
 */
#include "engine/core/VzCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/io/VzAudio.h"
#include "engine/io/VzInput.h"
#include "engine/io/VzNetwork.h"
#include "platform/os/Window.h"
#include "tests/common/log_capture.h"

// Test modules live at global scope so that their class names read as they would in the engine.
// Every instance records its life in a journal shared by the test.
struct TCoreJournal {
  // One "finalize N" entry for each finalisation that succeeded, in the order they happened.
  std::vector<std::string> Events;
  // Modules constructed minus modules destroyed.
  int Alive = 0;
};
// Test modules dereference this unchecked, so they may only be made while a CoreTest has set it.
static TCoreJournal* g_Journal = nullptr;

class TCoreTestMod : public TVzModule {
 public:
  // SetUp resets the counter, so ids run from 1 in creation order and "finalize 1" means the first
  // module made.
  TCoreTestMod() : m_Id(++s_NextId) { ++g_Journal->Alive; }
  ~TCoreTestMod() override {
    // The destructor finalises again; after a release this second call meets a module already
    // finalised, fails in the base, and adds no journal entry.
    TCoreTestMod::Finalize();
    --g_Journal->Alive;
  }
  TVzResult Finalize() override {
    // The journal entry is added only when the base finalisation succeeds, so repeat calls leave
    // no trace.
    const TVzResult result = TVzModule::Finalize();
    if (VzResFail(result)) return result;
    g_Journal->Events.push_back("finalize " + std::to_string(m_Id));
    return result;
  }
  int Id() const { return m_Id; }
  static inline int s_NextId = 0;

 private:
  int m_Id;
};

class TCoreFailingMod : public TCoreTestMod {
 public:
  TVzResult Initialize(TVzCore* VzCore) override {
    const TVzResult result = TCoreTestMod::Initialize(VzCore);
    if (VzResFail(result)) return result;
    // The base is initialised, yet the caller is told the module failed.
    return grFail;
  }
};

class TCoreThrowingMod : public TCoreTestMod {
 public:
  TVzResult Finalize() override {
    const TVzResult result = TCoreTestMod::Finalize();
    if (VzResFail(result)) return result;
    // Throws after its journal entry is written, so the module counts as finalised while the core
    // sees a failure.
    throw std::runtime_error("cannot finalise");
  }
};

// A subclass of the timer plug: requests by this class are refused, but release accepts it as a
// timer plug.
class TCoreTimerPlugKind : public TVzPlugTimer {};
// A plug of no engine's class.
class TCoreForeignPlug : public TVzPlug {};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Journal = &m_Journal;
    TCoreTestMod::s_NextId = 0;
  }
  void TearDown() override {
    // The core goes first so that its cleanup frees the leftover modules while g_Journal still
    // points here.
    m_Core.reset();
    EXPECT_EQ(m_Journal.Alive, 0);
    g_Journal = nullptr;
  }

  std::vector<TVzLogLine> CoreLines() const {
    std::vector<TVzLogLine> lines;
    for (const TVzLogLine& line : m_Log.Lines())
      if (line.Source == "Core") lines.push_back(line);
    return lines;
  }

  TCoreJournal m_Journal;
  // Declared before m_Core, so capture is running before the core is made.
  TVzLogCapture m_Log;
  std::unique_ptr<TVzCore> m_Core = std::make_unique<TVzCore>();
};

TEST_F(CoreTest, RequestsBeforeInitializeAreRefusedAndCreateNothing) {
  TVzModule* module = nullptr;
  EXPECT_EQ(m_Core->RequestMod(VzModClass<TCoreTestMod>(), module), grNotInitialized);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(m_Journal.Alive, 0);

  TVzPlug* plug = nullptr;
  EXPECT_EQ(m_Core->RequestPlug(VzPlugClass<TVzPlugTimer>(), plug), grNotInitialized);
  EXPECT_EQ(plug, nullptr);
  // A refused request logs nothing.
  EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(CoreTest, InitializeAndFinalizeAlternateAndRepeatsAreRedundant) {
  EXPECT_EQ(m_Core->Finalize(), grRedundantCall);
  EXPECT_EQ(m_Core->Initialize(), grOk);
  EXPECT_EQ(m_Core->Initialize(), grRedundantCall);
  EXPECT_TRUE(m_Core->Timer()->Initialized());
  EXPECT_TRUE(m_Core->Network()->Initialized());
  EXPECT_EQ(m_Core->Finalize(), grOk);
  EXPECT_EQ(m_Core->Finalize(), grRedundantCall);
  EXPECT_FALSE(m_Core->Timer()->Initialized());
  EXPECT_EQ(m_Core->Initialize(), grOk);
  const std::vector<TVzLogLine> lines = CoreLines();
  // Two successful initialisations log the start line twice; the redundant call logs none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), TVzLogLine{"Initialization Started.", "Core"}),
            2);

  TCoreTestMod module;
  EXPECT_EQ(module.Initialize(m_Core.get()), grOk);
  EXPECT_EQ(module.Core(), m_Core.get());
  EXPECT_EQ(module.Initialize(m_Core.get()), grRedundantCall);
  EXPECT_EQ(module.Finalize(), grOk);
  EXPECT_EQ(module.Finalize(), grRedundantCall);
}

TEST_F(CoreTest, OwnWindowIsAScreenSizedPopupDestroyedOnFinalize) {
  ASSERT_EQ(m_Core->Initialize(), grOk);
  const os::WindowHandle window = m_Core->Handle();
  ASSERT_NE(window, os::kNoWindow);
  EXPECT_TRUE(m_Core->OwnWindow());
  EXPECT_TRUE(os::IsWindow(window));
  // The first core of the process registers "Vorz"; later ones find it taken.
  const std::string className = os::GetWindowClassName(window);
  EXPECT_TRUE(className == "Vorz" || className == "Static") << className;
  EXPECT_EQ(os::GetWindowStyle(window), os::style::Popup | os::style::Visible | 8u);
  EXPECT_EQ(os::GetWindowRect(window), (os::Rect{0, 0, os::ScreenWidth(), os::ScreenHeight()}));

  // While the core owns its window, a new handle is ignored.
  m_Core->SetHandle(12345);
  EXPECT_EQ(m_Core->Handle(), window);

  m_Core->Finalize();
  EXPECT_FALSE(os::IsWindow(window));
  EXPECT_EQ(m_Core->Handle(), os::kNoWindow);
  EXPECT_FALSE(m_Core->OwnWindow());
}

TEST_F(CoreTest, AHandleSetBeforeInitializeIsKept) {
  m_Core->SetHandle(777);
  m_Core->Initialize();
  // With a handle given, the core makes no window, and Finalize leaves the handle as it was.
  EXPECT_EQ(m_Core->Handle(), 777u);
  EXPECT_FALSE(m_Core->OwnWindow());
  m_Core->Finalize();
  EXPECT_EQ(m_Core->Handle(), 777u);
}

TEST_F(CoreTest, EveryModuleRequestMakesANewListedInstance) {
  m_Core->Initialize();
  // Modules the engines requested for themselves come first.
  const int own = m_Core->Mods().Count();
  TCoreTestMod* first = nullptr;
  TCoreTestMod* second = nullptr;
  EXPECT_EQ(m_Core->RequestMod(first), grOk);
  EXPECT_EQ(m_Core->RequestMod(second), grOk);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->Initialized());
  EXPECT_EQ(first->Core(), m_Core.get());
  // Each request appends a new instance to Mods after the engines' own modules.
  ASSERT_EQ(m_Core->Mods().Count(), own + 2);
  EXPECT_EQ(m_Core->Mods()[own], first);
  EXPECT_EQ(m_Core->Mods()[own + 1], second);

  EXPECT_EQ(m_Core->ReleaseMod(first), grOk);
  EXPECT_EQ(m_Core->Mods().Count(), own + 1);
  EXPECT_EQ(m_Core->Mods()[own], second);
  // Releasing finalises and deletes the module; its destructor's second Finalize adds no entry, so
  // the journal holds one.
  EXPECT_EQ(m_Journal.Alive, 1);
  EXPECT_EQ(m_Journal.Events, std::vector<std::string>{"finalize 1"});
}

TEST_F(CoreTest, AModuleThatFailsToInitializeIsReturnedButNotListed) {
  m_Core->Initialize();
  const int own = m_Core->Mods().Count();
  TVzModule* module = nullptr;
  // The failed module is still made and handed back, but the core does not list it, so the caller
  // must release it.
  EXPECT_EQ(m_Core->RequestMod(VzModClass<TCoreFailingMod>(), module), grFail);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(dynamic_cast<TCoreFailingMod*>(module), nullptr);
  EXPECT_EQ(m_Core->Mods().Count(), own);
  EXPECT_EQ(m_Journal.Alive, 1);
  // It did initialise its base, so releasing finalises it.
  EXPECT_EQ(m_Core->ReleaseMod(module), grOk);
  EXPECT_EQ(m_Journal.Alive, 0);
}

TEST_F(CoreTest, FinalizeReleasesLeftoverModulesFirstRequestedFirst) {
  m_Core->Initialize();
  TCoreTestMod* first = nullptr;
  TCoreTestMod* second = nullptr;
  m_Core->RequestMod(first);
  m_Core->RequestMod(second);
  m_Log.Clear();

  EXPECT_EQ(m_Core->Finalize(), grOk);
  // Leftover modules are finalised in the order they were requested.
  EXPECT_EQ(m_Journal.Events, (std::vector<std::string>{"finalize 1", "finalize 2"}));
  EXPECT_EQ(m_Journal.Alive, 0);
  EXPECT_EQ(m_Core->Mods().Count(), 0);
  const std::vector<TVzLogLine> expected = {
      {"Finalization Started.", "Core"},   {"(W) 2 Modules are unreleased", "Core"},
      {"Module Cleanup Started.", "Core"}, {"Module Cleanup Finished.", "Core"},
      {"Finalization Finished.", "Core"},
  };
  EXPECT_EQ(CoreLines(), expected);
  // Engines are finalised (timer last) before the leftover modules go.
  const std::vector<TVzLogLine> all = m_Log.Lines();
  const auto timerDone =
      std::find(all.begin(), all.end(), TVzLogLine{"Finalization Finished.", "Timer"});
  const auto warning = std::find(all.begin(), all.end(), expected[1]);
  // Both iterators point into the same vector, so comparing them compares positions in the log.
  EXPECT_LT(timerDone, warning);
}

TEST_F(CoreTest, AModuleFailingDuringCleanupIsLoggedAndCleanupGoesOn) {
  m_Core->Initialize();
  TCoreThrowingMod* throwing = nullptr;
  TCoreTestMod* plain = nullptr;
  m_Core->RequestMod(throwing);
  m_Core->RequestMod(plain);
  m_Log.Clear();

  EXPECT_EQ(m_Core->Finalize(), grOk);
  EXPECT_EQ(m_Journal.Alive, 0);
  // The throwing module is still deleted, and cleanup goes on to the next one; the error names its
  // class.
  EXPECT_EQ(m_Journal.Events, (std::vector<std::string>{"finalize 1", "finalize 2"}));
  const std::vector<TVzLogLine> expected = {
      {"Finalization Started.", "Core"},
      {"(W) 2 Modules are unreleased", "Core"},
      {"Module Cleanup Started.", "Core"},
      {"(E) Module destruction failed: TCoreThrowingMod", "Core"},
      {"Module Cleanup Finished.", "Core"},
      {"Finalization Finished.", "Core"},
  };
  EXPECT_EQ(CoreLines(), expected);
}

TEST_F(CoreTest, ReleaseModWorksOnAnUninitializedCoreAndUninitializedModule) {
  m_Core->Initialize();
  TCoreTestMod* module = nullptr;
  m_Core->RequestMod(module);
  m_Core->Finalize();  // releases it
  EXPECT_EQ(m_Journal.Alive, 0);

  // Never initialised and never listed, yet ReleaseMod deletes it.
  TVzModule* loose = new TCoreTestMod();
  EXPECT_EQ(m_Core->ReleaseMod(loose), grOk);
  EXPECT_EQ(m_Journal.Alive, 0);
}

TEST_F(CoreTest, PlugsGoToTheEngineThatAcceptsTheirExactClass) {
  m_Core->Initialize();
  struct TCase {
    CVzPlugClass Class;
    TVzEngine* Engine;
  };
  const TCase cases[] = {
      {VzPlugClass<TVzPlugTimer>(), m_Core->Timer()},
      {VzPlugClass<TVzPlugGraphics>(), m_Core->Graphics()},
      {VzPlugClass<TVzPlugAudio>(), m_Core->Audio()},
      {VzPlugClass<TVzPlugInput>(), m_Core->Input()},
      {VzPlugClass<TVzPlugNetwork>(), m_Core->Network()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class.Name());
    // Engines and their modules may hold plugs of their own.
    const int own = c.Engine->Plugs().Count();
    TVzPlug* plug = nullptr;
    // A granted plug is initialised, tied to the core and appended to the end of its engine's
    // list.
    ASSERT_EQ(m_Core->RequestPlug(c.Class, plug), grOk);
    ASSERT_NE(plug, nullptr);
    EXPECT_TRUE(c.Class.IsInstance(plug));
    EXPECT_EQ(plug->Engine(), c.Engine);
    EXPECT_TRUE(plug->Initialized());
    EXPECT_EQ(plug->Core(), m_Core.get());
    ASSERT_EQ(c.Engine->Plugs().Count(), own + 1);
    EXPECT_EQ(c.Engine->Plugs()[own], plug);
    EXPECT_EQ(m_Core->ReleasePlug(plug), grOk);
    EXPECT_EQ(c.Engine->Plugs().Count(), own);
  }
}

TEST_F(CoreTest, ForeignPlugClassesAreInvalidCalls) {
  m_Core->Initialize();
  TVzPlug* plug = nullptr;
  // The bare plug base, a subclass of a timer plug, an empty class, and an input class asked of
  // the timer engine are all refused, and plug stays null.
  EXPECT_EQ(m_Core->RequestPlug(VzPlugClass<TVzPlug>(), plug), grInvalidCall);
  EXPECT_EQ(m_Core->RequestPlug(VzPlugClass<TCoreTimerPlugKind>(), plug), grInvalidCall);
  EXPECT_EQ(m_Core->RequestPlug(CVzPlugClass(), plug), grInvalidCall);
  EXPECT_EQ(m_Core->Timer()->RequestPlug(VzPlugClass<TVzPlugInput>(), plug), grInvalidCall);
  EXPECT_EQ(plug, nullptr);

  TVzPlug* foreign = new TCoreForeignPlug();
  // The refused plug is not deleted, so the test deletes it.
  EXPECT_EQ(m_Core->ReleasePlug(foreign), grInvalidCall);
  delete foreign;

  TVzPlugInput* input = nullptr;
  ASSERT_EQ(m_Core->RequestPlug(input), grOk);
  TVzPlug* inputPlug = input;
  // The wrong engine refuses the release and the plug stays in the input engine's list.
  EXPECT_EQ(m_Core->Timer()->ReleasePlug(inputPlug), grInvalidCall);
  EXPECT_EQ(m_Core->Input()->Plugs().Count(), 1);
}

TEST_F(CoreTest, ASubclassPlugIsReleasedByItsEngine) {
  m_Core->Initialize();
  TVzPlug* plug = new TCoreTimerPlugKind();
  // Not attached, yet "is a" timer plug: the timer engine accepts the release.
  EXPECT_EQ(m_Core->ReleasePlug(plug), grOk);
}

TEST_F(CoreTest, PlugReleaseOnAnUninitializedEngineIsRefused) {
  m_Core->Initialize();
  TVzPlugTimer* plug = nullptr;
  ASSERT_EQ(m_Core->RequestPlug(plug), grOk);
  m_Core->Finalize();
  // After Finalize the engine refuses releases.
  EXPECT_EQ(m_Core->ReleasePlug(plug), grNotInitialized);
  EXPECT_EQ(m_Core->Timer()->Plugs().Count(), 1);  // freed with the engine
}

TEST_F(CoreTest, TheInputPlugKnowsItsEngine) {
  m_Core->Initialize();
  TVzPlugInput* plug = nullptr;
  ASSERT_EQ(m_Core->RequestPlug(plug), grOk);
  EXPECT_EQ(plug->Input(), m_Core->Input());
}

TEST_F(CoreTest, BroadcastFollowsRequestOrderAndSkipsEmptySlots) {
  m_Core->Initialize();
  std::string calls;
  TVzPlugGraphics* plugs[3] = {};
  for (TVzPlugGraphics*& plug : plugs) ASSERT_EQ(m_Core->RequestPlug(plug), grOk);
  plugs[0]->m_OnDeviceLost = [&] { calls += '1'; };
  plugs[2]->m_OnDeviceLost = [&] { calls += '3'; };
  plugs[1]->m_OnDeviceReset = [&] { calls += 'r'; };
  // Plugs whose slot is empty are skipped: plugs[1] has only a reset handler, so only 1 and 3 run.
  m_Core->Graphics()->Broadcast(&TVzPlugGraphics::m_OnDeviceLost);
  EXPECT_EQ(calls, "13");

  std::vector<int> keys;
  TVzPlugInput* first = nullptr;
  TVzPlugInput* second = nullptr;
  m_Core->RequestPlug(first);
  m_Core->RequestPlug(second);
  second->m_OnKeyDown = [&](std::uint8_t Key) { keys.push_back(Key); };
  first->m_OnKeyDown = [&](std::uint8_t Key) { keys.push_back(-Key); };
  m_Core->Input()->Broadcast(&TVzPlugInput::m_OnKeyDown, std::uint8_t{57});
  // The first requested plug runs first, though its handler was assigned second.
  EXPECT_EQ(keys, (std::vector<int>{-57, 57}));
}

TEST(VzListTest, FreeItemsFreesFirstToLastAndEmptiesTheList) {
  std::vector<int> freed;
  struct TItem : TVzClass {
    TItem(std::vector<int>& Freed, int Id) : m_Freed(Freed), m_Id(Id) {}
    ~TItem() override { m_Freed.push_back(m_Id); }
    std::vector<int>& m_Freed;
    int m_Id;
  };
  {
    TVzList list;
    // Freeing an empty list does nothing.
    list.FreeItems();
    list.Add(new TItem(freed, 1));
    list.Add(new TItem(freed, 3));
    list.Insert(1, new TItem(freed, 2));
    TVzClass* removed = list[0];
    list.Add(new TItem(freed, 4));
    // Remove returns the index the item held, 0 here, and -1 once it is gone; the list does not
    // delete it.
    EXPECT_EQ(list.Remove(removed), 0);
    EXPECT_EQ(list.Remove(removed), -1);
    delete removed;
    EXPECT_EQ(list.IndexOf(list[2]), 2);
    // Holds items 2, 3 and 4 here, so they are freed after the 1 deleted above.
    list.FreeItems();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 3, 4}));
    list.Add(new TItem(freed, 5));
  }
  // Item 5 was freed when the list was destroyed at the end of the block.
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 3, 4, 5}));
}
