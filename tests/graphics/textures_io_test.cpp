// Textures from files, memory, bitmaps and packs, and saving them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "tests/graphics/textures_support.h"
#include "tools/vzpack/VzPackWriter.h"

namespace textures_test {
namespace {

// Every pixel of a saved file as float RGBA, and its size.
struct TSaved {
  std::uint32_t Width = 0, Height = 0;
  std::vector<gpu::Rgba> Pixels;
  // Packs one pixel as a 32-bit ARGB value, alpha in the top byte. Each float channel is
  // multiplied by 255 and rounded, so 1.0 gives 0xFF and 0.2 gives 51 (0x33). Pixels are stored
  // row by row, so (X, Y) is at Y × Width + X.
  std::uint32_t ARGB(std::uint32_t X, std::uint32_t Y) const {
    const gpu::Rgba& p = Pixels[std::size_t{Y} * Width + X];
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
    return byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
  }
};

// Loads a saved file back as float pixels, so the tests can check what was written without using
// the texture code being tested.
TSaved ReadSaved(const std::string& Path) {
  TSaved saved;
  gpu::ImageLoadOptions options;
  // A single level with the non-power-of-two default keeps the image at the file's own size. The
  // tests then see a 20 × 10 save as 20 × 10, not as its padded allocation.
  options.width = options.height = gpu::kImageDefaultNonPow2;
  options.mipLevels = 1;
  gpu::Image image;
  EXPECT_EQ(gpu::LoadImageFromFile(Path, options, image), gpu::Result::Ok) << Path;
  // If the load fails, the result has a zero size and no pixels. The callers' size checks then
  // fail, and their pixel checks are skipped.
  if (image.empty()) return saved;
  saved.Width = image.width();
  saved.Height = image.height();
  EXPECT_TRUE(gpu::ReadPixels(image.surface(0, 0), saved.Pixels));
  return saved;
}

// The bitmap as the bytes of a BMP file, used for the file, stream, buffer and pack sources.
std::vector<std::uint8_t> Bytes(const TVzBitmap& Bitmap) { return Bitmap.SaveToBmp(); }

TEST_F(TexturesTest, MissingFileIsLoggedAndYieldsNil) {
  const std::string path = TestFile("no_such_file.png");
  // Deletes any leftover file from an earlier run, so the missing-file path is the one taken.
  std::remove(path.c_str());
  EXPECT_EQ(m_Mgr->CreateTexture2DFromFile("Gone", path, 0, gpu::Format::A8R8G8B8), nullptr);
  // One warning line from the "Textures" source and nothing else; the fixture cleared the log in
  // SetUp.
  EXPECT_EQ(m_Log.Lines(),
            (std::vector<TVzLogLine>{{"(W) Texture file missing: " + path, "Textures"}}));
  // The failed texture is not kept by the manager.
  EXPECT_EQ(m_Mgr->Count(), 0);
}

TEST_F(TexturesTest, FilesStreamsBuffersAndBitmapsLoadAlike) {
  // 12 × 5 is not a power of two, so every route must allocate 16 × 8 while reporting 12 × 5.
  const std::vector<std::uint8_t> bmp = Bytes(Gradient(12, 5));
  const std::string path = TestFile("gradient.bmp");
  {
    TVzFileStream out(path, TVzFileMode::fmCreate);
    out.WriteBuffer(bmp.data(), static_cast<std::int64_t>(bmp.size()));
  }
  const TVzMemoryStream stream(bmp);
  // The same image comes in by four routes: a file, a memory stream, a raw buffer, and the bitmap
  // itself.
  TVzTexture2D* loaded[] = {
      m_Mgr->CreateTexture2DFromFile("File", path, 1, gpu::Format::A8R8G8B8),
      m_Mgr->CreateTexture2DFromStream("Stream", stream, 1, gpu::Format::A8R8G8B8),
      m_Mgr->CreateTexture2DFromBuffer("Buffer", bmp.data(), static_cast<std::uint32_t>(bmp.size()),
                                       1, gpu::Format::A8R8G8B8),
      m_Mgr->CreateTexture2DFromGraphic("Graphic", Gradient(12, 5), 1, gpu::Format::A8R8G8B8)};
  for (TVzTexture2D* tex : loaded) {
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Width(), 12);
    EXPECT_EQ(tex->Height(), 5);
    EXPECT_EQ(tex->RealWidth(), 16);
    EXPECT_EQ(tex->RealHeight(), 8);
    // Level 0 rows are 16 pixels wide, so this is row 4, column 11. By Gradient, red is 110
    // (0x6E), green is 40 (0x28) and blue is 0x30, which gives 0xFF6E2830.
    EXPECT_EQ(Level0(*tex)[std::size_t{16} * 4 + 11], 0xFF6E2830u);
  }
  // Each of the four loads is registered on its own.
  EXPECT_EQ(m_Mgr->Count(), 4);
}

TEST_F(TexturesTest, TruncatedOrForeignBytesYieldNil) {
  std::vector<std::uint8_t> bmp = Bytes(Gradient(64, 64));
  // 30 bytes cut the BMP off before its pixel data, and before the end of its headers.
  bmp.resize(30);  // inside the info header
  EXPECT_EQ(
      m_Mgr->CreateTexture2DFromBuffer("Half", bmp.data(), static_cast<std::uint32_t>(bmp.size()),
                                       0, gpu::Format::A8R8G8B8),
      nullptr);
  // sizeof includes the terminating zero byte, so all 20 bytes are passed.
  const std::uint8_t text[] = "not an image at all";
  EXPECT_EQ(m_Mgr->CreateTexture2DFromBuffer("Text", text, sizeof text, 0, gpu::Format::A8R8G8B8),
            nullptr);
  // A null buffer with a non-zero length must be refused, not read.
  EXPECT_EQ(m_Mgr->CreateTexture2DFromBuffer("Null", nullptr, 100, 0, gpu::Format::A8R8G8B8),
            nullptr);
  EXPECT_EQ(m_Mgr->CreateTextureCubeFromBuffer("Cube", text, sizeof text, 0, gpu::Format::A8R8G8B8),
            nullptr);
  // None of the four failed loads left a texture behind.
  EXPECT_EQ(m_Mgr->Count(), 0);
}

TEST_F(TexturesTest, PacksAnswerOnlyForFilesTheyHold) {
  const std::string key = "TestKey1";
  const std::string path = TestFile("pack.vzpk");
  // Writes a pack with one folder "gfx" that holds one encrypted entry "Title", an 8 × 8 BMP. The
  // same key is then given to the linker.
  vzpack::WritePackFile(
      path, {{"gfx", {vzpack::MakeEntry("Title", Bytes(Gradient(8, 8)), true, true, key)}}});
  ASSERT_NE(Core()->PackLinker()->LinkPack(path, key), nullptr);

  // Clears the lines of writing and linking the pack, so the next check sees only what the failed
  // lookup logged.
  m_Log.Clear();
  EXPECT_EQ(m_Mgr->CreateTexture2DFromPack("Missing", "gfx", "Nothing", 0, gpu::Format::A8R8G8B8),
            nullptr);
  // Unlike a missing file, a name absent from every linked pack is not logged.
  EXPECT_TRUE(m_Log.Lines().empty()) << "a pack miss says nothing";

  TVzTexture2D* title =
      m_Mgr->CreateTexture2DFromPack("Title", "gfx", "Title", 0, gpu::Format::A8R8G8B8);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Width(), 8);
  // With 0 levels requested, the full chain is built: 8, 4, 2, 1 gives four levels.
  EXPECT_EQ(title->Levels(), 4);
  // 8 is already a power of two, so the row stride is 8: row 2, column 3 gives red 30 (0x1E) and
  // green 20 (0x14).
  EXPECT_EQ(Level0(*title)[8 * 2 + 3], 0xFF1E1430u);

