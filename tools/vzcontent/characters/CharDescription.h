// A character as its text description gives it: the skeleton in its bind pose, the surfaces lofted
// around the bones, the materials with the patterns their maps are drawn from, the ragdoll's bone
// roles and the animations it carries. "include" splices another description's statements in, so
// the characters share one humanoid skeleton, its ragdoll roles and the animation files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/characters/CharMath.h"

namespace vzchar {

struct Bone {
  std::string Name;
  int Parent = -1;
  Vec3 Head, Tail;     // model units, bind pose
  bool Along = false;  // the frame's z runs from head to tail (arms: the ragdoll straightens them)
  Rot Rest;            // rest orientation: identity unless a bend turned the bone
  Frame Model;         // the bone's frame in model space
  const TVzContentNode* Source = nullptr;
};

struct Ring {
  int BoneID = 0;
  double T = 0;  // from the bone's head (0) to its tail (1)
  Vec3 Offset;   // in the bone's rest axes
  double RX = 0, RZ = 0, Power = 2;
};

struct Influence {
  int BoneID = 0;
  double Factor = 1;
};

// A surface: a tube through rings, or a superellipsoid blob.
struct Piece {
  std::string Name;
  bool Blob = false;
  int MaterialID = 0;
  int Sides = 12;
  bool CapStart = false, CapEnd = false;
  int RigidBone = -1;  // every vertex follows this bone alone
  bool Loose = false;  // left out of the ragdoll's boxes (a dangling tongue)
  std::vector<Influence> Also;
  double RepeatU = 1, RepeatV = 0;  // V 0: texels as square as the tube's girth allows
  std::vector<Ring> Rings;
  // Blob only.
  int BlobBone = 0;
  double BlobT = 0;
  Vec3 BlobOffset, Radii;
  double BlobPower = 2;
  int BlobRings = 8;
  const TVzContentNode* Source = nullptr;
};

struct Material {
  std::string Name;
  std::string Pattern;  // skin, weave, leather, metal, hair, symbiote, bone, straps
  Vec3 Color{200, 200, 200}, Color2{60, 60, 60};
  double Specular = 0.2, Power = 20, Bump = 1, Scale = 8;
  std::string Face;  // painted face for a head: human, mask, venom, patient
  bool TwoSided = false;
  int Size = 256;
};

struct RagdollRoles {
  int Head = -1, Neck = -1, Pelvis = -1;
  std::vector<int> Body, ArmR, ArmL, LegR, LegL;
};

struct AnimRef {
  std::string Name;
  std::filesystem::path File;
  const TVzContentNode* Source = nullptr;
};

struct Posture {
  int BoneID = 0;
  Vec3 Degrees;
};

struct Character {
  std::string Name;
  std::vector<Bone> Bones;
  std::vector<Material> Materials;
  std::vector<Piece> Pieces;
  RagdollRoles Ragdoll;
  std::vector<AnimRef> Anims;
  std::vector<Posture> Postures;
  double Scale = 1;  // model units per unit of the shared skeleton and animations
  // The parsed statements stay alive for the error positions that pieces and bones keep.
  std::vector<std::unique_ptr<TVzContentNode>> Texts;

  int BoneIndex(const std::string& Name) const;
};

// The character described by File; a content error ("file:line: message") when it is malformed:
// an unknown parent or bone, a bone cycle, a missing ragdoll role, an unknown material.
Character ReadCharacter(const std::filesystem::path& File);

// "ArmR1" ↔ "ArmL1": the side letter before a bone name's trailing digits; other names unchanged.
std::string MirroredBoneName(const std::string& Name);

// "x 20 z -35": degrees about named axes, read from the node's values Index on.
Vec3 NamedAngles(const TVzContentNode& Node, std::size_t Index);

}  // namespace vzchar
