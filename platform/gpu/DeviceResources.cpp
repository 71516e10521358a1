// Registration of the resources a device owns no reference to, and dropping of their bindings.
#include "platform/gpu/DeviceState.h"

namespace gpu {

Resource::Resource(Device& Owner, Pool InPool) : m_Device(&Owner), m_Pool(InPool) {
  m_Device->RegisterResource(this);
}

Resource::~Resource() { m_Device->UnregisterResource(this); }

void Device::RegisterResource(Resource* Object) {
  if (m_State->Resources.insert(Object).second && Object->GetPool() == Pool::Default) {
    ++m_State->DefaultPoolCount;
  }
}

void Device::UnregisterResource(Resource* Object) {
  if (m_State->Resources.erase(Object) == 0) return;
  if (Object->GetPool() == Pool::Default) --m_State->DefaultPoolCount;
}

std::size_t Device::LiveResourceCount() const { return m_State->Resources.size(); }
std::size_t Device::LiveDefaultPoolCount() const { return m_State->DefaultPoolCount; }

}  // namespace gpu
