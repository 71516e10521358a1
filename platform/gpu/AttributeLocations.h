// Vertex attribute locations shared by vertex formats, vertex declarations, the generated
// fixed-function programs and effect programs: an effect's GLSL declares its inputs with these
// locations (layout(location = N)), so any vertex layout feeds any program.
#pragma once

namespace gpu::attrib {

constexpr int Position = 0;  // also the pre-transformed position (x, y, z, rhw)
constexpr int Normal = 1;
constexpr int Color0 = 2;     // diffuse
constexpr int Color1 = 3;     // specular
constexpr int TexCoord0 = 4;  // TexCoord0 + n for set n, n = 0 … 7
constexpr int Tangent = 12;
constexpr int Binormal = 13;
constexpr int BlendWeight = 14;
constexpr int BlendIndices = 15;
constexpr int Count = 16;

}  // namespace gpu::attrib