  // The file is in a pack, but not in the folder asked for: the load itself fails.
  EXPECT_EQ(m_Mgr->CreateTexture2DFromPack("Elsewhere", "other", "Title", 0, gpu::Format::A8R8G8B8),
            nullptr);
}

TEST_F(TexturesTest, SavingARenderTargetWithTheFullRectangleWritesItAll) {
  TVzTexture2DRT* rt = m_Mgr->CreateTexture2DRT("RT", 1024, 512, gpu::Format::A8R8G8B8);
  ASSERT_NE(rt, nullptr);
  // 1024 × 512 are powers of two, so the allocation equals the size and the draw rectangle spans
  // all of it.
  EXPECT_FLOAT_EQ(rt->DrawRect()->Right, 1.0f);
  EXPECT_FLOAT_EQ(rt->DrawRect()->Bottom, 1.0f);
  // The default depth surface is smaller than the target and would clip the clear.
  Device().SetDepthStencilSurface(nullptr);
  Gfx()->SetRenderTargetTexture2D(rt);
  ClearTarget(0xFF3366CC);
  // Restores the default target and depth surface before saving, so the fixture's device state is
  // as it was.
  Gfx()->SetRenderTargetDefault();
  Gfx()->SetDepthStencilDefault();

  const std::string path = TestFile("rt.png");
  ASSERT_EQ(rt->SaveToFile(path), grOk);
  const TSaved saved = ReadSaved(path);
  EXPECT_EQ(saved.Width, 1024u);
  EXPECT_EQ(saved.Height, 512u);
  if (saved.Pixels.empty()) return;
  // Opposite corners both carry the clear colour, so no part of the target was clipped or left out
  // of the file.
  EXPECT_EQ(saved.ARGB(0, 0), 0xFF3366CCu);

  EXPECT_EQ(saved.ARGB(1023, 511), 0xFF3366CCu);
}

