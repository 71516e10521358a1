/*
 * Records what a shadow face was last drawn from, so that it can tell whether drawing it again
 * would give the same map. Remember, called after drawing, stores the light camera and, for each
 * fetched geometry in fetch order, its frame, buffer presence, buffer revision and transform.
 * Holds compares a new camera and fetch against that record. Forget, or a character in view, makes
 * Holds false.
 */
#include "game/ShadowCache.h"

#include <cstring>

#include "scene/VzSGNodes.h"
#include "scene/VzSGTypes.h"

namespace {

// Bitwise: any change at all, even of a rounding bit, draws the map again.
template <class T>
bool Same(const T& A, const T& B) {
  return std::memcmp(&A, &B, sizeof(T)) == 0;
}

}  // namespace

// Frames that are not TVzSGGeom keep the defaults (no buffers, revision 0, zero transform), so
// only their identity takes part in the comparison.
TShadowFace::TDrawn TShadowFace::DrawnOf(const TVzSGQuery& Fetched, std::int32_t Index) {
  TDrawn drawn;
  const TVzSGFrame* frame = Fetched.FetchedGeom(Index);
  drawn.Frame = frame;
  if (const auto* geom = dynamic_cast<const TVzSGGeom*>(frame)) {
    drawn.HasBuffers = geom->VB != nullptr && geom->IB != nullptr;
    drawn.BufferRevision = geom->BufferRevision;
    drawn.Transform = geom->Transform;
  }
  return drawn;
}

bool TShadowFace::Holds(const TShadowCamera& Camera, const TVzSGQuery& Fetched) const {
  // The count check comes before the loop, which keeps m_Drawn[i] in range.
  if (!m_Valid || Fetched.FetchedCharCount() != 0 || !Same(Camera.VP, m_Camera.VP) ||
      !Same(Camera.Origin, m_Camera.Origin) || !Same(Camera.MaxDepthRcp, m_Camera.MaxDepthRcp) ||
      static_cast<std::size_t>(Fetched.FetchedGeomCount()) != m_Drawn.size())
    return false;
  for (std::int32_t i = 0; i < Fetched.FetchedGeomCount(); ++i) {
    const TDrawn now = DrawnOf(Fetched, i);
    const TDrawn& then = m_Drawn[static_cast<std::size_t>(i)];
    if (now.Frame != then.Frame || now.HasBuffers != then.HasBuffers ||
        now.BufferRevision != then.BufferRevision || !Same(now.Transform, then.Transform))
      return false;
  }
  return true;
}

void TShadowFace::Remember(const TShadowCamera& Camera, const TVzSGQuery& Fetched) {
  // A view with characters in it changes with their next pose: it is never kept.
  m_Valid = Fetched.FetchedCharCount() == 0;
  m_Camera = Camera;
  m_Drawn.clear();
  for (std::int32_t i = 0; i < Fetched.FetchedGeomCount(); ++i)
    m_Drawn.push_back(DrawnOf(Fetched, i));
}
