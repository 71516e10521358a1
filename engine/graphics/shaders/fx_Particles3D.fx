// Particles: camera-facing quads whose vertices carry world positions already spread around the
// particle, a colour and texture coordinates 0 … 1 across the quad. Each quad fades to a soft
// round spot. Quad blends additively (sparks, fire), QuadArr with the source alpha (smoke, dust).

float4x4 g_WVP : WORLDVIEWPROJECTION;

vertex VS_Particle {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_COLOR0) in vec4 Color;
  layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
  out vec4 vColour;
  out vec2 vUV;
  void main() {
    gl_Position = vec4(Position, 1.0) * g_WVP;
    vColour = Color;
    vUV = TexCoord;
  }
}

fragment PS_Particle {
  in vec4 vColour;
  in vec2 vUV;
  layout(location = 0) out vec4 Colour;
  void main() {
    float r = length(vUV * 2.0 - 1.0);
    Colour = vec4(vColour.rgb, vColour.a * (1.0 - smoothstep(0.5, 1.0, r)));
  }
}

technique Quad {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    VertexShader = VS_Particle;
    PixelShader = PS_Particle;
  }
}

technique QuadArr {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    VertexShader = VS_Particle;
    PixelShader = PS_Particle;
  }
}
