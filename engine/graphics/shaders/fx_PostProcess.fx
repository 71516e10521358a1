// Post-processing of an image (TexSource) drawn onto a quad whose vertices are in clip space
// (x, y in −1 … 1) with texture coordinates 0 … 1. PixelSize is one texel (1 / width,
// 1 / height). BlurNxN averages the N × N texels around each pixel; Blur takes the size from
// PS_Index (0: 3 × 3 … 9: 21 × 21). The filters:
//   Sharpen        centre × (1 + 4 Amount) − Amount × the four neighbours
//   Monotone       luminance tinted by Mask
//   Contrast       (colour − 0.5) × Scale + 0.5, raised to Power
//   Emboss         difference of the texels at ∓Offset texels, × Scale, around grey
//   Edge           Sobel gradient magnitude × Scale
//   ColorClamp     colour clamped to ClampMin … ClampMax
//   MonotoneClamp  luminance tinted by Mask, then clamped
//   DistortMap     texture coordinates moved by DistortMap (read at + DistortShift) × Amount
//   DistortMap2    moved by DistortMap (+ DistortShift0) and DistortMap2 (+ DistortShift1)
//   Bloom          adds Amount × the 5 × 5 average of what exceeds ClampMin, raised to Power

int     PS_Index = 0;
float2  Offset = {1, 1};
float2  PixelSize = {0.00390625, 0.00390625};
float   Scale = 1;
float   Amount = 1;
float4  Mask = {1, 1, 1, 1};
float   Power = 1;
float4  ClampMin = {0, 0, 0, 0};
float4  ClampMax = {1, 1, 1, 1};
float2  DistortShift = {0, 0};
float2  DistortShift0 = {0, 0};
float2  DistortShift1 = {0, 0};
texture DistortMap;
texture DistortMap2;
texture TexSource;

glsl {
#ifdef FRAGMENT
in vec2 vUV;
layout(location = 0) out vec4 Colour;
vec4 At(vec2 Texels) { return texture(TexSource, vUV + Texels * PixelSize); }
float Luminance(vec3 C) { return dot(C, vec3(0.299, 0.587, 0.114)); }
#endif
}

vertex VS_Quad {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
  out vec2 vUV;
  void main() {
    gl_Position = vec4(Position.xy, 0.0, 1.0);
    vUV = TexCoord;
  }
}

fragment PS_Blur[10] {
  void main() {
    const int radius = VARIANT + 1;
    vec4 sum = vec4(0.0);
    for (int y = -radius; y <= radius; ++y)
      for (int x = -radius; x <= radius; ++x) sum += At(vec2(x, y));
    Colour = sum / float((2 * radius + 1) * (2 * radius + 1));
  }
}

fragment PS_Filter[10] (SHARPEN, MONOTONE, CONTRAST, EMBOSS, EDGE, COLOR_CLAMP, MONOTONE_CLAMP,
                        DISTORT, DISTORT2, BLOOM) {
  void main() {
    vec4 c = At(vec2(0.0));
#if defined(SHARPEN)
    vec4 around = At(vec2(-1, 0)) + At(vec2(1, 0)) + At(vec2(0, -1)) + At(vec2(0, 1));
    Colour = vec4((c * (1.0 + 4.0 * Amount) - around * Amount).rgb, c.a);
#elif defined(MONOTONE)
    Colour = vec4(Luminance(c.rgb) * Mask.rgb, c.a);
#elif defined(CONTRAST)
    Colour = vec4(pow(clamp((c.rgb - 0.5) * Scale + 0.5, 0.0, 1.0), vec3(Power)), c.a);
#elif defined(EMBOSS)
    vec3 d = At(-Offset).rgb - At(Offset).rgb;
    Colour = vec4(vec3(0.5 + Luminance(d) * Scale), c.a);
#elif defined(EDGE)
    float tl = Luminance(At(vec2(-1, -1)).rgb), t = Luminance(At(vec2(0, -1)).rgb);
    float tr = Luminance(At(vec2(1, -1)).rgb), l = Luminance(At(vec2(-1, 0)).rgb);
    float r = Luminance(At(vec2(1, 0)).rgb), bl = Luminance(At(vec2(-1, 1)).rgb);
    float b = Luminance(At(vec2(0, 1)).rgb), br = Luminance(At(vec2(1, 1)).rgb);
    float gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float gy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
    Colour = vec4(vec3(sqrt(gx * gx + gy * gy) * Scale), c.a);
#elif defined(COLOR_CLAMP)
    Colour = clamp(c, ClampMin, ClampMax);
#elif defined(MONOTONE_CLAMP)
    Colour = clamp(vec4(Luminance(c.rgb) * Mask.rgb, c.a), ClampMin, ClampMax);
#elif defined(DISTORT)
    vec2 shift = (texture(DistortMap, vUV + DistortShift).rg * 2.0 - 1.0) * Amount;
    Colour = texture(TexSource, vUV + shift);
#elif defined(DISTORT2)
    vec2 shift = (texture(DistortMap, vUV + DistortShift0).rg * 2.0 - 1.0 +
                  texture(DistortMap2, vUV + DistortShift1).rg * 2.0 - 1.0) * Amount;
    Colour = texture(TexSource, vUV + shift);
#else
    vec3 glow = vec3(0.0);
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x)
        glow += pow(max(At(vec2(x, y)).rgb - ClampMin.rgb, vec3(0.0)), vec3(Power));
    Colour = vec4(c.rgb + glow / 25.0 * Amount, c.a);
#endif
  }
}

technique Blur3x3 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[0];
  }
}

technique Blur5x5 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[1];
  }
}

technique Blur7x7 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[2];
  }
}

technique Blur9x9 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[3];
  }
}

technique Blur11x11 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[4];
  }
}

technique Blur13x13 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[5];
  }
}

technique Blur15x15 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[6];
  }
}

technique Blur17x17 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[7];
  }
}

technique Blur19x19 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[8];
  }
}

technique Blur21x21 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[9];
  }
}

technique Blur {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = VS_Quad;
    PixelShader = PS_Blur[PS_Index];
  }
}

technique Sharpen {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[0];
  }
}

technique Monotone {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[1];
  }
}

technique Contrast {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[2];
  }
}

technique Emboss {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[3];
  }
}

technique Edge {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[4];
  }
}

technique ColorClamp {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[5];
  }
}

technique MonotoneClamp {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[6];
  }
}

technique DistortMap {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    Texture[1] = DistortMap;
    MinFilter[1] = Linear; MagFilter[1] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[7];
  }
}

technique DistortMap2 {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    Texture[1] = DistortMap;
    Texture[2] = DistortMap2;
    MinFilter[1] = Linear; MagFilter[1] = Linear;
    MinFilter[2] = Linear; MagFilter[2] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[8];
  }
}

technique Bloom {
  pass P0 {
    ZEnable = false;
    CullMode = None;
    Texture[0] = TexSource;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    MinFilter[0] = Linear; MagFilter[0] = Linear;
    VertexShader = VS_Quad;
    PixelShader = PS_Filter[9];
  }
}
