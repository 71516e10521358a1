// Grass blades swaying in the wind, driven by constant registers only:
//   vs_c[0..3]  world × view × projection, one row per register
//   vs_c[4]     x: time in seconds, y: sway amplitude (world units), z: sway frequency (Hz),
//               w: phase change per world unit along x and z
//   vs_c[5]     colour at the root;  vs_c[6]  colour at the tip
// Texture coordinate v runs from 0 at the tip to 1 at the root; the root stays in place.
layout(location = ATTR_POSITION) in vec3 Position;
layout(location = ATTR_TEXCOORD0) in vec2 TexCoord;
out vec2 UV;
out vec4 Colour;

void main() {
  float tip = 1.0 - clamp(TexCoord.y, 0.0, 1.0);
  float phase = vs_c[4].x * vs_c[4].z * 6.2831853 + (Position.x + Position.z) * vs_c[4].w;
  vec3 p = Position;
  p.x += sin(phase) * vs_c[4].y * tip * tip;
  p.z += cos(phase * 0.7) * vs_c[4].y * 0.5 * tip * tip;
  gl_Position = p.x * vs_c[0] + p.y * vs_c[1] + p.z * vs_c[2] + vs_c[3];
  UV = TexCoord;
  Colour = mix(vs_c[5], vs_c[6], tip);
}
