// Registration of the resources a device holds no reference to, and dropping of their bindings.
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

// Storing the owner's address lets the destructor reach the same device to unregister, so the
// Device must outlive every Resource created on it.
Resource::Resource(Device& Owner, Pool InPool) : m_Device(&Owner), m_Pool(InPool) {
  m_Device->RegisterResource(this);
}

Resource::~Resource() { m_Device->UnregisterResource(this); }

void Device::RegisterResource(Resource* Object) {
  // insert reports false for an object already in the set, so registering the same object twice
  // raises DefaultPoolCount only once.
  if (m_State->Resources.insert(Object).second && Object->GetPool() == Pool::Default) {
    ++m_State->DefaultPoolCount;
  }
}

// Called from ~Resource: the object's own parts are gone, so it is compared by address only.
void Device::UnregisterResource(Resource* Object) {
  DeviceState& S = *m_State;
  // An object not in the set returns here before any count or binding changes, so a second
  // unregister of the same address cannot decrement DefaultPoolCount twice.
  if (S.Resources.erase(Object) == 0) return;
  // Every watching Effect is told before the device's own slots are cleared, so no holder keeps
  // the address after this call.
  for (Effect* holder : S.TextureHolders) holder->ForgetTexture(Object);
  if (Object->GetPool() == Pool::Default) --S.DefaultPoolCount;
  for (std::uint32_t I = 0; I < kMaxRenderTargets; ++I) {
    if (S.Targets[I].Bound && static_cast<Resource*>(S.Targets[I].Bound) == Object) {
      S.Targets[I] = TargetSlot();
      S.GlTargets[I] = GlAttachment{~0u};  // the GL name may be reused: attach again
      S.Dirty |= dirty::Framebuffer;
    }
  }
  if (S.DepthStencil.Bound && static_cast<Resource*>(S.DepthStencil.Bound) == Object) {
    S.DepthStencil = TargetSlot();
    S.GlDepth = GlAttachment{~0u};
    S.Dirty |= dirty::Framebuffer;
  }
  for (std::uint32_t I = 0; I < kMaxSamplers; ++I) {
    if (S.Textures[I] && static_cast<Resource*>(S.Textures[I]) == Object) {
      S.Textures[I] = nullptr;
      S.GlTextureNames[I] = ~0u;
      // The texture kind per stage is part of the generated fixed program's key (see SetTexture),
      // so clearing a texture dirties FixedKey as well as Textures.
      S.Dirty |= dirty::Textures | dirty::FixedKey;
    }
  }
  for (StreamBinding& Stream : S.Streams) {
    if (Stream.Buffer && static_cast<Resource*>(Stream.Buffer) == Object) {
      // Resetting the whole binding drops any offset and stride along with the buffer pointer.
      Stream = StreamBinding();
      S.Dirty |= dirty::VertexInput;
    }
  }
  if (S.Indices && static_cast<Resource*>(S.Indices) == Object) {
    S.Indices = nullptr;
    S.GlIndexBuffer = ~0u;
    S.Dirty |= dirty::Indices;
  }
}

std::size_t Device::LiveResourceCount() const { return m_State->Resources.size(); }
std::size_t Device::LiveDefaultPoolCount() const { return m_State->DefaultPoolCount; }

// Holders are pushed without a duplicate check; UnwatchTextures erases every copy of the pointer.
void Device::WatchTextures(Effect* Holder) { m_State->TextureHolders.push_back(Holder); }

void Device::UnwatchTextures(Effect* Holder) { std::erase(m_State->TextureHolders, Holder); }

void Device::ForgetProgram(const Program* InProgram) {
  if (m_State->UserProgram == InProgram) {
    m_State->UserProgram = nullptr;
    m_State->Dirty |= dirty::Program;
  }
  // The GL-name check runs even when the program is not the user program, so the cached current GL
  // program never keeps naming a program being forgotten.
  if (InProgram && m_State->GlProgram == InProgram->GlName()) m_State->GlProgram = 0;
}

void Device::ForgetDeclaration(const VertexDeclaration* Declaration) {
  if (m_State->Declaration == Declaration) {
    m_State->Declaration = nullptr;
    // The declaration also feeds the fixed program's key, hence FixedKey alongside VertexInput.
    m_State->Dirty |= dirty::VertexInput | dirty::FixedKey;
  }
}

}  // namespace gpu
