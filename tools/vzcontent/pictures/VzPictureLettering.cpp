// Lettering, the button plates and the banners.
#include <algorithm>
#include <cmath>

#include "tools/vzcontent/pictures/VzPictureMakers.h"
#include "tools/vzcontent/pictures/VzPictureText.h"

namespace {

constexpr int kScale = 3;  // pictures with lettering are painted at three times their size

struct TTextStyle {
  std::string Text, Family;
  float Em = 0, Weight = 0, Tracking = 0, CentreX = 0, CentreY = 0, MaxWidth = 0;
  TVzPicColor Top, Middle, Bottom;
  float BevelWidth = 0, BevelStrength = 0;
  float OutlineWidth = 0;
  TVzPicColor Outline;
  float GlowRadius = 0, GlowStrength = 0;
  TVzPicColor Glow;
  float ShadowX = 0, ShadowY = 0, ShadowBlur = 0, ShadowAlpha = 0;
};

// Reads a text block in picture pixels. A missing width defaults to nine tenths of the picture,
// e.g. 180 for a picture 200 wide; missing effects keep their zero sizes, which turns them off in
// PaintText.
TTextStyle ReadStyle(const TVzContentNode& Block, int PictureWidth) {
  TTextStyle s;
  s.Text = Block.Text(0);
  s.Family = Block.Child("font").Text(0);
  s.Em = Block.Child("em").Float(0);
  if (s.Em < 4 || s.Em > 400) Block.Child("em").Fail("em size must lie in 4 to 400 pixels");
  s.Weight = Block.FindChild("weight") ? Block.Child("weight").Float(0) : 0.0f;
  s.Tracking = Block.FindChild("tracking") ? Block.Child("tracking").Float(0) : 0.0f;
  const TVzVec3 centre{Block.Child("centre").Float(0), Block.Child("centre").Float(1), 0};
  s.CentreX = centre.x;
  s.CentreY = centre.y;
  s.MaxWidth = Block.FindChild("width") ? Block.Child("width").Float(0)
                                        : static_cast<float>(PictureWidth) * 0.9f;
  s.Top = VzPicColorOf(Block, "top");
  // Without a "middle" colour, the gradient's middle stop is halfway between top and bottom, so
  // the face shades evenly across its three stops.
  s.Middle = VzPicColorOr(Block, "middle", VzPicMix(s.Top, VzPicColorOf(Block, "bottom"), 0.5f));
  s.Bottom = VzPicColorOf(Block, "bottom");
  if (const TVzContentNode* bevel = Block.FindChild("bevel")) {
    s.BevelWidth = bevel->Float(0);
    s.BevelStrength = bevel->Float(1);
  }
  if (const TVzContentNode* outline = Block.FindChild("outline")) {
    s.OutlineWidth = outline->Float(0);
    s.Outline = {outline->Float(1), outline->Float(2), outline->Float(3)};
  }
  if (const TVzContentNode* glow = Block.FindChild("glow")) {
    s.GlowRadius = glow->Float(0);
    s.Glow = {glow->Float(1), glow->Float(2), glow->Float(3)};
    s.GlowStrength = glow->Float(4);
  }
  if (const TVzContentNode* shadow = Block.FindChild("shadow")) {
    s.ShadowX = shadow->Float(0);
    s.ShadowY = shadow->Float(1);
    s.ShadowBlur = shadow->Float(2);
    s.ShadowAlpha = shadow->Float(3);
    if (std::abs(s.ShadowX) > 32 || std::abs(s.ShadowY) > 32 || s.ShadowBlur < 0 ||
        s.ShadowBlur > 32)
      shadow->Fail("a shadow lies within 32 pixels and blurs at most 32");
  }
  // Each widens the lettering's field: kept to what a picture of at most kMaxSide can show.
  const auto check = [&Block](const char* Key, float Value, int Limit) {
    if (Value < 0 || Value > static_cast<float>(Limit))
      Block.Child(Key).Fail(std::string(Key) + " lies in 0 to " + std::to_string(Limit) +
                            " pixels");
  };
  // The checks run only for keys that are present, since a failure is reported on that key's own
  // node.
  if (Block.FindChild("weight")) check("weight", s.Weight, 32);
  if (Block.FindChild("tracking")) check("tracking", s.Tracking, 64);
  if (Block.FindChild("bevel")) check("bevel", s.BevelWidth, 64);
  if (Block.FindChild("outline")) check("outline", s.OutlineWidth, 32);
  if (Block.FindChild("glow")) check("glow", s.GlowRadius, 64);
  return s;
}

// The lettering at its em size, or smaller until it fits the width it may take.
TVzPicLettering FittedLettering(const TTextStyle& Style, const TVzContentNode& Block) {
  // Up to eight tries. Each lays the text out at three times the em size, with a margin in canvas
  // pixels wide enough for the outline, glow and shadow to fit inside the field.
  float em = Style.Em;
  const float border = Style.Weight + Style.OutlineWidth;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const float reach =
        std::max(Style.GlowRadius,
                 std::max(std::abs(Style.ShadowX), std::abs(Style.ShadowY)) + Style.ShadowBlur);
    // E.g. weight 2 and outline 3 give a border of 5. Glow 6 and shadow (2, 4) with blur 3 give a
    // reach of max(6, 4 + 3) = 7. The margin is then ceil((5 + 7 + 2) × 3) = 42.
    const int margin = static_cast<int>(std::ceil((border + reach + 2.0f) * kScale));
    TVzPicLettering l =
        VzPicLetter(Style.Family, em * kScale, Style.Text, Style.Tracking * kScale, margin);
    // The ink's extent in the field is in canvas pixels, so it is divided back to picture pixels,
    // and the thickened border is added on each side.
    const float inkWidth = (l.Right - l.Left) / kScale + 2.0f * border;
    if (inkWidth <= Style.MaxWidth) return l;
    // Shrinks the em in proportion to the overshoot, with 2% to spare, e.g. width 180 and ink 200
    // scale the em by 0.882.
    em *= Style.MaxWidth / inkWidth * 0.98f;
  }
  Block.Fail("the text does not fit its width");
}

