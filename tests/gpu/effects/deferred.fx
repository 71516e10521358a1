// The shape of the game's deferred-shading effect: techniques General, DepthRadial, DepthLinear
// and DeferredShading with the variant selectors VS_Index and PS_Index. Matrices are the engine's
// row-major ones, so GLSL multiplies row vectors: v * M.

// Objects
float4x4 g_W;
float4x4 g_WVP : WORLDVIEWPROJECTION;
float4x4 g_SkinPallete[60];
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

// Lights
float3 g_LightPosW;
float  g_LightMaxDepthRcp = 1;
float4 g_LightDirZ;
float4 g_LightDirX;
float4 g_LightDirY;
float3 g_LightDirW = {0, -1, 0};
float4 g_LightColor = {1, 1, 1, 1};
float  g_AttStart = 0;
float  g_AttEnd = 1;
float  g_SpotInner = 0.9;
float  g_SpotOutter = 0.8;
float  g_LightInnerX = 1;
float  g_LightOutterX = 1;
float  g_LightInnerY = 1;
float  g_LightOutterY = 1;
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
  mat4 Skin(vec4 Indices, vec4 Weights, int Count) {
    if (Count == 1) return g_SkinPallete[int(Indices.x + 0.5)];
    mat4 m = g_SkinPallete[int(Indices.x + 0.5)] * Weights.x;
    m += g_SkinPallete[int(Indices.y + 0.5)] * Weights.y;
    if (Count > 2) m += g_SkinPallete[int(Indices.z + 0.5)] * Weights.z;
    if (Count > 3) m += g_SkinPallete[int(Indices.w + 0.5)] * Weights.w;
    return m;
  }
  vec3 PackNormal(vec3 n) { return normalize(n) * 0.5 + 0.5; }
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
  out mat3 TangentToWorld;
  out float Depth;
  void main() {
    mat4 model = mat4(1.0);
#if VARIANT > 4
    model = Skin(BlendIndices, BlendWeights, VARIANT - 4);
#endif
    vec4 p = vec4(Position, 1.0) * model;
    mat3 toWorld = mat3(model) * mat3(g_W);
    TangentToWorld = mat3(Tangent * toWorld, Binormal * toWorld, Normal * toWorld);
    gl_Position = p * g_WVP;
    Depth = gl_Position.z / gl_Position.w;
    UV0 = TexCoord0;
    UV1 = TexCoord1;
  }
}

fragment PS_General[5] {
  in vec2 UV0;
  in vec2 UV1;
  in mat3 TangentToWorld;
  in float Depth;
  layout(location = 0) out vec4 OutColour;
  layout(location = 1) out vec4 OutLight;
  layout(location = 2) out vec4 OutNormal;
  layout(location = 3) out vec4 OutDepth;
  vec3 NormalFrom(vec4 Texel) { return TangentToWorld * (Texel.xyz * 2.0 - 1.0); }
  void main() {
    vec4 colour = texture(TexDiffuse0, UV0);
    vec3 normal = NormalFrom(texture(TexNormals0, UV0));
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
    OutColour = colour;
#if VARIANT == 4
    OutLight = vec4(1.0);  // characters carry no light map
#else
    OutLight = texture(TexLightMap, UV1);
#endif
    OutNormal = vec4(PackNormal(normal), 1.0);
    OutDepth = vec4(Depth, 0.0, 0.0, 1.0);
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
  float Attenuation(float Distance) {
    return clamp((g_AttEnd - Distance) / max(g_AttEnd - g_AttStart, 1e-4), 0.0, 1.0);
  }
  void main() {
    vec2 uv = ScreenUV.xy / ScreenUV.w;
    float depth = texture(TexDSDepth, uv).r;
    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    vec4 world = clip * g_WVPi;
    vec3 p = world.xyz / world.w;
    vec3 n = texture(TexDSNormals, uv).xyz * 2.0 - 1.0;
    vec3 albedo = texture(TexDSColor, uv).rgb;
#if defined(POINT_LIGHT)
    vec3 toLight = g_LightPosW - p;
    float distance = length(toLight);
    float stored = texture(TexLightDepthCube, -toLight).r / g_LightMaxDepthRcp;
    float lit = distance <= stored + 0.05 ? 1.0 : 0.0;
    float amount = Attenuation(distance) * max(dot(n, toLight / distance), 0.0);
#elif defined(SPOT_LIGHT)
    vec3 toLight = g_LightPosW - p;
    float distance = length(toLight);
    float cone = dot(-toLight / distance, normalize(g_LightDirW));
    vec4 shadow = vec4(p, 1.0) * g_LightTexWVP;
    float stored = texture(TexLightDepth, shadow.xy / shadow.w).r / g_LightMaxDepthRcp;
    float lit = distance <= stored + 0.05 ? 1.0 : 0.0;
    float amount = Attenuation(distance) * max(dot(n, toLight / distance), 0.0) *
                   smoothstep(g_SpotOutter, g_SpotInner, cone);
#else
    float along = dot(p, g_LightDirZ.xyz) - g_LightDirZ.w;
    float x = abs(dot(p, g_LightDirX.xyz) - g_LightDirX.w);
    float y = abs(dot(p, g_LightDirY.xyz) - g_LightDirY.w);
    vec4 shadow = vec4(p, 1.0) * g_LightTexWVP;
    float stored = texture(TexLightDepth, shadow.xy / shadow.w).r / g_LightMaxDepthRcp;
    float lit = along <= stored + 0.05 ? 1.0 : 0.0;
    float edge = (1.0 - smoothstep(g_LightInnerX, g_LightOutterX, x)) *
                 (1.0 - smoothstep(g_LightInnerY, g_LightOutterY, y));
    float amount = Attenuation(along) * edge * max(dot(n, -normalize(g_LightDirW)), 0.0);
#endif
    OutColour = vec4(albedo * g_LightColor.rgb * amount * lit, 1.0);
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

technique DeferredShading {
  pass P0 {
    Texture[0] = TexDSColor;
    Texture[1] = TexDSNormals;
    Texture[2] = TexDSDepth;
    Texture[3] = TexLightDepthCube;
    Texture[4] = TexLightDepth;
    MinFilter[2] = Point;
    MagFilter[2] = Point;
    AddressU[4] = Clamp;
    AddressV[4] = Clamp;
    AlphaTestEnable = false;
    VertexShader = VS_Volume;
    PixelShader = PS_Light[PS_Index];
  }
}
