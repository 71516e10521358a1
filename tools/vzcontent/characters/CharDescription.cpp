/*
 * Reads a character description, which may be split over included files, into a Character.
 * CollectStatements flattens the includes into one list of statement pointers and keeps each
 * parsed file alive in Character::Texts, because the Source pointers of bones, pieces and
 * animations point into those trees. Reader then makes fixed passes over the list: first the
 * bones, whose parents are resolved and sorted parents-first, then every scale, then all other
 * statements in written order. Those later statements move, stretch or bend the skeleton and add
 * materials, pieces, animations, postures and the ragdoll; they therefore see the scaled skeleton,
 * and a piece can only name a material defined above it.
 */
#include "tools/vzcontent/characters/CharDescription.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace vzchar {

namespace {

constexpr int kMaxIncludeDepth = 8;

double Number(const TVzContentNode& Node, std::size_t Index) {
  return static_cast<double>(Node.Float(Index));
}

Vec3 ToVec3(const TVzVec3& v) { return {v.x, v.y, v.z}; }

// Statements of File and, in their place, of the files it includes.
void CollectStatements(const std::filesystem::path& File, int Depth, Character& Out,
                       std::vector<const TVzContentNode*>& Statements,
                       const TVzContentNode* IncludedBy) {
  // Depth 0 is the top file, so IncludedBy is set whenever the depth can exceed the limit; a
  // missing top file instead fails in VzReadContentFile with "cannot be read".
  if (Depth > kMaxIncludeDepth) IncludedBy->Fail("includes nest too deep (a cycle?)");
  if (IncludedBy != nullptr && !std::filesystem::exists(File))
    IncludedBy->Fail("no such file '" + File.string() + "'");
  // Held by unique_ptr, so the nodes keep their addresses when Texts grows.
  Out.Texts.push_back(std::make_unique<TVzContentNode>(VzReadContentFile(File)));
  const TVzContentNode& root = *Out.Texts.back();
  for (const TVzContentNode& s : root.Children) {
    if (s.Key == "include")
      CollectStatements(File.parent_path() / s.Text(0), Depth + 1, Out, Statements, &s);
    else
      Statements.push_back(&s);
  }
}

class Reader {
 public:
  Reader(Character& Out, std::filesystem::path Dir) : m_Out(Out), m_Dir(std::move(Dir)) {}

  void Read(const std::vector<const TVzContentNode*>& Statements) {
    for (const TVzContentNode* s : Statements)
      if (s->Key == "bone") ReadBone(*s);
    // Parents can only be resolved once every bone is known, because a bone may name a parent
    // defined after it.
    ResolveParents();
    for (const TVzContentNode* s : Statements)
      if (s->Key == "scale") {
        const double scale = Number(*s, 0);
        if (!(scale > 0)) s->Fail("a scale is positive");
        // Each scale statement multiplies the bones and m_Scale again, so "scale 2" twice gives 4.
        Scale(scale);
      }
    for (const TVzContentNode* s : Statements) ReadStatement(*s);
    if (m_Out.Name.empty()) Fail(Statements, "the character has no name");
    if (m_Out.Pieces.empty()) Fail(Statements, "the character has no surfaces");
    if (!m_SawRagdoll) Fail(Statements, "the character has no ragdoll");
  }

 private:
  // Errors that belong to no single statement are reported at the last statement's file and line.
  [[noreturn]] static void Fail(const std::vector<const TVzContentNode*>& Statements,
                                const std::string& Message) {
    if (Statements.empty()) throw TVzContentError(Message);
    Statements.back()->Fail(Message);
  }

  void ReadBone(const TVzContentNode& s) {
    Bone b;
    b.Name = s.Text(0);
    if (m_Out.BoneIndex(b.Name) >= 0) s.Fail("bone '" + b.Name + "' is defined twice");
    b.Head = ToVec3(s.Vec3After("at"));
    // A bone without a tail gets its head as a placeholder, which ResolveParents replaces with the
    // head of its first child.
    b.Tail = ToVec3(s.Vec3AfterOr("tail", s.Vec3After("at")));
    b.Along = s.Has("along");
    b.Source = &s;
    // m_HasTail runs parallel to Bones; SortParentsFirst reorders it in step.
    m_HasTail.push_back(s.Has("tail"));
    m_Out.Bones.push_back(b);
  }