TVzPicColor FaceColor(const TTextStyle& S, float T) {
  // A three-stop gradient: T = 0.25 lies halfway from Top to Middle, and T = 0.75 halfway from
  // Middle to Bottom.
  return T < 0.5f ? VzPicMix(S.Top, S.Middle, T * 2.0f)
                  : VzPicMix(S.Middle, S.Bottom, T * 2.0f - 1.0f);
}

void PaintText(const TTextStyle& S, const TVzPicLettering& L, TVzPicCanvas& Canvas) {
  const float scale = static_cast<float>(kScale);
  // Field coordinates of a canvas pixel: the ink's centre lands on the style's centre.
  const float offsetX = S.CentreX * scale - (L.Left + L.Right) * 0.5f;
  const float offsetY = S.CentreY * scale - (L.Top + L.Bottom) * 0.5f;
  // The gradient's band is grown by the weight above and below, so the thickened letters still run
  // from Top to Bottom.
  const float inkTop = L.Top - S.Weight * scale,
              inkHeight = L.Bottom - L.Top + 2 * S.Weight * scale;
  const float lightX = -0.6f, lightY = -0.8f;  // from the upper left
  for (int y = 0; y < Canvas.Height(); ++y)
    for (int x = 0; x < Canvas.Width(); ++x) {
      const float fx = static_cast<float>(x) + 0.5f - offsetX;
      const float fy = static_cast<float>(y) + 0.5f - offsetY;
      // Pixels outside the field get nothing, so shadow and glow reach only as far as
      // FittedLettering's margin.
      if (fx < 0 || fy < 0 || fx >= static_cast<float>(L.Field.Width()) ||
          fy >= static_cast<float>(L.Field.Height()))
        continue;
      // Subtracting the weight moves the edge outwards, which emboldens the letters by Weight
      // picture pixels.
      const float d = L.Field.Sample(fx, fy) / scale - S.Weight;  // picture pixels, < 0 inside
      // The layers go shadow, glow, outline, face, each laid over the last, so the face covers
      // everything under it.
      if (S.ShadowAlpha > 0) {
        // A soft dark copy behind, so the lettering holds on a bright, busy ground.
        const float ds = L.Field.Sample(fx - S.ShadowX * scale, fy - S.ShadowY * scale) / scale -
                         S.Weight - S.OutlineWidth;
        // The shadow's shape includes the outline. Its shade is 1 from half the blur inside,
        // falling to 0 at one blur outside.
        const float shade = 1.0f - VzPicSmoothStep(-S.ShadowBlur * 0.5f, S.ShadowBlur, ds);
        Canvas.Over(x, y, {0, 0, 0}, S.ShadowAlpha * shade);
      }
      if (S.GlowRadius > 0 && d > 0) {
        const float g = 1.0f - VzPicSmoothStep(0.0f, S.GlowRadius, d - S.OutlineWidth);
        Canvas.Over(x, y, S.Glow, S.GlowStrength * g * g);
      }
      if (S.OutlineWidth > 0)
        Canvas.Over(x, y, S.Outline, VzPicClamp01(0.5f - (d - S.OutlineWidth) * scale));
      const float face = VzPicClamp01(0.5f - d * scale);
      if (face <= 0) continue;
      TVzPicColor c = FaceColor(S, VzPicClamp01((fy - inkTop) / inkHeight));
      if (S.BevelWidth > 0) {
        // A gradient over a few field pixels: the field of a binary shape is stepped locally.
        const float gx = L.Field.Sample(fx + 2, fy) - L.Field.Sample(fx - 2, fy);
        const float gy = L.Field.Sample(fx, fy + 2) - L.Field.Sample(fx, fy - 2);
        const float len = std::hypot(gx, gy);
        // The ramp is 1 at the letter's edge (d = 0) and 0 at BevelWidth deep, so shading and
        // highlight stay in a band along the edges.
        const float ramp = 1.0f - VzPicSmoothStep(0.0f, S.BevelWidth, -d);
        const float facing = len > 1e-4f ? (gx * lightX + gy * lightY) / len : 0.0f;
        const float shade = 1.0f + S.BevelStrength * ramp * facing;
        // The shade brightens edges facing the light and darkens the rest, never below black.
        // Raising facing to the sixth power narrows the white highlight to edges that face the
        // light almost head on.
        c = c * std::max(shade, 0.0f) +
            TVzPicColor{1, 1, 1} * (0.6f * ramp * std::pow(std::max(facing, 0.0f), 6.0f));
      }
      Canvas.Over(x, y, c, face);
    }
}

