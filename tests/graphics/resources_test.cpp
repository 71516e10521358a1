/*
 * Checks the resource registry: managers requested from a TVzCore keep their resources sorted by a
 * name key that upper-cases ASCII letters only, look resources up through that key, and can share
 * one resource with other managers. A test resource writes its finalisation, freeing and device
 * events into a journal, so each test can compare the order of teardown against a list of strings.
 * The fixture builds a fresh core, initialises it in SetUp and requests managers as modules. It
 * creates resources with an initialiser lambda whose result decides whether the manager keeps the
 * resource.
 */
#include "engine/graphics/VzResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"

namespace {

// Keeps each UTF-16 unit below 0x80 as one char and turns every other unit into '?', so u"Café"
// compares as "Caf?".
std::string Narrow(const std::u16string& Text) {
  std::string out;
  for (char16_t unit : Text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

// Records its life and the device events it receives in a journal owned by the test.
class TResTestRes : public TVzRes {
 public:
  // The qualified call runs this class's Finalize, so each destroyed resource journals "finalize
  // X" before "free X".
  ~TResTestRes() override {
    TResTestRes::Finalize();
    Log("free");
  }
  TVzResult Finalize() override {
    const TVzResult result = TVzRes::Finalize();
    // A failing base Finalize returns before logging, so the journal gets a "finalize" entry only
    // for a successful finalisation.
    if (VzResFail(result)) return result;
    Log("finalize");
    return result;
  }
  void OnDeviceLost() { Log("lost"); }
  void OnDeviceReset() { Log("reset"); }

  // While null, Log records nothing; Make points it at the fixture's journal from inside the
  // initialiser.
  std::vector<std::string>* Journal = nullptr;

 private:
  void Log(const std::string& What) {
    // Entries read "<event> <narrowed name>", for example "lost A" or "free Shared".
    if (Journal != nullptr) Journal->push_back(What + " " + Narrow(Name()));
  }
};

// Forwards device loss and reset to each resource; the static_cast requires that every resource in
// such a manager is a TResTestRes, which holds here because only Make fills them.
class TResTestMgr : public TVzDeviceResMgr {
 protected:
  void ResourceLost(TVzRes& Res) override { static_cast<TResTestRes&>(Res).OnDeviceLost(); }
  void ResourceReset(TVzRes& Res) override { static_cast<TResTestRes&>(Res).OnDeviceReset(); }
};

class TResPlainMgr : public TVzResMgr {};

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_Core->Initialize(), grOk); }

  template <class TMgr>
  TMgr* RequestMgr() {
    TMgr* mgr = nullptr;
    EXPECT_EQ(m_Core->RequestMod(mgr), grOk);
    return mgr;
  }

  // The lambda captures Result by reference, so it must run inside CreateResource, before Make
  // returns. A failing Result makes CreateResource finalise, free and return null; grOk and
  // grConditionalOk keep the resource.
  TResTestRes* Make(TVzResMgr& Mgr, std::string_view Name, TVzResult Result = grOk) {
    return Mgr.CreateResource<TResTestRes>(Name, [&](TResTestRes& Res) {
      Res.Journal = &m_Journal;
      return Result;
    });
  }

  // Lists names in the manager's order, which is the sorted key order.
  static std::vector<std::string> Names(const TVzResMgr& Mgr) {
    std::vector<std::string> names;
    for (int i = 0; i < Mgr.Count(); ++i) names.push_back(Narrow(Mgr.Resources(i)->Name()));
    return names;
  }

  std::vector<std::string> m_Journal;
  TVzLogCapture m_Log;
  // Declared last, so it is destroyed first, while m_Log and m_Journal still exist to receive the
  // core's teardown.
  std::unique_ptr<TVzCore> m_Core = std::make_unique<TVzCore>();
};

TEST(ResourceKeysTest, NamesDecodeThroughWindows1252AndFoldOnlyAsciiLetters) {
  EXPECT_EQ(VzAnsiToWide("a\x80\xE9\x9F\x81\xFF"), u"a\u20AC\u00E9\u0178\u0081\u00FF");
  // Only a–z fold: é and '{' keep their values in the key.
  EXPECT_EQ(VzResNameKey(u"lava_z\u00E9{"), u"LAVA_Z\u00E9{");

  struct TCase {
    std::u16string A, B;
    int Sign;
  };
  // A key that is a prefix of another sorts first, and é (0xE9) sorts after 'Z' because keys
  // compare by unit value.
  const TCase cases[] = {
      {u"RT", u"RTDepth", -1}, {u"RTDepth", u"RT", 1}, {u"AB", u"AB", 0},
      {u"", u"A", -1},         {u"B", u"AZ", 1},       {u"\u00E9", u"Z", 1},
  };
  for (const TCase& c : cases) {
    const int r = VzCompareResKeys(c.A, c.B);
    // Maps any comparison result to −1, 0 or 1, so only the sign is checked.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign) << Narrow(c.A) << " vs " << Narrow(c.B);
  }
}

