/*
 * Sets up a headless engine core of a given size with texture, render, 2D, blend-mode and
 * primitive modules, and links the pack into it. A frame is drawn between Begin and End and read
 * back by Grab as 32-bit pixels, which the free functions then reduce, label or save as PNG from
 * memory. When setup fails, the constructor stops early and records the reason in m_Failure, and
 * the destructor releases only the modules that were made.
 */
#include "tools/vzcontent/preview/VzPreviewStage.h"

#include <algorithm>

#include "engine/data/VzPack.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzPrimitives2D.h"
#include "engine/render/VzRender.h"
#include "platform/font/Font.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/RenderState.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Transfer.h"
#include "platform/os/Thread.h"

TVzPreviewStage::TVzPreviewStage(int Width, int Height, const std::string& PackFile,
                                 const std::string& PackKey)
    : m_Width(Width), m_Height(Height) {
  os::SetMainThread();
  m_Core = std::make_unique<TVzCore>();
  TVzGraphicsInitParams& params = *m_Core->Graphics()->InitParams();
  params.m_Width = static_cast<std::uint16_t>(Width);
  params.m_Height = static_cast<std::uint16_t>(Height);
  params.m_FullScreen = false;
  if (VzResFail(m_Core->Initialize()) || m_Core->Graphics()->Device() == nullptr) {
    m_Failure = "no graphics device (is SDL_VIDEODRIVER=offscreen set and GL 3.3 available?)";
    return;
  }
  if (VzResFail(m_Core->RequestMod(m_Textures)) || VzResFail(m_Core->RequestMod(m_Render)) ||
      VzResFail(m_Core->RequestMod(m_Render2D)) || VzResFail(m_Core->RequestMod(m_Modes)) ||
      VzResFail(m_Core->RequestMod(m_Prim2D))) {
    m_Failure = "the engine's render modules could not be made";
    return;
  }
  // A pack that cannot be linked leaves the device and modules in place; only the failure text
  // records it.
  if (m_Core->PackLinker()->LinkPack(PackFile, PackKey) == nullptr)
    m_Failure = "the pack " + PackFile + " cannot be opened";
}

TVzPreviewStage::~TVzPreviewStage() {
  if (!m_Core) return;
  // Modules are released in the reverse of the order they were requested, skipping any that setup
  // never reached, and only then is the core destroyed.
  for (TVzModule* m : {static_cast<TVzModule*>(m_Prim2D), static_cast<TVzModule*>(m_Modes),
                       static_cast<TVzModule*>(m_Render2D), static_cast<TVzModule*>(m_Render),
                       static_cast<TVzModule*>(m_Textures)})
    if (m != nullptr) m_Core->ReleaseMod(m);
  m_Core.reset();
}

TVzGraphics* TVzPreviewStage::Gfx() const { return m_Core->Graphics(); }

bool TVzPreviewStage::Begin(std::uint32_t ClearColor) {
  m_Render->Clear(false, true, true, TVzColor::FromARGB(ClearColor), 1.0f, 0);
  // The clear is issued before RenderStart; callers return without drawing or calling End when
  // this is false.
  return VzResOk(m_Render->RenderStart());
}

void TVzPreviewStage::End() {
  m_Render->TextureClear(0);
  m_Render->RenderStop();
}

void TVzPreviewStage::Set2DStates() {
  TVzRenderStates& states = *Gfx()->RenderStates();
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  states.SetLighting(false);
  states.SetCullMode(gpu::cull::None);
  states.SetAlphaBlendEnable(true);
  m_Modes->BlendModeNormal();
  // Point filtering and wrap addressing on stage 0 make pictures draw texel for texel and let an
  // oversize source rectangle repeat them.
  m_Modes->FilteringPoint(0);
  m_Modes->TexAddressWrap(0);
}

TVzPreviewFrame TVzPreviewStage::Grab() const {
  TVzPreviewFrame frame;
  gpu::Device& device = *Gfx()->Device();
  gpu::Surface* target = device.GetRenderTarget(0);
  std::uint32_t width = 0, height = 0;
  // On a missing target or failed readback the frame comes back empty with zero size, which Save
  // reports as not written.
  if (target == nullptr || !gpu::ReadRenderTargetRgb(device, *target, width, height, frame.Pixels))
    return frame;
  frame.Width = static_cast<int>(width);
  frame.Height = static_cast<int>(height);
  // The readback is RGB only, so alpha is forced opaque.
  for (std::uint32_t& pixel : frame.Pixels) pixel |= 0xFF000000u;
  return frame;
}