// Signed distance to a rounded rectangle, in picture pixels.
float RoundedBox(float X, float Y, float Left, float Top, float Right, float Bottom, float Radius) {
  const float cx = (Left + Right) * 0.5f, cy = (Top + Bottom) * 0.5f;
  const float hx = (Right - Left) * 0.5f - Radius, hy = (Bottom - Top) * 0.5f - Radius;
  const float qx = std::abs(X - cx) - hx, qy = std::abs(Y - cy) - hy;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  // Negative inside, e.g. a box from 0 to 100 by 0 to 40 with radius 8, at its centre (50, 20): hx
  // = 42, hy = 12, qx = -42, qy = -12. That gives 0 + (-12) - 8 = -20, the distance to the top and
  // bottom edges.
  return outside + std::min(std::max(qx, qy), 0.0f) - Radius;
}

// Every "text" block of Picture onto a canvas kScale times the picture's size.
void PaintTexts(const TVzContentNode& Picture, TVzPicCanvas& Canvas) {
  // Blocks are painted in the order they are listed, each over the last.
  for (const TVzContentNode* block : Picture.ChildrenOf("text")) {
    const TTextStyle style = ReadStyle(*block, Canvas.Width() / kScale);
    PaintText(style, FittedLettering(style, *block), Canvas);
  }
}

}  // namespace