TEST_F(ResourcesTest, ListIsSortedAndLookupIgnoresAsciiCase) {
  auto* mgr = RequestMgr<TResPlainMgr>();
  // In key order the names sort as "B", "CAF\xE9", "LAVA", "RT", "RTDEPTH", "_X".
  for (const char* name : {"RTDepth", "lava", "Caf\xE9", "RT", "b", "_x"}) Make(*mgr, name);
  // '_' (0x5F) sorts after the capitals but before the folded "b".
  EXPECT_EQ(Names(*mgr), (std::vector<std::string>{"b", "Caf?", "lava", "RT", "RTDepth", "_x"}));

  struct TCase {
    const char* Query;
    const char* Found;  // nil when absent
  };
  // "caf\xC9" misses because É is not folded to é; prefixes such as "R" and "RTD" and the empty
  // query match nothing.
  const TCase cases[] = {
      {"LAVA", "lava"},       {"Lava", "lava"},       {"lava", "lava"},     {"rt", "RT"},
      {"rtDEPTH", "RTDepth"}, {"CAF\xE9", "Caf\xE9"}, {"caf\xC9", nullptr}, {"R", nullptr},
      {"RTD", nullptr},       {"lavas", nullptr},     {"", nullptr},        {"zzz", nullptr},
  };
  for (const TCase& c : cases) {
    TVzRes* found = mgr->FindResource(c.Query);
    if (c.Found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.Query;
    } else {
      ASSERT_NE(found, nullptr) << c.Query;
      EXPECT_EQ(found->Name(), VzAnsiToWide(c.Found)) << c.Query;
    }
  }
  // The UTF-16 and narrow overloads find the same resource; the lower-case "caf" folds to match.
  EXPECT_EQ(mgr->FindResource(u"caf\u00E9"), mgr->FindResource("Caf\xE9"));
}

TEST_F(ResourcesTest, EqualNamesFindTheLastAdded) {
  auto* mgr = RequestMgr<TResPlainMgr>();
  TResTestRes* first = Make(*mgr, "Lava");
  Make(*mgr, "Other");
  TResTestRes* second = Make(*mgr, "LAVA");
  EXPECT_EQ(mgr->Count(), 3);
  // A key equal to an existing one is inserted ahead of it, so FindResource returns the later
  // resource.
  EXPECT_EQ(mgr->Resources(0), second);
  EXPECT_EQ(mgr->Resources(1), first);
  EXPECT_EQ(mgr->FindResource("lava"), second);
  // Deleting the resource takes it out of the list, so the earlier "Lava" is found again.
  delete second;
  EXPECT_EQ(mgr->FindResource("lava"), first);
}

TEST_F(ResourcesTest, RenameResortsInEveryManager) {
  auto* a = RequestMgr<TResPlainMgr>();
  auto* b = RequestMgr<TResPlainMgr>();
  for (const char* name : {"B", "D", "F"}) {
    Make(*a, name);
    Make(*b, std::string(name) + "2");
  }
  TResTestRes* moved = Make(*a, "A");
  // The resource created in a now also belongs to b and sorts there by its own key.
  b->AddResource(moved);
  ASSERT_EQ(Names(*b), (std::vector<std::string>{"A", "B2", "D2", "F2"}));

  // Renaming re-sorts the resource in each manager that holds it; the old key finds nothing
  // afterwards.
  moved->SetName("e");
  EXPECT_EQ(Names(*a), (std::vector<std::string>{"B", "D", "e", "F"}));
  EXPECT_EQ(Names(*b), (std::vector<std::string>{"B2", "D2", "e", "F2"}));
  EXPECT_EQ(a->FindResource("A"), nullptr);
  EXPECT_EQ(b->FindResource("a"), nullptr);
  EXPECT_EQ(a->FindResource("E"), moved);
  EXPECT_EQ(b->FindResource("E"), moved);
  ASSERT_EQ(moved->Mgrs().Count(), 2);
}

TEST_F(ResourcesTest, DestroyingASharedResourceRemovesItFromEveryManager) {
  auto* a = RequestMgr<TResPlainMgr>();
  auto* b = RequestMgr<TResPlainMgr>();
  TResTestRes* shared = Make(*a, "Shared");
  b->AddResource(shared);
  Make(*b, "Own");
  EXPECT_EQ(a->FindResource("shared"), shared);
  EXPECT_EQ(b->FindResource("shared"), shared);

  // The destructor unlinks the resource from both managers and journals one finalize–free pair.
  delete shared;
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"finalize Shared", "free Shared"}));
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(Names(*b), (std::vector<std::string>{"Own"}));
  EXPECT_EQ(b->FindResource("shared"), nullptr);
}

