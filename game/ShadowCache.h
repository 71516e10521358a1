// What a shadow map, or one face of a point light's cube, was last drawn from. A map whose light
// camera and fetched geometry are exactly as they were, with no character in view, would come out
// the same again: the renderer keeps it instead of drawing it. Characters animate every frame, so
// a view with one in it is always drawn; a device reset (maps made again) forgets everything.
// Geometry is known by its frame, its buffers' revision and its transform: code that rewrites a
// geometry's buffers in place must Forget the faces that may show it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/VzMath.h"

struct TVzSGQuery;

// The light camera's values that reach the depth shaders: the view-projection, the light's
// position or its direction plane, and the reciprocal of its reach.
struct TShadowCamera {
  TVzMat VP{};
  TVzVec4 Origin{};
  float MaxDepthRcp = 0;
};

class TShadowFace {
 public:
  // True when the face already holds what Camera would draw of the geometry Fetched holds.
  bool Holds(const TShadowCamera& Camera, const TVzSGQuery& Fetched) const;
  // After drawing Camera's view of Fetched.
  void Remember(const TShadowCamera& Camera, const TVzSGQuery& Fetched);
  // The face's contents are unknown (its target was made again).
  void Forget() { m_Valid = false; }

 private:
  // One fetched geometry: the frame, whether it had buffers to draw, their revision, and where
  // it stood.
  struct TDrawn {
    const void* Frame = nullptr;
    bool HasBuffers = false;
    std::uint64_t BufferRevision = 0;
    TVzMat Transform{};
  };
  static TDrawn DrawnOf(const TVzSGQuery& Fetched, std::int32_t Index);

  bool m_Valid = false;
  TShadowCamera m_Camera;
  std::vector<TDrawn> m_Drawn;  // keeps its capacity: remembering allocates only on growth
};
