/*
 * Decodes run-length encoded BMP files into X8R8G8B8 images. ParseHeader checks the header, the
 * size limits and the palette and turns the palette into opaque colours. DecodeStream walks the
 * two-byte codes and drives an RleCanvas, which keeps a cursor counted from the bottom row and
 * refuses any run or move that leaves the image. With an image the canvas writes palette colours;
 * without one it only checks the stream. ReadRleBmpInfo walks the stream without an image, and
 * ReadRleBmp fills the image with black first and then decodes into it.
 */
#include "platform/gpu/ImageBmp.h"

#include <array>
#include <cstring>

namespace gpu {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kRle8 = 1, kRle4 = 2;
// Also OR'd into every palette entry, so every decoded colour has 0xFF in its top byte.
constexpr std::uint32_t kBlack = 0xFF000000u;  // as X8R8G8B8 encodes it

// Little-endian reads with no bounds check; HasRleFields guarantees 54 bytes, which covers the
// highest field read here (offset 46, bytes 46 to 49).
std::uint32_t Le16(Bytes f, std::size_t at) { return f[at] | std::uint32_t{f[at + 1]} << 8; }
std::uint32_t Le32(Bytes f, std::size_t at) { return Le16(f, at) | Le16(f, at + 2) << 16; }

struct RleHeader {
  std::uint32_t width = 0, height = 0;
  std::uint32_t bits = 0;  // 8 or 4
  std::array<std::uint32_t, 256> palette{};
  std::uint32_t colors = 0;
  std::size_t dataAt = 0;
};

// 14 bytes of file header plus the 40-byte info header hold every field that ParseHeader reads.
bool HasRleFields(Bytes f) { return f.size() >= kFileHeader + 40 && f[0] == 'B' && f[1] == 'M'; }

std::optional<RleHeader> ParseHeader(Bytes f) {
  if (!HasRleFields(f)) return std::nullopt;
  const std::uint32_t headerSize = Le32(f, 14);
  const auto width = static_cast<std::int32_t>(Le32(f, 18));
  const auto height = static_cast<std::int32_t>(Le32(f, 22));
  const std::uint32_t compression = Le32(f, 30);
  RleHeader h;
  h.bits = Le16(f, 28);
  // Negative heights mean top-down rows, which run-length encoding does not allow.
  if (headerSize < 40 || headerSize > 124 || width <= 0 || height <= 0) return std::nullopt;
  if (!((compression == kRle8 && h.bits == 8) || (compression == kRle4 && h.bits == 4)))
    return std::nullopt;
  h.width = static_cast<std::uint32_t>(width);
  h.height = static_cast<std::uint32_t>(height);
  if (h.width > kMaxImageSide || h.height > kMaxImageSide ||
      std::uint64_t{h.width} * h.height > kMaxImagePixels)
    return std::nullopt;
  const std::uint32_t used = Le32(f, 46);
  // A colours-used count of 0 means the full palette: 256 entries at 8 bits, 16 at 4 bits.
  h.colors = used != 0 ? used : 1u << h.bits;
  if (h.colors > (1u << h.bits)) return std::nullopt;
  // The palette follows the info header. Example: header 40 and 16 colours put the palette at
  // bytes 54 to 118, so the pixel offset must lie between 118 and the file size.
  const std::uint64_t paletteAt = kFileHeader + std::uint64_t{headerSize};
  const std::uint64_t paletteEnd = paletteAt + 4ull * h.colors;
  h.dataAt = Le32(f, 10);
  if (paletteEnd > f.size() || h.dataAt < paletteEnd || h.dataAt > f.size()) return std::nullopt;
  for (std::uint32_t i = 0; i < h.colors; ++i) {
    const std::size_t at = static_cast<std::size_t>(paletteAt) + 4 * i;
    // Entries are stored blue, green, red, reserved; this packs them as 0xFFRRGGBB.
    h.palette[i] = kBlack | std::uint32_t{f[at + 2]} << 16 | std::uint32_t{f[at + 1]} << 8 | f[at];
  }
  return h;
}

// Writes palette entries into a bottom-up image, refusing what lies outside it. Without an image
// it only checks the stream, so the information call refuses exactly what the load refuses.
class RleCanvas {
 public:
  RleCanvas(const RleHeader& header, Image* image) : m_Header(header), m_Image(image) {}

