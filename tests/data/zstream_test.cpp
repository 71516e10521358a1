/*
 * Checks that TVzCompressionStream writes standard zlib data, which zlib's own uncompress
 * inflates, and that TVzDecompressionStream reads it back unchanged. Data is compressed into one
 * memory stream by Compress and read back through another memory stream over the same bytes. Later
 * tests cover the trailer written on destruction, where the source is left after decompressing,
 * corrupt and truncated input, seeking in the decompressed data, and a compressor that refuses
 * seeks and reads.
 */
#include "engine/data/VzZStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Compressible data repeats 13 byte values in runs of 7: i 0..6 give 0, i 7..13 give 1, and i 91
// wraps back to 0. The other kind takes the low 8 bits of a Mersenne Twister seeded with 7, so
// every run of the tests sees the same bytes.
TBytes Pattern(std::size_t size, bool compressible) {
  TBytes bytes(size);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] =
        compressible ? static_cast<std::uint8_t>((i / 7) % 13) : static_cast<std::uint8_t>(rng());
  return bytes;
}

TBytes Compress(const TBytes& plain, int level = 9) {
  TVzMemoryStream dest;
  {
    TVzCompressionStream z(dest, level);
    z.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
    z.Finish();
  }
  return dest.Bytes();
}

TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZStream, RoundTripsAndSpeaksStandardZlib) {
  struct TCase {
    std::size_t Size;
    bool Compressible;
  };
  for (const TCase& c :
       {TCase{0, true}, TCase{1, true}, TCase{200000, false}, TCase{1 << 20, true}}) {
    const TBytes plain = Pattern(c.Size, c.Compressible);
    const TBytes packed = Compress(plain);

    // The spare byte lets an output one byte too long show up as a mismatch below rather than a
    // buffer error. It also keeps the buffer non-empty for the empty case.
    TBytes viaZlib(plain.size() + 1);
    uLongf length = static_cast<uLongf>(viaZlib.size());
    ASSERT_EQ(uncompress(viaZlib.data(), &length, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    viaZlib.resize(length);
    EXPECT_EQ(viaZlib, plain) << "size " << c.Size;

    TVzMemoryStream source(packed);
    TVzDecompressionStream z(source);
    TBytes back(plain.size());
    z.ReadBuffer(back.data(), static_cast<std::int64_t>(back.size()));
    EXPECT_EQ(back, plain) << "size " << c.Size;
    std::uint8_t extra;
    EXPECT_EQ(z.Read(&extra, 1), 0) << "nothing past the end of the zlib data";
  }
}

TEST(ZStream, DestructionOfTheCompressorWritesTheTrailer) {
  const TBytes plain = Pattern(5000, true);
  TVzMemoryStream dest;
  { TVzCompressionStream(dest, 9).WriteBuffer(plain.data(), 5000); }
  EXPECT_EQ(dest.Bytes(), Compress(plain));
}

TEST(ZStream, DecompressorHandsBackTheInputItReadAhead) {
  // Larger than one input chunk, so the read-ahead spans several refills.
  for (const TBytes& plain : {Pattern(10, true), Pattern(300000, false)}) {
    const TBytes packed = Compress(plain);
    const TBytes tail = {'T', 'A', 'I', 'L'};
    TVzMemoryStream source(Concat(Concat({'H', 'D'}, packed), tail));
    // Decompressing starts at the zlib header, just past the two-byte prefix.
    source.SetPosition(2);
    {
      TVzDecompressionStream z(source);
      TBytes back(plain.size());
      z.ReadBuffer(back.data(), static_cast<std::int64_t>(back.size()));
      EXPECT_EQ(back, plain);
    }
    // Once the decompressor is gone, the source must sit right after the zlib data, at 2 +
    // packed.size(). So whatever it read ahead was handed back, and the tail is still there to
    // read.
    EXPECT_EQ(source.Position(), static_cast<std::int64_t>(2 + packed.size()));
    TBytes rest(4);
    source.ReadBuffer(rest.data(), 4);
    EXPECT_EQ(rest, tail);
  }
}

TEST(ZStream, CorruptDataRaisesTheDecompressionError) {
  const TBytes packed = Compress(Pattern(4000, false));
  struct TCase {
    const char* Name;
    std::size_t At;
    std::uint8_t Xor;
  };
  const TCase cases[] = {
      {"header", 0, 0xFF},
      {"deflate block type", 2, 0x06},
      {"checksum", packed.size() - 1, 0x01},
  };
  for (const TCase& c : cases) {
    TBytes bad = packed;
    bad[c.At] ^= c.Xor;
    TVzMemoryStream source(bad);
    TVzDecompressionStream z(source);
    TBytes back(4000);
    EXPECT_THROW(
        {
          z.ReadBuffer(back.data(), 4000);
          std::uint8_t extra;
          z.Read(&extra, 1);  // the checksum is checked at the stream's end
        },
        EVzDecompressionError)
        << c.Name;
  }
}

TEST(ZStream, TruncatedDataEndsInTheReadError) {
  const TBytes packed = Compress(Pattern(4000, false));
  // Only half the stream is kept, so the source runs dry before the data ends; this must surface
  // as the read error, not the decompression error.
  TVzMemoryStream source(
      TBytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));
  TVzDecompressionStream z(source);
  TBytes back(4000);
  EXPECT_THROW(z.ReadBuffer(back.data(), 4000), EVzReadError);
}

TEST(ZStream, DecompressorSeeksForwardAndRewinds) {
  const TBytes plain = Pattern(100000, false);
  TVzMemoryStream source(Concat({'H'}, Compress(plain)));
  source.SetPosition(1);
  TVzDecompressionStream z(source);
  std::uint8_t b = 0;

  struct TStep {
    std::int64_t Offset;
    TVzSeekOrigin Origin;
    std::int64_t Expected;
  };
  const TStep steps[] = {
      {5000, TVzSeekOrigin::soBeginning, 5000},
      {10, TVzSeekOrigin::soCurrent, 5011},  // after reading one byte at 5000
      {-11, TVzSeekOrigin::soCurrent, 5001},
      {0, TVzSeekOrigin::soBeginning, 0},
      {-1, TVzSeekOrigin::soEnd, 99999},
      {70000, TVzSeekOrigin::soBeginning, 70000},
  };
  // Each step reads one byte after seeking, so soCurrent offsets count from one past the previous
  // Expected: 5001 + 10 = 5011, then 5012 − 11 = 5001. soEnd −1 gives 100000 − 1.
  for (const TStep& s : steps) {
    ASSERT_EQ(z.Seek(s.Offset, s.Origin), s.Expected);
    z.ReadBuffer(&b, 1);
    EXPECT_EQ(b, plain[static_cast<std::size_t>(s.Expected)]) << "at " << s.Expected;
  }
  EXPECT_EQ(z.Size(), 100000);
  EXPECT_THROW(z.Seek(100001, TVzSeekOrigin::soBeginning), EVzSeekError);
  EXPECT_THROW(z.Seek(-1, TVzSeekOrigin::soBeginning), EVzSeekError);
}

TEST(ZStream, CompressorOnlyReportsItsPosition) {
  TVzMemoryStream dest;
  TVzCompressionStream z(dest, 9);
  z.WriteBuffer("abc", 3);
  // Position counts the 3 uncompressed bytes taken in, not the compressed output.
  EXPECT_EQ(z.Position(), 3);
  EXPECT_THROW(z.Seek(0, TVzSeekOrigin::soBeginning), EVzSeekError);
  std::uint8_t b;
  EXPECT_THROW(z.ReadBuffer(&b, 1), EVzReadError);
}

}  // namespace
