// Named device resources and the managers that hold them, sorted by a case-folded name key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/VzCore.h"
#include "engine/data/VzLists.h"
#include "engine/graphics/VzGraphics.h"

class TVzRes;
class TVzResMgr;

// Decodes 8-bit text through the Windows-1252 code page; the five bytes it leaves undefined map
// to the control characters of the same value, as the Windows conversion does.
std::u16string VzAnsiToWide(std::string_view Text);

// The sort and search key of a name: ASCII a-z raised to A-Z, every other code unit unchanged.
std::u16string VzResNameKey(std::u16string_view Name);

// Orders keys unit by unit; a key that is a prefix of another is less. Negative, zero, positive.
int VzCompareResKeys(std::u16string_view A, std::u16string_view B);

// A named object registered in any number of managers. Destroying it unregisters it from all.
class TVzRes : public TVzHighClass {
 public:
  TVzRes() = default;
  ~TVzRes() override;

  const std::u16string& Name() const { return m_Name; }
  const std::u16string& NameCache() const { return m_NameCache; }
  // Re-sorts the resource in every manager that holds it.
  void SetName(std::u16string_view Value);
  void SetName(std::string_view AnsiValue) { SetName(VzAnsiToWide(AnsiValue)); }
  void SetName(const char* AnsiValue) { SetName(std::string_view(AnsiValue)); }

  // The managers that hold this resource (TVzResMgr pointers).
  const TVzQuickList& Mgrs() const { return m_Mgrs; }

 private:
  friend class TVzResMgr;

  std::u16string m_Name;
  std::u16string m_NameCache;
  TVzQuickList m_Mgrs;
};

// A module that keeps resources sorted by name key and frees those it alone holds when finalised.
class TVzResMgr : public TVzModule {
 public:
  TVzResMgr() = default;
  ~TVzResMgr() override;

  TVzResult Finalize() override;

  std::int32_t Count() const { return m_Resources.Count(); }
  TVzRes* Resources(std::int32_t Index) const {
    return static_cast<TVzRes*>(m_Resources.Items(Index));
  }

  // Lower bound: the first index whose key is not less than Key.
  std::int32_t FindResourceIndex(std::u16string_view Key) const;
  // Case-insensitive for ASCII letters; nil when absent. With equal names the last added wins.
  TVzRes* FindResource(std::u16string_view Name) const;
  TVzRes* FindResource(std::string_view AnsiName) const {
    return FindResource(VzAnsiToWide(AnsiName));
  }
  TVzRes* FindResource(const char* AnsiName) const {
    return FindResource(std::string_view(AnsiName));
  }

  void AddResource(TVzRes* Res);
  // Absence is no error.
  void RemoveResource(TVzRes* Res);
  void DeleteResource(std::int32_t Index);
  // Frees every resource held by this manager only; shared ones are merely unlisted here.
  void FreeResources();

  // Construct, name, initialise, make or load; registered on success, freed and nil on failure.
  // Make is called as Make(TRes&) and returns the TVzResult of the make or load operation; an
  // error it raises (a stream error) reaches the caller with the resource freed.
  template <class TRes, class TMake>
  TRes* CreateResource(std::u16string_view Name, TMake&& Make) {
    static_assert(std::is_base_of_v<TVzRes, TRes>);
    auto res = std::make_unique<TRes>();
    res->SetName(Name);
    TVzResult result = res->Initialize(m_Core);
    if (VzResOk(result)) result = Make(*res);
    if (VzResFail(result)) return nullptr;
    AddResource(res.get());
    return res.release();
  }
  template <class TRes, class TMake>
  TRes* CreateResource(std::string_view AnsiName, TMake&& Make) {
    return CreateResource<TRes>(std::u16string_view(VzAnsiToWide(AnsiName)),
                                std::forward<TMake>(Make));
  }

 protected:
  TVzQuickList m_Resources;

 private:
  // Drops every listed resource's link to this manager, so none points back after it is gone.
  void UnlistAll();
};

// A manager of device objects: forwards device loss and reset to each resource in list order
// through its own graphics plug. Typed managers route the calls to their resources' handlers.
class TVzDeviceResMgr : public TVzResMgr {
 public:
  ~TVzDeviceResMgr() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzPlugGraphics* PlugGraphics() const { return m_PlugGraphics; }

 protected:
  virtual void ResourceLost(TVzRes& Res) = 0;
  virtual void ResourceReset(TVzRes& Res) = 0;

  TVzPlugGraphics* m_PlugGraphics = nullptr;

 private:
  void OnDeviceLost();
  void OnDeviceReset();
  void ReleasePlugGraphics();
};
