// The game's deferred shading: the geometry pass into four targets, shadow depth from a light,
// and the light volumes that add each light over the pixels they cover.
//
// Encodings, shared by every pass and by the clear values of the renderer:
// - RTDiffuse: surface colour, alpha 1. RTLight: baked light (white for characters).
// - RTNormals: world normal n * 0.5 + 0.5 in rgb (8 bits an axis, under half a degree of error
//   after renormalising; lighting is diffuse only, so that is invisible).
// - RTDepth (R32F): the view-space depth of the surface (clip w), linear; 0 (the clear) is empty.
//   Positions are rebuilt along the pixel's ray between the near and far points of g_WVPi, so
//   the camera's projection must be a perspective one.
// - Shadow depth (R32F): distance from the light (DepthRadial) or along its axis (DepthLinear),
//   times g_LightMaxDepthRcp, so 0 … 1 up to AttEnd; a point light's cube is cleared to 1 (nothing
//   nearer than AttEnd), spot and directional maps to 0, which reads as "nothing there".
//
// Texel centres: ProjMatrix adds half a texel for Direct3D's rasteriser, whose pixel centres sit
// on integer coordinates; GL samples pixels at their centres already, so the projected position
// of a pixel lands on the corner between two texels. TexelCoord takes the half texel off again,
// giving coordinates whose integers are texel centres: scene targets are read with texelFetch at
// the rounded value (each pixel reads its own texel, no smear), shadow maps are filtered from it.
//
// Shadows: the receiver is moved one shadow texel along its normal (normal offset) and compared
// with a further 1.5 texels of depth bias, both scaled by the texel's world size at the receiver,
// so lit floors show no acne while a contact shadow moves by at most a couple of texels. Spot and
// directional maps take a 3 × 3 box of bilinear comparisons (16 texels), the point light's cube
// 3 × 3 comparisons one texel apart around the receiver's direction.
//
// Matrices are the engine's row-major ones, so GLSL multiplies row vectors: v * M.

// Objects
float4x4 g_W;
float4x4 g_WVP : WORLDVIEWPROJECTION;
float4x4 g_SkinPallete[128];
int VS_Index = 0;  // General: 0-3 level geometry with 1-4 channels, 4 + MaxWeights characters
int PS_Index = 0;  // General: 0-3 level geometry, 4 characters; DeferredShading: light kind

// Materials
texture TexDiffuse0;
texture TexDiffuse1;
texture TexDiffuse2;
texture TexDiffuse3;
texture TexNormals0;
texture TexNormals1;
texture TexNormals2;
texture TexNormals3;
texture TexLightMap;
bool HasTexDiffuse0 = false;
bool HasTexNormals0 = false;

// Lights
float3 g_LightPosW;
float g_LightMaxDepthRcp = 1;
float4 g_LightDirZ;
float4 g_LightDirX;
float4 g_LightDirY;
float3 g_LightDirW = {0, -1, 0};
float4 g_LightColor = {1, 1, 1, 1};
float g_AttStart = 0;
float g_AttEnd = 1;
float g_SpotInner = 0.9;
float g_SpotOutter = 0.8;
float g_LightInnerX = 1;
float g_LightOutterX = 1;
float g_LightInnerY = 1;
float g_LightOutterY = 1;
float4x4 g_LightWVP;
float4x4 g_LightTexWVP;
textureCube TexLightDepthCube;
texture TexLightDepth;

// Scene targets
texture TexDSColor;
texture TexDSNormals;
texture TexDSDepth;
float4x4 g_WVPi;
float4x4 g_TexWVP;

glsl {
  // Weighted palette matrix; one weight means the single bone weighs 1.
  mat4 Bone(float Index) { return g_SkinPallete[clamp(int(Index + 0.5), 0, 127)]; }
  mat4 Skin(vec4 Indices, vec4 Weights, int Count) {
    if (Count <= 1) return Bone(Indices.x);
    mat4 m = mat4(0.0);
    for (int i = 0; i < Count; ++i) m += Weights[i] * Bone(Indices[i]);
    return m;
  }
}

