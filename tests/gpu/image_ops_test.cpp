/*
 * Exercises the image layer end to end by writing a synthetic A8R8G8B8 picture in each file format
 * and reading it back, then comparing the result pixel by pixel with the source. Further tests
 * cover picking a format from a file's extension, cube DDS files, refusal of malformed or
 * oversized input and the load options (size, level count, format, colour key, filters). They also
 * cover mip generation with FilterImage, surface copies through LoadSurface and normal maps from a
 * height field. Argb and SetArgb address pixels through the view's pitch, Picture supplies the
 * source image, and AsStored requests loads whose pixels line up with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

#include "platform/gpu/Dds.h"
#include "platform/gpu/Image.h"

namespace gpu {
namespace {

// Pixel (x, y) of an A8R8G8B8 surface as 0xAARRGGBB.
std::uint32_t Argb(const ConstSurfaceView& s, std::uint32_t x, std::uint32_t y) {
  // Rows start pitch bytes apart, which may exceed 4 × width, and each pixel's four bytes are
  // stored blue, green, red, alpha, so p[0] is blue and p[3] alpha.
  const std::uint8_t* p = s.bits + y * s.pitch + x * 4;
  // Alpha is widened to 32 bits before it is shifted into the top byte, so the packed value is
  // built in unsigned arithmetic; the other bytes fit in an int after their shifts.
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
// Writes c in the same byte order that Argb reads, so SetArgb followed by Argb returns c
// unchanged.
void SetArgb(const SurfaceView& s, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  std::uint8_t* p = s.bits + y * s.pitch + x * 4;
  p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(c >> 8);
  p[2] = static_cast<std::uint8_t>(c >> 16), p[3] = static_cast<std::uint8_t>(c >> 24);
}

// An odd-sized A8R8G8B8 picture with every channel varying and partly transparent.
Image Picture(std::uint32_t w = 13, std::uint32_t h = 7) {
  Image image = *Image::Create(Format::A8R8G8B8, w, h);
  // At the default 13 × 7 every channel stays within a byte: alpha runs from 0x40 to 0xDC and is
  // never opaque, so any loss of alpha shows. Red reaches 228, green 222, and blue is masked.
  // Pixel (2, 3), for example, is 0x5A266F2A: alpha 0x40 + 26, red 38, green 111, blue 42.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      SetArgb(image.surface(0, 0), x, y,
              (0x40u + x * 13) << 24 | (x * 19) << 16 | (y * 37) << 8 | ((x * y * 7) & 0xFF));
  return image;
}

// Load options that keep the file's own width and height (13 × 7 loads as 13 × 7, as the first
// test checks), a single level and A8R8G8B8, so loaded pixels can be read with Argb and compared
// with Picture's.
ImageLoadOptions AsStored() {
  ImageLoadOptions o;
  o.width = o.height = kImageDefaultNonPow2;
  o.mipLevels = 1;
  o.format = Format::A8R8G8B8;
  return o;
}

// Absolute difference of the byte at shift in two packed colours: 0x8000 and 0x7E00 give 2 at
// shift 8 and 0 at shift 0.
int ChannelDiff(std::uint32_t a, std::uint32_t b, int shift) {
  return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
}

// One file format under test. colorTolerance bounds the largest red, green or blue error after the
// round trip. keepsAlpha false means the loaded alpha must read 0xFF whatever the source held.
struct FileCase {
  ImageFileFormat format;
  int colorTolerance;
  bool keepsAlpha;
};

TEST(ImageFiles, SaveThenLoadEveryFileFormat) {
  // Only Hdr and Jpg are allowed any colour error, Jpg by far the most. Ppm, Pfm, Hdr and Jpg come
  // back opaque.
  const FileCase cases[] = {
      {ImageFileFormat::Bmp, 0, true},   {ImageFileFormat::Dib, 0, true},
      {ImageFileFormat::Tga, 0, true},   {ImageFileFormat::Png, 0, true},
      {ImageFileFormat::Dds, 0, true},   {ImageFileFormat::Ppm, 0, false},
      {ImageFileFormat::Pfm, 0, false},  {ImageFileFormat::Hdr, 2, false},
      {ImageFileFormat::Jpg, 24, false},
  };
  const Image src = Picture();
  for (const FileCase& c : cases) {
    // The format's enum value labels any failure, because one loop covers all nine formats.
    SCOPED_TRACE(static_cast<int>(c.format));
    std::vector<std::uint8_t> file;
    ASSERT_EQ(SaveSurfaceToMemory(file, c.format, src.surface(0, 0)), Result::Ok);
    ImageInfo info;
    Image back;
    // No path is involved, so info.fileFormat shows that the format was recognised from the bytes
    // alone.
    ASSERT_EQ(LoadImage(file, AsStored(), back, &info), Result::Ok);
    EXPECT_EQ(info.fileFormat, c.format);
    EXPECT_EQ(info.width, 13u);
    EXPECT_EQ(info.height, 7u);
    ASSERT_EQ(back.width(), 13u);
    ASSERT_EQ(back.height(), 7u);
    int worst = 0;
    for (std::uint32_t y = 0; y < 7; ++y)
      for (std::uint32_t x = 0; x < 13; ++x) {
        const std::uint32_t a = Argb(src.surface(0, 0), x, y), b = Argb(back.surface(0, 0), x, y);
        // Shifts 0, 8 and 16 are blue, green and red. Alpha is checked exactly on its own line
        // below rather than through the tolerance.
        for (int shift : {0, 8, 16}) worst = std::max(worst, ChannelDiff(a, b, shift));
        EXPECT_EQ(b >> 24, c.keepsAlpha ? a >> 24 : 0xFFu);
      }
    // worst is the largest single channel error over all 91 pixels, not an average.
    EXPECT_LE(worst, c.colorTolerance);
  }
}

// Float pixels saved in a file format and loaded back as floats; empty when either step fails.
std::vector<Rgba> FloatRoundTrip(const std::vector<Rgba>& Pixels, int Width,
                                 ImageFileFormat FileFormat) {
  // The height is the pixel count divided by the width: 6 pixels at width 3 make a 3 × 2 image.
  Image src = *Image::Create(Format::A32B32G32R32F, static_cast<std::uint32_t>(Width),
                             static_cast<std::uint32_t>(Pixels.size() / Width));
  std::vector<std::uint8_t> file;
  // Loading back as A32B32G32R32F rather than AsStored's A8R8G8B8 lets values above 1 be compared.
  ImageLoadOptions o = AsStored();
  o.format = Format::A32B32G32R32F;
  Image back;
  std::vector<Rgba> got;
  // The steps short-circuit in order. Whichever step fails first, got is cleared, so a caller's
  // size check catches every failure, including a ReadPixels that filled got partway.
  if (!WritePixels(src.surface(0, 0), Pixels) ||
      SaveSurfaceToMemory(file, FileFormat, src.surface(0, 0)) != Result::Ok ||
      LoadImage(file, o, back) != Result::Ok || !ReadPixels(back.surface(0, 0), got))
    got.clear();
  return got;
}

TEST(ImageFiles, FloatFilesKeepValuesBeyondOne) {
  // Six pixels at width 3 make a 3 × 2 image with channels from 0 to 100, many of them above 1.
  // Alpha is 1 throughout, since Pfm and Hdr bring alpha back opaque in the first test.
  const std::vector<Rgba> px = {{0, 0.5f, 1, 1},    {2, 4, 8, 1}, {100, 0.25f, 3, 1},
                                {0.125f, 16, 1, 1}, {1, 1, 1, 1}, {64, 32, 0.5f, 1}};
  for (ImageFileFormat f : {ImageFileFormat::Pfm, ImageFileFormat::Hdr, ImageFileFormat::Dds}) {
    SCOPED_TRACE(static_cast<int>(f));
    const std::vector<Rgba> got = FloatRoundTrip(px, 3, f);
    ASSERT_EQ(got.size(), px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {  // RGBE keeps 8 bits of mantissa per pixel
      // Red may be off by 1/64 of itself, so 100 may come back anywhere within 1.5625. The added
      // 1e-6 lets a red of exactly 0 pass.
      EXPECT_NEAR(got[i].r, px[i].r, px[i].r / 64 + 1e-6);
      // Green's bound follows the brightest channel of its pixel: for {100, 0.25, 3} the bound is
      // 100 / 128 ≈ 0.78, larger than the green value itself.
      EXPECT_NEAR(got[i].g, px[i].g, std::max({px[i].r, px[i].g, px[i].b}) / 128);
    }
  }
}

// Radiance files hold non-negative light below 2^127: negative and NaN channels are written as 0
// and +infinity as the brightest value the file can hold, instead of an out-of-range conversion.
TEST(ImageFiles, RadianceFilesWriteOnlyLightTheyCanHold) {
  const float inf = std::numeric_limits<float>::infinity();
  // Pixel 0 holds NaN, an ordinary 2 and a negative value; pixel 1 holds +infinity, −infinity and
  // 0.5.
  const std::vector<Rgba> got =
      FloatRoundTrip({{std::nanf(""), 2, -3, 1}, {inf, -inf, 0.5f, 1}}, 2, ImageFileFormat::Hdr);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].r, 0.0f);
  // A tolerance of 2 / 128 matches the bound used above for a pixel whose largest channel is 2.
  EXPECT_NEAR(got[0].g, 2.0f, 2.0f / 128);
  EXPECT_EQ(got[0].b, 0.0f);
  // Any value above 1e37 passes, so this checks that +infinity comes back very large rather than
  // as 0 or a small number.
  EXPECT_GT(got[1].r, 1e37f);
  // −infinity is negative, so it is written as 0 like the −3 in pixel 0.
  EXPECT_EQ(got[1].g, 0.0f);
}

TEST(ImageFiles, SavingARectangleWritesOnlyIt) {
  const Image src = Picture();
  // Rect fields run left, top, right, bottom, with right and bottom exclusive, as the 5 × 3 result
  // shows: columns 2 to 6 and rows 1 to 3.
  const Rect r{2, 1, 7, 4};
  std::vector<std::uint8_t> file;
  ASSERT_EQ(SaveSurfaceToMemory(file, ImageFileFormat::Png, src.surface(0, 0), &r), Result::Ok);
  Image back;
  ASSERT_EQ(LoadImage(file, AsStored(), back), Result::Ok);
  ASSERT_EQ(back.width(), 5u);
  ASSERT_EQ(back.height(), 3u);
  // The saved image's corners map back to source (2, 1) and (6, 3), the first and last pixels
  // inside the rectangle.
  EXPECT_EQ(Argb(back.surface(0, 0), 0, 0), Argb(src.surface(0, 0), 2, 1));
  EXPECT_EQ(Argb(back.surface(0, 0), 4, 2), Argb(src.surface(0, 0), 6, 3));
  // A right edge of 14 lies past the 13-pixel width, so the save is refused; the buffer's contents
  // after the failure are not checked.
  const Rect outside{10, 0, 14, 2};
  EXPECT_NE(SaveSurfaceToMemory(file, ImageFileFormat::Png, src.surface(0, 0), &outside),
            Result::Ok);
}

TEST(ImageFiles, SaveAndLoadThroughTheFileSystem) {
  // A fixed subdirectory of the system temporary directory, created if absent and removed at the
  // end.
  const auto dir = std::filesystem::temp_directory_path() / "vz_image_test";
  std::filesystem::create_directories(dir);
  // The upper-case .JPEG checks that extension matching ignores case and accepts the four-letter
  // spelling.
  const std::string path = (dir / "shot.JPEG").string();
  ASSERT_EQ(ImageFileFormatFromPath(path), ImageFileFormat::Jpg);
  ASSERT_EQ(SaveSurfaceToFile(path, ImageFileFormatFromPath(path), Picture().surface(0, 0)),
            Result::Ok);
  Image back;
  ImageInfo info;
  // Loading records the file's format in info, which must agree with the format the extension
  // chose for saving.
  EXPECT_EQ(LoadImageFromFile(path, AsStored(), back, &info), Result::Ok);
  EXPECT_EQ(info.fileFormat, ImageFileFormat::Jpg);
  // A path that does not exist gives Result::Fail, not a different error code.
  EXPECT_EQ(LoadImageFromFile((dir / "missing.png").string(), AsStored(), back), Result::Fail);
  std::filesystem::remove_all(dir);
}

TEST(ImageFiles, FileFormatFollowsTheExtension) {
  struct Case {
    const char* path;
    ImageFileFormat format;
  };
  // Matching ignores case and looks only at the final path component. The unknown .gif and the
  // extensionless noext both fall back to Dds, even though dir.png appears earlier in the path.
  const Case cases[] = {
      {"a.bmp", ImageFileFormat::Bmp},  {"a.JpG", ImageFileFormat::Jpg},
      {"a.jpeg", ImageFileFormat::Jpg}, {"a.tga", ImageFileFormat::Tga},
      {"a.PNG", ImageFileFormat::Png},  {"a.ppm", ImageFileFormat::Ppm},
      {"a.dib", ImageFileFormat::Dib},  {"a.hdr", ImageFileFormat::Hdr},
      {"a.pfm", ImageFileFormat::Pfm},  {"a.dds", ImageFileFormat::Dds},
      {"a.gif", ImageFileFormat::Dds},  {"dir.png/noext", ImageFileFormat::Dds},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageFileFormatFromPath(c.path), c.format) << c.path;
}

TEST(ImageFiles, WholeTexturesSaveEveryLevelAndFaceAsDds) {
  // A level count of 0 asks for the full chain of 8, 4, 2 and 1, four levels, and 6 faces make a
  // cube.
  Image cube = *Image::Create(Format::Dxt1, 8, 8, 0, 6);
  // The first byte of each face's top level is set to its face number plus one, so face 0 reads
  // back as 1 and a reordering of faces would show.
  for (std::uint32_t f = 0; f < 6; ++f) cube.data(f, 0)[0] = static_cast<std::uint8_t>(f + 1);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(SaveImageToMemory(file, ImageFileFormat::Dds, cube), Result::Ok);
  ImageLoadOptions o;
  // kImageFromFile keeps the level count stored in the file; the other options keep their
  // defaults.
  o.mipLevels = kImageFromFile;
  Image back;
  ImageInfo info;
  ASSERT_EQ(LoadCubeImage(file, o, back, &info), Result::Ok);
  EXPECT_EQ(info.resourceType, ResourceType::CubeTexture);
  EXPECT_EQ(back.faces(), 6u);
  EXPECT_EQ(back.levels(), 4u);
  EXPECT_EQ(back.format(), Format::Dxt1);
  // Every byte of every face and level must match, so the cube round trip neither reorders nor
  // re-encodes the blocks.
  EXPECT_TRUE(std::ranges::equal(back.allData(), cube.allData()));
  // A cube file loads as a 2D image from its first face; a 2D file is no cube.
  ASSERT_EQ(LoadImage(file, o, back), Result::Ok);
  EXPECT_EQ(back.faces(), 1u);
  EXPECT_EQ(back.data(0, 0)[0], 1);
  std::vector<std::uint8_t> flat;
  // An 8 × 8 picture saved whole as a 2D DDS, which the cube loader must refuse.
  ASSERT_EQ(SaveImageToMemory(flat, ImageFileFormat::Dds, Picture(8, 8)), Result::Ok);
  EXPECT_EQ(LoadCubeImage(flat, o, back), Result::Fail);
}

TEST(ImageFiles, GarbageAndEmptyInputFail) {
  Image out;
  // Both an empty buffer and nine arbitrary bytes must fail, and GetImageInfo on the nine bytes
  // must come back empty.
  const std::vector<std::uint8_t> empty, junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(LoadImage(empty, {}, out), Result::Fail);
  EXPECT_EQ(LoadImage(junk, {}, out), Result::Fail);
  EXPECT_FALSE(GetImageInfo(junk));
  // A PNG header claiming 20000 × 20000 is refused before decoding.
  std::vector<std::uint8_t> png;
  ASSERT_EQ(SaveSurfaceToMemory(png, ImageFileFormat::Png, Picture(2, 2).surface(0, 0)),
            Result::Ok);
  // After the 8-byte signature come IHDR's 4-byte length and 4-byte type, so bytes 16 to 19 hold
  // the width, big-endian: 0x00004E20 is 20000.
  png[16] = 0, png[17] = 0, png[18] = 0x4E,
  png[19] = 0x20;  // width 20000 (the CRC no longer matters)
  EXPECT_EQ(LoadImage(png, {}, out), Result::Fail);
  // A PNG chunk whose length runs past the end of the file (a lying IDAT would cost the decoder
  // an allocation of its declared size).
  std::vector<std::uint8_t> lyingChunk;
  ASSERT_EQ(SaveSurfaceToMemory(lyingChunk, ImageFileFormat::Png, Picture(2, 2).surface(0, 0)),
            Result::Ok);
  // The untouched file must load first, so the failure below can come only from the changed
  // length.
  ASSERT_EQ(LoadImage(lyingChunk, {}, out), Result::Ok);
  // That is 8 signature bytes, then IHDR's length, type and CRC (12 bytes) and its 13 data bytes,
  // so offset 33 is the next chunk's big-endian length.
  const std::size_t firstChunkAfterHeader = 8 + 12 + 13;  // signature, IHDR
  // Setting the length's top byte to 0x40 makes it at least 0x40000000 bytes, about 1 GiB, far
  // past the end of a file this small.
  lyingChunk[firstChunkAfterHeader] = 0x40;
  EXPECT_FALSE(GetImageInfo(lyingChunk)) << "refused before the decoder sees it";
  EXPECT_EQ(LoadImage(lyingChunk, {}, out), Result::Fail);
  // A JPEG Huffman table whose symbol counts exceed 256 would overrun the decoder's tables.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x13, 0x00};
  jpeg.insert(jpeg.end(), 16, 0xFF);
  // Padding to 600 bytes keeps the whole 275-byte segment inside the data, so the refusal comes
  // from the counts and not from the file ending.
  jpeg.resize(600, 0);
  EXPECT_EQ(LoadImage(jpeg, {}, out), Result::Fail);
  // A JPEG cut short: its header still reads, its pixels do not.
  std::vector<std::uint8_t> cut;
  // At 64 × 64 the file is large enough that cutting it in half still leaves its headers readable,
  // as GetImageInfo confirms below.
  ASSERT_EQ(SaveSurfaceToMemory(cut, ImageFileFormat::Jpg, Picture(64, 64).surface(0, 0)),
            Result::Ok);
  // The full file loads, so the failure below comes from the truncation.
  ASSERT_EQ(LoadImage(cut, {}, out), Result::Ok);
  cut.resize(cut.size() / 2);
  EXPECT_TRUE(GetImageInfo(cut));
  EXPECT_EQ(LoadImage(cut, {}, out), Result::Fail);
  // PNM sizes beyond what an int holds.
  const std::string ppm = "P6\n3 11111111111111\n255\n" + std::string(64, 'x');
  EXPECT_EQ(
      LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(ppm.data()), ppm.size()), {}, out),
      Result::Fail);
  // The same numbers with no whitespace after the magic, which the decoder reads as PNM too.
  const std::string packed = "P6" + std::string(100, '4') + "\n3 2\n255\n" + std::string(18, 'x');
  EXPECT_EQ(
      LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()), {},
                out),
      Result::Fail);
  // 16-bit PNM with fewer pixel bytes than its header promises.
  const std::string ppm16 = "P6\n3 2\n525\n" + std::string(20, 'x');
  EXPECT_EQ(LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(ppm16.data()), ppm16.size()),
                      {}, out),
            Result::Fail);
  // With exactly 36 pixel bytes the same header loads, so the case above failed on length alone.
  const std::string full16 = "P6\n3 2\n525\n" + std::string(36, 'x');
  EXPECT_EQ(
      LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(full16.data()), full16.size()), {},
                out),
      Result::Ok);
  // PFM with a lying size.
  const std::string pfm = "PF\n4 4\n-1.0\n0000";
  EXPECT_EQ(
      LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(pfm.data()), pfm.size()), {}, out),
      Result::Fail);
}

// ---- Creation options -------------------------------------------------------------------------

TEST(ImageLoad, NoFilterPlacesTheImageTopLeftInAPowerOfTwo) {
  // A 5 × 3 picture loaded with default options: its size rounds up to the powers of two 8 × 4,
  // and the full chain from 8 × 4 has four levels (8, 4, 2 and 1 wide).
  std::vector<std::uint8_t> file;
  ASSERT_EQ(SaveSurfaceToMemory(file, ImageFileFormat::Png, Picture(5, 3).surface(0, 0)),
            Result::Ok);
  ImageLoadOptions o;  // default size, full chain, file's format
  // With both filters off the picture is not stretched. It lands in the top-left corner, and the
  // added columns and rows read 0.
  o.filter = ImageFilter::None;
  o.mipFilter = ImageFilter::None;
  Image image;
  ImageInfo info;
  ASSERT_EQ(LoadImage(file, o, image, &info), Result::Ok);
  EXPECT_EQ(info.width, 5u);
  EXPECT_EQ(info.height, 3u);
  // info describes the file, 5 × 3 A8R8G8B8, while the image has the padded size.
  EXPECT_EQ(info.format, Format::A8R8G8B8);
  EXPECT_EQ(image.width(), 8u);
  EXPECT_EQ(image.height(), 4u);
  EXPECT_EQ(image.levels(), 4u);
  EXPECT_EQ(image.format(), Format::A8R8G8B8);
  const Image src = Picture(5, 3);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(Argb(image.surface(0, 0), x, y),
                x < 5 && y < 3 ? Argb(src.surface(0, 0), x, y) : 0u)
          << x << "," << y;
}

TEST(ImageLoad, SizesLevelsAndFormatFromTheOptions) {
  std::vector<std::uint8_t> file;
  ASSERT_EQ(SaveSurfaceToMemory(file, ImageFileFormat::Bmp, Picture(64, 64).surface(0, 0)),
            Result::Ok);
  Image image;
  ImageLoadOptions o;
  o.mipLevels = 8;  // more than the chain of 64 × 64 holds
  ASSERT_EQ(LoadImage(file, o, image), Result::Ok);
  // 64 × 64 halves six times to 1 × 1, so the chain has seven levels, and the request for eight is
  // cut to that.
  EXPECT_EQ(image.levels(), 7u);
  // 16 × 32 with mipLevels 0 builds the full chain of the larger side: 32, 16, 8, 4, 2 and 1, six
  // levels.
  o.width = 16, o.height = 32, o.mipLevels = 0, o.format = Format::R5G6B5;
  ASSERT_EQ(LoadImage(file, o, image), Result::Ok);
  EXPECT_EQ(image.width(), 16u);
  EXPECT_EQ(image.height(), 32u);
  EXPECT_EQ(image.levels(), 6u);
  EXPECT_EQ(image.format(), Format::R5G6B5);
  // A block-compressed format is accepted as the target of a load.
  o.format = Format::Dxt5;
  ASSERT_EQ(LoadImage(file, o, image), Result::Ok);
  EXPECT_EQ(image.format(), Format::Dxt5);
  // D24S8 is a depth-stencil format, and the load refuses it; only the failure is checked, not
  // which error is returned.
  o.format = Format::D24S8;
  EXPECT_NE(LoadImage(file, o, image), Result::Ok);
  // The format goes back to Unknown, so only the width of 40000 can cause this failure.
  o.format = Format::Unknown, o.width = 40000;
  EXPECT_EQ(LoadImage(file, o, image), Result::Fail);
}

TEST(ImageLoad, ColorKeyBecomesTransparentBlack) {
  // Picture(4, 4)'s alpha peaks at 0x40 + 39 = 0x67, so only (1, 1), set to the opaque 0xFFFF00FF,
  // equals the key as a whole.
  Image src = Picture(4, 4);
  SetArgb(src.surface(0, 0), 1, 1, 0xFFFF00FF);
  std::vector<std::uint8_t> file;
  // TGA keeps alpha, so the key's 0xFF alpha byte arrives intact.
  ASSERT_EQ(SaveSurfaceToMemory(file, ImageFileFormat::Tga, src.surface(0, 0)), Result::Ok);
  ImageLoadOptions o = AsStored();
  o.colorKey = 0xFFFF00FF;
  Image image;
  ASSERT_EQ(LoadImage(file, o, image), Result::Ok);
  // The keyed pixel becomes 0: zero alpha and zero colour.
  EXPECT_EQ(Argb(image.surface(0, 0), 1, 1), 0u);
  // The next pixel on the row keeps its value.
  EXPECT_EQ(Argb(image.surface(0, 0), 2, 1), Argb(src.surface(0, 0), 2, 1));
}

// ---- Mips, surface copies, normal maps --------------------------------------------------------

TEST(ImageFilterTest, BoxMipsAverageTwoByTwoAndHandleOddSizes) {
  // A level count of 0 gives the full chain of a 4 × 4 image: 4, 2, 1.
  Image image = *Image::Create(Format::A8R8G8B8, 4, 4, 0);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      SetArgb(image.surface(0, 0), x, y, ((x + y) % 2) ? 0xFFFFFFFF : 0xFF000000u | (x * 40));
  // FilterImage fills every level below 0 from level 0. The expected values show that halves round
  // up: red and green (255 + 255) / 4 = 127.5 become 0x80, and blue 137.5 becomes 0x8A.
  ASSERT_EQ(FilterImage(image), Result::Ok);
  // Each 2×2 block holds two white and two dark pixels: (255 + 255 + 0 + 0) / 4 etc.
  EXPECT_EQ(Argb(image.surface(0, 1), 0, 0), 0xFF80808Au);  // blue (255+255+0+40)/4 = 137.5
  EXPECT_EQ(Argb(image.surface(0, 1), 1, 1), 0xFF8080B2u);  // blue (255+255+80+120)/4 = 177.5
  // The chain runs 4 × 4, 2 × 2, 1 × 1.
  EXPECT_EQ(image.levelWidth(2), 1u);

  Image odd = *Image::Create(Format::L8, 3, 1, 0);
  const std::uint8_t row[3] = {0, 90, 180};
  std::copy(row, row + 3, odd.data(0, 0).begin());
  // Going from 3 pixels to 1, the box covers all three: (0 + 90 + 180) / 3 = 90, and the last
  // level repeats that single value.
  ASSERT_EQ(FilterImage(odd), Result::Ok);
  ASSERT_EQ(odd.levels(), 3u);
  EXPECT_EQ(odd.data(0, 1)[0], 90);  // 3 → 1 … the chain of 3 is 3, 1, 1
  EXPECT_EQ(odd.data(0, 2)[0], 90);
}

TEST(ImageFilterTest, CubeFacesFilterSeparately) {
  // A 2 × 2 L8 cube with the full chain; every byte of face f holds f × 40, a different value per
  // face.
  Image cube = *Image::Create(Format::L8, 2, 2, 0, 6);
  for (std::uint32_t f = 0; f < 6; ++f)
    for (auto& b : cube.data(f, 0)) b = static_cast<std::uint8_t>(f * 40);
  ASSERT_EQ(FilterImage(cube), Result::Ok);
  // Each face's level 1 keeps its own value, so the filtering never mixes faces.
  for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(cube.data(f, 1)[0], f * 40);
}

TEST(ImageSurface, CopyConvertsAndResamples) {
  // A 2 × 1 source, black then white, is stretched to 4 × 1.
  Image src = *Image::Create(Format::A8R8G8B8, 2, 1);
  SetArgb(src.surface(0, 0), 0, 0, 0xFF000000);
  SetArgb(src.surface(0, 0), 1, 0, 0xFFFFFFFF);
  Image dst = *Image::Create(Format::A8R8G8B8, 4, 1);
  ASSERT_EQ(LoadSurface(dst.surface(0, 0), nullptr, src.surface(0, 0), nullptr, ImageFilter::Point),
            Result::Ok);
  // Point sampling gives each source pixel two destination pixels: 0 and 1 read black, 2 and 3
  // read white.
  EXPECT_EQ(Argb(dst.surface(0, 0), 1, 0), 0xFF000000u);
  EXPECT_EQ(Argb(dst.surface(0, 0), 2, 0), 0xFFFFFFFFu);
  // Destination centres map back to source x = (dx + 0.5) / 2 − 0.5. So dx 1 lands at 0.25, while
  // dx 0 and dx 3 fall outside the source at −0.25 and 1.25 and take the edge colours unmixed.
  ASSERT_EQ(
      LoadSurface(dst.surface(0, 0), nullptr, src.surface(0, 0), nullptr, ImageFilter::Linear),
      Result::Ok);
  EXPECT_EQ(Argb(dst.surface(0, 0), 0, 0), 0xFF000000u);
  EXPECT_EQ(Argb(dst.surface(0, 0), 1, 0), 0xFF404040u);  // a quarter of the way
  EXPECT_EQ(Argb(dst.surface(0, 0), 3, 0), 0xFFFFFFFFu);

  // Same size, different format: each R5G6B5 pixel is two bytes, so bytes 2 and 3 are the white
  // pixel, 0xFFFF.
  Image rgb565 = *Image::Create(Format::R5G6B5, 2, 1);
  ASSERT_EQ(
      LoadSurface(rgb565.surface(0, 0), nullptr, src.surface(0, 0), nullptr, ImageFilter::Triangle),
      Result::Ok);
  EXPECT_EQ(rgb565.data(0, 0)[2], 0xFF);
  EXPECT_EQ(rgb565.data(0, 0)[3], 0xFF);

  // Into a rectangle: the rest of the destination is kept.
  Image big = *Image::Create(Format::A8R8G8B8, 4, 4);
  // Rect{1, 2, 3, 3} is 2 × 1, the source's size, so ImageFilter::None copies into columns 1 and 2
  // of row 2 without resampling.
  const Rect into{1, 2, 3, 3};
  ASSERT_EQ(LoadSurface(big.surface(0, 0), &into, src.surface(0, 0), nullptr, ImageFilter::None),
            Result::Ok);
  EXPECT_EQ(Argb(big.surface(0, 0), 2, 2), 0xFFFFFFFFu);
  // (0, 0) lies outside the rectangle and keeps the 0 of the freshly created image.
  EXPECT_EQ(Argb(big.surface(0, 0), 0, 0), 0u);
  // A right edge of 5 passes the 4-pixel width and is refused as InvalidCall rather than Fail.
  const Rect bad{3, 3, 5, 4};
  EXPECT_EQ(LoadSurface(big.surface(0, 0), &bad, src.surface(0, 0), nullptr), Result::InvalidCall);
}

TEST(ImageSurface, NormalMapOfARamp) {
  // Height rises by 1/8 per pixel to the right: the normal leans left by atan(amplitude / 8).
  Image height = *Image::Create(Format::L8, 8, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x)
      height.data(0, 0)[y * 8 + x] = static_cast<std::uint8_t>(x * 32);
  Image normals = *Image::Create(Format::A8R8G8B8, 8, 8);
  const float amplitude = 4.0f;
  ASSERT_EQ(ComputeNormalMap(normals.surface(0, 0), height.surface(0, 0), kNormalMapMirror,
                             ImageChannel::Luminance, amplitude),
            Result::Ok);
  // 32 / 255 × 4 ≈ 0.502 of height per pixel gives a length of √(1 + 0.252) ≈ 1.119. So x ≈ −0.449
  // maps to red 70, and z ≈ 0.894 maps to blue 241.
  const float slope = 32.0f / 255.0f * amplitude;
  const float len = std::sqrt(slope * slope + 1.0f);
  const auto expect = [](float n) {
    // Maps a component in [−1, 1] to a byte: −1 gives 0, 0 gives 128 (127.5 rounded away from
    // zero), and 1 gives 255.
    return static_cast<std::uint32_t>(std::lround((n * 0.5f + 0.5f) * 255.0f));
  };
  // (3, 4) is an interior pixel, so mirroring at the edges does not reach it.
  const std::uint32_t c = Argb(normals.surface(0, 0), 3, 4);
  EXPECT_NEAR((c >> 16) & 0xFF, expect(-slope / len), 1);
  EXPECT_EQ((c >> 8) & 0xFF, 128u);
  EXPECT_NEAR(c & 0xFF, expect(1.0f / len), 1);
  // Alpha is written opaque.
  EXPECT_EQ(c >> 24, 255u);
  // Flat along y everywhere; at the mirrored left edge the difference is one-sided.
  EXPECT_EQ((Argb(normals.surface(0, 0), 0, 0) >> 8) & 0xFF, 128u);
  EXPECT_GT((Argb(normals.surface(0, 0), 0, 0) >> 16) & 0xFF, (c >> 16) & 0xFF);
  // Inverting the sign mirrors x.
  ASSERT_EQ(ComputeNormalMap(normals.surface(0, 0), height.surface(0, 0),
                             kNormalMapMirror | kNormalMapInvertSign, ImageChannel::Red, amplitude),
            Result::Ok);
  // The inverted sign flips x: +0.449 maps to red 185, read this time through ImageChannel::Red of
  // the same L8 heights.
  EXPECT_NEAR((Argb(normals.surface(0, 0), 3, 4) >> 16) & 0xFF, expect(slope / len), 1);
}

}  // namespace
}  // namespace gpu
