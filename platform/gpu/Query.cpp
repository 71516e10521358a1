/*
 * Wraps one GL samples-passed query object per Query. Issue(Begin) starts counting and Issue(End)
 * stops it, with m_Active and m_Issued recording which came last. GetData polls
 * GL_QUERY_RESULT_AVAILABLE and reads the count only once it is ready. When the caller passes
 * Flush, it flushes at most once per end.
 */
#include "platform/gpu/Query.h"

#include <epoxy/gl.h>

#include <cstring>

namespace gpu {

Result Query::Create(Device& Owner, QueryType Type, std::unique_ptr<Query>& Out) {
  Out.reset();
  // Only occlusion queries are backed by GL; every other type fails with Out left empty.
  if (Type != QueryType::Occlusion) return Result::NotAvailable;
  std::unique_ptr<Query> Q(new Query(Owner));
  glGenQueries(1, &Q->m_Name);
  if (!Q->m_Name) return Result::OutOfVideoMemory;
  Out = std::move(Q);
  return Result::Ok;
}

Query::~Query() {
  if (m_Active) glEndQuery(GL_SAMPLES_PASSED);
  glDeleteQueries(1, &m_Name);
}

Result Query::Issue(std::uint32_t Flags) {
  // Flags must equal Begin or End exactly; a combined value such as 3 falls through to
  // InvalidCall.
  if (Flags == issue::Begin) {
    // A begin while active starts over, as the device does.
    if (m_Active) glEndQuery(GL_SAMPLES_PASSED);
    glBeginQuery(GL_SAMPLES_PASSED, m_Name);
    m_Active = true;
    m_Issued = false;
    return Result::Ok;
  }
  if (Flags == issue::End) {
    if (!m_Active) {
      // An end without a begin counts nothing.
      glBeginQuery(GL_SAMPLES_PASSED, m_Name);
    }
    glEndQuery(GL_SAMPLES_PASSED);
    m_Active = false;
    m_Issued = true;
    // Each new end clears m_Flushed, so the next GetData with Flush flushes again for this result.
    m_Flushed = false;
    return Result::Ok;
  }
  return Result::InvalidCall;
}

Result Query::GetData(void* Data, std::uint32_t Size, std::uint32_t Flags) {
  if (!m_Issued || m_Active || (Size != 0 && Size != sizeof(std::uint32_t)) || (Size && !Data)) {
    return Result::InvalidCall;
  }
  GLuint Ready = 0;
  glGetQueryObjectuiv(m_Name, GL_QUERY_RESULT_AVAILABLE, &Ready);
  if (!Ready) {
    if (!(Flags & get_data::Flush)) return Result::WasStillDrawing;
    if (!m_Flushed) {
      glFlush();
      m_Flushed = true;
    }
    glGetQueryObjectuiv(m_Name, GL_QUERY_RESULT_AVAILABLE, &Ready);
    if (!Ready) return Result::WasStillDrawing;
  }
  GLuint Samples = 0;
  glGetQueryObjectuiv(m_Name, GL_QUERY_RESULT, &Samples);
  if (Size) std::memcpy(Data, &Samples, sizeof Samples);
  return Result::Ok;
}

}  // namespace gpu
