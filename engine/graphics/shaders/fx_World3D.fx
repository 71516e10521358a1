// World rendering in several passes over objects whose vertices carry position, normal and
// texture coordinates 0 (material) and 1 (light map); skinned objects add up to four bone
// indices and weights. VS_Index: 0 static, 1 … 4 skinned with that many weights (positions
// through g_SkinPallete, then g_W). Light passes add up (blend one, one).
//   vzAmbience    diffuse × g_Ambient, alpha g_CharAlpha
//   vzSimple      diffuse × (g_Ambient + g_LightColor × N·L), light along g_LightDir
//   vzLightMap    diffuse × TexLightMap
//   vzShadowMap   one light (PS_Index 0 point, 1 spot, 2 directional) attenuated over
//                 g_LightAtt (start, end), spot cones g_SpotInner / g_SpotOutter (cosines),
//                 shadowed through TexDepth (light depth at g_LightWVP, g_DepthBias added,
//                 g_ShadowMapStep texels apart over a 3 × 3 filter; point lights unshadowed)
//   vzShadowProj  diffuse darkened by the projected shadow image TexShadowProj
//   vzDepth       distance from g_LightPosW × g_DepthScale
//   vzShadowDepth the depth the light sees (with g_WVP the light's), plus the biases
//   vzDepthClear  1 everywhere (a clip-space quad)
//   vzBlur        TexBlur averaged over five texels g_BlurOffset apart (a clip-space quad)
// TexDepth0 … TexDepth5, g_CubeShadowIndex, g_ProjShadowIndex, g_CubeSampleMap,
// g_ProjSampleMap, g_LightProj, TexNormals and TexSpecular are accepted for callers that set
// them; these passes do not read them.

int      VS_Index = 0;
int      PS_Index = 0;
float4x4 g_W : WORLD;
float4x4 g_WVP : WORLDVIEWPROJECTION;
float4x4 g_LightWVP;
float4x4 g_LightProj;
float3   g_CamPosW;
float3   g_LightPosW;
float3   g_LightDir = {0, -1, 0};
float4   g_LightColor = {1, 1, 1, 1};
float2   g_LightAtt = {0, 100};
float    g_SpotInner = 0.9;
float    g_SpotOutter = 0.8;
int      g_CubeShadowIndex = 0;
int      g_ProjShadowIndex = 0;
float    g_DepthBias = 0.001;
float    g_SlopeScaleDepthBias = 0;
float    g_DepthScale = 0.01;
float    g_ShadowMapStep = 1;
float4   g_CubeSampleMap[6];
float4   g_ProjSampleMap[4];
float4x4 g_SkinPallete[128];
float2   g_BlurOffset = {0.00390625, 0};
float4   g_Ambient = {0.2, 0.2, 0.2, 1};
float    g_CharAlpha = 1;
texture  TexDiffuse;
texture  TexNormals;
texture  TexSpecular;
texture  TexLightMap;
texture  TexShadowProj;
texture  TexDepth0;
texture  TexDepth1;
texture  TexDepth2;
texture  TexDepth3;
texture  TexDepth4;
texture  TexDepth5;
texture  TexDepth;
texture  TexBlur;

glsl {
#ifdef FRAGMENT
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
in vec2 vUV2;
in vec4 vLight;
layout(location = 0) out vec4 Colour;
#endif
}

vertex VS_World[5] (STATIC, SKIN_1, SKIN_2, SKIN_3, SKIN_4) {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_NORMAL) in vec3 Normal;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord0;
  layout(location = ATTR_TEXCOORD1) in vec2 TexCoord1;
  layout(location = ATTR_BLENDINDICES) in vec4 BlendIndices;
  layout(location = ATTR_BLENDWEIGHT) in vec4 BlendWeights;
  out vec3 vWorld;
  out vec3 vNormal;
  out vec2 vUV;
  out vec2 vUV2;
  out vec4 vLight;
  mat4 Bone(float Index) { return g_SkinPallete[clamp(int(Index + 0.5), 0, 127)]; }
  void main() {
    mat4 model = mat4(1.0);
    if (VARIANT == 1) model = Bone(BlendIndices.x);
    if (VARIANT > 1) {
      model = mat4(0.0);
      for (int i = 0; i < VARIANT; ++i) model += BlendWeights[i] * Bone(BlendIndices[i]);
    }
    vec4 p = vec4(Position, 1.0) * model;
    gl_Position = p * g_WVP;
    vec4 world = p * g_W;
    vWorld = world.xyz;
    vNormal = (vec4(Normal, 0.0) * model * g_W).xyz;
    vUV = TexCoord0;
    vUV2 = TexCoord1;
    vLight = world * g_LightWVP;
  }
}

vertex VS_Screen {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord0;
  out vec2 vUV;
  void main() {
    gl_Position = vec4(Position.xy, 0.0, 1.0);
    vUV = TexCoord0;
  }
}