vertex VS_General[9] {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_TANGENT) in vec3 Tangent;
  layout(location = ATTR_BINORMAL) in vec3 Binormal;
  layout(location = ATTR_NORMAL) in vec3 Normal;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord0;
  layout(location = ATTR_TEXCOORD1) in vec2 TexCoord1;
  layout(location = ATTR_BLENDINDICES) in vec4 BlendIndices;
  layout(location = ATTR_BLENDWEIGHT) in vec4 BlendWeights;
  out vec2 UV0;
  out vec2 UV1;
  out vec3 TangentW;
  out vec3 BinormalW;
  out vec3 NormalW;
  out float ViewDepth;
  void main() {
    mat4 model = mat4(1.0);
#if VARIANT > 4
    model = Skin(BlendIndices, BlendWeights, VARIANT - 4);
#endif
    mat4 toWorld = model * g_W;
    TangentW = (vec4(Tangent, 0.0) * toWorld).xyz;
    BinormalW = (vec4(Binormal, 0.0) * toWorld).xyz;
    NormalW = (vec4(Normal, 0.0) * toWorld).xyz;
    gl_Position = vec4(Position, 1.0) * model * g_WVP;
    ViewDepth = gl_Position.w;
    UV0 = TexCoord0;
    UV1 = TexCoord1;
  }
}

fragment PS_General[5] {
  in vec2 UV0;
  in vec2 UV1;
  in vec3 TangentW;
  in vec3 BinormalW;
  in vec3 NormalW;
  in float ViewDepth;
  layout(location = 0) out vec4 OutColour;
  layout(location = 1) out vec4 OutLight;
  layout(location = 2) out vec4 OutNormal;
  layout(location = 3) out vec4 OutDepth;
  // A normal-map texel in world space; a frame without tangents keeps the vertex normal.
  vec3 NormalFrom(vec4 Texel) {
    vec3 t = Texel.xyz * 2.0 - 1.0;
    return TangentW * t.x + BinormalW * t.y + NormalW * t.z;
  }
  void main() {
#if VARIANT == 4
    vec4 colour = HasTexDiffuse0 ? texture(TexDiffuse0, UV0) : vec4(1.0);
    vec3 normal = HasTexNormals0 ? NormalFrom(texture(TexNormals0, UV0)) : NormalW;
#else
    vec4 colour = texture(TexDiffuse0, UV0);
    vec3 normal = NormalFrom(texture(TexNormals0, UV0));
#endif
#if VARIANT >= 1 && VARIANT <= 3
    // Further channels blend over the first by their alpha.
    vec4 c1 = texture(TexDiffuse1, UV0);
    colour.rgb = mix(colour.rgb, c1.rgb, c1.a);
    normal = mix(normal, NormalFrom(texture(TexNormals1, UV0)), c1.a);
#endif
#if VARIANT >= 2 && VARIANT <= 3
    vec4 c2 = texture(TexDiffuse2, UV0);
    colour.rgb = mix(colour.rgb, c2.rgb, c2.a);
    normal = mix(normal, NormalFrom(texture(TexNormals2, UV0)), c2.a);
#endif
#if VARIANT == 3
    vec4 c3 = texture(TexDiffuse3, UV0);
    colour.rgb = mix(colour.rgb, c3.rgb, c3.a);
    normal = mix(normal, NormalFrom(texture(TexNormals3, UV0)), c3.a);
#endif
    OutColour = vec4(colour.rgb, 1.0);
#if VARIANT == 4
    OutLight = vec4(1.0);  // characters carry no light map
#else
    OutLight = vec4(texture(TexLightMap, UV1).rgb, 1.0);
#endif
    float size = length(normal);
    normal = size > 1e-6 ? normal / size : vec3(0.0, 1.0, 0.0);
    OutNormal = vec4(normal * 0.5 + 0.5, 1.0);
    OutDepth = vec4(ViewDepth, 0.0, 0.0, 1.0);
  }
}

// Shadow depth: VS_Index 0 for level geometry, MaxWeights for characters.
vertex VS_Depth[5] {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_BLENDINDICES) in vec4 BlendIndices;
  layout(location = ATTR_BLENDWEIGHT) in vec4 BlendWeights;
  out vec3 PositionW;
  void main() {
    mat4 model = mat4(1.0);
#if VARIANT > 0
    model = Skin(BlendIndices, BlendWeights, VARIANT);
#endif
    vec4 p = vec4(Position, 1.0) * model;
    PositionW = (p * g_W).xyz;
    gl_Position = p * g_WVP;
  }
}

fragment PS_DepthRadial {
  in vec3 PositionW;
  layout(location = 0) out vec4 OutDepth;
  void main() { OutDepth = vec4(length(PositionW - g_LightPosW) * g_LightMaxDepthRcp); }
}

fragment PS_DepthLinear {
  in vec3 PositionW;
  layout(location = 0) out vec4 OutDepth;
  void main() {
    OutDepth = vec4((dot(PositionW, g_LightDirZ.xyz) - g_LightDirZ.w) * g_LightMaxDepthRcp);
  }
}