  void ResolveParents() {
    auto& bones = m_Out.Bones;
    for (Bone& b : bones) {
      if (!b.Source->Has("parent")) continue;
      const std::string& parent = b.Source->After("parent");
      b.Parent = m_Out.BoneIndex(parent);
      if (b.Parent < 0) b.Source->Fail("unknown parent bone '" + parent + "'");
    }
    for (const Bone& b : bones) {
      int p = b.Parent;
      // A chain that takes more steps than there are bones must revisit a bone, so it contains a
      // cycle.
      for (std::size_t steps = 0; p >= 0; ++steps, p = bones[static_cast<std::size_t>(p)].Parent)
        if (steps > bones.size()) b.Source->Fail("bone '" + b.Name + "' is its own ancestor");
    }
    // The cycle check must come first, because the sort's loop finishes only when every bone's
    // parent chain reaches a root.
    SortParentsFirst();
    // A bone without its own tail ends where its first child begins.
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (m_HasTail[i]) continue;
      // The first child in sorted order sets the tail; a bone without children keeps its head as
      // its tail.
      for (const Bone& child : bones)
        if (child.Parent == static_cast<int>(i)) {
          bones[i].Tail = child.Head;
          break;
        }
    }
    if (bones.empty() || bones[0].Parent >= 0)
      throw TVzContentError("the character has no skeleton");
  }

