// Base of every object a device creates. The device keeps the set of live resources so that it
// can refuse a reset while default-pool objects exist and drop its bindings to a resource that
// goes away; a resource may not outlive its device.
#pragma once

#include "platform/gpu/Types.h"

namespace gpu {

class Device;

class Resource {
 public:
  Resource(Device& Owner, Pool InPool);
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  Device& GetDevice() const { return *m_Device; }
  Pool GetPool() const { return m_Pool; }
  virtual ResourceType GetType() const = 0;

 private:
  Device* m_Device;
  Pool m_Pool;
};

}  // namespace gpu
