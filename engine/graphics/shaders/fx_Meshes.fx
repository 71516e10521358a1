// Meshes: forward lighting in view space from what the light cache hands over (the ambient sum,
// point lights with their squared ranges, directional lights pointing towards the light), with
// skinning of up to four weights, and diffuse, specular and normal maps. A map left unset (no
// texture) reads as white diffuse, no specular and the vertex normal: the effect wrapper keeps
// HasTexDiffuse, HasTexSpecular and HasTexNormals in step with the textures set.
//
// Vertex layout: position, tangent, binormal, normal, texture coordinate 0, then for skinned
// geometry 1 … 4 bone indices (floats) and, from two weights up, as many weights.
// Techniques: vzsm3st / vzsm3sk (static / skinned, every map), vzsm2st / vzsm2sk (the same
// without specular and normal maps), vzm01d (diffuse map only, unlit), vzm02d (diffuse map lit).
// MaxBoneWeights (weights − 1) selects the skinning variant. The light counts are read at run
// time, so LightShaderIndex (points × 9 + directionals) is accepted but selects nothing.

float4x4 WVP : WORLDVIEWPROJECTION;
float4x4 WV : WORLDVIEW;
float4x4 SkinPallete[128];
float4   LightAmbient = {0, 0, 0, 0};
int      LightShaderIndex = 0;
int      LightCountPoint = 0;
float4   LightPosPoint[8];
float4   LightColorPoint[8];
float    LightRangePoint[8];
int      LightCountDirectional = 0;
float4   LightDirDirectional[8];
float4   LightColorDirectional[8];
int      MaxBoneWeights = 0;
texture  TexDiffuse;
texture  TexSpecular;
texture  TexNormals;
bool     HasTexDiffuse = false;
bool     HasTexSpecular = false;
bool     HasTexNormals = false;

glsl {
const float kSpecularPower = 32.0;

#ifdef VERTEX
layout(location = ATTR_POSITION) in vec3 Position;
layout(location = ATTR_TANGENT) in vec3 Tangent;
layout(location = ATTR_BINORMAL) in vec3 Binormal;
layout(location = ATTR_NORMAL) in vec3 Normal;
layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
layout(location = ATTR_BLENDINDICES) in vec4 BlendIndices;
layout(location = ATTR_BLENDWEIGHT) in vec4 BlendWeights;
out vec3 vViewPos;
out vec3 vNormal;
out vec3 vTangent;
out vec3 vBinormal;
out vec2 vUV;

mat4 Bone(float Index) { return SkinPallete[clamp(int(Index + 0.5), 0, 127)]; }

// Weights as stored: one weight means the single bone counts fully.
mat4 Skin(int Weights) {
  if (Weights <= 1) return Bone(BlendIndices.x);
  mat4 m = mat4(0.0);
  for (int i = 0; i < Weights; ++i) m += BlendWeights[i] * Bone(BlendIndices[i]);
  return m;
}

void Emit(mat4 Model) {
  vec4 p = vec4(Position, 1.0) * Model;
  gl_Position = p * WVP;
  vViewPos = (p * WV).xyz;
  vNormal = (vec4(Normal, 0.0) * Model * WV).xyz;
  vTangent = (vec4(Tangent, 0.0) * Model * WV).xyz;
  vBinormal = (vec4(Binormal, 0.0) * Model * WV).xyz;
  vUV = TexCoord;
}
#endif

#ifdef FRAGMENT
in vec3 vViewPos;
in vec3 vNormal;
in vec3 vTangent;
in vec3 vBinormal;
in vec2 vUV;
layout(location = 0) out vec4 Colour;

vec4 Albedo() { return HasTexDiffuse ? texture(TexDiffuse, vUV) : vec4(1.0); }

#ifdef ALL_MAPS
vec3 MappedNormal(vec3 N) {
  if (!HasTexNormals) return N;
  vec3 t = texture(TexNormals, vUV).xyz * 2.0 - 1.0;
  vec3 mapped = t.x * normalize(vTangent) + t.y * normalize(vBinormal) + t.z * N;
  return length(mapped) > 1e-5 ? normalize(mapped) : N;
}
#endif

// Adds one light arriving from direction L (unit, towards the light) with colour C.
void AddLight(vec3 N, vec3 V, vec3 L, vec3 C, inout vec3 Diffuse, inout vec3 Specular) {
  float nl = dot(N, L);
  if (nl <= 0.0) return;
  Diffuse += C * nl;
  Specular += C * pow(max(dot(N, normalize(L + V)), 0.0), kSpecularPower);
}

// The normal and specular maps take part in ALL_MAPS elements only, so other programs do not
// sample them (and their passes need not bind them).
vec4 Shade() {
  vec3 N = normalize(vNormal);
#ifdef ALL_MAPS
  N = MappedNormal(N);
#endif
  vec3 V = normalize(-vViewPos);
  vec3 diffuse = LightAmbient.rgb;
  vec3 specular = vec3(0.0);
  int points = clamp(LightCountPoint, 0, 8);
  for (int i = 0; i < points; ++i) {
    vec3 toLight = LightPosPoint[i].xyz - vViewPos;
    float d2 = dot(toLight, toLight);
    float fade = LightRangePoint[i] > 0.0 ? clamp(1.0 - d2 / LightRangePoint[i], 0.0, 1.0) : 0.0;
    if (fade > 0.0 && d2 > 1e-12)
      AddLight(N, V, toLight * inversesqrt(d2), LightColorPoint[i].rgb * fade, diffuse, specular);
  }
  int directionals = clamp(LightCountDirectional, 0, 8);
  for (int i = 0; i < directionals; ++i) {
    vec3 L = LightDirDirectional[i].xyz;
    if (dot(L, L) > 1e-12)
      AddLight(N, V, normalize(L), LightColorDirectional[i].rgb, diffuse, specular);
  }
  vec4 albedo = Albedo();
  vec3 colour = albedo.rgb * diffuse;
#ifdef ALL_MAPS
  if (HasTexSpecular) colour += texture(TexSpecular, vUV).rgb * specular;
#endif
  return vec4(colour, albedo.a);
}
#endif
}