  // Parents before children, otherwise in the order written.
  void SortParentsFirst() {
    auto& bones = m_Out.Bones;
    std::vector<int> order;
    std::vector<bool> placed(bones.size(), false);
    // Repeated passes each place the bones whose parent is already placed; written as C (parent A)
    // then A, the first pass places A and the second places C.
    while (order.size() < bones.size())
      for (std::size_t i = 0; i < bones.size(); ++i)
        if (!placed[i] &&
            (bones[i].Parent < 0 || placed[static_cast<std::size_t>(bones[i].Parent)])) {
          placed[i] = true;
          order.push_back(static_cast<int>(i));
        }
    // Maps each old index to its sorted position so that Parent can be renumbered.
    std::vector<int> newIndex(bones.size());
    for (std::size_t k = 0; k < order.size(); ++k)
      newIndex[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    std::vector<Bone> sorted;
    std::vector<bool> hasTail;
    for (int i : order) {
      Bone b = bones[static_cast<std::size_t>(i)];
      if (b.Parent >= 0) b.Parent = newIndex[static_cast<std::size_t>(b.Parent)];
      sorted.push_back(b);
      hasTail.push_back(m_HasTail[static_cast<std::size_t>(i)]);
    }
    bones = std::move(sorted);
    m_HasTail = std::move(hasTail);
  }

  void Scale(double s) {
    for (Bone& b : m_Out.Bones) {
      b.Head = b.Head * s;
      b.Tail = b.Tail * s;
    }
    m_Scale *= s;
    // Out.Scale holds the total, which SampleAnim uses to scale the hips' offsets.
    m_Out.Scale = m_Scale;
  }

  int BoneOf(const TVzContentNode& s, const std::string& Name) const {
    const int id = m_Out.BoneIndex(Name);
    if (id < 0) s.Fail("unknown bone '" + Name + "'");
    return id;
  }

  // Top counts as inside its own subtree.
  bool InSubtree(int Bone, int Top) const {
    for (int b = Bone; b >= 0; b = m_Out.Bones[static_cast<std::size_t>(b)].Parent)
      if (b == Top) return true;
    return false;
  }

  void ReadStatement(const TVzContentNode& s) {
    if (s.Key == "bone" || s.Key == "scale") return;
    if (s.Key == "name")
      m_Out.Name = s.Text(0);
    else if (s.Key == "adjust")
      Adjust(s);
    else if (s.Key == "stretch")
      Stretch(s);
    else if (s.Key == "bend")
      Bend(s);
    else if (s.Key == "material")
      ReadMaterial(s);
    else if (s.Key == "tube" || s.Key == "blob")
      ReadPiece(s);
    else if (s.Key == "ragdoll")
      ReadRagdoll(s);
    else if (s.Key == "anim")
      m_Out.Anims.push_back({s.Text(0), m_Dir / s.Text(1), &s});
    else if (s.Key == "posture")
      for (const TVzContentNode& p : s.Children)
        m_Out.Postures.push_back({BoneOf(p, p.Key), NamedAngles(p, 0)});
    else
      s.Fail("unknown statement '" + s.Key + "'");
  }

  // Moves the bone and everything below it.
  void Adjust(const TVzContentNode& s) {
    const int top = BoneOf(s, s.Text(0));
    // Offsets are in authored units, so they are multiplied by the scale already applied.
    const Vec3 d = ToVec3(s.Vec3After("by")) * m_Scale;
    for (std::size_t i = 0; i < m_Out.Bones.size(); ++i)
      if (InSubtree(static_cast<int>(i), top)) {
        m_Out.Bones[i].Head = m_Out.Bones[i].Head + d;
        m_Out.Bones[i].Tail = m_Out.Bones[i].Tail + d;
      }
  }

  // Lengthens the bone by a factor; what hangs below it moves out with its tail.
  void Stretch(const TVzContentNode& s) {
    const int top = BoneOf(s, s.Text(0));
    Bone& b = m_Out.Bones[static_cast<std::size_t>(top)];
    // A factor of 1.5 on a bone running from (0, 0, 0) to (0, 10, 0) gives d = (0, 5, 0): the tail
    // moves to y = 15 and every bone below it shifts by 5.
    const Vec3 d = (b.Tail - b.Head) * (Number(s, 1) - 1.0);
    b.Tail = b.Tail + d;
    for (std::size_t i = 0; i < m_Out.Bones.size(); ++i)
      if (static_cast<int>(i) != top && InSubtree(static_cast<int>(i), top)) {
        m_Out.Bones[i].Head = m_Out.Bones[i].Head + d;
        m_Out.Bones[i].Tail = m_Out.Bones[i].Tail + d;
      }
  }

  // Turns everything from the bone down about its head: hunched backs, bowed heads.
  void Bend(const TVzContentNode& s) {
    const int top = BoneOf(s, s.Text(0));
    // The values after the bone name are axis and angle pairs.
    const Rot r = RotEuler(NamedAngles(s, 1));
    const Vec3 pivot = m_Out.Bones[static_cast<std::size_t>(top)].Head;
    for (std::size_t i = 0; i < m_Out.Bones.size(); ++i) {
      if (!InSubtree(static_cast<int>(i), top)) continue;
      Bone& b = m_Out.Bones[i];
      // Points are rotated as row vectors about the head of the top bone, which stays where it is.
      b.Head = (b.Head - pivot) * r + pivot;
      b.Tail = (b.Tail - pivot) * r + pivot;
      // Rest takes the same turn on its right, in the same row-vector order as the points.
      b.Rest = b.Rest * r;
    }
  }

  void ReadMaterial(const TVzContentNode& s) {
    Material m;
    m.Name = s.Text(0);
    for (const Material& other : m_Out.Materials)
      if (other.Name == m.Name) s.Fail("material '" + m.Name + "' is defined twice");
    m.Pattern = s.After("pattern");
    static const std::set<std::string> kPatterns = {"skin", "weave",    "leather", "metal",
                                                    "hair", "symbiote", "bone",    "straps"};
    if (kPatterns.count(m.Pattern) == 0) s.Fail("unknown pattern '" + m.Pattern + "'");
    m.Color = ToVec3(s.Vec3After("color"));
    // Without color2, the second colour is half of the first.
    m.Color2 = s.Has("color2") ? ToVec3(s.Vec3After("color2")) : m.Color * 0.5;
    m.Specular = s.FloatAfterOr("specular", 0.2f);
    m.Power = s.FloatAfterOr("power", 20);
    m.Bump = s.FloatAfterOr("bump", 1);
    m.Scale = s.FloatAfterOr("scale", 8);
    m.Face = s.AfterOr("face", "");
    static const std::set<std::string> kFaces = {"", "human", "mask", "venom", "patient"};
    if (kFaces.count(m.Face) == 0) s.Fail("unknown face '" + m.Face + "'");
    m.TwoSided = s.Has("twosided");
    // The size is read as a float and truncated.
    m.Size = static_cast<int>(s.FloatAfterOr("size", 256));
    // n & (n - 1) is zero only for powers of two: 256 passes, while 300 and 384 fail.
    if (m.Size < 16 || m.Size > 512 || (m.Size & (m.Size - 1)) != 0)
      s.Fail("a map size is a power of two from 16 to 512");
    m_Out.Materials.push_back(m);
  }

  int MaterialOf(const TVzContentNode& s) const {
    const std::string& name = s.After("material");
    for (std::size_t i = 0; i < m_Out.Materials.size(); ++i)
      if (m_Out.Materials[i].Name == name) return static_cast<int>(i);
    // Fail is [[noreturn]], so no return is needed after the loop.
    s.Fail("unknown material '" + name + "'");
  }

  // A superellipse exponent: 2 is an ellipse, larger is boxier, below 1 a star.
  static double PowerOf(const TVzContentNode& s) {
    const double power = s.FloatAfterOr("pow", 2);
    if (!(power >= 0.5 && power <= 20)) s.Fail("pow must be 0.5 to 20");
    return power;
  }

  Vec3 ScaledOffset(const TVzContentNode& s) const {
    return ToVec3(s.Vec3AfterOr("off", {0, 0, 0})) * m_Scale;
  }

  void ReadPiece(const TVzContentNode& s) {
    Piece p;
    p.Name = s.Text(0);
    p.Blob = s.Key == "blob";
    p.MaterialID = MaterialOf(s);
    // The default is 14 sides for a blob and 12 for a tube.
    p.Sides = static_cast<int>(s.FloatAfterOr("sides", p.Blob ? 14 : 12));
    if (p.Sides < 3 || p.Sides > 64) s.Fail("sides must be 3 to 64");
    const std::string cap = s.AfterOr("cap", "");
    p.CapStart = cap == "start" || cap == "both";
    p.CapEnd = cap == "end" || cap == "both";
    if (s.Has("rigid")) p.RigidBone = BoneOf(s, s.After("rigid"));
    p.Loose = s.Has("loose");
    // Each "also" followed by a bone and a weight adds one influence; i + 2 < size ensures both
    // values exist, so several alsos can be given.
    for (std::size_t i = 0; i + 2 < s.Values.size(); ++i)
      if (s.Values[i] == "also") p.Also.push_back({BoneOf(s, s.Values[i + 1]), Number(s, i + 2)});
    if (s.Has("repeat")) {
      // IndexOfWord gives the position after the word, so "repeat U V" reads U there and V one
      // further on.
      p.RepeatU = Number(s, IndexOfWord(s, "repeat"));
      p.RepeatV = Number(s, IndexOfWord(s, "repeat") + 1);
    }
    p.Source = &s;
    if (p.Blob) {
      p.BlobBone = BoneOf(s, s.After("at"));
      // The number that follows the bone name after "at".
      p.BlobT = Number(s, IndexOfWord(s, "at") + 1);
      p.BlobOffset = ScaledOffset(s);
      p.Radii = ToVec3(s.Vec3After("radii")) * m_Scale;
      p.BlobPower = PowerOf(s);
      p.BlobRings = static_cast<int>(s.FloatAfterOr("rings", 8));
      if (p.BlobRings < 2 || p.BlobRings > 64) s.Fail("rings must be 2 to 64");
      // A V repeat of zero on a blob takes the U value.
      if (p.RepeatV == 0) p.RepeatV = p.RepeatU;
    } else {
      for (const TVzContentNode& r : s.Children) {
        // Every child of a tube must be a ring, and each ring gives a bone, a position, two radii
        // and optional offset and power.
        if (r.Key != "ring") r.Fail("a tube holds rings");
        Ring ring;
        ring.BoneID = BoneOf(r, r.Text(0));
        ring.T = Number(r, 1);
        ring.RX = Number(r, 2) * m_Scale;
        ring.RZ = Number(r, 3) * m_Scale;
        ring.Offset = ScaledOffset(r);
        ring.Power = PowerOf(r);
        p.Rings.push_back(ring);
      }
      if (p.Rings.size() < 2) s.Fail("a tube needs at least two rings");
    }
    m_Out.Pieces.push_back(p);
    // The mirror copy is added right after the original.
    if (s.Has("mirror")) m_Out.Pieces.push_back(Mirrored(p, s));
  }

  static std::size_t IndexOfWord(const TVzContentNode& s, const std::string& Word) {
    for (std::size_t i = 0; i < s.Values.size(); ++i)
      if (s.Values[i] == Word) return i + 1;
    return 0;
  }

  int MirroredBone(const TVzContentNode& s, int Bone) const {
    return BoneOf(s, MirroredBoneName(m_Out.Bones[static_cast<std::size_t>(Bone)].Name));
  }

  // Every bone reference is swapped for its mirror-named bone, and BoneOf fails if that bone does
  // not exist; x offsets are negated.
  Piece Mirrored(const Piece& p, const TVzContentNode& s) const {
    Piece m = p;
    m.Name = p.Name + "Mirror";
    if (m.RigidBone >= 0) m.RigidBone = MirroredBone(s, m.RigidBone);
    for (Influence& i : m.Also) i.BoneID = MirroredBone(s, i.BoneID);
    for (Ring& r : m.Rings) {
      r.BoneID = MirroredBone(s, r.BoneID);
      r.Offset.x = -r.Offset.x;
    }
    m.BlobBone = MirroredBone(s, m.BlobBone);
    m.BlobOffset.x = -m.BlobOffset.x;
    return m;
  }

  void ReadRagdoll(const TVzContentNode& s) {
    m_SawRagdoll = true;
    RagdollRoles& r = m_Out.Ragdoll;
    for (const TVzContentNode& c : s.Children) {
      // Reads every value of the part's line as a bone name.
      auto bones = [&] {
        std::vector<int> out;
        for (const std::string& v : c.Values) out.push_back(BoneOf(c, v));
        return out;
      };
      if (c.Key == "head")
        r.Head = BoneOf(c, c.Text(0));
      else if (c.Key == "neck")
        r.Neck = BoneOf(c, c.Text(0));
      else if (c.Key == "pelvis")
        r.Pelvis = BoneOf(c, c.Text(0));
      else if (c.Key == "body")
        for (int b : bones()) r.Body.push_back(b);
      else if (c.Key == "arm_r")
        r.ArmR = bones();
      else if (c.Key == "arm_l")
        r.ArmL = bones();
      else if (c.Key == "leg_r")
        r.LegR = bones();
      else if (c.Key == "leg_l")
        r.LegL = bones();
      else
        c.Fail("unknown ragdoll part '" + c.Key + "'");
    }
    auto single = [&](int Bone, const char* Part) {
      if (Bone < 0) s.Fail(std::string("the ragdoll has no ") + Part);
    };
    single(r.Head, "head");
    single(r.Neck, "neck");
    single(r.Pelvis, "pelvis");
    if (r.Body.empty()) s.Fail("the ragdoll has no body segment");
    auto limb = [&](const std::vector<int>& Limb, const char* Part) {
      if (Limb.size() != 3) s.Fail(std::string("the ragdoll's ") + Part + " needs three segments");
    };
    limb(r.ArmR, "arm_r");
    limb(r.ArmL, "arm_l");
    limb(r.LegR, "leg_r");
    limb(r.LegL, "leg_l");
    // Head, neck and pelvis seed the set; each bone of the body and limbs must then be new to it.
    std::set<int> used;
    for (int b : {r.Head, r.Neck, r.Pelvis}) used.insert(b);
    for (const auto* list : {&r.Body, &r.ArmR, &r.ArmL, &r.LegR, &r.LegL})
      for (int b : *list)
        if (!used.insert(b).second)
          s.Fail("bone '" + m_Out.Bones[static_cast<std::size_t>(b)].Name +
                 "' drives two ragdoll bodies");
  }

  Character& m_Out;
  const std::filesystem::path m_Dir;  // animation files are named relative to it
  std::vector<bool> m_HasTail;
  double m_Scale = 1;
  bool m_SawRagdoll = false;
};

}  // namespace

