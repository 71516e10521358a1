// Tangent frames of a mesh: per-face texture derivatives, grouped per vertex into compatible
// clusters (one output vertex each), then made orthonormal to the vertex normal.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/Mesh.h"

namespace gpu {

namespace {

// Computes per-vertex tangent frames in four steps. Each face yields unit directions of increasing
// u and v, a unit normal and its corner angles, or is marked singular. An incidence list gives
// each vertex's corners, and FrameBuilder groups them into clusters that agree on those
// directions. Each cluster becomes one output vertex, whose angle-weighted sums are made
// orthonormal to the vertex normal. ComputeTangentFrame runs these steps in order: it validates
// channels and indices, builds the face frames, groups per vertex while growing the remap, then
// creates the output mesh from the remap and writes the frames; vector math runs in double,
// channels are stored as float.
struct Vec3 {
  double x = 0, y = 0, z = 0;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
};
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// Used to drop a stored vertex normal holding NaN or infinity, so Orthonormalize falls back to the
// face normals.
bool IsFinite(const Vec3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
// Unit vector, or zero when there is no finite direction.
Vec3 Normalized(const Vec3& a) {
  const double l = Length(a);
  // A zero, infinite or NaN length gives the zero vector, so callers test IsZero instead of
  // dividing.
  return l > 0 && std::isfinite(l) ? a * (1 / l) : Vec3{};
}
bool IsZero(const Vec3& a) { return a.x == 0 && a.y == 0 && a.z == 0; }
// Cosine of the angle between two directions; 1 when either has none (nothing to disagree with).
double Cosine(const Vec3& a, const Vec3& b) {
  const Vec3 ua = Normalized(a), ub = Normalized(b);
  // Returning 1 means a zero sum or a singular face's zero normal never vetoes agreement.
  return IsZero(ua) || IsZero(ub) ? 1.0 : Dot(ua, ub);
}

// Reads and writes one vertex channel of a mesh's vertex bytes.
class Channel {
 public:
  Channel() = default;
  Channel(const VertexElement& e, std::uint32_t stride) : offset_(e.Offset), stride_(stride) {}
  // A default Channel (stride 0) is a channel not asked for: Write3 skips it, and the reads are
  // only called on position, texCoord and a present normal.
  explicit operator bool() const { return stride_ != 0; }

  Vec3 Read3(std::span<const std::uint8_t> bytes, std::uint32_t v) const {
    float f[3];
    // Vertex bytes need not be float-aligned, hence the copy instead of a cast.
    std::memcpy(f, &bytes[std::size_t{v} * stride_ + offset_], sizeof f);
    return {f[0], f[1], f[2]};
  }
  void Read2(std::span<const std::uint8_t> bytes, std::uint32_t v, double& u, double& w) const {
    float f[2];
    // Only the first two floats are read, so float3 and float4 texture coordinates give u and v
    // and the rest is ignored.
    std::memcpy(f, &bytes[std::size_t{v} * stride_ + offset_], sizeof f);
    u = f[0], w = f[1];
  }
  void Write3(std::span<std::uint8_t> bytes, std::uint32_t v, const Vec3& a) const {
    if (!*this) return;
    const float f[3] = {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
    std::memcpy(&bytes[std::size_t{v} * stride_ + offset_], f, sizeof f);
  }

 private:
  std::uint32_t offset_ = 0, stride_ = 0;
};

struct Channels {
  Channel position, texCoord, tangent, binormal, normal;
};

// False when a channel that is asked for is missing or of the wrong type.
bool FindChannels(const Mesh& mesh, const TangentFrameParams& params, Channels& out) {
  const auto& decl = mesh.Declaration();
  const std::uint32_t stride = mesh.VertexStride();
  auto find = [&](DeclUsage usage, std::uint32_t index, bool (*typeOk)(DeclType),
                  Channel& channel) {
    // kNoChannel succeeds and leaves the channel default, so nothing is written to it.
    if (index == TangentFrameParams::kNoChannel) return true;
    const VertexElement* e = FindDeclElement(decl, usage, index);
    if (!e || !typeOk(e->Type)) return false;
    channel = Channel(*e, stride);
    return true;
  };
  auto float3 = [](DeclType t) { return t == DeclType::Float3; };
  auto float2Up = [](DeclType t) {
    return t == DeclType::Float2 || t == DeclType::Float3 || t == DeclType::Float4;
  };
  // The texture coordinate cannot be skipped, and position usage index 0 is always required as
  // float3.
  return params.texCoordIndex != TangentFrameParams::kNoChannel &&
         find(DeclUsage::Position, 0, float3, out.position) &&
         find(DeclUsage::TexCoord, params.texCoordIndex, float2Up, out.texCoord) &&
         find(DeclUsage::Tangent, params.tangentIndex, float3, out.tangent) &&
         find(DeclUsage::Binormal, params.binormalIndex, float3, out.binormal) &&
         find(DeclUsage::Normal, params.normalIndex, float3, out.normal);
}

// What one face says about the frame: unit directions of increasing u and v, its unit normal, and
// the angle of each corner (the weight of the face at that corner's vertex).
struct FaceFrame {
  Vec3 tangent, binormal, normal;
  double angle[3] = {};
  // Starts true so every early return in ComputeFaceFrame yields a singular face, with its angles
  // (and its normal when nonzero) already set.
  bool singular = true;
};

double CornerAngle(const Vec3& at, const Vec3& a, const Vec3& b) {
  const Vec3 e1 = a - at, e2 = b - at;
  // atan2 of |e1×e2| and e1·e2 gives the angle in [0, π]; a right angle gives atan2(|e1||e2|, 0) =
  // π/2, and a zero-length edge gives atan2(0, 0) = 0.
  const double angle = std::atan2(Length(Cross(e1, e2)), Dot(e1, e2));
  return std::isfinite(angle) ? angle : 0.0;
}

// False when a's spread over the face is no more than rounding noise of the face's coordinates.
bool VariesBeyondRounding(const double (&a)[3], const double (&b)[3]) {
  // The tolerance scales with the largest coordinate of either channel; e.g. u = {0.5, 0.5,
  // 0.5000001} with v up to 1 spreads 1e-7, not above 1e-6 × 1, so the face is singular. An
  // all-zero face gives 0 > 0, false.
  const auto [lo, hi] = std::minmax({a[0], a[1], a[2]});
  double magnitude = 0;
  for (int c = 0; c < 3; ++c) magnitude = std::max({magnitude, std::fabs(a[c]), std::fabs(b[c])});
  return hi - lo > 1e-6 * magnitude;
}

FaceFrame ComputeFaceFrame(const Vec3 (&p)[3], const double (&u)[3], const double (&v)[3],
                           double singularThreshold) {
  FaceFrame face;
  // Computed before any early return, so a singular face still weights its normal at each corner
  // in FrameBuilder::Add.
  for (int c = 0; c < 3; ++c) face.angle[c] = CornerAngle(p[c], p[(c + 1) % 3], p[(c + 2) % 3]);
  const Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
  const Vec3 n = Cross(e1, e2);
  face.normal = Normalized(n);
  if (IsZero(face.normal)) return face;  // no area, no plane: singular
  const double du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
  if (!VariesBeyondRounding(u, v) || !VariesBeyondRounding(v, u)) return face;
  // Gradients of u and v over the face, scaled by |n|^2 (only their directions and ratios count).
  const Vec3 a = Cross(e2, n), b = Cross(n, e1);
  const Vec3 gradU = a * du1 + b * du2, gradV = a * dv1 + b * dv2;
  // independent = lu·lv·sin θ, so the test compares the sine of the angle between the gradients
  // with the threshold; 0.25 needs them at least about 14.5 degrees apart, and the |n|² scale
  // cancels.
  const double lu = Length(gradU), lv = Length(gradV), independent = Length(Cross(gradU, gradV));
  // Twice the signed area of the texture triangle; negative for a mirrored mapping.
  const double det = du1 * dv2 - du2 * dv1;
  const bool regular = lu > 0 && lv > 0 && det != 0 && std::isfinite(independent) &&
                       std::isfinite(lu * lv) && independent >= singularThreshold * lu * lv;
  if (!regular) return face;
  // dP/du and dP/dv, scaled by det; the sign of det restores their directions.
  const double sign = det > 0 ? 1.0 : -1.0;
  // From e1 = T·du1 + B·dv1 and e2 = T·du2 + B·dv2, T·det = e1·dv2 − e2·dv1 and B·det = e2·du1 −
  // e1·du2. E.g. e1 = +x, e2 = +y, u = {0,1,0}, v = {0,0,1}: det = 1, tangent +x, binormal +y.
  face.tangent = Normalized((e1 * dv2 - e2 * dv1) * sign);
  face.binormal = Normalized((e2 * du1 - e1 * du2) * sign);
  face.singular = IsZero(face.tangent) || IsZero(face.binormal);
  return face;
}

// Faces incident to each vertex, as corners (face * 3 + corner), in face order.
struct Incidence {
  // Compressed rows: corners of v are corners[start[v], start[v+1]). E.g. indices {0,1,2, 2,1,3}
  // over 4 vertices give start {0,1,3,5,6}, and vertex 2 gets corners {2,3}. Indices must be below
  // vertexCount.
  std::vector<std::uint32_t> start, corners;
  Incidence(std::span<const std::uint32_t> indices, std::uint32_t vertexCount)
      : start(vertexCount + 1, 0) {
    for (std::uint32_t i : indices) ++start[i + 1];
    for (std::uint32_t v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
    corners.resize(indices.size());
    // Next free slot per vertex, copied so start stays intact; corners are visited in increasing
    // order, so each row is in face order.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t c = 0; c < indices.size(); ++c) corners[fill[indices[c]]++] = c;
  }
  std::span<const std::uint32_t> Of(std::uint32_t v) const {
    return std::span(corners).subspan(start[v], start[v + 1] - start[v]);
  }
};

// Faces of one vertex that agree on the frame; becomes one output vertex.
struct Cluster {
  // Tangent and binormal stay zero when only singular faces joined.
  Vec3 tangent, binormal, normal;  // sums weighted by corner angle
  std::uint32_t outputVertex = 0;
};

class FrameBuilder {
 public:
  FrameBuilder(const TangentFrameParams& params, std::span<const FaceFrame> faces)
      : params_(params), faces_(faces) {}

  // Groups the corners of one vertex; fills corner -> cluster for them.
  void Group(std::span<const std::uint32_t> corners, std::vector<std::uint32_t>& clusterOf) {
    // Cluster numbers in clusterOf are local to this call and the span from Clusters() is valid
    // only until the next Group, so the caller maps them first.
    clusters_.clear();
    // Regular faces go first so singular faces attach by normal to clusters that already exist
    // rather than opening their own.
    for (std::uint32_t c : corners)
      if (!faces_[c / 3].singular) clusterOf[c] = JoinAgreeing(c);
    for (std::uint32_t c : corners)
      if (faces_[c / 3].singular) clusterOf[c] = JoinClosestNormal(c);
    if (clusters_.empty()) clusters_.push_back({});  // an unused vertex still has one frame
  }

  std::span<Cluster> Clusters() { return clusters_; }

 private:
  // Compared with running sums, so face order matters: a cluster summing to +x rejects a mirrored
  // face with tangent −x (cosine −1 < 0.01), which opens a new cluster.
  bool Agrees(const Cluster& k, const FaceFrame& f) const {
    return Cosine(k.tangent, f.tangent) >= params_.partialEdgeThreshold &&
           Cosine(k.binormal, f.binormal) >= params_.partialEdgeThreshold &&
           Cosine(k.normal, f.normal) >= params_.normalEdgeThreshold;
  }

  std::uint32_t Add(std::uint32_t k, std::uint32_t corner) {
    const FaceFrame& f = faces_[corner / 3];
    const double w = f.angle[corner % 3];
    Cluster& cluster = clusters_[k];
    cluster.normal += f.normal * w;
    // A singular face adds only normal weight.
    if (!f.singular) cluster.tangent += f.tangent * w, cluster.binormal += f.binormal * w;
    return k;
  }

  std::uint32_t JoinAgreeing(std::uint32_t corner) {
    const FaceFrame& f = faces_[corner / 3];
    for (std::uint32_t k = 0; k < clusters_.size(); ++k)
      if (Agrees(clusters_[k], f)) return Add(k, corner);
    clusters_.push_back({});
    return Add(static_cast<std::uint32_t>(clusters_.size() - 1), corner);
  }

  std::uint32_t JoinClosestNormal(std::uint32_t corner) {
    // When all of a vertex's faces are singular, the first opens cluster 0 and each later one
    // joins it.
    if (clusters_.empty()) clusters_.push_back({});
    const FaceFrame& f = faces_[corner / 3];
    std::uint32_t best = 0;
    for (std::uint32_t k = 1; k < clusters_.size(); ++k)
      if (Cosine(clusters_[k].normal, f.normal) > Cosine(clusters_[best].normal, f.normal))
        best = k;
    return Add(best, corner);
  }

  const TangentFrameParams& params_;
  std::span<const FaceFrame> faces_;
  std::vector<Cluster> clusters_;
};

struct Frame {
  Vec3 tangent, binormal, normal;
};

// Some unit vector perpendicular to the unit vector n.
Vec3 AnyPerpendicular(const Vec3& n) {
  // Picks the axis along which n is smallest, so n × (axis × n) = axis − n(n·axis) is far from
  // zero. E.g. n = (0,0,1) picks x and gives (1,0,0).
  const Vec3 axis = std::fabs(n.x) <= std::fabs(n.y) && std::fabs(n.x) <= std::fabs(n.z)
                        ? Vec3{1, 0, 0}
                    : std::fabs(n.y) <= std::fabs(n.z) ? Vec3{0, 1, 0}
                                                       : Vec3{0, 0, 1};
  return Normalized(Cross(n, Cross(axis, n)));
}

// The part of a perpendicular to the unit vector n, normalised; zero when too little is left of it.
Vec3 PerpendicularPart(const Vec3& a, const Vec3& n) {
  const Vec3 p = a - n * Dot(a, n);
  // Relative cutoff: a sum (nearly) parallel to n, or a zero sum, gives zero so the caller falls
  // back.
  return Length(p) > 1e-6 * Length(a) ? Normalized(p) : Vec3{};
}

Frame Orthonormalize(const Cluster& cluster, const Vec3& vertexNormal) {
  Frame f;
  // Fallback order: stored vertex normal, then the cluster's summed face normals, then +z.
  f.normal = Normalized(vertexNormal);
  if (IsZero(f.normal)) f.normal = Normalized(cluster.normal);
  if (IsZero(f.normal)) f.normal = {0, 0, 1};
  f.tangent = PerpendicularPart(cluster.tangent, f.normal);
  if (IsZero(f.tangent)) {
    const Vec3 b = PerpendicularPart(cluster.binormal, f.normal);
    // In a right-handed frame with n = t × b, b × n equals t, so a usable binormal recovers the
    // tangent.
    f.tangent = IsZero(b) ? AnyPerpendicular(f.normal) : Normalized(Cross(b, f.normal));
  }
  // side is perpendicular to n and t; the summed binormal only picks its sign, so a mirrored
  // cluster keeps a flipped binormal, and a zero sum (dot 0) takes side.
  const Vec3 side = Cross(f.normal, f.tangent);
  f.binormal = Dot(cluster.binormal, side) < 0 ? side * -1.0 : side;
  return f;
}

bool ReadIndices(const Mesh& mesh, std::vector<std::uint32_t>& indices) {
  // This bound check is what makes the unchecked indexing in Incidence and the channel reads
  // valid.
  indices.resize(std::size_t{mesh.NumFaces()} * 3);
  for (std::uint32_t i = 0; i < indices.size(); ++i) {
    indices[i] = mesh.Index(i / 3, i % 3);
    if (indices[i] >= mesh.NumVertices()) return false;
  }
  return true;
}

std::vector<FaceFrame> ComputeFaceFrames(const Mesh& mesh, const Channels& ch,
                                         std::span<const std::uint32_t> indices,
                                         double singularThreshold) {
  std::vector<FaceFrame> faces(mesh.NumFaces());
  const auto bytes = mesh.Vertices();
  for (std::uint32_t f = 0; f < faces.size(); ++f) {
    Vec3 p[3];
    double u[3], v[3];
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t vertex = indices[std::size_t{f} * 3 + c];
      p[c] = ch.position.Read3(bytes, vertex);
      ch.texCoord.Read2(bytes, vertex, u[c], v[c]);
    }
    faces[f] = ComputeFaceFrame(p, u, v, singularThreshold);
  }
  return faces;
}

}  // namespace

Result ComputeTangentFrame(const Mesh& in, const TangentFrameParams& params,
                           std::span<const std::uint32_t> adjacency, std::unique_ptr<Mesh>& out,
                           std::vector<std::uint32_t>& vertexRemap) {
  Channels ch;
  std::vector<std::uint32_t> indices;
  // Every failure return comes before out or vertexRemap is touched; they are assigned only on
  // success.
  if (params.options != 0 || !FindChannels(in, params, ch)) return Result::InvalidCall;
  if (!adjacency.empty() && adjacency.size() != std::size_t{in.NumFaces()} * 3)
    return Result::InvalidCall;
  if (!ReadIndices(in, indices)) return Result::InvalidCall;

  const std::vector<FaceFrame> faces =
      ComputeFaceFrames(in, ch, indices, params.singularPointThreshold);
  const Incidence incidence(indices, in.NumVertices());
  FrameBuilder builder(params, faces);
  std::vector<std::uint32_t> clusterOf(indices.size());
  // Starts as the identity; each split copy appends the input vertex it came from.
  std::vector<std::uint32_t> remap(in.NumVertices());
  for (std::uint32_t v = 0; v < remap.size(); ++v) remap[v] = v;
  std::vector<std::uint32_t> newIndices(indices.size());
  // Grows in step with remap, so frames[i] belongs to output vertex i.
  std::vector<Frame> frames(in.NumVertices());
  const auto bytes = in.Vertices();

  for (std::uint32_t v = 0; v < in.NumVertices(); ++v) {
    const auto corners = incidence.Of(v);
    builder.Group(corners, clusterOf);
    auto clusters = builder.Clusters();
    const Vec3 vertexNormal = ch.normal ? ch.normal.Read3(bytes, v) : Vec3{};
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      // Copies go after all input vertices and earlier copies. E.g. with 4 vertices, vertex 1 in
      // two clusters gets copy 4 and remap {0,1,2,3,1}.
      clusters[k].outputVertex = k == 0 ? v : static_cast<std::uint32_t>(remap.size());
      if (k > 0) remap.push_back(v), frames.emplace_back();
      frames[clusters[k].outputVertex] =
          Orthonormalize(clusters[k], IsFinite(vertexNormal) ? vertexNormal : Vec3{});
    }
    // Turns this vertex's local cluster numbers into output vertices before the next Group reuses
    // them.
    for (std::uint32_t c : corners) newIndices[c] = clusters[clusterOf[c]].outputVertex;
  }

  // Create refuses a vertex count the index size cannot address (16-bit: over 65,535), reported as
  // Fail.
  std::unique_ptr<Mesh> result = Mesh::Create(
      in.NumFaces(), static_cast<std::uint32_t>(remap.size()), in.Options(), in.Declaration());
  if (!result) return Result::Fail;
  const std::uint32_t stride = in.VertexStride();
  auto outBytes = result->Vertices();
  for (std::uint32_t v = 0; v < remap.size(); ++v) {
    // The whole source vertex is copied (position, texture coordinates, other channels); only the
    // requested frame channels are then overwritten.
    std::memcpy(&outBytes[std::size_t{v} * stride], &bytes[std::size_t{remap[v]} * stride], stride);
    ch.tangent.Write3(outBytes, v, frames[v].tangent);
    ch.binormal.Write3(outBytes, v, frames[v].binormal);
    ch.normal.Write3(outBytes, v, frames[v].normal);
  }
  if (result->Index32())
    std::copy(newIndices.begin(), newIndices.end(), result->Indices32().begin());
  else
    std::transform(newIndices.begin(), newIndices.end(), result->Indices16().begin(),
                   [](std::uint32_t i) { return static_cast<std::uint16_t>(i); });
  std::copy(in.Attributes().begin(), in.Attributes().end(), result->Attributes().begin());
  // While the faces are still in attribute order a stable sort moves none and only rebuilds the
  // table.
  const bool sorted = std::is_sorted(in.Attributes().begin(), in.Attributes().end());
  // Rebuilt only when the input had a table and its attributes are still sorted; otherwise the
  // output table stays empty.
  if (!in.AttributeTable().empty() && sorted &&
      Failed(result->OptimizeInplace(meshopt::AttrSort, {})))
    return Result::Fail;

  out = std::move(result);
  vertexRemap = std::move(remap);
  return Result::Ok;
}

}  // namespace gpu
