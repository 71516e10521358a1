/*
 * Reads a parsed level description into a TLvlLevel in one pass over the root's statements, in
 * file order. Textures must come before the materials that use them, and materials before the
 * geometry that names them, because each lookup only sees what was already read. Each geometry
 * statement gets a TShapeReader that turns shape statements (box, crate, wall, stairs, ramp,
 * column, brazier, arch) into convex polygons through AddBox, Prism and Add. Every polygon passes
 * through Oriented, so its corners wind around its outward normal. Geometry, node and named-light
 * names share one namespace and must be unique, and the level must end up with a "Player_01" node
 * and at least one geometry.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "tools/vzcontent/level/VzLevelModel.h"

namespace {

// Multiplying by this turns degrees in the description into the radians that std::cos, std::sin
// and the light cones use.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

TLvlV3 V3(const TVzVec3& V) { return FromVz(V); }

// Returns the position just after Word, so Node.Float(result) is the first number following the
// word; for example, in "from 1 2" with "from" at index 3 it returns 4. A missing word is reported
// through Fail.
std::size_t IndexOfWord(const TVzContentNode& Node, std::string_view Word) {
  for (std::size_t i = 0; i < Node.Values.size(); ++i)
    if (Node.Values[i] == Word) return i + 1;
  Node.Fail("\"" + Node.Key + "\" needs \"" + std::string(Word) + "\"");
}

// Reads the three numbers after Word and rejects any negative part; values above 1 are allowed.
TLvlV3 Colour(const TVzContentNode& Node, std::string_view Word) {
  const TLvlV3 c = V3(Node.Vec3After(Word));
  if (c.x < 0 || c.y < 0 || c.z < 0) Node.Fail("a colour has no negative parts");
  return c;
}

// Reads the number after Word and rejects zero and below, for sizes, thicknesses and radii that
// would otherwise collapse a shape.
float Positive(const TVzContentNode& Node, std::string_view Word) {
  const float v = Node.FloatAfter(Word);
  if (v <= 0) Node.Fail("\"" + std::string(Word) + "\" must be above 0");
  return v;
}

// Corners of a convex polygon put in the order that makes Normal its front.
TLvlPolygon Oriented(std::vector<TLvlV3> Corners, TLvlV3 Normal, int Material) {
  // The face axes give a 2D frame in the polygon's plane with U x V = Normal. Counting angles from
  // U towards V therefore winds the corners counterclockwise when seen from the front.
  TLvlV3 u, v;
  VzLvlFaceAxes(Normal, u, v);
  TLvlV3 centre;
  // The corner average is inside any convex polygon, so every corner has a well-defined angle
  // around it.
  for (const TLvlV3& c : Corners) centre = centre + c * (1.0f / Corners.size());
  // Sorting by angle makes the order the caller passes irrelevant: AddBox and the ramp list
  // corners in any order. The result is only correct for convex polygons, whose corners all have
  // distinct angles around the centre.
  std::sort(Corners.begin(), Corners.end(), [&](TLvlV3 A, TLvlV3 B) {
    return std::atan2(Dot(A - centre, v), Dot(A - centre, u)) <
           std::atan2(Dot(B - centre, v), Dot(B - centre, u));
  });
  return {std::move(Corners), Normal, Material};
}

class TShapeReader {
 public:
  explicit TShapeReader(const std::map<std::string, int>& Materials) : m_Materials(Materials) {}

  // m_Out is reset on every call, so one reader can fill several geometries in turn. Every shape
  // appends to Out and never clears it.
  void Read(const TVzContentNode& Node, TLvlGeometry& Out) {
    m_Out = &Out;
    if (Node.Key == "box") return Box(Node);
    if (Node.Key == "crate") return Crate(Node);
    if (Node.Key == "wall") return Wall(Node);
    if (Node.Key == "stairs") return Stairs(Node);
    if (Node.Key == "ramp") return Ramp(Node);
    if (Node.Key == "column") return Column(Node);
    if (Node.Key == "brazier") return Brazier(Node);
    if (Node.Key == "arch") return Arch(Node);
    Node.Fail("unknown shape \"" + Node.Key + "\"");
  }

 private:
  // Index is the position of the material name among the statement's values: 0 for the first word
  // after the shape keyword. Plinth passes the position after "plinth".
  int Material(const TVzContentNode& Node, std::size_t Index) const {
    const auto found = m_Materials.find(Node.Text(Index));
    if (found == m_Materials.end()) Node.Fail("unknown material \"" + Node.Text(Index) + "\"");
    return found->second;
  }

  // The normal only needs the right direction. It is normalized here, so callers may pass raw
  // cross products.
  void Add(std::vector<TLvlV3> Corners, TLvlV3 Normal, int Mat) {
    m_Out->Polygons.push_back(Oriented(std::move(Corners), Normalized(Normal), Mat));
  }

  // Faces of a box, rotated by Turn radians about the vertical through its centre; Sides names
  // the faces kept ("top", "bottom", "north" = +z, "south", "east" = +x, "west").
  void AddBox(TLvlV3 Lo, TLvlV3 Hi, int Mat, const std::string& Sides, float Turn = 0) {
    // The turn pivots about the vertical line through the box centre. y is never changed, so top
    // and bottom stay level.
    const TLvlV3 c = (Lo + Hi) * 0.5f;
    const float cs = std::cos(Turn), sn = std::sin(Turn);
    // This rotates (dx, dz) by Turn. With Turn = 90 degrees, a point 1 east of the centre moves to
    // 1 south (z - 1), and the normals in the table below rotate the same way.
    const auto turned = [&](TLvlV3 P) {
      const TLvlV3 d = P - c;
      return TLvlV3{c.x + d.x * cs + d.z * sn, P.y, c.z - d.x * sn + d.z * cs};
    };
    const auto corner = [&](int I) {
      return turned({I & 1 ? Hi.x : Lo.x, I & 2 ? Hi.y : Lo.y, I & 4 ? Hi.z : Lo.z});
    };
    struct Side {
      const char* Name;
      int Corners[4];
      TLvlV3 Normal;
    };
    // Each face lists the four corners that share its fixed coordinate. Their order does not
    // matter, because Oriented sorts them.
    const Side sides[] = {
        {"top", {2, 3, 6, 7}, {0, 1, 0}},     {"bottom", {0, 1, 4, 5}, {0, -1, 0}},
        {"north", {4, 5, 6, 7}, {sn, 0, cs}}, {"south", {0, 1, 2, 3}, {-sn, 0, -cs}},
        {"east", {1, 3, 5, 7}, {cs, 0, -sn}}, {"west", {0, 2, 4, 6}, {-cs, 0, sn}},
    };
    for (const Side& s : sides) {
      // Sides is searched for each name as a substring. No side name is contained in another, so
      // "top,north" keeps exactly those two faces.
      if (Sides.find(s.Name) == std::string::npos) continue;
      Add({corner(s.Corners[0]), corner(s.Corners[1]), corner(s.Corners[2]), corner(s.Corners[3])},
          s.Normal, Mat);
    }
  }

  // The default leaves out the bottom face, which usually rests on a floor. Each comma-separated
  // entry is checked, so an empty entry such as "top,,north" is rejected. The original string is
  // returned for AddBox's substring test.
  static std::string SidesOf(const TVzContentNode& Node) {
    const std::string sides = Node.AfterOr("sides", "top,north,south,east,west");
    std::stringstream list(sides);
    std::string side;
    while (std::getline(list, side, ','))
      if (side != "top" && side != "bottom" && side != "north" && side != "south" &&
          side != "east" && side != "west")
        Node.Fail("unknown side \"" + side + "\"");
    return sides;
  }

  // The two corners may be given in any order; each axis is sorted independently. A flat box is
  // rejected because its faces would have no area.
  static void Ordered(const TVzContentNode& Node, TLvlV3& Lo, TLvlV3& Hi) {
    const TLvlV3 a = Lo, b = Hi;
    Lo = Min(a, b);
    Hi = Max(a, b);
    if (Hi.x - Lo.x <= 0 || Hi.y - Lo.y <= 0 || Hi.z - Lo.z <= 0)
      Node.Fail("a box needs a size above 0 on every axis");
  }

  // box MAT from x y z to x y z [sides LIST] [turn DEGREES]
  void Box(const TVzContentNode& Node) {
    TLvlV3 lo = V3(Node.Vec3After("from")), hi = V3(Node.Vec3After("to"));
    Ordered(Node, lo, hi);
    AddBox(lo, hi, Material(Node, 0), SidesOf(Node), Node.FloatAfterOr("turn", 0) * kDegrees);
  }

  // crate MAT at x y z size s [turn DEGREES]: a cube standing on the point.
  void Crate(const TVzContentNode& Node) {
    // The point is the centre of the bottom face. For size 1 at (0,0,0), the box spans -0.5..0.5
    // in x and z and 0..1 in y. It has no bottom face.
    const TLvlV3 at = V3(Node.Vec3After("at"));
    const float h = Positive(Node, "size") * 0.5f;
    AddBox({at.x - h, at.y, at.z - h}, {at.x + h, at.y + 2 * h, at.z + h}, Material(Node, 0),
           "top,north,south,east,west", Node.FloatAfterOr("turn", 0) * kDegrees);
  }

  // A footprint "from x z to x z" and a height range "y y0 y1".
  struct Footprint {
    float X0, Z0, X1, Z1, Y0, Y1;
  };
  // x and z may be given in either order and are swapped into place, but y must already run from
  // bottom to top.
  static Footprint FootprintOf(const TVzContentNode& Node) {
    const std::size_t from = IndexOfWord(Node, "from"), to = IndexOfWord(Node, "to"),
                      y = IndexOfWord(Node, "y");
    Footprint f{Node.Float(from),   Node.Float(from + 1), Node.Float(to),
                Node.Float(to + 1), Node.Float(y),        Node.Float(y + 1)};
    if (f.X0 > f.X1) std::swap(f.X0, f.X1);
    if (f.Z0 > f.Z1) std::swap(f.Z0, f.Z1);
    if (f.Y1 <= f.Y0) Node.Fail("\"y\" needs a bottom below its top");
    return f;
  }
  // wall MAT from x z to x z y y0 y1 thick t [door CENTRE WIDTH BOTTOM TOP]...: a wall along x or
  // z, centred on its line, with openings from BOTTOM to TOP above y0 (a sill and a lintel).
  void Wall(const TVzContentNode& Node) {
    const Footprint f = FootprintOf(Node);
    const float t = Positive(Node, "thick") * 0.5f;
    // Exactly one of the two horizontal coordinates must stay constant; that constant becomes
    // line, and the wall's thickness is centred on it.
    const bool alongX = f.Z0 == f.Z1;
    if (!alongX && f.X0 != f.X1) Node.Fail("a wall runs along x or along z");
    const float a0 = alongX ? f.X0 : f.Z0, a1 = alongX ? f.X1 : f.Z1, line = alongX ? f.Z0 : f.X0;
    if (a1 - a0 <= 0) Node.Fail("a wall needs a length");
    struct Door {
      float A0, A1, Bottom, Top;
    };
    std::vector<Door> doors;
    for (std::size_t i = 0; i < Node.Values.size(); ++i) {
      if (Node.Values[i] != "door") continue;
      // CENTRE is measured along the wall's axis, while BOTTOM and TOP are heights above y0. The
      // check keeps the opening within the wall's ends and below its top.
      const float c = Node.Float(i + 1), w = Node.Float(i + 2), b = Node.Float(i + 3),
                  h = Node.Float(i + 4);
      if (w <= 0 || b < 0 || h <= b || c - w / 2 < a0 || c + w / 2 > a1 || f.Y0 + h > f.Y1)
        Node.Fail("a door must fit inside its wall");
      doors.push_back({c - w / 2, c + w / 2, f.Y0 + b, f.Y0 + h});
    }
    // Sorting by start lets the loop below walk the wall from a0 to a1 once and detect overlaps by
    // comparing with the previous door's end.
    std::sort(doors.begin(), doors.end(), [](const Door& A, const Door& B) { return A.A0 < B.A0; });
    const int mat = Material(Node, 0);
    const auto piece = [&](float A0, float A1, float Y0, float Y1, const std::string& Sides) {
      // Pieces thinner than 1e-4 are dropped. A door starting at y0 therefore gets no sill, and a
      // door at the wall's end gets no closing piece.
      if (A1 - A0 <= 1e-4f || Y1 - Y0 <= 1e-4f) return;
      const TLvlV3 lo = alongX ? TLvlV3{A0, Y0, line - t} : TLvlV3{line - t, Y0, A0};
      const TLvlV3 hi = alongX ? TLvlV3{A1, Y1, line + t} : TLvlV3{line + t, Y1, A1};
      AddBox(lo, hi, mat, Sides);
    };
    // Example: a wall 0..10 high 0..4 with "door 5 2 0 3" gives a full piece 0..4, no sill, a
    // lintel 4..6 from 3 to 4 (with a bottom face over the opening), and a full piece 6..10.
    float at = a0;
    for (const Door& d : doors) {
      if (d.A0 < at) Node.Fail("doors of a wall must not overlap");
      piece(at, d.A0, f.Y0, f.Y1, "top,north,south,east,west");
      piece(d.A0, d.A1, f.Y0, d.Bottom, "top,north,south,east,west");
      piece(d.A0, d.A1, d.Top, f.Y1, "top,bottom,north,south,east,west");
      at = d.A1;
    }
    piece(at, a1, f.Y0, f.Y1, "top,north,south,east,west");
    // Merlons sit on the wall's full length, regardless of doors.
    if (Node.Has("merlons")) Merlons(a0, a1, alongX, line, t, f.Y1, mat);
    if (Node.Has("plinth")) Plinth(Node, a0, a1, alongX, line, t, f.Y0, doors);
  }

  // plinth MAT HEIGHT: a base course standing 0.08 proud of both faces, broken by the doors
  // that open at floor level.
  template <class TDoors>
  void Plinth(const TVzContentNode& Node, float A0, float A1, bool AlongX, float Line,
              float HalfThick, float Y0, const TDoors& Doors) {
    // The material name is the word right after "plinth", and the height is the word after that.
    const std::size_t i = IndexOfWord(Node, "plinth");
    const int mat = Material(Node, i);
    const float h = Node.Float(i + 1), t = HalfThick + 0.08f;
    if (h <= 0) Node.Fail("a plinth needs a height");
    // The plinth is 0.08 wider than the wall on each face, so it stands out from both faces. Like
    // the wall pieces, it has no bottom face.
    const auto course = [&](float B0, float B1) {
      if (B1 - B0 <= 1e-4f) return;
      const TLvlV3 lo = AlongX ? TLvlV3{B0, Y0, Line - t} : TLvlV3{Line - t, Y0, B0};
      const TLvlV3 hi = AlongX ? TLvlV3{B1, Y0 + h, Line + t} : TLvlV3{Line + t, Y0 + h, B1};
      AddBox(lo, hi, mat, "top,north,south,east,west");
    };
    float at = A0;
    // Doors are taken as sorted by start, as Wall leaves them. A door whose opening begins above
    // the floor keeps the plinth running under its sill; only doors at floor level break it.
    for (const auto& d : Doors) {
      if (d.Bottom > Y0) continue;
      course(at, d.A0);
      at = d.A1;
    }
    course(at, A1);
  }

  // Battlements along a wall's top: blocks 0.7 high, 0.8 long with gaps of 0.6, set in from the
  // ends.
  void Merlons(float A0, float A1, bool AlongX, float Line, float HalfThick, float Top, int Mat) {
    constexpr float kLong = 0.8f, kGap = 0.6f, kHigh = 0.7f;
    // Every merlon but the last adds a block and a gap. For a 10-metre wall, (10 - 0.6) / 1.4 =
    // 6.7 truncates to 6 merlons. Walls shorter than 2.0 get none.
    const int count = static_cast<int>((A1 - A0 - kGap) / (kLong + kGap));
    if (count < 1) return;
    // The row is centred. Six merlons take 6 * 1.4 - 0.6 = 7.8, so on a wall from 0 to 10 the
    // first starts at 1.1 and the last ends at 8.9.
    const float start = (A0 + A1) / 2 - (count * (kLong + kGap) - kGap) / 2;
    for (int i = 0; i < count; ++i) {
      const float a = start + i * (kLong + kGap);
      const TLvlV3 lo =
          AlongX ? TLvlV3{a, Top, Line - HalfThick} : TLvlV3{Line - HalfThick, Top, a};
      const TLvlV3 hi = AlongX ? TLvlV3{a + kLong, Top + kHigh, Line + HalfThick}
                               : TLvlV3{Line + HalfThick, Top + kHigh, a + kLong};
      AddBox(lo, hi, Mat, "top,north,south,east,west");
    }
  }

  // The direction a stair or ramp rises towards, as the axis (0 x, 2 z) and its sign.
  static void Rise(const TVzContentNode& Node, int& Axis, float& Sign) {
    // Axis 0 is x and 2 is z, matching TLvlV3's operator[].
    const std::string& d = Node.After("rise");
    if (d == "north" || d == "south")
      Axis = 2, Sign = d == "north" ? 1.0f : -1.0f;
    else if (d == "east" || d == "west")
      Axis = 0, Sign = d == "east" ? 1.0f : -1.0f;
    else
      Node.Fail("\"rise\" is north, south, east or west");
  }

  // stairs MAT from x z to x z y y0 y1 steps n rise DIR: solid steps of equal rise.
  void Stairs(const TVzContentNode& Node) {
    const Footprint f = FootprintOf(Node);
    const int steps = Node.Int(IndexOfWord(Node, "steps"));
    if (steps < 1 || steps > 200) Node.Fail("\"steps\" is between 1 and 200");
    int axis;
    float sign;
    Rise(Node, axis, sign);
    const int mat = Material(Node, 0);
    const float lo = axis == 0 ? f.X0 : f.Z0, hi = axis == 0 ? f.X1 : f.Z1;
    // Example: z 0..4, y 0..2 and 4 steps give a tread of 1 and a rise of 0.5 per step.
    const float tread = (hi - lo) / steps, rise = (f.Y1 - f.Y0) / steps;
    const std::string front =
        axis == 0 ? (sign > 0 ? "west" : "east") : (sign > 0 ? "south" : "north");
    const std::string back =
        axis == 0 ? (sign > 0 ? "east" : "west") : (sign > 0 ? "north" : "south");
    const std::string sides = axis == 0 ? "north,south" : "east,west";
    for (int s = 0; s < steps; ++s) {
      // With sign > 0 the stairs climb from the low end of the footprint; otherwise step 0 sits at
      // the high end and the stairs climb towards lo.
      const float a0 = sign > 0 ? lo + s * tread : hi - (s + 1) * tread, a1 = a0 + tread;
      // Each step is a solid block from the floor up to its own tread. Only the last, highest step
      // shows its back face.
      const float top = f.Y0 + (s + 1) * rise;
      const TLvlV3 boxLo = axis == 0 ? TLvlV3{a0, f.Y0, f.Z0} : TLvlV3{f.X0, f.Y0, a0};
      const TLvlV3 boxHi = axis == 0 ? TLvlV3{a1, top, f.Z1} : TLvlV3{f.X1, top, a1};
      AddBox(boxLo, boxHi, mat, "top," + sides + (s == steps - 1 ? "," + back : ""));
      // Only the riser shows of the front: the step before hides the rest.
      TLvlV3 riserLo = boxLo, riserHi = boxHi;
      // The riser box shares the step's extent but starts at the tread below. It adds only the
      // front face, at the height no lower step covers.
      riserLo.y = top - rise;
      AddBox(riserLo, riserHi, mat, front);
    }
  }

  // ramp MAT from x z to x z y y0 y1 rise DIR: a solid wedge.
  void Ramp(const TVzContentNode& Node) {
    const Footprint f = FootprintOf(Node);
    int axis;
    float sign;
    Rise(Node, axis, sign);
    const int mat = Material(Node, 0);
    // Corners in the rising frame: a along the rise (0 low end, 1 high end), b across.
    const auto at = [&](float A, float B, float Y) {
      // A runs from 0 at the low end to 1 at the high end. For a negative sign it is mirrored, so
      // A = 1 still means the high end.
      const float along = sign > 0 ? A : 1 - A;
      return axis == 0 ? TLvlV3{f.X0 + along * (f.X1 - f.X0), Y, f.Z0 + B * (f.Z1 - f.Z0)}
                       : TLvlV3{f.X0 + B * (f.X1 - f.X0), Y, f.Z0 + along * (f.Z1 - f.Z0)};
    };
    // l0 and l1 are the low edge on the floor, h0 and h1 the high edge at the top, and b0 and b1
    // the floor under the high edge. The ramp has no bottom face, and its low end has no height,
    // so it has no face there either.
    const TLvlV3 l0 = at(0, 0, f.Y0), l1 = at(0, 1, f.Y0), h0 = at(1, 0, f.Y1), h1 = at(1, 1, f.Y1),
                 b0 = at(1, 0, f.Y0), b1 = at(1, 1, f.Y0);
    // The cross product's sign depends on the rise direction, so it is flipped to point upward for
    // the slope.
    const TLvlV3 up = Cross(h0 - l0, l1 - l0);
    Add({l0, l1, h1, h0}, up.y > 0 ? up : -up, mat);
    // The horizontal direction from the low end to the high end is the outward normal of the
    // vertical face at the high end.
    const TLvlV3 out = Normalized(b0 - l0);
    Add({b0, b1, h1, h0}, out, mat);
    // The two triangles close the wedge's sides and face away from each other across B.
    const TLvlV3 side = Normalized(l0 - l1);
    Add({l0, b0, h0}, side, mat);
    Add({l1, b1, h1}, -side, mat);
  }

  // An upright prism of Sides faces around (X, Z), radius R from Y0 to Y1; a top when asked.
  void Prism(float X, float Z, float R0, float R1, float Y0, float Y1, int Sides, int Mat,
             bool Top) {
    std::vector<TLvlV3> lower, upper;
    for (int i = 0; i < Sides; ++i) {
      // The half-step offset puts a flat face towards +x. With 8 sides, the vertices sit at 22.5
      // degrees and the faces at 0, 45 and 90 degrees line up with walls and boxes.
      const float a = (i + 0.5f) * 2 * std::numbers::pi_v<float> / Sides;
      lower.push_back({X + R0 * std::cos(a), Y0, Z + R0 * std::sin(a)});
      upper.push_back({X + R1 * std::cos(a), Y1, Z + R1 * std::sin(a)});
    }
    for (int i = 0; i < Sides; ++i) {
      const int j = (i + 1) % Sides;
      const TLvlV3 mid = (lower[i] + lower[j]) * 0.5f;
      const TLvlV3 along = upper[i] - lower[i];
      TLvlV3 n = Cross(lower[j] - lower[i], along);
      // The raw cross product's direction depends on the winding. It is flipped to point away from
      // the prism's axis, using the midpoint of the lower edge. This still works when R0 differs
      // from R1 and the sides lean.
      if (Dot(n, mid - TLvlV3{X, Y0, Z}) < 0) n = -n;
      Add({lower[i], lower[j], upper[j], upper[i]}, n, Mat);
    }
    // The top reuses the upper ring, so the top face is a regular polygon of radius R1 at Y1.
    if (Top) Add(upper, {0, 1, 0}, Mat);
  }

  // column MAT at x z y y0 y1 radius r: an eight-sided shaft on a square base under a capital.
  void Column(const TVzContentNode& Node) {
    const std::size_t at = IndexOfWord(Node, "at"), y = IndexOfWord(Node, "y");
    const float x = Node.Float(at), z = Node.Float(at + 1), y0 = Node.Float(y),
                y1 = Node.Float(y + 1), r = Positive(Node, "radius");
    // The base and the capital take 0.35 each, so a minimum height of 1 leaves at least 0.3 for
    // the shaft.
    if (y1 - y0 < 1) Node.Fail("a column is at least 1 high");
    const int mat = Material(Node, 0);
    // For radius 0.4, the base and capital are 1.08 wide. The shaft narrows from 0.4 to 0.368
    // between them.
    const float b = r * 1.35f;
    AddBox({x - b, y0, z - b}, {x + b, y0 + 0.35f, z + b}, mat, "top,north,south,east,west");
    // The capital sticks out past the shaft, so its underside shows and keeps its bottom face.
    AddBox({x - b, y1 - 0.35f, z - b}, {x + b, y1, z + b}, mat, "top,bottom,north,south,east,west");
    Prism(x, z, r, r * 0.92f, y0 + 0.35f, y1 - 0.35f, 8, mat, false);
  }

  // brazier METAL GLOW at x y z: a bowl of embers on a stand.
  void Brazier(const TVzContentNode& Node) {
    // The first two words after the keyword are the two material names: the metal of the stand and
    // the glowing material of the embers.
    const int metal = Material(Node, 0), glow = Material(Node, 1);
    const TLvlV3 p = V3(Node.Vec3After("at"));
    AddBox({p.x - 0.3f, p.y, p.z - 0.3f}, {p.x + 0.3f, p.y + 0.12f, p.z + 0.3f}, metal,
           "top,north,south,east,west");
    Prism(p.x, p.z, 0.1f, 0.08f, p.y + 0.12f, p.y + 0.8f, 6, metal, false);
    // The bowl flares from 0.18 to 0.45 between heights 0.8 and 1.1 with no top. The ember disc at
    // 0.95 to 1.0, radius 0.4, sits inside it below the rim and is the only part that uses the
    // glow material.
    Prism(p.x, p.z, 0.18f, 0.45f, p.y + 0.8f, p.y + 1.1f, 8, metal, false);
    Prism(p.x, p.z, 0.4f, 0.4f, p.y + 0.95f, p.y + 1.0f, 8, glow, true);
  }

  // arch MAT at x z y y0 y1 span w thick t along x|z: two posts and a lintel across the span.
  void Arch(const TVzContentNode& Node) {
    const std::size_t at = IndexOfWord(Node, "at"), y = IndexOfWord(Node, "y");
    const float x = Node.Float(at), z = Node.Float(at + 1), y0 = Node.Float(y),
                y1 = Node.Float(y + 1);
    const float span = Positive(Node, "span"), t = Positive(Node, "thick");
    // An "along" value other than x or z fails on the next statement instead of being taken as z.
    const bool alongX = Node.After("along") == "x";
    if (!alongX && Node.After("along") != "z") Node.Fail("\"along\" is x or z");
    if (y1 - y0 < 1.5f) Node.Fail("an arch is at least 1.5 high");
    const int mat = Material(Node, 0);
    const auto block = [&](float A0, float A1, float B0, float B1, float Y0, float Y1,
                           const char* Sides) {
      if (alongX)
        AddBox({x + A0, Y0, z + B0}, {x + A1, Y1, z + B1}, mat, Sides);
      else
        AddBox({x + B0, Y0, z + A0}, {x + B1, Y1, z + A1}, mat, Sides);
    };
    // Example: span 3, thick 0.5, y 0..4: the posts cover -2..-1.5 and 1.5..2 along the span and
    // rise to 3.4. The lintel is min(0.6, 0.8) = 0.6 high, spans -2..2 and is 1.2 times as deep
    // (±0.3).
    const float h = span / 2, d = t / 2, lintel = std::min(0.6f, (y1 - y0) * 0.2f);
    // The posts have no top face, because the lintel rests on them.
    block(-h - t, -h, -d, d, y0, y1 - lintel, "north,south,east,west");
    block(h, h + t, -d, d, y0, y1 - lintel, "north,south,east,west");
    block(-h - t, h + t, -d * 1.2f, d * 1.2f, y1 - lintel, y1, "top,bottom,north,south,east,west");
  }

  // This references the caller's name-to-index map. The reader must not outlive it, and it sees
  // materials added to the map after construction.
  const std::map<std::string, int>& m_Materials;
  TLvlGeometry* m_Out = nullptr;
};

void ReadSettings(const TVzContentNode& Node, TLvlBakeSettings& Bake) {
  Bake.Texel = Node.FloatAfterOr("texel", Bake.Texel);
  // The texel size is checked here because Bake.Texel sets how many texels each chart gets in the
  // light-map atlas.
  if (Bake.Texel < 0.05f || Bake.Texel > 4) Node.Fail("\"texel\" is between 0.05 and 4 metres");
  if (Node.Has("ambient")) Bake.Ambient = Colour(Node, "ambient");
  if (Node.Has("sky")) Bake.Sky = Colour(Node, "sky");
  // A sun needs a "sunlight" colour too, and its direction must point upward after normalizing. A
  // zero vector normalizes to (0,0,0) and is rejected by the same test.
  if (Node.Has("sun")) {
    Bake.SunToward = Normalized(V3(Node.Vec3After("sun")));
    if (Bake.SunToward.y <= 0) Node.Fail("the sun stands above the horizon");
    Bake.SunColour = Colour(Node, "sunlight");
  }
  Bake.Bounce = Node.FloatAfterOr("bounce", Bake.Bounce);
  Bake.Occlusion = Node.FloatAfterOr("occlusion", Bake.Occlusion);
  // The count is read as a float and truncated, so "rays 16.9" gives 16.
  Bake.HemisphereRays = static_cast<int>(Node.FloatAfterOr("rays", 16));
  if (Bake.HemisphereRays < 4 || Bake.HemisphereRays > 256) Node.Fail("\"rays\" is 4 to 256");
}

void ReadTexture(const TVzContentNode& Node, TLvlLevel& Level) {
  TLvlTexture t;
  t.Name = Node.Text(0);
  // rfind from position 0 only matches at the start, so this is a prefix test.
  if (t.Name.rfind("Lvl", 0) != 0) Node.Fail("level textures are named \"Lvl...\"");
  t.Kind = Node.After("kind");
  static const char* const kKinds[] = {"flagstone", "brick", "ashlar", "metal", "wood", "lava"};
  if (std::find(std::begin(kKinds), std::end(kKinds), t.Kind) == std::end(kKinds))
    Node.Fail("unknown texture kind \"" + t.Kind + "\"");
  t.Size = static_cast<int>(Node.FloatAfterOr("size", 256));
  // A power of two has a single bit set, so Size & (Size - 1) is zero. For example, 256 & 255 = 0,
  // while 300 & 299 is not zero.
  if (t.Size < 16 || t.Size > 1024 || (t.Size & (t.Size - 1)) != 0)
    Node.Fail("\"size\" is a power of two from 16 to 1024");
  t.Colour = Colour(Node, "colour");
  // Without "colour2", the second colour is the first one at 60 percent, such as (1, 0.5, 0)
  // giving (0.6, 0.3, 0).
  t.Colour2 = Node.Has("colour2") ? Colour(Node, "colour2") : t.Colour * 0.6f;
  t.Seed = static_cast<std::uint32_t>(Node.FloatAfterOr("seed", 1));
  for (const TLvlTexture& other : Level.Textures)
    if (other.Name == t.Name) Node.Fail("texture \"" + t.Name + "\" is described twice");
  Level.Textures.push_back(t);
}

void ReadMaterial(const TVzContentNode& Node, TLvlLevel& Level) {
  TLvlMaterial m;
  m.Name = Node.Text(0);
  m.Texture = Node.After("texture");
  // Only textures read earlier in the file are found, so a texture must be declared above every
  // material that names it.
  if (std::none_of(Level.Textures.begin(), Level.Textures.end(),
                   [&](const TLvlTexture& T) { return T.Name == m.Texture; }))
    Node.Fail("unknown texture \"" + m.Texture + "\"");
  m.Tile = Node.Has("tile") ? Positive(Node, "tile") : 2.0f;
  m.Specular = Node.FloatAfterOr("specular", m.Specular);
  m.Power = Node.FloatAfterOr("power", m.Power);
  m.Glow = Node.Has("glow");
  for (const TLvlMaterial& other : Level.Materials)
    if (other.Name == m.Name) Node.Fail("material \"" + m.Name + "\" is described twice");
  Level.Materials.push_back(m);
}

TLvlLightType LightType(const TVzContentNode& Node) {
  // The type is the second word, after the light's name.
  const std::string& type = Node.Text(1);
  if (type == "point") return TLvlLightType::Point;
  if (type == "spot") return TLvlLightType::Spot;
  if (type != "directional") Node.Fail("a light is point, spot or directional");
  return TLvlLightType::Directional;
}

void ReadLight(const TVzContentNode& Node, TLvlLevel& Level) {
  TLvlLight l;
  l.Name = Node.Text(0);
  // The name "-" marks a light that only contributes to the baked light maps. Its name is cleared,
  // matching the empty-name convention of TLvlLight, and it skips the unique-name check.
  l.BakedOnly = l.Name == "-";
  if (l.BakedOnly) l.Name.clear();
  l.Type = LightType(Node);
  l.Position = V3(Node.Vec3After("at"));
  l.Colour = Colour(Node, "colour");
  const std::size_t range = IndexOfWord(Node, "range");
  l.AttStart = Node.Float(range);
  l.AttEnd = Node.Float(range + 1);
  if (l.AttStart < 0 || l.AttEnd <= l.AttStart) Node.Fail("\"range\" needs 0 <= start < end");
  if (l.Type != TLvlLightType::Point) {
    l.Direction = Normalized(V3(Node.Vec3After("toward")));
    // Normalized returns a zero vector for a zero input, so a "toward 0 0 0" direction is caught
    // here.
    if (Length(l.Direction) == 0) Node.Fail("\"toward\" needs a direction");
  }
  if (l.Type == TLvlLightType::Spot) {
    const std::size_t cone = IndexOfWord(Node, "cone");
    l.SpotInner = Node.Float(cone) * kDegrees;
    l.SpotOuter = Node.Float(cone + 1) * kDegrees;
    // Both cone angles are checked in radians against 179 degrees converted the same way.
    if (l.SpotInner <= 0 || l.SpotOuter < l.SpotInner || l.SpotOuter >= 179 * kDegrees)
      Node.Fail("\"cone\" needs 0 < inner <= outer < 179 degrees");
  }
  if (l.Type == TLvlLightType::Directional) {
    const std::size_t w = IndexOfWord(Node, "width"), h = IndexOfWord(Node, "height");
    l.WidthInner = Node.Float(w), l.WidthOuter = Node.Float(w + 1);
    l.HeightInner = Node.Float(h), l.HeightOuter = Node.Float(h + 1);
    if (l.WidthInner <= 0 || l.WidthOuter < l.WidthInner || l.HeightInner <= 0 ||
        l.HeightOuter < l.HeightInner)
      Node.Fail("\"width\" and \"height\" need 0 < inner <= outer");
  }
  Level.Lights.push_back(l);
}

}  // namespace

TLvlLevel VzLvlReadLevel(const TVzContentNode& Root) {
  TLvlLevel level;
  std::map<std::string, int> materials;
  std::vector<std::string> names;
  // Geometries, nodes and named lights are all checked against this one list, so a node cannot
  // share a name with a geometry or a light. The search is linear.
  const auto uniqueName = [&](const TVzContentNode& Node, const std::string& Name) {
    if (std::find(names.begin(), names.end(), Name) != names.end())
      Node.Fail("node \"" + Name + "\" is named twice");
    names.push_back(Name);
  };
  for (const TVzContentNode& node : Root.Children) {
    if (node.Key == "level") {
      level.Name = node.Text(0);
      // Each "level" statement overwrites the name and settings it gives; unset settings keep the
      // earlier values.
      ReadSettings(node, level.Bake);
    } else if (node.Key == "texture") {
      ReadTexture(node, level);
    } else if (node.Key == "material") {
      ReadMaterial(node, level);
      // A material's index is its position in level.Materials. ReadMaterial has already rejected
      // duplicate names, so no earlier entry is overwritten.
      materials[level.Materials.back().Name] = static_cast<int>(level.Materials.size()) - 1;
    } else if (node.Key == "geometry") {
      TLvlGeometry g;
      g.Name = node.Text(0);
      // The name splitter drops the last character of the last piece.
      if (g.Name.size() < 2 || g.Name.back() != '_')
        node.Fail("a geometry name ends with \"_\" so that its last marker survives");
      uniqueName(node, g.Name);
      // A new reader is built for each geometry, but the map it references is shared and holds
      // every material read so far.
      TShapeReader shapes(materials);
      for (const TVzContentNode& shape : node.Children) shapes.Read(shape, g);
      if (g.Polygons.empty()) node.Fail("geometry \"" + g.Name + "\" has no shapes");
      level.Geometries.push_back(std::move(g));
    } else if (node.Key == "node") {
      uniqueName(node, node.Text(0));
      level.Nodes.push_back({node.Text(0), V3(node.Vec3After("at"))});
    } else if (node.Key == "light") {
      ReadLight(node, level);
      if (!level.Lights.back().BakedOnly) uniqueName(node, level.Lights.back().Name);
    } else if (node.Key == "route") {
      // Route points keep their file order; only the "at" children are read.
      for (const TVzContentNode* at : node.ChildrenOf("at")) level.Route.push_back(V3(at->Vec3(0)));
    } else {
      node.Fail("unknown statement \"" + node.Key + "\"");
    }
  }
  // The checks over the whole level run after the loop, because the player node and the geometry
  // may appear anywhere in the file.
  if (std::none_of(level.Nodes.begin(), level.Nodes.end(),
                   [](const TLvlNode& N) { return N.Name == "Player_01"; }))
    Root.Fail("the level has no \"Player_01\" node");
  if (level.Geometries.empty()) Root.Fail("the level has no geometry");
  return level;
}