TEST_F(ResourcesTest, FreeResourcesFreesOwnedAndUnlinksShared) {
  auto* a = RequestMgr<TResPlainMgr>();
  auto* b = RequestMgr<TResPlainMgr>();
  for (const char* name : {"C", "A", "B"}) Make(*a, name);
  TVzRes* shared = a->FindResource("B");
  b->AddResource(shared);

  // Resources held by no other manager are finalised and freed in list order (A, then C); B, which
  // b also holds, is only unlinked.
  a->FreeResources();
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"finalize A", "free A", "finalize C", "free C"}));
  EXPECT_EQ(a->Count(), 0);
  // The survivor no longer names the emptied manager, so releasing that manager is harmless.
  ASSERT_EQ(shared->Mgrs().Count(), 1);
  EXPECT_EQ(shared->Mgrs().Items(0), b);
  m_Core->ReleaseMod(a);

  m_Journal.clear();
  // b is now the only holder of B, so B is freed here.
  b->FreeResources();
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"finalize B", "free B"}));
}

TEST_F(ResourcesTest, CreationRegistersOnSuccessAndFreesOnFailure) {
  auto* mgr = RequestMgr<TResPlainMgr>();
  TResTestRes* ok = Make(*mgr, "Ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->Initialized());
  EXPECT_EQ(ok->Core(), m_Core.get());
  // grConditionalOk counts as success and the resource is registered.
  EXPECT_NE(Make(*mgr, "Conditional", grConditionalOk), nullptr);

  // Each failure code gives null, finalises and frees the resource once, and registers nothing.
  for (TVzResult failure : {grFail, grInvalidCall, grNotInitialized}) {
    m_Journal.clear();
    EXPECT_EQ(Make(*mgr, "Broken", failure), nullptr);
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"finalize Broken", "free Broken"}));
  }
  EXPECT_EQ(Names(*mgr), (std::vector<std::string>{"Conditional", "Ok"}));
}

TEST_F(ResourcesTest, CoreFinalisationReleasesTheManagerWhichFreesWhatItOwns) {
  auto* owner = RequestMgr<TResTestMgr>();
  auto* other = RequestMgr<TResPlainMgr>();
  Make(*owner, "Tex");
  TResTestRes* shared = Make(*owner, "Shared");
  other->AddResource(shared);
  // Clearing here limits the comparison to lines written by the finalisation.
  m_Log.Clear();

  ASSERT_EQ(m_Core->Finalize(), grOk);
  // Modules are released first requested first: the shared resource survives the owner and dies
  // with the second manager, once.
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"finalize Tex", "free Tex", "finalize Shared",
                                                 "free Shared"}));
  // The warning counts the two managers still requested when finalisation starts.
  const std::vector<TVzLogLine> expected = {
      {"Finalization Started.", "Core"},   {"(W) 2 Modules are unreleased", "Core"},
      {"Module Cleanup Started.", "Core"}, {"Module Cleanup Finished.", "Core"},
      {"Finalization Finished.", "Core"},
  };
  std::vector<TVzLogLine> coreLines;
  for (const TVzLogLine& line : m_Log.Lines())
    if (line.Source == "Core") coreLines.push_back(line);
  EXPECT_EQ(coreLines, expected);
}

TEST_F(ResourcesTest, DeviceLossAndResetReachEveryResourceInPlugOrder) {
  auto* first = RequestMgr<TResTestMgr>();
  auto* second = RequestMgr<TResTestMgr>();
  ASSERT_NE(first->PlugGraphics(), nullptr);
  Make(*second, "Z");
  Make(*first, "B");
  Make(*first, "A");
  TVzGraphics* graphics = m_Core->Graphics();

  // Broadcast calls the named handler on every registered plug.
  graphics->Broadcast(&TVzPlugGraphics::m_OnDeviceLost);
  graphics->Broadcast(&TVzPlugGraphics::m_OnDeviceReset);
  // Inside one manager resources get events in list order (A before B although B was made first);
  // first's resources come before second's.
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"lost A", "lost B", "lost Z", "reset A", "reset B",
                                                 "reset Z"}));

  // A released manager takes its plug with it.
  const int plugs = graphics->Plugs().Count();
  // After the release only Z, from second, still receives events.
  m_Core->ReleaseMod(first);
  EXPECT_EQ(graphics->Plugs().Count(), plugs - 1);
  m_Journal.clear();
  graphics->Broadcast(&TVzPlugGraphics::m_OnDeviceLost);
  EXPECT_EQ(m_Journal, (std::vector<std::string>{"lost Z"}));
}

TEST_F(ResourcesTest, ManagerOutlivedByItsCoreEngineLeavesNoDanglingHandlers) {
  auto* mgr = RequestMgr<TResTestMgr>();
  Make(*mgr, "A");
  // The plug pointer is kept so its state can be checked after finalisation.
  TVzPlugGraphics* plug = mgr->PlugGraphics();
  // Engines are finalised before leftover modules are released, so the plug cannot be released
  // and stays with the engine.
  ASSERT_EQ(m_Core->Finalize(), grOk);
  ASSERT_EQ(m_Core->Graphics()->Plugs().Count(), 1);
  EXPECT_EQ(m_Core->Graphics()->Plugs()[0], plug);
  // The handlers are empty, so a later broadcast reaches nothing that belonged to the freed
  // manager.
  EXPECT_FALSE(plug->m_OnDeviceLost);
  EXPECT_FALSE(plug->m_OnDeviceReset);
}

}  // namespace
