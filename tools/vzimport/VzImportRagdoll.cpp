/*
 * Turns a text ragdoll map into a ragdoll record added to a mesh file record. ParseRagdollMap
 * reads one role per line into a TRagdollMap. TRagdollBuilder then works on the rest pose: it
 * finds the body that carries each node and collects every skinned vertex under its heaviest bone.
 * For each body it fits a box in the bone's unscaled frame and records the nodes the body moves.
 * AddRagdoll runs the two steps in order and changes Data only when both succeed.
 */
#include "tools/vzimport/VzImportRagdoll.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <unordered_map>

namespace vzimport {
namespace {

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// Splits a line into names: whitespace apart, double quotes around names with spaces, '#' ends.
bool SplitLine(const std::string& Line, std::vector<std::string>& Words) {
  Words.clear();
  std::size_t i = 0;
  while (i < Line.size()) {
    const char ch = Line[i];
    if (ch == '#') break;
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
      continue;
    }
    if (ch == '"') {
      const std::size_t end = Line.find('"', i + 1);
      if (end == std::string::npos) return false;
      Words.push_back(Line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // An unquoted word stops at whitespace, '#' or a quote; npos means it runs to the end of the
    // line.
    const std::size_t end = Line.find_first_of(" \t\r#\"", i);
    Words.push_back(Line.substr(i, end == std::string::npos ? end : end - i));
    i = end == std::string::npos ? Line.size() : end;
  }
  return true;
}

// Assigns the role's field only when the bone count fits: exactly one for root, head, neck and
// pelvis, 1 to 64 for body, and exactly three for each limb.
bool StoreRole(const std::string& Role, const std::vector<std::string>& Bones, TRagdollMap& Map,
               std::string& Error) {
  const auto single = [&](std::string& Into) {
    if (Bones.size() != 1) return false;
    Into = Bones[0];
    return true;
  };
  const auto list = [&](std::vector<std::string>& Into, std::size_t Min, std::size_t Max) {
    if (Bones.size() < Min || Bones.size() > Max) return false;
    Into = Bones;
    return true;
  };
  bool fits = false;
  if (Role == "root")
    fits = single(Map.Root);
  else if (Role == "head")
    fits = single(Map.Head);
  else if (Role == "neck")
    fits = single(Map.Neck);
  else if (Role == "pelvis")
    fits = single(Map.Pelvis);
  else if (Role == "body")
    fits = list(Map.Body, 1, 64);
  else if (Role == "arm_r")
    fits = list(Map.ArmR, 3, 3);
  else if (Role == "arm_l")
    fits = list(Map.ArmL, 3, 3);
  else if (Role == "leg_r")
    fits = list(Map.LegR, 3, 3);
  else if (Role == "leg_l")
    fits = list(Map.LegL, 3, 3);
  else {
    Error = "unknown role " + Quoted(Role) +
            " (root, head, neck, pelvis, body, arm_r, arm_l, leg_r, leg_l)";
    return false;
  }
  // The message depends on the role name, so root, head, neck and pelvis all share the one-bone
  // wording.
  if (!fits)
    Error = Role + (Role.starts_with("arm") || Role.starts_with("leg") ? " takes three bones"
                    : Role == "body"                                   ? " takes one or more bones"
                                                                       : " takes one bone");
  return fits;
}

// Model-space transforms of the nodes in their rest pose (parents come first).
std::vector<TVzMat> RestModel(const TVzMeshDataVzM& Data) {
  std::vector<TVzMat> model(Data.Nodes.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    const std::int32_t owner = Data.Nodes[i].OwnerID;
    if (owner < 0 || static_cast<std::size_t>(owner) >= i)
      model[i] = Data.Nodes[i].Transform;
    else
      VzMatMultiply(model[i], Data.Nodes[i].Transform, model[static_cast<std::size_t>(owner)]);
  }
  return model;
}

// The body's frame: the bone's rest rotation and position without scale (bodies are rigid).
TVzMat RigidFrame(const TVzMat& Model) {
  TVzVec3 scale, translation;
  TVzQuat rotation;
  TVzMat frame;
  // If the decomposition fails, only the rotation falls back to identity. Dropping scale keeps the
  // box in an unscaled frame.
  if (!VzMatDecompose(scale, rotation, translation, Model)) VzQuatIdentity(rotation);
  VzMatRotationQuat(frame, rotation);
  frame.e30 = translation.x;
  frame.e31 = translation.y;
  frame.e32 = translation.z;
  return frame;
}

class TRagdollBuilder {
 public:
  explicit TRagdollBuilder(const TVzMeshDataVzM& Data) : m_Data(Data), m_Model(RestModel(Data)) {
    // try_emplace keeps the first node when names repeat, so a repeated name always resolves to
    // the lowest index.
    for (std::size_t i = 0; i < Data.Nodes.size(); ++i) m_ByName.try_emplace(Data.Nodes[i].Name, i);
  }

  bool Build(const TRagdollMap& Map, TVzMeshDataRagdoll& Out, std::string& Error) {
    std::vector<std::int32_t> bodies;
    // Each named bone becomes a body. The shared list rejects a bone that takes a second role, for
    // example the same bone given as neck and in body.
    const auto node = [&](const std::string& Name, std::int32_t& Id) {
      const auto it = m_ByName.find(Name);
      if (it == m_ByName.end()) {
        Error = "bone " + Quoted(Name) + " is not a node of the model";
        return false;
      }
      Id = static_cast<std::int32_t>(it->second);
      if (std::find(bodies.begin(), bodies.end(), Id) != bodies.end()) {
        Error = "bone " + Quoted(Name) + " has two roles";
        return false;
      }
      bodies.push_back(Id);
      return true;
    };
    std::int32_t head = 0, neck = 0, pelvis = 0;
    std::vector<std::int32_t> lists[5];
    const std::vector<std::string>* names[5] = {&Map.Body, &Map.ArmR, &Map.ArmL, &Map.LegR,
                                                &Map.LegL};
    if (!node(Map.Head, head) || !node(Map.Neck, neck) || !node(Map.Pelvis, pelvis)) return false;
    for (int l = 0; l < 5; ++l)
      for (const std::string& name : *names[l])
        if (std::int32_t id = 0; node(name, id))
          lists[l].push_back(id);
        else
          return false;
    // Root is looked up but not added to the bodies, so it may also hold another role. With no
    // root line, node 0 is used.
    Out.NodeID = 0;
    if (!Map.Root.empty()) {
      const auto it = m_ByName.find(Map.Root);
      if (it == m_ByName.end()) {
        Error = "root " + Quoted(Map.Root) + " is not a node of the model";
        return false;
      }
      Out.NodeID = static_cast<std::int32_t>(it->second);
    }
    // Object reads m_Carrier and m_Points, so Carry and LeadingBones must run before any Object
    // call.
    Carry(bodies);
    LeadingBones();
    Out.Head = Object(head);
    Out.Neck = Object(neck);
    Out.Pelvis = Object(pelvis);
    std::vector<TVzRagdollObject>* outs[5] = {&Out.BodyNodes, &Out.ArmRNodes, &Out.ArmLNodes,
                                              &Out.LegRNodes, &Out.LegLNodes};
    std::int32_t* counts[5] = {&Out.BodyNodeCount, &Out.ArmRNodeCount, &Out.ArmLNodeCount,
                               &Out.LegRNodeCount, &Out.LegLNodeCount};
    for (int l = 0; l < 5; ++l) {
      for (const std::int32_t id : lists[l]) outs[l]->push_back(Object(id));
      *counts[l] = static_cast<std::int32_t>(outs[l]->size());
    }
    return true;
  }

 private:
  // For every node, the body that moves it: its own, or the nearest one above it; -1 for none.
  void Carry(const std::vector<std::int32_t>& Bodies) {
    m_Carrier.assign(m_Data.Nodes.size(), -1);
    for (const std::int32_t b : Bodies) m_Carrier[static_cast<std::size_t>(b)] = b;
    for (std::size_t i = 0; i < m_Carrier.size(); ++i) {
      const std::int32_t owner = m_Data.Nodes[i].OwnerID;
      if (m_Carrier[i] < 0 && owner >= 0 && static_cast<std::size_t>(owner) < i)
        m_Carrier[i] = m_Carrier[static_cast<std::size_t>(owner)];
    }
  }

  // Every skinned vertex in the rest pose with the node of its heaviest bone.
  void LeadingBones() {
    m_Points.clear();
    for (const TVzSkinVzM& skin : m_Data.Skins) {
      if (skin.GeomID < 0 || static_cast<std::size_t>(skin.GeomID) >= m_Data.Geoms.size()) continue;
      const TVzGeomVzM& geom = m_Data.Geoms[static_cast<std::size_t>(skin.GeomID)];
      // The loop stops at the shorter of the geometry's and the skin's vertex lists. max_element
      // keeps the first of equal weights. Vertices with no weights, or with an out-of-range bone
      // or node, are skipped.
      for (std::size_t v = 0; v < geom.Vertices.size() && v < skin.Vertices.size(); ++v) {
        const auto& weights = skin.Vertices[v].Weights;
        const auto lead = std::max_element(weights.begin(), weights.end(),
                                           [](auto& A, auto& B) { return A.Weight < B.Weight; });
        if (lead == weights.end() || lead->BoneID < 0 ||
            static_cast<std::size_t>(lead->BoneID) >= skin.Bones.size())
          continue;
        const TVzMeshDataBone& bone = skin.Bones[static_cast<std::size_t>(lead->BoneID)];
        if (bone.NodeID < 0 || static_cast<std::size_t>(bone.NodeID) >= m_Model.size()) continue;
        TVzMat toModel;
        // Composing the bind matrix with the node's rest model transform puts the vertex in
        // rest-pose model space.
        VzMatMultiply(toModel, bone.Bind, m_Model[static_cast<std::size_t>(bone.NodeID)]);
        TVzVec3 p;
        VzVec3TransformAffine(p, geom.Vertices[v], toModel);
        m_Points.push_back({p, bone.NodeID});
      }
    }
  }

  // Id must be a valid node index; Build only passes indices found in m_ByName.
  TVzRagdollObject Object(std::int32_t Id) const {
    const auto id = static_cast<std::size_t>(Id);
    const TVzMat frame = RigidFrame(m_Model[id]);
    TVzMat toBody;
    VzMatInverse(toBody, frame);
    // The ±1e30 start makes the first included point set both corners.
    TVzVec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    const auto include = [&](const TVzVec3& P) {
      TVzVec3 l;
      VzVec3TransformAffine(l, P, toBody);
      lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
      hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
    };
    for (const auto& [p, node] : m_Points)
      if (m_Carrier[static_cast<std::size_t>(node)] == Id) include(p);
    // The bone itself, to its children, with some thickness, so a box never collapses where no
    // vertex follows it.
    std::vector<TVzVec3> ends{{m_Model[id].e30, m_Model[id].e31, m_Model[id].e32}};
    float length = 0;
    for (std::size_t c = 0; c < m_Data.Nodes.size(); ++c)
      if (m_Data.Nodes[c].OwnerID == Id) {
        const TVzVec3 end{m_Model[c].e30, m_Model[c].e31, m_Model[c].e32};
        TVzVec3 d;
        VzVec3Subtract(d, end, ends[0]);
        length = std::max(length, VzVec3Length(d));
        ends.push_back(end);
      }
    // The padding is a tenth of the longest offset to a direct child, at least 0.001. A child 0.5
    // away gives r = 0.05, and a leaf bone gets 0.001 around its origin.
    const float r = std::max(length * 0.1f, 1e-3f);
    for (const TVzVec3& e : ends) {
      include({e.x - r, e.y - r, e.z - r});
      include({e.x + r, e.y + r, e.z + r});
    }
    TVzRagdollObject o;
    o.NodeID = Id;
    o.MinV = lo;
    o.MaxV = hi;
    o.Transform = frame;
    // Every other node this body carries is recorded with its rest transform relative to the body
    // frame (model times the inverse frame), so it can follow the body.
    for (std::size_t d = 0; d < m_Carrier.size(); ++d)
      if (m_Carrier[d] == Id && d != id) {
        TVzMat offset;
        VzMatMultiply(offset, m_Model[d], toBody);
        o.Dependants.push_back({static_cast<std::int32_t>(d), offset});
      }
    o.DependantCount = static_cast<std::int32_t>(o.Dependants.size());
    return o;
  }

  struct TPoint {
    TVzVec3 Position;
    std::int32_t Node;
  };

  // A reference, so the builder must not outlive Data.
  const TVzMeshDataVzM& m_Data;
  std::vector<TVzMat> m_Model;
  std::unordered_map<std::string, std::size_t> m_ByName;
  std::vector<std::int32_t> m_Carrier;
  std::vector<TPoint> m_Points;
};

}  // namespace

bool ParseRagdollMap(const std::string& Text, TRagdollMap& Map, std::string& Error) {
  // The map is cleared first, so nothing from an earlier call remains. On failure it may hold the
  // roles read so far.
  Map = {};
  if (Text.size() > kMaxRagdollText) {
    Error = "the ragdoll map is longer than " + std::to_string(kMaxRagdollText) + " bytes";
    return false;
  }
  std::istringstream lines(Text);
  std::string line;
  std::vector<std::string> words, seen;
  // Line numbers start at 1 and count blank and comment-only lines, so errors point at the text as
  // written.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = "ragdoll map, line " + std::to_string(number) + ": ";
    if (!SplitLine(line, words)) {
      Error = where + "a quote is not closed";
      return false;
    }
    if (words.empty()) continue;
    const std::string role = words[0];
    // A repeated role is refused before its bones are checked, even if the role name is unknown.
    if (std::find(seen.begin(), seen.end(), role) != seen.end()) {
      Error = where + role + " is given twice";
      return false;
    }
    seen.push_back(role);
    words.erase(words.begin());
    if (!StoreRole(role, words, Map, Error)) {
      Error = where + Error;
      return false;
    }
  }
  // Root is the only role that may be left out.
  for (const char* role : {"head", "neck", "pelvis", "body", "arm_r", "arm_l", "leg_r", "leg_l"})
    if (std::find(seen.begin(), seen.end(), role) == seen.end()) {
      Error = std::string("the ragdoll map names no ") + role;
      return false;
    }
  return true;
}

bool AddRagdoll(const std::string& Text, TVzMeshDataVzM& Data, std::string& Error) {
  TRagdollMap map;
  if (!ParseRagdollMap(Text, map, Error)) return false;
  TVzMeshDataRagdoll ragdoll;
  // The builder reads Data before the new ragdoll is appended. A failure leaves Data unchanged and
  // prefixes the builder's message.
  if (!TRagdollBuilder(Data).Build(map, ragdoll, Error)) {
    Error = "ragdoll map: " + Error;
    return false;
  }
  Data.RagDolls.push_back(std::move(ragdoll));
  // The count is kept equal to the number of stored ragdolls.
  Data.RagDollCount = static_cast<std::int32_t>(Data.RagDolls.size());
  return true;
}

}  // namespace vzimport
