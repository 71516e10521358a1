/*
 * Writes the readable report of a mesh record as fixed sections in order: nodes, geometries,
 * skins, animations, materials and ragdolls. Before any node, geometry or skin index is used,
 * Names checks that it is in range; an index that fails is printed as a number marked "(missing)".
 * The node section first builds child lists, then walks each root depth first, then prints any
 * nodes left over, which can only be nodes on or under a loop of parents. A shared Printed vector
 * makes each node appear exactly once. Every name passes through PrintableName before it is
 * printed.
 */
#include "tools/vzmesh/VzMeshReport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vzmesh {
namespace {

// Deeper levels of the node tree are not indented further, so a hostile chain of parents cannot
// turn each line into megabytes of spaces.
constexpr std::size_t kMaxIndentLevels = 32;

// True only for 0 <= Index < size. The sign test comes first, so the unsigned cast never turns -1
// into a huge index that would pass.
template <class T>
bool Names(std::int64_t Index, const std::vector<T>& Items) {
  return Index >= 0 && static_cast<std::uint64_t>(Index) < Items.size();
}

std::string Quoted(const std::string& Name) { return "\"" + PrintableName(Name) + "\""; }

std::string Plural(std::int64_t Count, const std::string& One, const std::string& Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

std::string Hex(std::uint32_t Color) {
  char text[11];
  // Eleven bytes hold "0x", eight hex digits and the terminator, for example "0xFF8000FF".
  std::snprintf(text, sizeof text, "0x%08X", Color);
  return text;
}

// The node's name, quoted; a missing node by its number.
std::string NodeLabel(const TVzMeshData& Data, std::int64_t NodeID) {
  if (!Names(NodeID, Data.Nodes)) return "node " + std::to_string(NodeID) + " (missing)";
  return Quoted(Data.Nodes[static_cast<std::size_t>(NodeID)].Name);
}

// The same after the word "node".
std::string NodeRef(const TVzMeshData& Data, std::int64_t NodeID) {
  // A missing node's label already begins with "node", so the word is added only for valid nodes.
  return Names(NodeID, Data.Nodes) ? "node " + NodeLabel(Data, NodeID) : NodeLabel(Data, NodeID);
}

template <class T>
std::string Joined(const std::vector<T>& Items, auto Label) {
  // An empty list prints "(none)" instead of a blank.
  if (Items.empty()) return "(none)";
  std::string text;
  for (const T& item : Items) text += (text.empty() ? "" : ", ") + Label(item);
  return text;
}

// ---- Nodes -------------------------------------------------------------------------------------

bool IsRoot(const TVzMeshData& Data, std::size_t NodeID) {
  const std::int32_t owner = Data.Nodes[NodeID].OwnerID;
  // An owner that is out of range, including -1, or a node that owns itself makes the node a root.
  // With three nodes, OwnerID 5 or -1 marks a root, and so does node 2 with OwnerID 2.
  return !Names(owner, Data.Nodes) || static_cast<std::size_t>(owner) == NodeID;
}

std::vector<std::vector<std::size_t>> Children(const TVzMeshData& Data) {
  std::vector<std::vector<std::size_t>> children(Data.Nodes.size());
  for (std::size_t i = 0; i < Data.Nodes.size(); ++i)
    if (!IsRoot(Data, i)) children[static_cast<std::size_t>(Data.Nodes[i].OwnerID)].push_back(i);
  return children;
}

std::string TreeLine(const TVzMeshData& Data, std::size_t NodeID, std::size_t Depth) {
  // Indentation stops growing at 32 levels. Depth 40 gives 66 spaces followed by "[level 40] ", so
  // the true depth still shows.
  std::string line(2 * (1 + std::min(Depth, kMaxIndentLevels)), ' ');
  if (Depth > kMaxIndentLevels) line += "[level " + std::to_string(Depth) + "] ";
  line += PrintableName(Data.Nodes[NodeID].Name);
  const std::int32_t owner = Data.Nodes[NodeID].OwnerID;
  // An OwnerID other than -1 that still makes the node a root is either out of range or the node's
  // own index, and the line says so.
  if (owner != -1 && IsRoot(Data, NodeID))
    line += "  (names parent " + std::to_string(owner) + ", which is not another node)";
  return line;
}

// Depth first, children in file order; without recursion, as a chain may be as long as the file
// allows.
void PrintSubtree(const TVzMeshData& Data, const std::vector<std::vector<std::size_t>>& Children,
                  std::size_t Top, std::vector<bool>& Printed, std::ostream& Out) {
  std::vector<std::pair<std::size_t, std::size_t>> pending = {{Top, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    // On a loop the walk comes back to a node it has already shown; skipping it here ends the
    // walk.
    if (Printed[node]) continue;
    Printed[node] = true;
    Out << TreeLine(Data, node, depth) << '\n';
    // Children are pushed in reverse, so the first child is popped first and siblings print in
    // file order.
    for (auto child = Children[node].rbegin(); child != Children[node].rend(); ++child)
      pending.push_back({*child, depth + 1});
  }
}

void PrintNodes(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Nodes: " << Data.Nodes.size() << '\n';
  const auto children = Children(Data);
  std::vector<bool> printed(Data.Nodes.size(), false);
  for (std::size_t i = 0; i < Data.Nodes.size(); ++i)
    if (IsRoot(Data, i)) PrintSubtree(Data, children, i, printed, Out);
  // Only nodes whose parents loop back on themselves are left; each loop is shown from its first.
  for (std::size_t i = 0; i < Data.Nodes.size(); ++i) {
    if (printed[i]) continue;
    Out << "  (parents loop:)\n";
    PrintSubtree(Data, children, i, printed, Out);
  }
}

// ---- Geometries and skins ----------------------------------------------------------------------

std::string SkinText(const TVzMeshData& Data, std::int32_t SkinID) {
  // -1 means the geometry has no skin; any other index out of range is named as missing.
  if (SkinID == -1) return "static";
  if (!Names(SkinID, Data.Skins)) return "skinned by skin " + std::to_string(SkinID) + " (missing)";
  return "skinned (skin " + std::to_string(SkinID) + ")";
}

std::string SubsetText(const TVzMeshDataGeom& Geom) {
  if (Geom.Materials.empty()) return "no material subsets";
  return Plural(static_cast<std::int64_t>(Geom.Materials.size()), "material subset",
                "material subsets") +
         " (materials " + Joined(Geom.Materials, [](std::int32_t m) { return std::to_string(m); }) +
         ")";
}

void PrintGeoms(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Geometries: " << Data.Geoms.size() << '\n';
  for (std::size_t g = 0; g < Data.Geoms.size(); ++g) {
    const TVzMeshDataGeom& geom = Data.Geoms[g];
    Out << "  " << g << ": " << NodeRef(Data, geom.NodeID) << ", "
        << Plural(geom.VCount, "vertex", "vertices") << ", " << Plural(geom.FCount, "face", "faces")
        << ", " << Plural(geom.TCount, "texture channel", "texture channels") << ", "
        << SubsetText(geom) << ", " << SkinText(Data, geom.SkinID) << '\n';
  }
}

std::string GeomLabel(const TVzMeshData& Data, std::int32_t GeomID) {
  if (!Names(GeomID, Data.Geoms)) return "geometry " + std::to_string(GeomID) + " (missing)";
  // The geometry's own node index is checked again through NodeRef, so a valid geometry on a
  // missing node still prints.
  return "geometry " + std::to_string(GeomID) + " on " +
         NodeRef(Data, Data.Geoms[static_cast<std::size_t>(GeomID)].NodeID);
}

void PrintSkins(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Skins: " << Data.Skins.size() << '\n';
  for (std::size_t s = 0; s < Data.Skins.size(); ++s) {
    const TVzMeshDataSkin& skin = Data.Skins[s];
    Out << "  " << s << ": " << GeomLabel(Data, skin.GeomID) << ", "
        << Plural(static_cast<std::int64_t>(skin.Bones.size()), "bone", "bones")
        << ", largest weight count " << skin.MaxWeights << '\n';
    // Bone nodes are labelled one by one, so a single bad bone index shows as missing without
    // hiding the rest.
    for (std::size_t b = 0; b < skin.Bones.size(); ++b)
      Out << "     bone " << b << ": " << NodeLabel(Data, skin.Bones[b].NodeID) << '\n';
  }
}

// ---- Animations, materials, ragdolls -----------------------------------------------------------

void PrintAnims(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Animations: " << Data.Anims.size() << '\n';
  for (const TVzMeshDataAnim& anim : Data.Anims) {
    Out << "  " << Quoted(anim.Name) << ": " << anim.FrameRate << " frames/s, "
        << Plural(anim.FrameCount, "frame", "frames") << ", "
        << Plural(static_cast<std::int64_t>(anim.Nodes.size()), "animated node", "animated nodes")
        << ": "
        << Joined(anim.Nodes,
                  [&](const TVzMeshDataAnimNode& n) { return NodeLabel(Data, n.NodeID); })
        << '\n';
  }
}

void PrintMap(const char* Kind, bool Enable, const std::string& File, float Amount,
              std::ostream& Out) {
  // Maps that are not enabled print nothing, even when a file name and amount are stored.
  if (Enable) Out << "       " << Kind << " map " << Quoted(File) << " (amount " << Amount << ")\n";
}

void PrintChannel(const TVzMeshDataChannel& C, std::ostream& Out) {
  Out << "     channel " << Quoted(C.Name) << ": " << (C.TwoSided ? "two-sided" : "one-sided")
      << ", ambient " << Hex(C.AmbientColor) << ", diffuse " << Hex(C.DiffuseColor) << ", specular "
      << Hex(C.SpecularColor) << " (amount " << C.SpecularColorAmount << ", power "
      << C.SpecularPower << "), emissive " << Hex(C.EmmissiveColor) << " (amount "
      << C.EmmissiveColorAmount << ")\n";
  PrintMap("ambient", C.AmbientMapEnable, C.AmbientMap, C.AmbientMapAmount, Out);
  PrintMap("diffuse", C.DiffuseMapEnable, C.DiffuseMap, C.DiffuseMapAmount, Out);
  PrintMap("specular", C.SpecularMapEnable, C.SpecularMap, C.SpecularMapAmount, Out);
  PrintMap("opacity", C.OpacityMapEnable, C.OpacityMap, C.OpacityMapAmount, Out);
  PrintMap("light", C.LightMapEnable, C.LightMap, C.LightMapAmount, Out);
  PrintMap("normal", C.NormalMapEnable, C.NormalMap, C.NormalMapAmount, Out);
}

void PrintMaterials(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Materials: " << Data.Materials.size() << '\n';
  for (std::size_t m = 0; m < Data.Materials.size(); ++m) {
    const TVzMeshDataMaterial& material = Data.Materials[m];
    Out << "  " << m << ": "
        << Plural(static_cast<std::int64_t>(material.Channels.size()), "channel", "channels")
        << '\n';
    for (const TVzMeshDataChannel& channel : material.Channels) PrintChannel(channel, Out);
  }
}

void PrintChain(const TVzMeshData& Data, const char* Name,
                const std::vector<TVzRagdollObject>& Objects, std::ostream& Out) {
  // An empty chain prints "(none)", for example a ragdoll with no arms.
  Out << "     " << Name << ": "
      << Joined(Objects, [&](const TVzRagdollObject& o) { return NodeLabel(Data, o.NodeID); })
      << '\n';
}

void PrintRagdolls(const TVzMeshData& Data, std::ostream& Out) {
  Out << "Ragdolls: " << Data.RagDolls.size() << '\n';
  for (std::size_t r = 0; r < Data.RagDolls.size(); ++r) {
    const TVzMeshDataRagdoll& ragdoll = Data.RagDolls[r];
    Out << "  " << r << ": root " << NodeLabel(Data, ragdoll.NodeID) << '\n';
    Out << "     head " << NodeLabel(Data, ragdoll.Head.NodeID) << ", neck "
        << NodeLabel(Data, ragdoll.Neck.NodeID) << ", pelvis "
        << NodeLabel(Data, ragdoll.Pelvis.NodeID) << '\n';
    PrintChain(Data, "body", ragdoll.BodyNodes, Out);
    PrintChain(Data, "right arm", ragdoll.ArmRNodes, Out);
    PrintChain(Data, "left arm", ragdoll.ArmLNodes, Out);
    PrintChain(Data, "right leg", ragdoll.LegRNodes, Out);
    PrintChain(Data, "left leg", ragdoll.LegLNodes, Out);
  }
}

}  // namespace

std::string PrintableName(const std::string& Name) {
  std::string text;
  text.reserve(Name.size());
  for (const char c : Name) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL become \xNN; a tab, for example, prints as "\x09". Bytes from 0x80 up
    // pass through unchanged, so UTF-8 names stay readable.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      // Five bytes fit the four characters of "\xNN" and the terminator.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      // Quotes and backslashes are escaped so a name cannot end its quotes early in Quoted's
      // output.
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
  }
  return text;
}

void PrintMeshReport(const TVzMeshData& Data, const std::string& Format, std::ostream& Out) {
  Out << "Format: " << Format << '\n';
  PrintNodes(Data, Out);
  PrintGeoms(Data, Out);
  PrintSkins(Data, Out);
  PrintAnims(Data, Out);
  PrintMaterials(Data, Out);
  PrintRagdolls(Data, Out);
}

}  // namespace vzmesh
