/*
 * Tests video::VideoFile against clips that the tests encode themselves with
 * video_test::WriteClip. The decode test runs once per codec case. It checks size, duration and
 * frame interval, then each frame's time and centre colour within that case's tolerance, then the
 * end-of-stream status and a seek back to the start. The input tests feed in damaged files,
 * playlists, concatenation lists and a name containing a colon. They expect Open to fail, or
 * reading to stop within the clip's length. Each case writes its own file under VZ_TEST_DATA_DIR
 * before opening it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/video/VideoFile.h"
#include "tests/video/video_support.h"

namespace {

using video::Status;
using video_test::SolidClip;

// One codec under test. Name builds the file and test names and Extension picks the container.
// Tolerance bounds RgbDistance, the largest single-channel difference: 0 for the ffv1 case and 12
// for the mpeg4 case in the instantiation below.
struct CodecCase {
  const char* Name;
  video::Codec Kind;
  const char* Extension;
  int Tolerance;  // per channel, at the centre of a solid picture
};

// Test names and listings stay the same from run to run (no raw bytes of the case).
void PrintTo(const CodecCase& Case, std::ostream* Out) { *Out << Case.Name; }

class VideoFileDecode : public ::testing::TestWithParam<CodecCase> {};

TEST_P(VideoFileDecode, FramesComeBackInOrderWithSizeTimesAndColours) {
  SolidClip Clip;
  Clip.Kind = GetParam().Kind;
  // With the default 10 fps and 15 frames, frames 0 to 9 are red and frames 10 to 14 are blue,
  // because ColourOfFrame clamps the second to the last colour.
  Clip.ColourPerSecond = {video_test::kRed, video_test::kBlue};
  const std::string Path =
      video_test::TestFilePath(std::string("decode_") + GetParam().Name + GetParam().Extension);
  ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(Path, Clip));

  video::VideoFile File;
  ASSERT_EQ(File.Open(Path), Status::Ok);
  EXPECT_EQ(File.Width(), Clip.Width);
  EXPECT_EQ(File.Height(), Clip.Height);
  // 15 frames at 10 fps last 1.5 s; the slack of 0.11 s allows a little more than one 0.1 s frame
  // interval of difference in the reported duration.
  EXPECT_NEAR(static_cast<double>(File.Duration()), 1.5 * video::kTicksPerSecond,
              0.11 * video::kTicksPerSecond);
  EXPECT_EQ(File.FrameInterval(), video::kTicksPerSecond / Clip.Fps);

  video::Frame Picture;
  int Count = 0;
  Status Read;
  // Reads until any non-Ok status; the assertion inside stops the test if the reader yields more
  // pictures than were written, instead of looping on.
  while ((Read = File.ReadFrame(Picture)) == Status::Ok) {
    ASSERT_LT(Count, Clip.Frames);
    EXPECT_TRUE(Picture.HasTime);
    // Frame n is due n frame intervals in; at 10 fps frame 3 expects 3 * kTicksPerSecond / 10.
    EXPECT_EQ(Picture.Time, Count * video::kTicksPerSecond / Clip.Fps) << "frame " << Count;
    EXPECT_EQ(Picture.Width, Clip.Width);
    EXPECT_EQ(Picture.Height, Clip.Height);
    // Rows are packed 4-byte pixels with no padding: 48 * 4 = 192 bytes for the default clip.
    EXPECT_EQ(Picture.Pitch, Clip.Width * 4);
    const std::uint32_t Centre = Picture.PixelAt(Clip.Width / 2, Clip.Height / 2);
    EXPECT_LE(video_test::RgbDistance(Centre, Clip.ColourOfFrame(Count)), GetParam().Tolerance)
        << "frame " << Count << " reads " << std::hex << Centre;
    ++Count;
  }
  EXPECT_EQ(Read, Status::EndOfStream);
  EXPECT_EQ(Count, Clip.Frames);
  // Reading again after the end must keep reporting EndOfStream rather than an error.
  EXPECT_EQ(File.ReadFrame(Picture), Status::EndOfStream);

  // Back to the start after the end: the first picture again, at time 0.
  ASSERT_EQ(File.SeekToStart(), Status::Ok);
  ASSERT_EQ(File.ReadFrame(Picture), Status::Ok);
  EXPECT_EQ(Picture.Time, 0);
  // A pixel near the corner of the first frame must be red again, within the same tolerance.
  EXPECT_LE(video_test::RgbDistance(Picture.PixelAt(1, 1), video_test::kRed), GetParam().Tolerance);
}

// The name lambda makes each case's Name the test suffix, so results read as .../ffv1 and
// .../mpeg4.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoFileDecode,
                         ::testing::Values(CodecCase{"ffv1", video::Codec::Ffv1, ".mkv", 0},
                                           CodecCase{"mpeg4", video::Codec::Mpeg4, ".avi", 12}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A file that cannot be opened gives an empty vector, because the stream yields no characters.
std::vector<char> ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(In), {});
}

// The temporary stream truncates the file and is closed at the end of the statement, so the bytes
// are complete before the file is opened.
void WriteAll(const std::string& Path, const std::vector<char>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Reads every frame a damaged file gives; a damaged file may open, but never yields more than
// the whole clip and always ends with a status.
int DrainFrames(video::VideoFile& File) {
  video::Frame Picture;
  int Count = 0;
  while (File.ReadFrame(Picture) == Status::Ok && Count < 1000) ++Count;
  return Count;
}

TEST(VideoFileInput, BadFilesFailCleanly) {
  SolidClip Clip;
  const std::string Good = video_test::TestFilePath("bad_source.mkv");
  ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(Good, Clip));
  const std::vector<char> Bytes = ReadAll(Good);
  // The header_only case takes the first 64 bytes, so the good file must be longer than that.
  ASSERT_GT(Bytes.size(), 64u);

  std::vector<char> Garbage(4096);
  // Deterministic filler bytes, the same on every run.
  for (std::size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = static_cast<char>(I * 7919 >> 3);
  std::vector<char> Flipped = Bytes;  // header intact, frame data overwritten
  // Every third byte from one third of the way in is flipped, and the first third stays as
  // written.
  for (std::size_t I = Flipped.size() / 3; I < Flipped.size(); I += 3) Flipped[I] ^= 0x5A;

  struct Case {
    const char* Name;
    std::vector<char> Content;
    bool MayOpen;
  };
  // With MayOpen false, Open must fail and leave the file closed. With MayOpen true, opening is
  // allowed, but then at most Clip.Frames pictures may come, followed by a non-Ok status.
  const Case Cases[] = {
      {"empty", {}, false},
      {"garbage", Garbage, false},
      {"header_only", std::vector<char>(Bytes.begin(), Bytes.begin() + 64), false},
      {"truncated_half", std::vector<char>(Bytes.begin(), Bytes.begin() + Bytes.size() / 2), true},
      {"damaged_frames", Flipped, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = video_test::TestFilePath(std::string("bad_") + C.Name + ".mkv");
    WriteAll(Path, C.Content);
    video::VideoFile File;
    const Status Opened = File.Open(Path);
    if (!C.MayOpen) {
      EXPECT_NE(Opened, Status::Ok);
      EXPECT_FALSE(File.IsOpen());
      continue;
    }
    // A damaged file that still refuses to open is also accepted.
    if (Opened != Status::Ok) continue;
    EXPECT_LE(DrainFrames(File), Clip.Frames);
    video::Frame Picture;
    EXPECT_NE(File.ReadFrame(Picture), Status::Ok);
  }

  video::VideoFile Missing;
  EXPECT_EQ(Missing.Open(video_test::TestFilePath("no_such_video.mkv")), Status::OpenFailed);
  video::Frame Picture;
  // Calls on a file that never opened report InvalidState rather than repeating OpenFailed.
  EXPECT_EQ(Missing.ReadFrame(Picture), Status::InvalidState);
  EXPECT_EQ(Missing.SeekToStart(), Status::InvalidState);
}

// A file may not point the reader at other files: playlists and concatenation lists are refused
// even when what they name is a good video next to them.
TEST(VideoFileInput, FilesThatNameOtherFilesAreRefused) {
  const std::string Good = video_test::TestFilePath("named_target.mkv");
  ASSERT_NO_FATAL_FAILURE(video_test::WriteClip(Good, SolidClip{}));
  // Both lists name the good clip written next to them, so a failure can only come from refusing
  // the list itself.
  const std::pair<const char*, std::string> Lists[] = {
      {"list.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.5,\nnamed_target.mkv\n"
       "#EXT-X-ENDLIST\n"},
      {"list.ffconcat", "ffconcat version 1.0\nfile 'named_target.mkv'\n"},
  };
  for (const auto& [Name, Text] : Lists) {
    SCOPED_TRACE(Name);
    const std::string Path = video_test::TestFilePath(Name);
    WriteAll(Path, std::vector<char>(Text.begin(), Text.end()));
    video::VideoFile File;
    EXPECT_EQ(File.Open(Path), Status::OpenFailed);
  }
}

// Names are local file names, whatever they look like.
TEST(VideoFileInput, NamesWithAColonAreFileNames) {
  const std::filesystem::path Previous = std::filesystem::current_path();
  // The relative name is written and opened inside the data directory; the previous directory is
  // restored at the end.
  std::filesystem::current_path(VZ_TEST_DATA_DIR);
  ASSERT_NO_FATAL_FAILURE(video_test::WriteClip("pipe:0.mkv", SolidClip{}));
  video::VideoFile File;
  // Success, plus the matching width, shows that the name was read as the clip just written.
  EXPECT_EQ(File.Open("pipe:0.mkv"), Status::Ok);
  EXPECT_EQ(File.Width(), SolidClip{}.Width);
  std::filesystem::current_path(Previous);
}

}  // namespace