fragment PS_Colour[3] (AMBIENCE, SIMPLE, LIGHT_MAP) {
  void main() {
    vec4 d = texture(TexDiffuse, vUV);
#if defined(AMBIENCE)
    Colour = vec4(d.rgb * g_Ambient.rgb, d.a * g_CharAlpha);
#elif defined(SIMPLE)
    float nl = max(dot(normalize(vNormal), -normalize(g_LightDir)), 0.0);
    Colour = vec4(d.rgb * (g_Ambient.rgb + g_LightColor.rgb * nl), d.a);
#else
    Colour = vec4(d.rgb * texture(TexLightMap, vUV2).rgb, d.a);
#endif
  }
}

fragment PS_Light[3] (POINT, SPOT, DIRECTIONAL) {
  float Lit(vec3 P) {
    float shadow = 0.0;
    vec2 step = g_ShadowMapStep / vec2(textureSize(TexDepth, 0));
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x)
        shadow += P.z - g_DepthBias <= texture(TexDepth, P.xy + vec2(x, y) * step).r ? 1.0 : 0.0;
    return shadow / 9.0;
  }
  void main() {
    vec3 N = normalize(vNormal);
#if defined(DIRECTIONAL)
    vec3 L = -normalize(g_LightDir);
    float distance = dot(vWorld - g_LightPosW, normalize(g_LightDir));
#else
    vec3 toLight = g_LightPosW - vWorld;
    float distance = length(toLight);
    vec3 L = toLight / max(distance, 1e-6);
#endif
    float fade = 1.0 - clamp((distance - g_LightAtt.x) / max(g_LightAtt.y - g_LightAtt.x, 1e-6), 0.0, 1.0);
#if defined(SPOT)
    fade *= smoothstep(g_SpotOutter, g_SpotInner, dot(-L, normalize(g_LightDir)));
#endif
#if !defined(POINT)
    vec3 P = vLight.xyz / vLight.w;
    fade *= Lit(vec3(P.xy * vec2(0.5, -0.5) + 0.5, P.z));
#endif
    vec4 d = texture(TexDiffuse, vUV);
    Colour = vec4(d.rgb * g_LightColor.rgb * max(dot(N, L), 0.0) * fade, 1.0);
  }
}

fragment PS_ShadowProj {
  void main() {
    vec3 P = vLight.xyz / vLight.w;
    vec2 uv = P.xy * vec2(0.5, -0.5) + 0.5;
    vec4 d = texture(TexDiffuse, vUV);
    Colour = vec4(d.rgb * texture(TexShadowProj, uv).rgb, d.a);
  }
}

fragment PS_Depth[2] (RADIAL, FROM_LIGHT) {
  void main() {
#if defined(RADIAL)
    float depth = length(vWorld - g_LightPosW) * g_DepthScale;
#else
    float slope = max(abs(dFdx(gl_FragCoord.z)), abs(dFdy(gl_FragCoord.z)));
    float depth = gl_FragCoord.z + g_DepthBias + slope * g_SlopeScaleDepthBias;
#endif
    Colour = vec4(depth, depth, depth, 1.0);
  }
}

fragment PS_Screen[2] (CLEAR, BLUR) {
  void main() {
#if defined(CLEAR)
    Colour = vec4(1.0);
#else
    vec4 sum = vec4(0.0);
    for (int i = -2; i <= 2; ++i) sum += texture(TexBlur, vUV + float(i) * g_BlurOffset);
    Colour = sum / 5.0;
#endif
  }
}

technique vzAmbience {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Colour[0];
  }
}

technique vzSimple {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Colour[1];
  }
}

technique vzLightMap {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexDiffuse;
    Texture[1] = TexLightMap;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    MinFilter[1] = Linear; MagFilter[1] = Linear;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Colour[2];
  }
}

technique vzShadowMap {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = One;
    DestBlend = One;
    Texture[0] = TexDiffuse;
    Texture[1] = TexDepth;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    AddressU[1] = Clamp; AddressV[1] = Clamp;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Light[PS_Index];
  }
}

technique vzShadowProj {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexDiffuse;
    Texture[1] = TexShadowProj;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    MinFilter[1] = Linear; MagFilter[1] = Linear;
    AddressU[1] = Clamp; AddressV[1] = Clamp;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_ShadowProj;
  }
}

technique vzDepth {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Depth[0];
  }
}

technique vzShadowDepth {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    VertexShader = VS_World[VS_Index];
    PixelShader = PS_Depth[1];
  }
}

technique vzDepthClear {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    VertexShader = VS_Screen;
    PixelShader = PS_Screen[0];
  }
}

technique vzBlur {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexBlur;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Screen;
    PixelShader = PS_Screen[1];
  }
}