  bool Run(std::uint32_t count, const auto& IndexAt) {
    // m_X never exceeds the width (Run and Move both keep it there), so width - m_X cannot wrap. A
    // run past the row end, or any pixel above the top row, is refused.
    if (m_Y >= m_Header.height || count > m_Header.width - m_X) return false;
    // Row 0 counted from the bottom is the last row of the top-down image.
    std::uint8_t* row = m_Image != nullptr ? m_Image->data(0, 0).data() +
                                                 (m_Header.height - 1 - m_Y) * m_Image->pitch(0)
                                           : nullptr;
    for (std::uint32_t i = 0; i < count; ++i, ++m_X) {
      const std::uint32_t index = IndexAt(i);
      // Entries past `colors` are never filled from the file, so indices that reach them refuse
      // the stream.
      if (index >= m_Header.colors) return false;
      if (row != nullptr) std::memcpy(row + 4 * m_X, &m_Header.palette[index], 4);
    }
    return true;
  }
  // Not checked here: a line end past the top is only refused when a later Run or Move tries to
  // use it.
  void EndLine() {
    m_X = 0;
    ++m_Y;
  }
  bool Move(std::uint32_t dx, std::uint32_t dy) {
    // dy may bring m_Y exactly to the height; after that, any further pixel is refused by Run.
    if (dx > m_Header.width - m_X || dy > m_Header.height - m_Y) return false;
    m_X += dx;
    m_Y += dy;
    return true;
  }

 private:
  const RleHeader& m_Header;
  Image* m_Image;
  std::uint32_t m_X = 0, m_Y = 0;  // m_Y counts rows from the bottom
};

// Index i of a run: RLE8 repeats its byte; RLE4 alternates the byte's high and low nibbles.
std::uint32_t Nibble(std::uint8_t value, std::uint32_t i) {
  // Example: value 0xAB gives 0xA at i = 0 and 0xB at i = 1.
  return i & 1 ? value & 0xF : value >> 4;
}

bool DecodeStream(Bytes f, const RleHeader& h, Image* image) {
  RleCanvas canvas(h, image);
  const bool eight = h.bits == 8;
  std::size_t at = h.dataAt;
  // A stream that runs out before code 0,1 leaves the loop and fails.
  while (at + 2 <= f.size()) {
    const std::uint8_t count = f[at], value = f[at + 1];
    at += 2;
    if (count > 0) {
      const bool ok = eight ? canvas.Run(count, [&](std::uint32_t) { return value; })
                            : canvas.Run(count, [&](std::uint32_t i) { return Nibble(value, i); });
      if (!ok) return false;
      continue;
    }
    switch (value) {
      case 0: canvas.EndLine(); break;
      case 1: return true;
      case 2:
        // A delta takes two more bytes, dx then dy, and both must be present.
        if (at + 2 > f.size() || !canvas.Move(f[at], f[at + 1])) return false;
        at += 2;
        break;
      default: {  // `value` literal indices, padded to a 16-bit boundary
        // Example: an RLE4 literal of 5 indices takes 3 bytes, padded to 4.
        const std::size_t bytes = eight ? value : (value + 1u) / 2u;
        const std::size_t padded = bytes + (bytes & 1u);
        // `at` never passes the file size here, so the subtraction cannot wrap.
        if (padded > f.size() - at) return false;
        const std::uint8_t* literal = f.data() + at;
        const bool ok =
            eight ? canvas.Run(value, [&](std::uint32_t i) { return literal[i]; })
                  : canvas.Run(value, [&](std::uint32_t i) { return Nibble(literal[i / 2], i); });
        if (!ok) return false;
        at += padded;
        break;
      }
    }
  }
  return false;  // the data ended before the end-of-bitmap code
}

}  // namespace

bool IsRleBmp(std::span<const std::uint8_t> file) {
  // Headers shorter than 40 bytes (OS/2) have no compression field.
  if (!HasRleFields(file) || Le32(file, 14) < 40) return false;
  const std::uint32_t compression = Le32(file, 30);
  return compression == kRle8 || compression == kRle4;
}

std::optional<ImageInfo> ReadRleBmpInfo(std::span<const std::uint8_t> file) {
  const auto header = ParseHeader(file);
  // The same walk as the load, so a stream the load would refuse also fails here.
  if (!header || !DecodeStream(file, *header, nullptr)) return std::nullopt;
  ImageInfo info;
  info.width = header->width;
  info.height = header->height;
  info.format = Format::X8R8G8B8;
  info.fileFormat = ImageFileFormat::Bmp;
  return info;
}

std::optional<Image> ReadRleBmp(std::span<const std::uint8_t> file) {
  const auto header = ParseHeader(file);
  if (!header) return std::nullopt;
  auto image = Image::CreateUnfilled(Format::X8R8G8B8, header->width, header->height);
  if (!image) return std::nullopt;
  const auto bytes = image->data(0, 0);
  // CreateUnfilled leaves bytes unwritten. Black goes in first so that pixels skipped by deltas or
  // early line ends come out black.
  for (std::size_t i = 0; i < bytes.size(); i += 4) std::memcpy(bytes.data() + i, &kBlack, 4);
  if (!DecodeStream(file, *header, &*image)) return std::nullopt;
  return image;
}

}  // namespace gpu