bool VzPreviewSavePng(const TVzPreviewFrame& Frame, const std::string& FileName) {
  auto image = gpu::Image::Create(gpu::Format::X8R8G8B8, static_cast<std::uint32_t>(Frame.Width),
                                  static_cast<std::uint32_t>(Frame.Height));
  if (!image) return false;
  auto bytes = image->data(0, 0);
  // Each 0xAARRGGBB pixel is written lowest byte first (blue, green, red, then alpha), the
  // X8R8G8B8 byte order.
  for (std::size_t i = 0; i < Frame.Pixels.size(); ++i)
    for (int c = 0; c < 4; ++c)
      bytes[4 * i + static_cast<std::size_t>(c)] =
          static_cast<std::uint8_t>(Frame.Pixels[i] >> (8 * c));
  return gpu::Succeeded(gpu::SaveImageToFile(FileName, gpu::ImageFileFormat::Png, *image));
}

TVzPreviewFrame VzPreviewReduced(const TVzPreviewFrame& Frame, int Factor) {
  TVzPreviewFrame out;
  // Sizes round down and leftover edge pixels are dropped: 1024 by 768 at Factor 3 gives 341 by
  // 256, each pixel the mean of a 3 × 3 block.
  out.Width = Frame.Width / Factor;
  out.Height = Frame.Height / Factor;
  out.Pixels.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      std::uint32_t sum[3] = {0, 0, 0};
      for (int j = 0; j < Factor; ++j)
        for (int i = 0; i < Factor; ++i) {
          const std::uint32_t p = Frame.At(x * Factor + i, y * Factor + j);
          for (int c = 0; c < 3; ++c) sum[c] += p >> (8 * c) & 0xFFu;
        }
      std::uint32_t p = 0xFF000000u;
      for (int c = 0; c < 3; ++c)
        p |= (sum[c] / static_cast<std::uint32_t>(Factor * Factor)) << (8 * c);
      out.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Width) +
                 static_cast<std::size_t>(x)] = p;
    }
  return out;
}

void VzPreviewLabel(TVzPreviewFrame& Frame, int X, int Y, const std::string& Text, int Points) {
  const std::unique_ptr<font::Face> face = font::Face::Open("Liberation Sans", Points);
  if (!face || Text.empty()) return;
  int width = 0;
  for (const char c : Text) width += face->advanceWidth(static_cast<unsigned char>(c));
  constexpr int kRim = 1;
  // The canvas has a one-pixel rim on every side, so the dark outline around edge letters still
  // fits.
  font::Bitmap glyphs(width + 2 * kRim, face->cellHeight() + 2 * kRim);
  int pen = kRim;
  for (const char c : Text) {
    face->draw(glyphs, pen, kRim, static_cast<unsigned char>(c));
    pen += face->advanceWidth(static_cast<unsigned char>(c));
  }
  const auto blend = [](std::uint32_t Under, std::uint32_t Over, float A) {
    std::uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
      const float u = static_cast<float>(Under >> s & 0xFFu),
                  o = static_cast<float>(Over >> s & 0xFFu);
      out |= static_cast<std::uint32_t>(u + (o - u) * A + 0.5f) << s;
    }
    return out;
  };
  for (int y = 0; y < glyphs.height(); ++y)
    for (int x = 0; x < glyphs.width(); ++x) {
      const int fx = X + x, fy = Y + y;
      if (fx < 0 || fy < 0 || fx >= Frame.Width || fy >= Frame.Height) continue;
      int rim = 0;
      // The rim value is the brightest coverage in the 3 × 3 neighbourhood, which widens the
      // letters by one pixel.
      for (int j = -kRim; j <= kRim; ++j)
        for (int i = -kRim; i <= kRim; ++i) rim = std::max<int>(rim, glyphs.red(x + i, y + j));
      std::uint32_t& p =
          Frame.Pixels[static_cast<std::size_t>(fy) * static_cast<std::size_t>(Frame.Width) +
                       static_cast<std::size_t>(fx)];
      // A dark outline goes on first at up to 80%, then white by the glyph's own coverage, so the
      // text reads on light and dark frames alike.
      p = blend(p, 0xFF000000u, 0.8f * static_cast<float>(rim) / 255.0f);
      p = blend(p, 0xFFFFFFFFu, static_cast<float>(glyphs.red(x, y)) / 255.0f);
    }
}
