// Writing font files, which the engine only reads: one zlib stream holding the header, the
// characters' metrics and an image of the 16 × 16 cell grid.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/data/VzFileRW.h"
#include "engine/render/VzFont.h"

// A font file's header for a face, its size and its grid's metrics: Chars holds each code's
// advance width and height. False when a metric does not fit the file's byte.
inline bool VzFontFileHeader(const std::string& FontFace, int FontSize, const TVzFontGrid& Grid,
                             TVzFontFile& Header) {
  for (int i = 0; i < 4; ++i) Header.Definition[i] = TVzFontFile::kDefinition[i];
  Header.Version = TVzFontFile::kVersion;
  Header.FontFace = FontFace;
  Header.FontSize = FontSize;
  for (int c = 0; c < 256; ++c) {
    const TVzFontCharProps& props = Grid.Props[c];
    if (props.Width < 0 || props.Width > 255 || props.Height < 0 || props.Height > 255)
      return false;
    Header.Chars[2 * c] = static_cast<std::uint8_t>(props.Width);
    Header.Chars[2 * c + 1] = static_cast<std::uint8_t>(props.Height);
  }
  return true;
}

// Writes Header's fields as they stand (DataSize too, so damaged files can be made on purpose),
// then Image. Raises the stream errors of the file writer.
inline void VzWriteFontFile(const std::string& FileName, const TVzFontFile& Header,
                            std::span<const std::uint8_t> Image) {
  TVzFileRW writer;
  writer.OpenWrite(FileName);
  writer.SetCompression(true);
  writer.WriteBuffer(Header.Definition.data(), 4);
  writer.WriteUInt4(Header.Version);
  writer.WriteStringNT(Header.FontFace);
  writer.WriteSInt4(Header.FontSize);
  writer.WriteSInt8(Header.DataSize);
  writer.WriteBuffer(Header.Chars.data(), static_cast<std::int32_t>(Header.Chars.size()));
  if (!Image.empty()) writer.WriteBuffer(Image.data(), static_cast<std::int32_t>(Image.size()));
  writer.Close();
}
