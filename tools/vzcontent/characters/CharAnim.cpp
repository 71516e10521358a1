/*
 * Turns a key-pose clip file into per-frame local bone transforms for a character. ReadClip parses
 * the clip into tracks of Euler-degree keys, one per bone, plus an offset track for the hips,
 * filling rest keys and mirroring as those statements appear. SampleAnim then samples every track
 * at each frame time with the Hermite curve of Sample, adds the character's posture, turns each
 * bone's local rest frame about its rest axes and adds the scaled offset to the hips. For ground
 * or floor clips it then shifts the hips vertically, using the skinned ground probes.
 */
#include "tools/vzcontent/characters/CharAnim.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vzchar {

namespace {

// Upper bound for a clip's frame count, enforced in ReadClip.
constexpr int kMaxFrames = 1000;

struct Key {
  double Time = 0;
  Vec3 Value;
};

using Track = std::vector<Key>;

struct Clip {
  std::vector<double> KeyTimes;
  bool Loop = false;
  bool Ground = false;  // the hips follow the floor: the lowest point of the skin stays on it
  bool Floor = false;   // the hips are only raised: nothing sinks through the floor
  int FrameCount = 0;
  std::map<int, Track> Bones;  // by bone index
  Track Offset;
};

void SortTrack(Track& T) {
  std::stable_sort(T.begin(), T.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });
}

// Only exactly equal times count as duplicates.
void AddKey(const TVzContentNode& Line, Track& T, double Time, const Vec3& Value) {
  for (const Key& k : T)
    if (k.Time == Time) Line.Fail("a second key at time " + std::to_string(Time));
  T.push_back({Time, Value});
}

// A key is a whole pose: a bone or offset that a key leaves out is at rest at that time.
void FillRestKeys(Clip& C) {
  // Adds a default Vec3 key at each key time the track lacks. Only times seen so far are covered,
  // so ReadClip calls this again after the last statement; a bone with no keys at all has no track
  // and gets none.
  auto fill = [&](Track& T) {
    for (double t : C.KeyTimes)
      if (std::none_of(T.begin(), T.end(), [&](const Key& k) { return k.Time == t; }))
        T.push_back({t, {}});
  };
  for (auto& [bone, track] : C.Bones) fill(track);
  if (!C.Offset.empty()) fill(C.Offset);
}

// Mirrored keys keep x and negate y and z. A bone whose partner already has a track, or whose name
// mirrors to itself, is skipped, so authored keys are never overwritten. In a loop, shifted times
// wrap: 0.75 with shift 0.5 becomes 0.25.
void Mirror(const Character& Char, const TVzContentNode& Line, Clip& C) {
  const double shift = Line.FloatAfterOr("shift", 0);
  std::map<int, Track> added;
  for (const auto& [bone, track] : C.Bones) {
    const int partner =
        Char.BoneIndex(MirroredBoneName(Char.Bones[static_cast<std::size_t>(bone)].Name));
    if (partner < 0 || partner == bone || C.Bones.count(partner) != 0) continue;
    Track mirrored;
    for (const Key& k : track) {
      double t = k.Time + shift;
      if (C.Loop) t -= std::floor(t);
      mirrored.push_back({t, {k.Value.x, -k.Value.y, -k.Value.z}});
    }
    SortTrack(mirrored);
    // New tracks are gathered apart and merged afterwards, so C.Bones is not changed while it is
    // being iterated and a freshly mirrored track is not mirrored back.
    added[partner] = mirrored;
  }
  for (auto& [bone, track] : added) C.Bones[bone] = track;
}

