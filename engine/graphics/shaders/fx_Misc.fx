// Miscellaneous passes over geometry whose vertices are in world space (WVP is the view ×
// projection): Standard draws the vertex colour (VS_Index 1) or white (VS_Index 0), times the
// colour PS_Index picks (0: as it is, 1: grey); DepthLinear writes the distance along DepthDirW
// (xyz: unit direction, w: its dot product with the origin) and DepthRadial the distance from
// DepthOriginW, both times DepthMaxRcp; VSM writes the linear depth and its square for a
// variance shadow map.

int      VS_Index = 0;
int      PS_Index = 0;
float4x4 WVP : VIEWPROJECTION;
float4   DepthDirW = {0, 0, 1, 0};
float    DepthMaxRcp = 1;
float3   DepthOriginW = {0, 0, 0};

vertex VS_Misc[2] (PLAIN, VERTEX_COLOUR) {
  layout(location = ATTR_POSITION) in vec3 Position;
  layout(location = ATTR_COLOR0) in vec4 Color;
  out vec4 vColour;
  out vec3 vWorld;
  void main() {
    gl_Position = vec4(Position, 1.0) * WVP;
    vWorld = Position;
#ifdef VERTEX_COLOUR
    vColour = Color;
#else
    vColour = vec4(1.0);
#endif
  }
}

fragment PS_Misc[5] (COLOUR, GREY, DEPTH_LINEAR, DEPTH_RADIAL, VARIANCE) {
  in vec4 vColour;
  in vec3 vWorld;
  layout(location = 0) out vec4 Colour;
  void main() {
    float linear = (dot(vWorld, DepthDirW.xyz) - DepthDirW.w) * DepthMaxRcp;
#if defined(COLOUR)
    Colour = vColour;
#elif defined(GREY)
    Colour = vec4(vec3(dot(vColour.rgb, vec3(0.299, 0.587, 0.114))), vColour.a);
#elif defined(DEPTH_LINEAR)
    Colour = vec4(linear, linear, linear, 1.0);
#elif defined(DEPTH_RADIAL)
    float radial = length(vWorld - DepthOriginW) * DepthMaxRcp;
    Colour = vec4(radial, radial, radial, 1.0);
#else
    Colour = vec4(linear, linear * linear, 0.0, 1.0);
#endif
  }
}

technique Standard {
  pass P0 {
    VertexShader = VS_Misc[VS_Index];
    PixelShader = PS_Misc[PS_Index];
  }
}

technique VSM {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    VertexShader = VS_Misc[0];
    PixelShader = PS_Misc[4];
  }
}

technique DepthLinear {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    VertexShader = VS_Misc[0];
    PixelShader = PS_Misc[2];
  }
}

technique DepthRadial {
  pass P0 {
    ZEnable = true;
    ZWriteEnable = true;
    VertexShader = VS_Misc[0];
    PixelShader = PS_Misc[3];
  }
}
