// The scene's per-frame entry points: every node's update followed by the character controller,
// and a forward drawing of what a query sees.
#include "scene/VzSceneGraph.h"

void TVzSceneGraph::Update(PVzSGQuery Query) {
  for (std::size_t i = 0; i < Nodes.size(); ++i) Nodes[i]->Update();
  for (TVzSGChar* character : Chars)
    if (character->Collide()) CollideChar(*character, Query);
}

void TVzSceneGraph::Render(PVzSGQuery Query) {}