Clip ReadClip(const Character& Char, const TVzContentNode& Root) {
  Clip c;
  bool sawKind = false;
  for (const TVzContentNode& s : Root.Children) {
    // The first statement must declare the kind; a later loop or once statement overrides the
    // earlier settings.
    if (!sawKind && s.Key != "loop" && s.Key != "once")
      s.Fail("a clip starts with 'loop frames N' or 'once frames N'");
    if (s.Key == "loop" || s.Key == "once") {
      sawKind = true;
      c.Loop = s.Key == "loop";
      c.Ground = s.Has("ground");
      c.Floor = s.Has("floor");
      // The frame count is read as a float and truncated, so "frames 24.9" gives 24.
      c.FrameCount = static_cast<int>(s.FloatAfter("frames"));
      if (c.FrameCount < 2 || c.FrameCount > kMaxFrames)
        s.Fail("frames must be 2 to " + std::to_string(kMaxFrames));
    } else if (s.Key == "key") {
      // The float widens to double the same way each time, so times from one key line compare
      // exactly in AddKey and FillRestKeys.
      const double t = static_cast<double>(s.Float(0));
      c.KeyTimes.push_back(t);
      if (t < 0 || t > 1 || (c.Loop && t >= 1))
        s.Fail("a key time lies in [0, 1), or [0, 1] for a clip played once");
      for (const TVzContentNode& line : s.Children) {
        if (line.Key == "offset") {
          AddKey(line, c.Offset, t, Vec3{line.Vec3(0).x, line.Vec3(0).y, line.Vec3(0).z});
          continue;
        }
        const int bone = Char.BoneIndex(line.Key);
        if (bone < 0) line.Fail("unknown bone '" + line.Key + "'");
        // A bone line is a list of axis and angle pairs, read by NamedAngles from its first value.
        AddKey(line, c.Bones[bone], t, NamedAngles(line, 0));
      }
    } else if (s.Key == "mirror") {
      // Fills rest keys first so that each partner receives a complete track.
      FillRestKeys(c);
      Mirror(Char, s, c);
    } else {
      s.Fail("unknown statement '" + s.Key + "'");
    }
  }
  // Any other first statement has already failed above, so this is reached only when the clip has
  // no statements.
  if (!sawKind) throw TVzContentError(Root.File + ": the clip is empty");
  FillRestKeys(c);
  for (auto& [bone, track] : c.Bones) SortTrack(track);
  SortTrack(c.Offset);
  return c;
}

// Hermite through the keys with Catmull-Rom tangents; a loop wraps, a clip played once holds its
// ends with zero slope.
Vec3 Sample(const Track& T, double Time, bool Loop) {
  if (T.empty()) return {};
  if (T.size() == 1) return T[0].Value;
  const int n = static_cast<int>(T.size());
  auto at = [&](int i) -> Key {
    if (!Loop) return T[static_cast<std::size_t>(std::clamp(i, 0, n - 1))];
    // Floor division, so negative indices wrap too: with n = 4, i = -1 gives wraps = -1, which is
    // key 3 moved back one cycle in time.
    const int wraps = (i >= 0 ? i / n : (i - n + 1) / n);
    Key k = T[static_cast<std::size_t>(i - wraps * n)];
    k.Time += wraps;
    return k;
  };
  int i = -1;
  if (Loop) {
    while (at(i + 1).Time <= Time) ++i;
  } else {
    if (Time <= T.front().Time) return T.front().Value;
    if (Time >= T.back().Time) return T.back().Value;
    i = 0;
    while (T[static_cast<std::size_t>(i + 1)].Time <= Time) ++i;
  }
  // For a once clip, at clamps indices, so k0 and k3 repeat the end keys at the clip's ends.
  const Key k0 = at(i - 1), k1 = at(i), k2 = at(i + 1), k3 = at(i + 2);
  const double h = k2.Time - k1.Time;
  // Catmull-Rom slopes, flattened at a turning point or a held value so that the curve never
  // overshoots a key: a pose held between two keys stays still.
  auto tangent = [&](const Key& Before, const Key& Here, const Key& After, bool End) {
    if (End) return Vec3{};
    const double span = After.Time - Before.Time;
    if (span <= 1e-9) return Vec3{};
    auto slope = [&](double b, double h, double a) {
      // The slope is zero when Here is a peak, a trough or equal to a neighbour (product <= 0);
      // otherwise it is the central difference, so values 0, 10, 20 at times 0, 0.5, 1 give 20.
      return (h - b) * (a - h) <= 0 ? 0.0 : (a - b) / span;
    };
    return Vec3{slope(Before.Value.x, Here.Value.x, After.Value.x),
                slope(Before.Value.y, Here.Value.y, After.Value.y),
                slope(Before.Value.z, Here.Value.z, After.Value.z)};
  };
  const Vec3 m1 = tangent(k0, k1, k2, !Loop && i == 0);
  const Vec3 m2 = tangent(k1, k2, k3, !Loop && i + 1 == n - 1);
  // s runs from 0 at k1 to just under 1 at k2; a zero-length segment gives s = 0 and returns k1.
  const double s = h > 1e-9 ? (Time - k1.Time) / h : 0;
  const double s2 = s * s, s3 = s2 * s;
  // Cubic Hermite basis, with tangents scaled by the segment length h because they are slopes per
  // unit of time.
  return k1.Value * (2 * s3 - 3 * s2 + 1) + m1 * (h * (s3 - 2 * s2 + s)) +
         k2.Value * (-2 * s3 + 3 * s2) + m2 * (h * (s3 - s2));
}

// Model times the inverse of the parent's Model, so that Local * parent Model gives back the
// bone's Model, the same order that ModelPose uses.
Frame LocalRest(const Character& Char, int Bone) {
  const vzchar::Bone& b = Char.Bones[static_cast<std::size_t>(Bone)];
  if (b.Parent < 0) return b.Model;
  return b.Model * Inverse(Char.Bones[static_cast<std::size_t>(b.Parent)].Model);
}

