// stb_image and stb_image_write compiled into the gpu layer, limited to the formats the layer
// reads with stb (JPEG goes through libjpeg-turbo), so sanitizers and fuzzers see the decoders.
// Callers check dimensions before decoding; the limit here is a second guard.
#include "platform/gpu/Image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384

#include <stb_image.h>
#include <stb_image_write.h>

static_assert(STBI_MAX_DIMENSIONS == gpu::kMaxImageSide);