vertex VS_Volume {
  layout(location = ATTR_POSITION) in vec3 Position;
  out vec4 ScreenUV;
  void main() {
    vec4 p = vec4(Position, 1.0);
    gl_Position = p * g_WVP;
    ScreenUV = p * g_TexWVP;
  }
}

fragment PS_Light[3] (POINT_LIGHT, SPOT_LIGHT, DIRECTIONAL_LIGHT) {
  in vec4 ScreenUV;
  layout(location = 0) out vec4 OutColour;

  // Texture coordinates from a ProjMatrix product, in texels with centres at whole numbers: the
  // half texel of the pixel centre and the half texel ProjMatrix adds come off.
  vec2 TexelCoord(vec4 Projected, vec2 Size) { return Projected.xy / Projected.w * Size - 1.0; }

  ivec2 NearestTexel(vec2 Coord, ivec2 Size) {
    return clamp(ivec2(floor(Coord + 0.5)), ivec2(0), Size - 1);
  }

  // 1 where the stored depth does not hide Depth; an empty texel (0) hides nothing.
  float Lit(float Stored, float Depth) { return (Stored <= 0.0 || Depth <= Stored) ? 1.0 : 0.0; }

  // A 3 × 3 box of bilinear comparisons around Coord: 16 texels with separable weights.
  float ShadowPCF(vec2 Coord, float Depth) {
    ivec2 size = textureSize(TexLightDepth, 0);
    vec2 base = floor(Coord);
    vec2 f = Coord - base;
    vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
    vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
    float sum = 0.0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        ivec2 texel = clamp(ivec2(base) + ivec2(i - 1, j - 1), ivec2(0), size - 1);
        sum += wx[i] * wy[j] * Lit(texelFetch(TexLightDepth, texel, 0).r, Depth);
      }
    }
    return sum / 9.0;
  }

  // 3 × 3 directions one texel (Spread, in world units at the receiver) apart around ToPoint.
  float ShadowCube(vec3 ToPoint, float Depth, float Spread) {
    vec3 axis = normalize(ToPoint);
    vec3 side = normalize(cross(axis, abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 up = cross(axis, side);
    float sum = 0.0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        sum += Lit(texture(TexLightDepthCube, ToPoint + (side * float(i) + up * float(j)) * Spread).r,
                   Depth);
    return sum / 9.0;
  }

  float Attenuation(float Distance) {
    if (Distance > g_AttEnd) return 0.0;
    return clamp((g_AttEnd - Distance) / max(g_AttEnd - g_AttStart, 1e-4), 0.0, 1.0);
  }

  // The world position of the scene pixel: along its ray, where the view depth is Depth.
  vec3 WorldPosition(vec2 Ndc, float Depth) {
    vec4 near = vec4(Ndc, 0.0, 1.0) * g_WVPi;
    vec4 far = vec4(Ndc, 1.0, 1.0) * g_WVPi;
    float nearDepth = 1.0 / near.w;
    float farDepth = 1.0 / far.w;
    return mix(near.xyz / near.w, far.xyz / far.w, (Depth - nearDepth) / (farDepth - nearDepth));
  }

  void main() {
    ivec2 sceneSize = textureSize(TexDSDepth, 0);
    ivec2 texel = NearestTexel(TexelCoord(ScreenUV, vec2(sceneSize)), sceneSize);
    float depth = texelFetch(TexDSDepth, texel, 0).r;
    if (depth <= 0.0) discard;  // no surface: the sky
    vec2 uv = (vec2(texel) + 0.5) / vec2(sceneSize);
    vec3 p = WorldPosition(vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0), depth);
    vec3 n = normalize(texelFetch(TexDSNormals, texel, 0).xyz * 2.0 - 1.0);
    vec3 albedo = texelFetch(TexDSColor, texel, 0).rgb;
    float amount;
#if defined(POINT_LIGHT)
    vec3 toLight = g_LightPosW - p;
    float distance = length(toLight);
    vec3 l = toLight / max(distance, 1e-6);
    float texelSize = 2.0 * distance / 256.0;
    vec3 offset = p + n * texelSize - g_LightPosW;
    float shadow = ShadowCube(offset, (length(offset) - 1.5 * texelSize) * g_LightMaxDepthRcp,
                              texelSize);
    amount = Attenuation(distance) * max(dot(n, l), 0.0) * shadow;
#elif defined(SPOT_LIGHT)
    vec3 toLight = g_LightPosW - p;
    float distance = length(toLight);
    vec3 l = toLight / max(distance, 1e-6);
    float cone = dot(-l, normalize(g_LightDirW));
    float halfTan = sqrt(max(1.0 - g_SpotOutter * g_SpotOutter, 0.0)) / max(g_SpotOutter, 1e-4);
    vec2 mapSize = vec2(textureSize(TexLightDepth, 0));
    float texelSize = 2.0 * distance * halfTan / mapSize.x;
    vec3 offset = p + n * texelSize;
    vec2 st = TexelCoord(vec4(offset, 1.0) * g_LightTexWVP, mapSize);
    float shadow = ShadowPCF(st,
                             (length(offset - g_LightPosW) - 1.5 * texelSize) * g_LightMaxDepthRcp);
    amount = Attenuation(distance) * max(dot(n, l), 0.0) *
             smoothstep(g_SpotOutter, g_SpotInner, cone) * shadow;
#else
    float along = dot(p, g_LightDirZ.xyz) - g_LightDirZ.w;
    float x = abs(dot(p, g_LightDirX.xyz) - g_LightDirX.w);
    float y = abs(dot(p, g_LightDirY.xyz) - g_LightDirY.w);
    vec2 mapSize = vec2(textureSize(TexLightDepth, 0));
    float texelSize = 2.0 * max(g_LightOutterX, g_LightOutterY) / mapSize.x;
    vec3 offset = p + n * texelSize;
    vec2 st = TexelCoord(vec4(offset, 1.0) * g_LightTexWVP, mapSize);
    float offsetAlong = dot(offset, g_LightDirZ.xyz) - g_LightDirZ.w;
    float shadow = ShadowPCF(st, (offsetAlong - 1.5 * texelSize) * g_LightMaxDepthRcp);
    float edge = (1.0 - smoothstep(g_LightInnerX, g_LightOutterX, x)) *
                 (1.0 - smoothstep(g_LightInnerY, g_LightOutterY, y));
    float inside = along >= 0.0 ? 1.0 : 0.0;
    amount = inside * Attenuation(along) * edge * max(dot(n, -normalize(g_LightDirW)), 0.0) *
             shadow;
#endif
    OutColour = vec4(albedo * g_LightColor.rgb * amount, 1.0);
  }
}