vertex VShaderStatic {
  void main() { Emit(mat4(1.0)); }
}

vertex VShaderSkinnedSM3Arr[4] (WEIGHTS_1, WEIGHTS_2, WEIGHTS_3, WEIGHTS_4) {
  void main() { Emit(Skin(VARIANT + 1)); }
}

vertex VShaderSkinnedSM2Arr[4] (WEIGHTS_1, WEIGHTS_2, WEIGHTS_3, WEIGHTS_4) {
  void main() { Emit(Skin(VARIANT + 1)); }
}

// Element 0 lights with the diffuse map only, element 1 with every map.
fragment PShaderSM3Arr[2] (DIFFUSE_MAP, ALL_MAPS) {
  void main() { Colour = Shade(); }
}

fragment PShaderSM2 {
  void main() { Colour = Shade(); }
}

fragment PShaderUnlit {
  void main() { Colour = Albedo(); }
}

technique vzsm3st {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    Texture[1] = TexNormals;
    Texture[2] = TexSpecular;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    MinFilter[1] = Linear; MagFilter[1] = Linear; MipFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    VertexShader = VShaderStatic;
    PixelShader = PShaderSM3Arr[1];
  }
}

technique vzsm3sk {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    Texture[1] = TexNormals;
    Texture[2] = TexSpecular;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    MinFilter[1] = Linear; MagFilter[1] = Linear; MipFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear; MipFilter[2] = Linear;
    VertexShader = VShaderSkinnedSM3Arr[MaxBoneWeights];
    PixelShader = PShaderSM3Arr[1];
  }
}

technique vzsm2st {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VShaderStatic;
    PixelShader = PShaderSM2;
  }
}

technique vzsm2sk {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VShaderSkinnedSM2Arr[MaxBoneWeights];
    PixelShader = PShaderSM2;
  }
}

technique vzm01d {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VShaderStatic;
    PixelShader = PShaderUnlit;
  }
}

technique vzm02d {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Linear; MagFilter[0] = Linear; MipFilter[0] = Linear;
    VertexShader = VShaderStatic;
    PixelShader = PShaderSM3Arr[0];
  }
}
