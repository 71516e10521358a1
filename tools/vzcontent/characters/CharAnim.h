// Animations authored as key poses: per key time (0 to 1 over the clip) a whole pose, the bones
// it names turned by the degrees given and every bone it leaves out at rest. Rotations are in
// degrees about the rest axes (x, y, z: x swings a hanging limb forward, y turns to the character's
// right, z lowers the right arm and raises the left), and the hips' offset in skeleton units.
// Keys are sampled into the mesh's frames with a smooth (Hermite, Catmull-Rom tangents flattened at
// turning points and holds) curve per bone; "ground" after the frame count keeps the lowest point
// of the skin on the floor, "floor" only keeps it from sinking through (a run's flight stays in the
// air). A "loop" of F frames samples t = f / F so that frame F would be frame 0 again; a "once"
// clip samples t = f / (F - 1) so that its last frame is its last key. "mirror [shift s]" gives
// each left or right bone without keys of its own the keys of its partner, mirrored, s later.
#pragma once

#include <string>
#include <vector>

#include "tools/vzcontent/characters/CharDescription.h"
#include "tools/vzcontent/characters/CharLoft.h"

namespace vzchar {

constexpr int kAnimFrameRate = 25;

struct SampledAnim {
  std::string Name;
  bool Loop = false;
  // [frame][bone]: the bone's local transform relative to its parent.
  std::vector<std::vector<Frame>> Frames;
};

// A point of the skin that can touch the floor: clips marked "ground" raise or lower the hips in
// every frame so that the lowest of these stays as high as the lowest is in the bind pose.
struct GroundProbe {
  Vec3 Rest;
  std::vector<BoneWeight> Weights;
};

// The clip of Ref retargeted to the character's skeleton by bone name, with the character's
// posture added and the hips' offsets scaled to its size. A content error names the file and line
// of an unknown bone or a malformed key.
SampledAnim SampleAnim(const Character& Char, const AnimRef& Ref,
                       const std::vector<GroundProbe>& Probes);

}  // namespace vzchar
