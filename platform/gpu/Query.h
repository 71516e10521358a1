// Occlusion queries: samples that passed the depth and stencil tests between Issue(Begin) and
// Issue(End), read back later (with a flush when asked).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu/Types.h"

namespace gpu {

class Device;

enum class QueryType : std::uint32_t { Occlusion = 9 };

namespace issue {
constexpr std::uint32_t End = 1, Begin = 2;
}
namespace get_data {
constexpr std::uint32_t Flush = 1;
}

class Query {
 public:
  static Result Create(Device& Owner, QueryType Type, std::unique_ptr<Query>& Out);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Device& GetDevice() const { return *m_Device; }
  QueryType GetType() const { return QueryType::Occlusion; }
  std::uint32_t GetDataSize() const { return sizeof(std::uint32_t); }
  Result Issue(std::uint32_t Flags);
  // Ok with the sample count in *Data (Size 4), or WasStillDrawing while the answer is not ready.
  // InvalidCall before any begin/end pair or for a Size other than 0 or 4.
  Result GetData(void* Data, std::uint32_t Size, std::uint32_t Flags);

 private:
  explicit Query(Device& Owner) : m_Device(&Owner) {}
  Device* m_Device;
  std::uint32_t m_Name = 0;
  bool m_Active = false;  // between begin and end
  bool m_Issued = false;  // an end was issued
  bool m_Flushed = false;
};

}  // namespace gpu