// The bone that carries the clip's offset: the first bone below a root.
int HipsOf(const Character& Char) {
  for (std::size_t i = 0; i < Char.Bones.size(); ++i)
    if (Char.Bones[i].Parent >= 0 &&
        Char.Bones[static_cast<std::size_t>(Char.Bones[i].Parent)].Parent < 0)
      return static_cast<int>(i);
  return -1;
}

std::vector<Frame> ModelPose(const Character& Char, const std::vector<Frame>& Local) {
  std::vector<Frame> model(Char.Bones.size());
  for (std::size_t b = 0; b < Char.Bones.size(); ++b) {
    const int parent = Char.Bones[b].Parent;
    // Needs each parent before its children in Bones, so that model[parent] is already filled; the
    // character reader's parents-first sort provides that order.
    model[b] = parent < 0 ? Local[b] : Local[b] * model[static_cast<std::size_t>(parent)];
  }
  return model;
}

// The lowest skinned point among the probes (the soles' vertices).
double LowestProbe(const Character& Char, const std::vector<Frame>& Local,
                   const std::vector<GroundProbe>& Probes) {
  const std::vector<Frame> model = ModelPose(Char, Local);
  // With no probes this stays at 1e30; SampleAnim calls it only when Probes is not empty.
  double lowest = 1e30;
  for (const GroundProbe& p : Probes) {
    Vec3 at;
    for (const BoneWeight& w : p.Weights) {
      const Bone& b = Char.Bones[static_cast<std::size_t>(w.BoneID)];
      at =
          at + ((p.Rest * Inverse(b.Model)) * model[static_cast<std::size_t>(w.BoneID)]) * w.Weight;
    }
    lowest = std::min(lowest, at.y);
  }
  return lowest;
}

}  // namespace

SampledAnim SampleAnim(const Character& Char, const AnimRef& Ref,
                       const std::vector<GroundProbe>& Probes) {
  if (!std::filesystem::exists(Ref.File))
    Ref.Source->Fail("no such animation file '" + Ref.File.string() + "'");
  const TVzContentNode root = VzReadContentFile(Ref.File);
  const Clip clip = ReadClip(Char, root);
  std::vector<Vec3> posture(Char.Bones.size());
  // Several posture lines for one bone add together.
  for (const Posture& p : Char.Postures)
    posture[static_cast<std::size_t>(p.BoneID)] =
        posture[static_cast<std::size_t>(p.BoneID)] + p.Degrees;
  const int hips = HipsOf(Char);
  double restLowest = 1e30;
  for (const GroundProbe& p : Probes) restLowest = std::min(restLowest, p.Rest.y);
  SampledAnim out;
  out.Name = Ref.Name;
  out.Loop = clip.Loop;
  for (int f = 0; f < clip.FrameCount; ++f) {
    // A loop of 4 frames samples t = 0, 0.25, 0.5 and 0.75; a once clip of 5 frames samples 0,
    // 0.25, 0.5, 0.75 and 1.
    const double t = clip.Loop ? static_cast<double>(f) / clip.FrameCount
                               : static_cast<double>(f) / (clip.FrameCount - 1);
    std::vector<Frame> pose;
    for (std::size_t b = 0; b < Char.Bones.size(); ++b) {
      const auto track = clip.Bones.find(static_cast<int>(b));
      const Vec3 degrees =
          (track == clip.Bones.end() ? Vec3{} : Sample(track->second, t, clip.Loop)) + posture[b];
      const Rot& model = Char.Bones[b].Model.R;
      // Conjugating by the bone's rest rotation makes the degrees turn about the bone's rest axes
      // instead of the parent's axes.
      const Rot turn = model * RotEuler(degrees) * Transposed(model);
      Frame local = LocalRest(Char, static_cast<int>(b));
      local.R = turn * local.R;
      if (static_cast<int>(b) == hips)
        local.T = local.T + Sample(clip.Offset, t, clip.Loop) * Char.Scale;
      pose.push_back(local);
    }
    if ((clip.Ground || clip.Floor) && hips >= 0 && !Probes.empty()) {
      const double lift = restLowest - LowestProbe(Char, pose, Probes);
      // Ground moves the hips either way and floor only raises them: with a rest low point of 0, a
      // pose low point of -2 gives a lift of 2 for both, while +3 gives -3, which only ground
      // applies.
      if (clip.Ground || lift > 0) pose[static_cast<std::size_t>(hips)].T.y += lift;
    }
    out.Frames.push_back(pose);
  }
  return out;
}

}  // namespace vzchar
