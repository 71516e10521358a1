// The level and the characters as the game loads them (a scene graph with the texture search
// folder "Textures", the level "Level01" and the character meshes of folder "Meshes"), drawn with
// the engine's renderers: the sky box, the level's geometry with its baked light maps over its
// diffuse textures, and posed character instances lit by the mesh effect.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math/VzBounds.h"
#include "engine/math/VzMath.h"
#include "tools/vzcontent/preview/VzPreviewStage.h"

class TVzMesh;
class TVzSceneGraph;
class TVzSGChar;
class TVzSkyBox;
class TVzTextureCube;

// A game character: its mesh's pack name and the uniform scale the game draws it with.
struct TVzPreviewCharacter {
  const char* Name;
  float Scale;
};
inline constexpr TVzPreviewCharacter kVzPreviewCharacters[] = {
    {"Player", 0.01f}, {"Jason", 0.01f}, {"Patient", 0.028f}, {"Venom", 0.02f}};

struct TVzPreviewCamera {
  TVzVec3 Eye, Target;
  float FovY = 1.1780972f;  // the game's
  float Far = 100.0f;
};

class TVzPreviewWorld {
 public:
  explicit TVzPreviewWorld(TVzPreviewStage& Stage);
  ~TVzPreviewWorld();
  TVzPreviewWorld(const TVzPreviewWorld&) = delete;
  TVzPreviewWorld& operator=(const TVzPreviewWorld&) = delete;

  // Each false when the pack has no such entry (yet).
  bool LoadSky();
  bool LoadLevel();
  TVzMesh* LoadCharacter(const TVzPreviewCharacter& Character);

  TVzSceneGraph& Scene() { return *m_Scene; }
  bool HasLevel() const { return m_HasLevel; }
  // The translation of a named node's world transform; false when there is none.
  bool NodePosition(const std::string& Name, TVzVec3& Position) const;

  // The bounds of the drawn geometry in world space.
  TVzAABox DrawnBounds() const;
  // The game's third-person camera: from Target toward Eye, 3 units out, or pulled in to 0.2
  // short of the first solid geometry in the way.
  TVzVec3 PulledIn(const TVzVec3& Target, const TVzVec3& Eye);
  void SetCamera(const TVzPreviewCamera& Camera);
  // A key light from Direction (pointing from the light), a fill and the ambient colour.
  void SetLights(const TVzVec3& Direction);

  // Inside the stage's Begin/End, after SetCamera.
  void DrawSky();
  void DrawLevel();
  // A new character node standing at Feet, turned by Yaw about +y, posed at Frame of Anim.
  TVzSGChar* Place(TVzMesh* Mesh, float Scale, const TVzVec3& Feet, float Yaw);
  static void Pose(TVzSGChar& Character, const std::string& Anim, float Frame);
  void DrawCharacter(const TVzSGChar& Character);

 private:
  TVzPreviewStage& m_Stage;
  std::unique_ptr<TVzSceneGraph> m_Scene;
  std::unique_ptr<TVzSkyBox> m_Sky;
  TVzTextureCube* m_SkyCube = nullptr;
  bool m_HasLevel = false;
};