TEST_F(TexturesTest, SavingWritesOnlyTheDrawRectangleRoundedToEven) {
  TVzTexture2D* pic =
      m_Mgr->CreateTexture2DFromGraphic("Pic", Gradient(20, 10), 1, gpu::Format::A8R8G8B8);
  ASSERT_NE(pic, nullptr);
  const std::string path = TestFile("pic.bmp");
  ASSERT_EQ(pic->SaveToFile(path), grOk);
  TSaved saved = ReadSaved(path);
  EXPECT_EQ(saved.Width, 20u);
  EXPECT_EQ(saved.Height, 10u);
  if (!saved.Pixels.empty()) {
    // The bottom-right pixel of the 20 × 10 image is column 19, row 9: red 190 (0xBE), green 90
    // (0x5A). Alpha is masked off because it is not checked here.
    EXPECT_EQ(saved.ARGB(19, 9) & 0xFFFFFFu, 0xBE5A30u);
  }

  // 32 × 0.078125 = 2.5 rounds to 2, 16 × 0.40625 = 6.5 to 6.
  pic->DrawRect()->Left = 0.078125f;
  pic->DrawRect()->Bottom = 0.40625f;
  ASSERT_EQ(pic->SaveToFile(path), grOk);
  saved = ReadSaved(path);
  EXPECT_EQ(saved.Width, 18u);
  EXPECT_EQ(saved.Height, 6u);
  if (!saved.Pixels.empty()) {
    // The first saved pixel is texel column 2, row 0: red 20 (0x14), green 0.
    EXPECT_EQ(saved.ARGB(0, 0) & 0xFFFFFFu, 0x140030u);
  }
}

TEST_F(TexturesTest, CubeMapsLoadFromFilesAndSaveAsDds) {
  // Six faces of 8 × 8 with one level each; every face is filled with its own uniform colour.
  std::optional<gpu::Image> image = gpu::Image::Create(gpu::Format::A8R8G8B8, 8, 8, 1, 6);
  ASSERT_TRUE(image.has_value());
  for (std::uint32_t face = 0; face < 6; ++face) {
    const std::span<std::uint8_t> bits = image->data(face, 0);
    for (std::size_t i = 0; i < bits.size(); i += 4) {
      const std::uint32_t color = 0xFF000000u | (face + 1) * 0x102030u;
      std::memcpy(&bits[i], &color, 4);
    }
  }
  const std::string path = TestFile("sky.dds");
  ASSERT_EQ(gpu::SaveImageToFile(path, gpu::ImageFileFormat::Dds, *image), gpu::Result::Ok);

  TVzTextureCube* sky = m_Mgr->CreateTextureCubeFromFile("Sky", path, 0, gpu::Format::A8R8G8B8);
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->Width(), 8);
  EXPECT_EQ(sky->Height(), 8);
  // A cube reports its edge as the depth as well.
  EXPECT_EQ(sky->Depth(), 8);
  EXPECT_EQ(sky->Levels(), 4);
  EXPECT_TRUE(
      m_Log.Contains("(>) Texture Loaded (Sky): TextureCube 8x8x8 A8R8G8B8 4Mip", "Textures"));
  for (int face = 0; face < 6; ++face) {
    // Level 3 of an 8-edge chain is the 1 × 1 level. Because every face is uniform, its filtered
    // pixel must equal the face colour exactly.
    TVzTextureSurface& smallest = *sky->Surfaces(static_cast<gpu::CubeFace>(face), 3);
    ASSERT_EQ(smallest.Lock(gpu::LockFlags::ReadOnly), grOk);
    EXPECT_EQ(smallest.GetPixel(0, 0).ARGB(), 0xFF000000u | (face + 1) * 0x102030u)
        << "face " << face << ": the chain is filtered from level 0";
    smallest.UnLock();
  }

  const std::string out = TestFile("sky_saved.png");  // cubes ignore the extension
  ASSERT_EQ(sky->SaveToFile(out), grOk);
  gpu::Image reread;
  gpu::ImageInfo info;
  // Loads the saved file as a cube and asks for its file information, to show that the file was
  // written as a DDS cube texture.
  ASSERT_EQ(gpu::LoadCubeImageFromFile(out, gpu::ImageLoadOptions{}, reread, &info),
            gpu::Result::Ok);
  EXPECT_EQ(info.fileFormat, gpu::ImageFileFormat::Dds);
  EXPECT_EQ(info.resourceType, gpu::ResourceType::CubeTexture);
}

}  // namespace
}  // namespace textures_test