std::vector<std::uint8_t> VzPaintBanner(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  TVzPicCanvas canvas(w * kScale, h * kScale);
  PaintTexts(Picture, canvas);
  // The canvas starts transparent, so only the lettering and its effects carry alpha after the
  // averaging.
  return VzPicEncodePng(canvas.Reduced(kScale), true);
}

std::vector<std::uint8_t> VzPaintButton(const TVzContentNode& Picture) {
  int w = 0, h = 0;
  VzPicSizeOf(Picture, w, h);
  const TVzContentNode& plate = Picture.Child("plate");
  const float inset = plate.Child("inset").Float(0);
  const float radius = plate.Child("radius").Float(0);
  const float rim = plate.Child("rim").Float(0);
  const TVzPicColor rimColor{plate.Child("rim").Float(1), plate.Child("rim").Float(2),
                             plate.Child("rim").Float(3)};
  const TVzPicColor top = VzPicColorOf(plate, "top"), bottom = VzPicColorOf(plate, "bottom");
  const float alpha = plate.Child("alpha").Float(0);
  const float grain = plate.FindChild("grain") ? plate.Child("grain").Float(0) : 0.0f;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  TVzPicCanvas canvas(w * kScale, h * kScale);
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / kScale;
      const float py = (static_cast<float>(y) + 0.5f) / kScale;
      const float d = RoundedBox(px, py, inset, inset, fw - inset, fh - inset, radius);
      // A soft shadow below the plate keeps it apart from a bright ground.
      const float shadow = 1.0f - VzPicSmoothStep(-2.0f, inset,
                                                  RoundedBox(px, py - 3.0f, inset, inset,
                                                             fw - inset, fh - inset, radius));
      canvas.Over(x, y, {0, 0, 0}, 0.45f * shadow);
      const float cover = VzPicClamp01(0.5f - d * kScale);
      if (cover <= 0) continue;
      // t runs from 0 at the plate's inset top to 1 at its inset bottom and drives the gradient,
      // gloss and rim light.
      const float t = VzPicClamp01((py - inset) / (fh - 2 * inset));
      TVzPicColor c = VzPicMix(top, bottom, t);
      // A glossy upper half and a faint brushed grain.
      c = c + TVzPicColor{1, 1, 1} * (0.08f * (1.0f - VzPicSmoothStep(0.0f, 0.5f, t)));
      // Streaks run mostly across the plate, with a slow sway along x. A grain of 0 leaves the
      // colour unchanged.
      const float streak = std::sin(py * 1.7f + std::sin(px * 0.05f) * 3.0f);
      c = c * (1.0f + grain * streak);
      // The rim: a bright band just inside the edge, lit from above.
      const float inRim = 1.0f - VzPicSmoothStep(rim - 1.0f, rim + 0.5f, -d);
      // The rim is lit from above: 1.15 times its colour at the top, falling to 0.65 at the
      // bottom.
      const TVzPicColor rimLit = rimColor * (1.15f - 0.5f * t);
      c = VzPicMix(c, rimLit, inRim);
      // An engraved inner line a little inside the rim.
      const float line = 1.0f - VzPicSmoothStep(0.4f, 1.2f, std::abs(-d - rim - 4.0f));
      c = c * (1.0f - 0.35f * line);
      canvas.Over(x, y, c, cover * alpha);
    }
  // The labels are painted after the plate, so they lie on top of it.
  PaintTexts(Picture, canvas);
  return VzPicEncodePng(canvas.Reduced(kScale), true);
}
