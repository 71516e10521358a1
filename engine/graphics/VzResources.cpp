/*
 * Keeps named resources in managers, sorted by an ASCII-uppercased copy of each name. The link
 * runs both ways: each manager lists its resources in m_Resources, and each resource lists its
 * managers in m_Mgrs. AddResource, RemoveResource and DeleteResource update both sides, and the
 * destructors and SetName go through them, so the two lists stay matched. Lookups binary-search
 * the sorted list with VzCompareResKeys. Device managers also hold a graphics plug and forward its
 * loss and reset callbacks to every listed resource.
 */
#include "engine/graphics/VzResources.h"

#include <algorithm>

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Cp1252ToUnit(unsigned char Byte) {
  // Only 0x80..0x9F differ from Latin-1, so those bytes index the table (0x80 gives entry 0).
  // Every other byte is already its own code point.
  if (Byte >= 0x80 && Byte <= 0x9F) return kCp1252High[Byte - 0x80];
  return static_cast<char16_t>(Byte);
}

char16_t UpperAscii(char16_t Unit) {
  return (Unit >= u'a' && Unit <= u'z') ? static_cast<char16_t>(Unit - (u'a' - u'A')) : Unit;
}

}  // namespace

std::u16string VzAnsiToWide(std::string_view Text) {
  // Each byte gives exactly one code unit, so the output has Text.size() units and transform can
  // write into it in place.
  std::u16string wide(Text.size(), u'\0');
  std::transform(Text.begin(), Text.end(), wide.begin(),
                 [](char c) { return Cp1252ToUnit(static_cast<unsigned char>(c)); });
  return wide;
}

std::u16string VzResNameKey(std::u16string_view Name) {
  std::u16string key(Name);
  std::transform(key.begin(), key.end(), key.begin(), UpperAscii);
  return key;
}

int VzCompareResKeys(std::u16string_view A, std::u16string_view B) {
  const std::size_t common = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < common; ++i) {
    // The first differing unit decides, compared as unsigned 16-bit values.
    if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  // When the shorter key matches the start of the longer one, the shorter is less: "AB" against
  // "ABC" gives -1.
  return A.size() < B.size() ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// TVzRes

TVzRes::~TVzRes() {
  // Each removal also drops the manager from m_Mgrs, so the front changes every step.
  while (m_Mgrs.Count() > 0) static_cast<TVzResMgr*>(m_Mgrs.Items(0))->RemoveResource(this);
  m_Mgrs.Clear();
  TVzRes::Finalize();
}

void TVzRes::SetName(std::u16string_view Value) {
  m_Name.assign(Value);
  // The key must change before the re-inserts below, because they place the resource by
  // m_NameCache.
  m_NameCache = VzResNameKey(m_Name);
  // Re-inserting appends the manager to m_Mgrs again, so walk a snapshot of the count.
  const std::int32_t count = m_Mgrs.Count();
  // With managers [A, B], step one removes A and re-adds it, giving [B, A]. Step two takes B and
  // gives [A, B]. Each manager re-sorts the resource once under the new key.
  for (std::int32_t i = 0; i < count; ++i) {
    auto* mgr = static_cast<TVzResMgr*>(m_Mgrs.Items(0));
    mgr->RemoveResource(this);
    mgr->AddResource(this);
  }
}

// ---------------------------------------------------------------------------------------------
// TVzResMgr

TVzResMgr::~TVzResMgr() {
  // If Finalize returns early, UnlistAll still cuts every remaining resource's link back to this
  // manager.
  TVzResMgr::Finalize();
  UnlistAll();
}

TVzResult TVzResMgr::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  // If the module's own finalize fails, the resources stay listed and untouched.
  if (VzResFail(result)) return result;
  FreeResources();
  return result;
}

