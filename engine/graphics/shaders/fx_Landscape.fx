// Landscape: a height-field mesh (position, texture coordinate 0 across the whole terrain) lit
// by one directional light. TexNormals holds the terrain's world-space normals (rgb × 2 − 1),
// TexMask.r blends the detail in (g_LandProps.x: how much), TexDiffuseSpecularMap the tiled
// detail colour (rgb) and specular strength (a), TexNormalHeightMap the tiled detail normals
// (rgb, tangent space along world x and z) and height (a). The detail repeats g_TexRepeat times
// across the terrain; g_TexDims is the detail texture's size in texels.
// vzLandPlain: terrain normals only; vzLandBump: plus detail normals; vzLandParallax: plus a
// parallax offset of g_HeightMapScale; vzLandParallaxOcclusion: the offset found by marching
// g_MinSamples … g_MaxSamples steps (more at grazing angles), plain bump mapping where the
// detail is smaller than g_MipThreshold mip levels.

float4x4 g_W : WORLD;
float4x4 g_WV : WORLDVIEW;
float4x4 g_WVP : WORLDVIEWPROJECTION;
float3   g_LightDir = {0, -1, 0};
float4   g_LightDiffuse = {1, 1, 1, 1};
float4   g_LightAmbient = {0.2, 0.2, 0.2, 1};
float4   g_LandProps = {1, 0, 0, 0};
float3   g_CamPos = {0, 0, 0};
float2   g_TexRepeat = {16, 16};
float2   g_TexDims = {256, 256};
float    g_SpecularPower = 16;
float    g_HeightMapScale = 0.02;
int      g_MipThreshold = 4;
int      g_MinSamples = 8;
int      g_MaxSamples = 32;
texture  TexNormals;
texture  TexMask;
texture  TexDiffuseSpecularMap;
texture  TexNormalHeightMap;

vertex VS_Land {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
  out vec3 vWorld;
  out vec2 vUV;
  void main() {
    gl_Position = vec4(Position, 1.0) * g_WVP;
    vWorld = (vec4(Position, 1.0) * g_W).xyz;
    vUV = TexCoord;
  }
}

fragment PS_Land[4] (PLAIN, BUMP, PARALLAX, OCCLUSION) {
  in vec3 vWorld;
  in vec2 vUV;
  layout(location = 0) out vec4 Colour;

  void main() {
    vec3 N = normalize(texture(TexNormals, vUV).xyz * 2.0 - 1.0);
    vec3 V = normalize(g_CamPos - vWorld);
    vec2 detailUV = vUV * g_TexRepeat;
    // Tangent frame of the detail: world x and z bent onto the terrain normal.
    vec3 T = normalize(vec3(1.0, 0.0, 0.0) - N * N.x);
    vec3 B = cross(T, N);
    vec3 viewT = vec3(dot(V, T), dot(V, B), max(dot(V, N), 0.05));
#if defined(PARALLAX)
    float h = texture(TexNormalHeightMap, detailUV).a;
    detailUV += viewT.xy / viewT.z * (h - 0.5) * g_HeightMapScale;
#elif defined(OCCLUSION)
    vec2 texels = fwidth(detailUV) * g_TexDims;
    float lod = log2(max(max(texels.x, texels.y), 1e-6));
    if (lod < float(g_MipThreshold)) {
      int steps = int(mix(float(g_MaxSamples), float(g_MinSamples), viewT.z));
      steps = clamp(steps, 1, 256);
      vec2 delta = -viewT.xy / viewT.z * g_HeightMapScale / float(steps);
      float layer = 1.0;
      float h = texture(TexNormalHeightMap, detailUV).a;
      for (int i = 0; i < steps && h < layer; ++i) {
        detailUV += delta;
        layer -= 1.0 / float(steps);
        h = textureLod(TexNormalHeightMap, detailUV, lod).a;
      }
    }
#endif
#if !defined(PLAIN)
    vec3 d = texture(TexNormalHeightMap, detailUV).xyz * 2.0 - 1.0;
    N = normalize(d.x * T + d.y * B + d.z * N);
#endif
    vec4 detail = texture(TexDiffuseSpecularMap, detailUV);
    float mask = texture(TexMask, vUV).r * g_LandProps.x;
    vec3 albedo = mix(vec3(1.0), detail.rgb, clamp(mask, 0.0, 1.0));
    vec3 L = -normalize(g_LightDir);
    float nl = max(dot(N, L), 0.0);
    float spec = nl > 0.0 ? pow(max(dot(N, normalize(L + V)), 0.0), g_SpecularPower) : 0.0;
    vec3 lit = albedo * (g_LightAmbient.rgb + g_LightDiffuse.rgb * nl) +
               g_LightDiffuse.rgb * spec * detail.a * mask;
    Colour = vec4(lit, 1.0);
  }
}

technique vzLandPlain {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexNormals; Texture[1] = TexMask; Texture[2] = TexDiffuseSpecularMap;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MinFilter[1] = Linear; MagFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    VertexShader = VS_Land;
    PixelShader = PS_Land[0];
  }
}

technique vzLandBump {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexNormals; Texture[1] = TexMask; Texture[2] = TexDiffuseSpecularMap;
    Texture[3] = TexNormalHeightMap;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MinFilter[1] = Linear; MagFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    MinFilter[3] = Linear; MagFilter[3] = Linear; MipFilter[3] = Linear;
    VertexShader = VS_Land;
    PixelShader = PS_Land[1];
  }
}

technique vzLandParallax {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexNormals; Texture[1] = TexMask; Texture[2] = TexDiffuseSpecularMap;
    Texture[3] = TexNormalHeightMap;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MinFilter[1] = Linear; MagFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    MinFilter[3] = Linear; MagFilter[3] = Linear; MipFilter[3] = Linear;
    VertexShader = VS_Land;
    PixelShader = PS_Land[2];
  }
}

technique vzLandParallaxOcclusion {
  pass P0 {
    ZEnable = true;
    Texture[0] = TexNormals; Texture[1] = TexMask; Texture[2] = TexDiffuseSpecularMap;
    Texture[3] = TexNormalHeightMap;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MinFilter[1] = Linear; MagFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    MinFilter[3] = Linear; MagFilter[3] = Linear; MipFilter[3] = Linear;
    VertexShader = VS_Land;
    PixelShader = PS_Land[3];
  }
}
