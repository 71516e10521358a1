// Every parameter type, with semantics and defaults, two techniques and a variant array.
bool   Enabled = true;
int    VS_Index = 0;
int    PS_Index : VARIANT_INDEX = 2;
float  Scale = 0.5;
float2 Offset = {1, -2};
float3 LightPosW : LIGHTPOSITION = {1.5, 2.5, 3.5};
float4 Tint : COLOR0 = {1, 0.5, 0.25, 1};
float4x4 WVP : WORLDVIEWPROJECTION = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
float4x4 Palette[4];
float4 LightColors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
float  Weights[2] = {0.25, 0.75};
int    Counts[2] = {3, -4};
bool   Flags[2] = {false, true};
texture DiffuseMap : DIFFUSE;
textureCube EnvMap;
string Name = "params \"test\"";

glsl {
  vec4 Lit(vec4 Colour) { return Enabled ? Colour * Tint : Colour; }
}

vertex VS_Main[2] {
  layout(location = ATTR_POSITION) in vec4 Position;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
  out vec2 UV;
  void main() {
    vec4 p = Position * WVP;
#if VARIANT == 1
    p = Position * Palette[0] * WVP;
#endif
    gl_Position = p + vec4(Offset * Scale, 0.0, 0.0) * Weights[0];
    UV = TexCoord;
  }
}

fragment PS_Main[3] (LIGHT_POINT, LIGHT_SPOT, LIGHT_DIR) {
  in vec2 UV;
  layout(location = 0) out vec4 Colour;
  void main() {
    vec4 c = texture(DiffuseMap, UV);
#ifdef LIGHT_SPOT
    c *= LightColors[1];
#elif defined(LIGHT_DIR)
    c.rgb += texture(EnvMap, LightPosW).rgb * float(Counts[0] + Counts[1]);
#endif
    Colour = Lit(c) * (Flags[1] ? 1.0 : 0.5);
  }
}

technique Standard {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = false;
    ZFunc = LessEqual;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    CullMode = None;
    ColorWriteEnable = Red | Green | Blue;
    DepthBias = -0.0005;
    AlphaRef = 0x80;
    Texture[0] = DiffuseMap;
    Texture[3] = EnvMap;
    AddressU[0] = Clamp;
    AddressV[0] = Wrap;
    MinFilter[1] = Linear;
    MipMapLodBias[0] = 1;
    VertexShader = VS_Main[VS_Index];
    PixelShader = PS_Main[PS_Index];
  }
  pass {
    CullMode = 3;
    Texture[0] = DiffuseMap;
    Texture[1] = EnvMap;
    VertexShader = VS_Main[1];
    fragmentshader = PS_Main[2];  // state names take any case
  }
}

technique FixedFunction {
  pass Only {
    Lighting = false;
    ZEnable = UseW;
  }
}