std::int32_t TVzResMgr::FindResourceIndex(std::u16string_view Key) const {
  std::int32_t lo = 0;
  std::int32_t hi = m_Resources.Count() - 1;
  while (lo <= hi) {
    // Ties move hi to the left, so lo ends at the first key not less than Key, or at Count() when
    // every key is less.
    const std::int32_t mid = (lo + hi) / 2;
    if (VzCompareResKeys(Resources(mid)->m_NameCache, Key) < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return lo;
}

TVzRes* TVzResMgr::FindResource(std::u16string_view Name) const {
  const std::u16string key = VzResNameKey(Name);
  const std::int32_t index = FindResourceIndex(key);
  // Past the end means every key is smaller, so none can match.
  if (index >= m_Resources.Count()) return nullptr;
  TVzRes* res = Resources(index);
  return VzCompareResKeys(res->m_NameCache, key) == 0 ? res : nullptr;
}

void TVzResMgr::AddResource(TVzRes* Res) {
  // Inserting at the lower bound puts a new resource ahead of any with the same key. This is why
  // FindResource returns the last one added: a second "Tex" goes to the first one's index.
  m_Resources.Insert(FindResourceIndex(Res->m_NameCache), Res);
  Res->m_Mgrs.Add(this);
}

void TVzResMgr::RemoveResource(TVzRes* Res) {
  m_Resources.Remove(Res);
  Res->m_Mgrs.Remove(this);
}

void TVzResMgr::DeleteResource(std::int32_t Index) {
  // The link is dropped before the entry, because Resources(Index) can no longer be reached after
  // Delete.
  Resources(Index)->m_Mgrs.Remove(this);
  m_Resources.Delete(Index);
}

void TVzResMgr::FreeResources() {
  std::int32_t index = 0;
  while (index < m_Resources.Count()) {
    TVzRes* res = Resources(index);
    // A resource shared with another manager only loses this manager's entry and link. The index
    // stays put because the list shifts down.
    if (res->m_Mgrs.Count() > 1) {
      // Unlinked as well as unlisted: the resource must not reach back to this manager later.
      DeleteResource(index);
      continue;
    }
    res->Finalize();
    delete res;  // unlists itself, so the same index holds the next resource
  }
  m_Resources.Clear();
}

void TVzResMgr::UnlistAll() {
  while (m_Resources.Count() > 0) DeleteResource(m_Resources.Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// TVzDeviceResMgr

TVzDeviceResMgr::~TVzDeviceResMgr() { TVzDeviceResMgr::Finalize(); }

TVzResult TVzDeviceResMgr::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzResMgr::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // The plug is requested only after the base initialise succeeds. Both callbacks are bound to it
  // so that device loss and reset reach this manager.
  result = m_Core->RequestPlug(m_PlugGraphics);
  if (VzResFail(result)) return result;
  m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzDeviceResMgr::OnDeviceLost);
  m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzDeviceResMgr::OnDeviceReset);
  return result;
}

TVzResult TVzDeviceResMgr::Finalize() {
  // The base frees the resources before the plug and its callbacks are released.
  const TVzResult result = TVzResMgr::Finalize();
  if (VzResFail(result)) return result;
  ReleasePlugGraphics();
  return result;
}

void TVzDeviceResMgr::OnDeviceLost() {
  // Handlers run in list order, which is sorted by name key.
  for (std::int32_t i = 0; i < m_Resources.Count(); ++i) ResourceLost(*Resources(i));
}

void TVzDeviceResMgr::OnDeviceReset() {
  for (std::int32_t i = 0; i < m_Resources.Count(); ++i) ResourceReset(*Resources(i));
}

void TVzDeviceResMgr::ReleasePlugGraphics() {
  // After the first release the pointer is null, so the second Finalize, from the destructor, does
  // nothing here.
  if (m_PlugGraphics == nullptr) return;
  // The engine keeps a plug it cannot release (already finalised) until it is destroyed, so the
  // slots must stop pointing at this manager.
  m_PlugGraphics->m_OnDeviceLost = nullptr;
  m_PlugGraphics->m_OnDeviceReset = nullptr;
  m_Core->ReleasePlug(m_PlugGraphics);
  m_PlugGraphics = nullptr;
}
