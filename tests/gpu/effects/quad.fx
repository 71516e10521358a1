// Screen quads for the runtime tests: a textured, tinted, transformed quad, and a quad whose
// colour comes from the selected shader variant.
float4x4 g_WVP : WORLDVIEWPROJECTION = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
float4   g_Colour : COLOR = {1, 1, 1, 1};
texture  TexDiffuse;
int      VS_Index = 0;
int      PS_Index = 0;

vertex VS_Quad {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
  out vec2 UV;
  void main() {
    gl_Position = vec4(Position, 1.0) * g_WVP;
    UV = TexCoord;
  }
}

fragment PS_Textured {
  in vec2 UV;
  layout(location = 0) out vec4 Colour;
  void main() { Colour = texture(TexDiffuse, UV) * g_Colour; }
}

// Element k moves the quad by k × 0 (no move) and tints nothing: the vertex variants differ
// only in the code they compile, which is what the program count sees.
vertex VS_Variant[3] {
  layout(location = ATTR_POSITION) in vec3 Position;
  void main() { gl_Position = vec4(Position * (1.0 + float(VARIANT) * 0.0), 1.0); }
}

fragment PS_Variant[4] (RED, GREEN, BLUE, TINT) {
  layout(location = 0) out vec4 Colour;
  void main() {
#if defined(RED)
    Colour = vec4(1.0, 0.0, 0.0, 1.0);
#elif defined(GREEN)
    Colour = vec4(0.0, 1.0, 0.0, 1.0);
#elif defined(BLUE)
    Colour = vec4(0.0, 0.0, 1.0, 1.0);
#else
    Colour = g_Colour;
#endif
  }
}

technique Textured {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    AlphaBlendEnable = false;
    AlphaTestEnable = false;
    Texture[0] = TexDiffuse;
    MinFilter[0] = Point;
    MagFilter[0] = Point;
    MipFilter[0] = None;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    VertexShader = VS_Quad;
    PixelShader = PS_Textured;
  }
}

technique Variants {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    AlphaBlendEnable = false;
    AlphaTestEnable = false;
    VertexShader = VS_Variant[VS_Index];
    PixelShader = PS_Variant[PS_Index];
  }
}
