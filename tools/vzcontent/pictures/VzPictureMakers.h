// The painters of the game's pictures, each from its description block (content/pictures/).
// Every painter returns the file bytes of its pack entry: PNG for pictures, DDS for the sky cube.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/pictures/VzPictureCanvas.h"

// A colour statement "key r g b" of the block (channels 0 to 1).
TVzPicColor VzPicColorOf(const TVzContentNode& Block, const char* Key);
TVzPicColor VzPicColorOr(const TVzContentNode& Block, const char* Key, TVzPicColor Default);
// "size W H" of a picture, checked against the limits a picture may have.
void VzPicSizeOf(const TVzContentNode& Picture, int& Width, int& Height);

// A molten-rock texture that tiles seamlessly.
std::vector<std::uint8_t> VzPaintLava(const TVzContentNode& Picture);
// A soft radial glow with a faint star, for additive blending.
std::vector<std::uint8_t> VzPaintFlare(const TVzContentNode& Picture);
// A rounded bar with a glossy fill.
std::vector<std::uint8_t> VzPaintHealthLine(const TVzContentNode& Picture);
// Lettering on a transparent ground (the title, the finish banners).
std::vector<std::uint8_t> VzPaintBanner(const TVzContentNode& Picture);
// A plate with a rim and its label.
std::vector<std::uint8_t> VzPaintButton(const TVzContentNode& Picture);
// Six faces of a dusk sky as a cube DDS, faces in the order +X, -X, +Y, -Y, +Z, -Z.
std::vector<std::uint8_t> VzPaintSky(const TVzContentNode& Picture);
