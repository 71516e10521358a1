// Surfaces lofted around a character's bones: rings of superellipse cross-sections along a path of
// bone-relative centres (limbs, torso, weapons), and superellipsoid blobs (heads, pads). Each piece
// shares its vertices between neighbouring faces so the mesh reader smooths it; texture
// coordinates run around a piece (0.5 at its front) and along it; every vertex is weighted to at
// most four bones by its distance to their segments.
#pragma once

#include <vector>

#include "tools/vzcontent/characters/CharDescription.h"

namespace vzchar {

constexpr int kMaxWeights = 4;

struct BoneWeight {
  int BoneID = 0;
  double Weight = 0;
};

struct LoftFace {
  int P[3] = {0, 0, 0};  // positions
  int T[3] = {0, 0, 0};  // texture coordinates
  int MaterialID = 0;    // into Character::Materials
};

struct LoftMesh {
  std::vector<Vec3> Positions;
  std::vector<std::vector<BoneWeight>> Weights;  // one list per position, summing to 1
  std::vector<bool> Solid;  // per position: the ragdoll's boxes are fitted to it
  std::vector<std::pair<double, double>> TexCoords;
  std::vector<LoftFace> Faces;
};

// Every bone's model frame: its rest orientation, or for an "along" bone a frame whose z runs from
// head to tail with y as near the rest up as possible.
void ComputeBoneFrames(Character& Char);

// All pieces of the character (after ComputeBoneFrames).
LoftMesh LoftCharacter(const Character& Char);

}  // namespace vzchar