technique General {
  pass P0 {
    Texture[0] = TexDiffuse0;
    Texture[1] = TexDiffuse1;
    Texture[2] = TexDiffuse2;
    Texture[3] = TexDiffuse3;
    Texture[4] = TexNormals0;
    Texture[5] = TexNormals1;
    Texture[6] = TexNormals2;
    Texture[7] = TexNormals3;
    Texture[8] = TexLightMap;
    MinFilter[1] = Linear;
    MagFilter[1] = Linear;
    MinFilter[2] = Linear;
    MagFilter[2] = Linear;
    MinFilter[3] = Linear;
    MagFilter[3] = Linear;
    MinFilter[4] = Linear;
    MagFilter[4] = Linear;
    MinFilter[5] = Linear;
    MagFilter[5] = Linear;
    MinFilter[6] = Linear;
    MagFilter[6] = Linear;
    MinFilter[7] = Linear;
    MagFilter[7] = Linear;
    MinFilter[8] = Linear;
    MagFilter[8] = Linear;
    AlphaBlendEnable = false;
    AlphaTestEnable = false;
    VertexShader = VS_General[VS_Index];
    PixelShader = PS_General[PS_Index];
  }
}

technique DepthRadial {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    AlphaBlendEnable = false;
    AlphaTestEnable = false;
    VertexShader = VS_Depth[VS_Index];
    PixelShader = PS_DepthRadial;
  }
}

technique DepthLinear {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    AlphaBlendEnable = false;
    AlphaTestEnable = false;
    VertexShader = VS_Depth[VS_Index];
    PixelShader = PS_DepthLinear;
  }
}

// The renderer sets the volume states (back faces, greater-or-equal, additive blending).
technique DeferredShading {
  pass P0 {
    Texture[0] = TexDSColor;
    Texture[1] = TexDSNormals;
    Texture[2] = TexDSDepth;
    Texture[3] = TexLightDepthCube;
    Texture[4] = TexLightDepth;
    MinFilter[3] = Point;
    MagFilter[3] = Point;
    MipFilter[3] = None;
    AlphaTestEnable = false;
    VertexShader = VS_Volume;
    PixelShader = PS_Light[PS_Index];
  }
}
