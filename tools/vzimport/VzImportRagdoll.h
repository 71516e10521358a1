// Ragdoll descriptions from a small text map that names, in the model's own bone names, which
// bones are the head, neck, pelvis, spine, arms and legs. One role a line, then its bones; a
// name with spaces goes in double quotes; '#' starts a comment:
//
//   root    Armature                          optional: the character's root (else the first node)
//   head    Head
//   neck    Neck
//   pelvis  Hips
//   body    Spine Spine1 Spine2               one or more, from the pelvis up
//   arm_r   RightArm RightForeArm RightHand   three each: upper arm, forearm, hand
//   arm_l   LeftArm LeftForeArm LeftHand
//   leg_r   RightUpLeg RightLeg RightFoot     three each: thigh, shin, foot
//   leg_l   LeftUpLeg LeftLeg LeftFoot
//
// Each body's box holds the skinned vertices that mostly follow it or a bone it carries; bones
// that no role names ride on the nearest named bone above them (fingers on the hand).
#pragma once

#include <string>
#include <vector>

#include "engine/mesh/VzMeshLoaderVzM.h"

namespace vzimport {

struct TRagdollMap {
  std::string Root, Head, Neck, Pelvis;
  std::vector<std::string> Body, ArmR, ArmL, LegR, LegL;
};

// Longest map text accepted.
constexpr std::size_t kMaxRagdollText = 64 * 1024;

// False with Error (naming the line) when the text is not a complete map.
bool ParseRagdollMap(const std::string& Text, TRagdollMap& Map, std::string& Error);

// Parses the map and appends its description, built on Data's nodes and skins, to
// Data.RagDolls. False with Error when a name is no node or a bone has two roles.
bool AddRagdoll(const std::string& Text, TVzMeshDataVzM& Data, std::string& Error);

}  // namespace vzimport
