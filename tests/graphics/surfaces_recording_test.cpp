/*
 * Tests screenshots and AVI recording of the graphics engine. A manual clock is put in as the
 * recorder's tick source, so each CheckDevice sees the time the test set just before it.
 * Recordings are read back by a small RIFF parser. ParseChunks builds the chunk tree, ReadAvi
 * demands a single "AVI " list, ReadRecording pulls out the avih, strh and strf data and the 00db
 * frames, and DibPixel reads a pixel from a frame using the strf header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VzClock.h"
#include "platform/gpu/Image.h"
#include "tests/graphics/surfaces_support.h"

// Steps the recorder's tick source instead of the os clock.
struct TVzRecordingClockHook {
  // Replaces the recorder's clock. The fixture's SetUp calls it before any recording starts.
  static void Set(TVzGraphics& Gfx, std::shared_ptr<TVzClock> Clock) {
    Gfx.m_RecClock = std::move(Clock);
  }
};

namespace surfaces_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Opaque red and blue as ARGB.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// Reads four bytes little-endian with no bounds check, so callers must leave At + 4 within the
// buffer; bytes 28 00 00 00 give 40.
std::uint32_t U32(const Bytes& B, std::size_t At) {
  return static_cast<std::uint32_t>(B[At]) | static_cast<std::uint32_t>(B[At + 1]) << 8 |
         static_cast<std::uint32_t>(B[At + 2]) << 16 | static_cast<std::uint32_t>(B[At + 3]) << 24;
}
// Two bytes, little-endian.
std::uint16_t U16(const Bytes& B, std::size_t At) {
  return static_cast<std::uint16_t>(B[At] | B[At + 1] << 8);
}

// Reads the whole file. A missing file gives an empty vector, which ReadAvi then rejects because
// it holds no top chunk.
Bytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempPath(const std::string& Name) {
  // VZ_TEST_DATA_DIR is given by the build and holds every file the tests write.
  return (std::filesystem::path(VZ_TEST_DATA_DIR) / Name).string();
}

// A RIFF chunk as read back: lists carry their type and children.
struct TChunk {
  // Four-character chunk id. ListType is set only for RIFF and LIST chunks, and Data only for the
  // others.
  std::string Id;
  std::string ListType;
  Bytes Data;
  std::vector<TChunk> Children;

  // Returns the first child whose id or list type matches, so "hdrl" finds a LIST by its type and
  // "avih" finds a leaf by its id.
  const TChunk* Find(const std::string& IdOrList) const {
    for (const TChunk& c : Children)
      if (c.Id == IdOrList || c.ListType == IdOrList) return &c;
    return nullptr;
  }
};

// Parses the chunks filling [Begin, End) into Out, recursing into RIFF and LIST. It gives false
// for a header cut short, a size past the remaining bytes, a list too short for its type, or
// padding that runs past End.
bool ParseChunks(const Bytes& File, std::size_t Begin, std::size_t End, std::vector<TChunk>& Out) {
  std::size_t at = Begin;
  while (at < End) {
    if (End - at < 8) return false;
    TChunk c;
    c.Id.assign(reinterpret_cast<const char*>(&File[at]), 4);
    const std::uint32_t size = U32(File, at + 4);
    // Written as a subtraction so a huge size cannot overflow; End - at is at least 8 here.
    if (size > End - at - 8) return false;
    const std::size_t data = at + 8;
    if (c.Id == "RIFF" || c.Id == "LIST") {
      if (size < 4) return false;
      c.ListType.assign(reinterpret_cast<const char*>(&File[data]), 4);
      // A list's children fill the bytes after its four-byte type, up to the end of its declared
      // size.
      if (!ParseChunks(File, data + 4, data + size, c.Children)) return false;
    } else {
      c.Data.assign(File.begin() + static_cast<std::ptrdiff_t>(data),
                    File.begin() + static_cast<std::ptrdiff_t>(data + size));
    }
    Out.push_back(std::move(c));
    // Chunks are padded to even length: a 5-byte chunk puts the next one 6 bytes after its data.
    at = data + size + (size & 1);
  }
  // A final pad byte past End leaves at beyond End, which counts as a failure.
  return at == End;
}

std::optional<TChunk> ReadAvi(const std::string& Path) {
  const Bytes file = ReadFile(Path);
  std::vector<TChunk> top;
  // The file must be exactly one top chunk with list type "AVI ", trailing space included.
  if (!ParseChunks(file, 0, file.size(), top) || top.size() != 1 || top[0].ListType != "AVI ")
    return std::nullopt;
  return top[0];
}

// What a recording holds: the stream values and the frames in order (empty ones included).
struct TRecording {
  Bytes Avih, Strh, Strf;
  std::vector<Bytes> Frames;
};

std::optional<TRecording> ReadRecording(const std::string& Path) {
  const std::optional<TChunk> avi = ReadAvi(Path);
  if (!avi) return std::nullopt;
  const TChunk* hdrl = avi->Find("hdrl");
  const TChunk* movi = avi->Find("movi");
  if (hdrl == nullptr || movi == nullptr || hdrl->Find("avih") == nullptr) return std::nullopt;
  const TChunk* strl = hdrl->Find("strl");
  if (strl == nullptr || strl->Find("strh") == nullptr || strl->Find("strf") == nullptr)
    return std::nullopt;
  TRecording r{hdrl->Find("avih")->Data, strl->Find("strh")->Data, strl->Find("strf")->Data, {}};
  // Only 00db chunks count as frames. A zero-length 00db is kept as an empty frame, so skipped
  // slots still show.
  for (const TChunk& c : movi->Children)
    if (c.Id == "00db") r.Frames.push_back(c.Data);
  return r;
}

// The colour of pixel (X, Y) of a bottom-up 24- or 32-bit DIB frame.
std::uint32_t DibPixel(const Bytes& Frame, const Bytes& Header, std::uint32_t X, std::uint32_t Y) {
  // strf holds a 40-byte BITMAPINFOHEADER: width at 4, height at 8, bits per pixel at 14.
  const std::uint32_t width = U32(Header, 4), height = U32(Header, 8);
  const std::uint32_t bytes = U16(Header, 14) / 8;
  // Rows are padded to 4 bytes: 161 pixels at 3 bytes take 483 bytes, rounded to 484.
  const std::size_t row = (std::size_t{width} * bytes + 3) & ~std::size_t{3};
  // Rows are stored bottom-up, so Y = 0, the top, is the last row in the data.
  const std::size_t at = (height - 1 - Y) * row + std::size_t{X} * bytes;
  // Pixels are stored blue, green, red, and alpha is set to opaque.
  return 0xFF000000u | static_cast<std::uint32_t>(Frame[at + 2]) << 16 |
         static_cast<std::uint32_t>(Frame[at + 1]) << 8 | Frame[at];
}

class RecordingTest : public SurfacesTest {
 protected:
  // Starts the manual clock at 5000 ms and hooks it in; a fatal failure in the base setup returns
  // first, so a null m_Gfx is never used.
  void SetUp() override {
    SurfacesTest::SetUp();
    if (HasFatalFailure()) return;
    m_Clock = std::make_shared<TVzManualClock>();
    m_Clock->SetTickCount(5000);
    TVzRecordingClockHook::Set(*m_Gfx, m_Clock);
  }

  // Runs device checks every Step milliseconds until Duration has passed since the start; the
  // target is cleared red for the first half and blue for the rest.
  void RecordFor(std::uint32_t Duration, std::uint32_t Step) {
    // Times count from the current tick. With Duration 1000 and Step 10 there are 100 checks at 10
    // to 1000 ms, cleared red while t < 500.
    const std::uint32_t start = m_Clock->TickCount();
    for (std::uint32_t t = Step; t <= Duration; t += Step) {
      // The target is cleared before the clock moves, so a frame taken at that tick shows the new
      // colour.
      ClearAll(t < Duration / 2 ? kRed : kBlue);
      m_Clock->SetTickCount(start + t);
      m_Gfx->CheckDevice();
    }
  }

  std::shared_ptr<TVzManualClock> m_Clock;
};

// An unknown or missing extension gives DDS, and extensions match regardless of case, as the JPEG
// and PNG cases show.
TEST_F(RecordingTest, ScreenshotFormatFollowsTheExtension) {
  struct TCase {
    const char* Name;
    Bytes Magic;
  };
  const TCase cases[] = {
      {"shot.xyz", {'D', 'D', 'S', ' '}},  {"shot", {'D', 'D', 'S', ' '}},
      {"shot.JPEG", {0xFF, 0xD8, 0xFF}},   {"shot.jpeg", {0xFF, 0xD8, 0xFF}},
      {"shot.JpG", {0xFF, 0xD8, 0xFF}},    {"shot.bmp", {'B', 'M'}},
      {"shot.Png", {0x89, 'P', 'N', 'G'}}, {"shot.ppm", {'P', '6'}},
  };
  ClearAll(kRed);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = TempPath(c.Name);
    // The old file is removed first, so one left from an earlier run cannot pass.
    std::filesystem::remove(path);
    ASSERT_EQ(m_Gfx->SaveScreenshot(path), grOk);
    const Bytes file = ReadFile(path);
    ASSERT_GE(file.size(), c.Magic.size());
    EXPECT_TRUE(std::equal(c.Magic.begin(), c.Magic.end(), file.begin()));
  }
}

// A red quad over [100, 200) × [50, 150) on blue. (150, 100) lies inside, (100, 50) is its first
// pixel, and (99, 50) lies just left of it.
TEST_F(RecordingTest, ScreenshotHoldsWhatRenderTargetZeroShows) {
  ClearAll(kBlue);
  DrawQuad(100, 50, 200, 150, kRed);
  const std::string path = TempPath("shot.png");
  ASSERT_EQ(m_Gfx->SaveScreenshot(path), grOk);
  gpu::Image image;
  ASSERT_EQ(gpu::LoadImageFromFile(path,
                                   {.width = gpu::kImageFromFile,
                                    .height = gpu::kImageFromFile,
                                    .mipLevels = 1,
                                    .format = gpu::Format::A8R8G8B8},
                                   image),
            gpu::Result::Ok);
  ASSERT_EQ(image.width(), kWidth);
  ASSERT_EQ(image.height(), kHeight);
  auto pixel = [&](std::uint32_t X, std::uint32_t Y) {
    std::uint32_t value = 0;
    // Reads pixel (X, Y) of the loaded image, whose rows are kWidth × 4 bytes apart.
    std::memcpy(&value, image.data(0, 0).data() + (std::size_t{Y} * kWidth + X) * 4, 4);
    return value;
  };
  EXPECT_LE(RgbDistance(pixel(150, 100), kRed), 1);
  EXPECT_LE(RgbDistance(pixel(10, 10), kBlue), 1);
  EXPECT_LE(RgbDistance(pixel(100, 50), kRed), 1) << "top-left corner of the quad";
  EXPECT_LE(RgbDistance(pixel(99, 50), kBlue), 1);
}

// A width and height of 0 take the target's size. A width of 500 comes out as kWidth, while a
// height of 100 is kept.
TEST_F(RecordingTest, OneSecondRecordsThirtyFramesWithTheStreamValues) {
  struct TCase {
    int Width, Height;
    std::uint32_t ExpectWidth, ExpectHeight;
  };
  const TCase cases[] = {{0, 0, kWidth, kHeight}, {160, 120, 160, 120}, {500, 100, kWidth, 100}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
    const std::string path = TempPath("rec.avi");
    ClearAll(kRed);
    m_Gfx->RecStart(path, c.Width, c.Height, 5000);
    ASSERT_TRUE(m_Gfx->Recording());
    // One second of checks 10 ms apart makes 30 frames at 30 per second: scale 1, rate 30, length
    // 30.
    RecordFor(1000, 10);
    m_Gfx->RecStop();
    EXPECT_FALSE(m_Gfx->Recording());

    const std::optional<TRecording> rec = ReadRecording(path);
    ASSERT_TRUE(rec.has_value());
    ASSERT_EQ(rec->Strf.size(), 40u);
    const Bytes& header = rec->Strf;
    EXPECT_EQ(U32(header, 0), 40u);
    EXPECT_EQ(U32(header, 4), c.ExpectWidth);
    EXPECT_EQ(U32(header, 8), c.ExpectHeight);
    EXPECT_EQ(U16(header, 12), 1u);
    const std::uint32_t bits = U16(header, 14);
    EXPECT_TRUE(bits == 24 || bits == 32) << bits;
    EXPECT_EQ(U32(header, 16), 0u) << "uncompressed";
    const std::uint32_t imageSize = U32(header, 20);
    // E.g. 160 × 120 at 24 bits gives 480-byte rows, 57600 bytes; at 32 bits it gives 76800.
    EXPECT_EQ(imageSize, ((c.ExpectWidth * bits / 8 + 3) & ~3u) * c.ExpectHeight);

    ASSERT_GE(rec->Strh.size(), 40u);
    // Fields of the AVI stream header: type at 0, scale 20, rate 24, length 32, suggested buffer
    // size 36, and the frame rectangle's right and bottom as 16-bit values at 52 and 54.
    EXPECT_EQ(std::string(rec->Strh.begin(), rec->Strh.begin() + 4), "vids");
    EXPECT_EQ(U32(rec->Strh, 20), 1u) << "scale";
    EXPECT_EQ(U32(rec->Strh, 24), 30u) << "rate";
    EXPECT_EQ(U32(rec->Strh, 32), 30u) << "length";
    EXPECT_EQ(U32(rec->Strh, 36), imageSize) << "suggested buffer size";
    ASSERT_GE(rec->Strh.size(), 56u);
    EXPECT_EQ(U16(rec->Strh, 52), c.ExpectWidth) << "frame right";
    EXPECT_EQ(U16(rec->Strh, 54), c.ExpectHeight) << "frame bottom";
    EXPECT_EQ(U32(rec->Avih, 16), 30u) << "total frames";

    ASSERT_EQ(rec->Frames.size(), 30u);
    for (const Bytes& frame : rec->Frames) ASSERT_EQ(frame.size(), imageSize);
    const std::uint32_t cx = c.ExpectWidth / 2, cy = c.ExpectHeight / 2;
    // The first frame was taken while the target was red and the last while it was blue; the
    // centre and opposite corners are checked in each.
    EXPECT_LE(RgbDistance(DibPixel(rec->Frames.front(), header, cx, cy), kRed), 1);
    EXPECT_LE(RgbDistance(DibPixel(rec->Frames.front(), header, 0, 0), kRed), 1);
    EXPECT_LE(RgbDistance(DibPixel(rec->Frames.back(), header, cx, cy), kBlue), 1);
    EXPECT_LE(
        RgbDistance(DibPixel(rec->Frames.back(), header, c.ExpectWidth - 1, c.ExpectHeight - 1),
                    kBlue),
        1);
  }
}

TEST_F(RecordingTest, MissedFrameSlotsStayEmpty) {
  const std::string path = TempPath("gaps.avi");
  // Starts a 64 × 48 recording and then checks the device at four set times.
  m_Gfx->RecStart(path, 64, 48, -1);
  ASSERT_TRUE(m_Gfx->Recording());
  const std::uint32_t start = m_Clock->TickCount();
  for (std::uint32_t t : {20u, 60u, 250u, 300u}) {
    m_Clock->SetTickCount(start + t);
    m_Gfx->CheckDevice();
  }
  m_Gfx->RecStop();
  // Frame 0 at the start; 60 ms → slot 1 (target 2); 250 ms → slot 2 (target 8); 300 ms → slot 8.
  const std::optional<TRecording> rec = ReadRecording(path);
  ASSERT_TRUE(rec.has_value());
  // Slots 0 to 8 are written, and slots 3 to 7 are empty chunks.
  ASSERT_EQ(rec->Frames.size(), 9u);
  for (std::size_t i = 0; i < rec->Frames.size(); ++i)
    EXPECT_EQ(rec->Frames[i].empty(), i > 2 && i < 8) << i;
}

// A second RecStart during a recording makes no file and leaves the first recording intact. A path
// in a missing directory leaves the engine not recording, and CheckDevice is then called with no
// recording open.
TEST_F(RecordingTest, StartWhileRecordingAndUnwritableFilesChangeNothing) {
  const std::string path = TempPath("first.avi");
  m_Gfx->RecStart(path, 0, 0, 0);
  ASSERT_TRUE(m_Gfx->Recording());
  m_Gfx->RecStart(TempPath("second.avi"), 0, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(TempPath("second.avi")));
  m_Gfx->RecStop();
  EXPECT_TRUE(ReadRecording(path).has_value());

  m_Gfx->RecStart(TempPath("no-such-dir/rec.avi"), 0, 0, 0);
  EXPECT_FALSE(m_Gfx->Recording());
  m_Gfx->CheckDevice();
}

}  // namespace
}  // namespace surfaces_test