int Character::BoneIndex(const std::string& BoneName) const {
  for (std::size_t i = 0; i < Bones.size(); ++i)
    if (Bones[i].Name == BoneName) return static_cast<int>(i);
  return -1;
}

std::string MirroredBoneName(const std::string& Name) {
  std::size_t end = Name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(Name[end - 1]))) --end;
  // Needs at least one trailing digit and one character before the digits: "ArmR1" becomes
  // "ArmL1", while "Spine2" (no side letter), "Hips" (no digits) and "12" stay as they are.
  if (end == Name.size() || end == 0) return Name;
  std::string out = Name;
  if (out[end - 1] == 'R')
    out[end - 1] = 'L';
  else if (out[end - 1] == 'L')
    out[end - 1] = 'R';
  return out;
}

Character ReadCharacter(const std::filesystem::path& File) {
  Character out;
  std::vector<const TVzContentNode*> statements;
  CollectStatements(File, 0, out, statements, nullptr);
  // The Reader is a temporary that fills out through its reference; Texts already holds every node
  // that the statement pointers refer to.
  Reader(out, File.parent_path()).Read(statements);
  return out;
}

Vec3 NamedAngles(const TVzContentNode& Node, std::size_t Index) {
  Vec3 out;
  // Reads axis and angle pairs from Index; an axis given twice keeps its later value, and a
  // trailing axis with no number fails in Number. "x 10 z -5" sets x and z and leaves y at Vec3's
  // default.
  for (std::size_t i = Index; i < Node.Values.size(); i += 2) {
    const std::string& axis = Node.Values[i];
    const double value = Number(Node, i + 1);
    if (axis == "x")
      out.x = value;
    else if (axis == "y")
      out.y = value;
    else if (axis == "z")
      out.z = value;
    else
      Node.Fail("expected an axis x, y or z, found '" + axis + "'");
  }
  return out;
}

}  // namespace vzchar
