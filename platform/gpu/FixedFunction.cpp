/*
 * Builds GLSL 330 vertex and fragment shaders from a FixedFunctionKey that emulate fixed-function
 * transform, per-vertex lighting, texture-stage blending and alpha testing, then compiles, links
 * and caches them by key. FixedFunctionCache::Get hashes the key. On a miss it generates both
 * sources, links them through CompileProgram, records uniform locations and binds each stage
 * sampler uTexN to texture unit N. The vertex source writes vDiffuse, vSpecular and one vTexN per
 * stage, and the fragment source reads the same names, so both generators must see the same
 * StageCount. Linked programs are owned by the cache and freed by FixedFunctionProgram's
 * destructor.
 */
#include "platform/gpu/detail/FixedFunction.h"

#include <vector>

#include "platform/gpu/AttributeLocations.h"

namespace gpu {

namespace {

std::string Num(int N) { return std::to_string(N); }

// GLSL expression of a stage argument, as vec4.
std::string Argument(std::uint8_t Arg, int Stage, const FixedStageKey& S) {
  std::string V;
  // The low bits pick the source and the flag bits modify it. AlphaReplicate is applied before
  // Complement, so Temp with both flags yields "(vec4(1.0) - (temp).aaaa)". An unknown selector
  // reads current.
  switch (Arg & texture_arg::SelectMask) {
    case texture_arg::Diffuse: V = "vDiffuse"; break;
    case texture_arg::Current: V = "current"; break;
    // A texture argument on a stage without a texture reads as white rather than the unset tex
    // variable.
    case texture_arg::Texture: V = S.Texture == StageTexture::None ? "vec4(1.0)" : "tex"; break;
    case texture_arg::TFactor: V = "uTextureFactor"; break;
    case texture_arg::Specular: V = "vSpecular"; break;
    case texture_arg::Temp: V = "temp"; break;
    case texture_arg::Constant: V = "uStageConstant[" + Num(Stage) + "]"; break;
    default: V = "current"; break;
  }
  if (Arg & texture_arg::AlphaReplicate) V = "(" + V + ").aaaa";
  if (Arg & texture_arg::Complement) V = "(vec4(1.0) - " + V + ")";
  return V;
}

// Result of a stage operation on vec4 arguments a0, a1, a2 (the caller picks rgb or a).
std::string Operation(std::uint8_t Op) {
  using namespace texture_op;
  // Returns an expression over a0, a1 and a2; the fragment generator takes .rgb or .a of it and
  // clamps to 0..1. The blend ops use mix(a2, a1, f), so f = 1 gives a1. Any op not listed,
  // Disable included, yields current and leaves the value unchanged.
  switch (Op) {
    case SelectArg1: return "a1";
    case SelectArg2: return "a2";
    case Modulate: return "a1 * a2";
    case Modulate2x: return "a1 * a2 * 2.0";
    case Modulate4x: return "a1 * a2 * 4.0";
    case Add: return "a1 + a2";
    case AddSigned: return "a1 + a2 - 0.5";
    case AddSigned2x: return "(a1 + a2 - 0.5) * 2.0";
    case Subtract: return "a1 - a2";
    case AddSmooth: return "a1 + a2 - a1 * a2";
    case BlendDiffuseAlpha: return "mix(a2, a1, vDiffuse.a)";
    case BlendTextureAlpha: return "mix(a2, a1, tex.a)";
    case BlendFactorAlpha: return "mix(a2, a1, uTextureFactor.a)";
    case BlendCurrentAlpha: return "mix(a2, a1, current.a)";
    case BlendTextureAlphaPM: return "a1 + a2 * (1.0 - tex.a)";
    case PreModulate: return "a1";
    case ModulateAlphaAddColor: return "a1 + a1.aaaa * a2";
    case ModulateColorAddAlpha: return "a1 * a2 + a1.aaaa";
    case ModulateInvAlphaAddColor: return "(1.0 - a1.aaaa) * a2 + a1";
    case ModulateInvColorAddAlpha: return "(vec4(1.0) - a1) * a2 + a1.aaaa";
    // Maps each rgb from 0..1 to -0.5..0.5, then takes the dot product times 4 and broadcasts it
    // to all four channels. For example, a1 = a2 = (1, 0.5, 0.5) gives 4 × 0.25 = 1.0.
    case DotProduct3: return "vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0))";
    case MultiplyAdd: return "a0 + a1 * a2";
    case Lerp: return "mix(a2, a1, a0)";
    default: return "current";  // bump mapping has no fixed-function equivalent here
  }
}

// Builds a GLSL boolean for the alpha test. Never yields false, and any other unlisted value
// yields true.
std::string Compare(std::uint8_t Func, const std::string& A, const std::string& B) {
  switch (Func) {
    case cmp::Never: return "false";
    case cmp::Less: return A + " < " + B;
    case cmp::Equal: return A + " == " + B;
    case cmp::LessEqual: return A + " <= " + B;
    case cmp::Greater: return A + " > " + B;
    case cmp::NotEqual: return A + " != " + B;
    case cmp::GreaterEqual: return A + " >= " + B;
    default: return "true";
  }
}

// Uses a vertex colour only when the key selects it and the vertex actually carries that
// attribute; otherwise it falls back to the material uniform.
std::string MaterialColor(std::uint8_t Source, const char* Material, const FixedFunctionKey& K) {
  if (Source == material_source::Color1 && K.HasDiffuse) return "aColor0";
  if (Source == material_source::Color2 && K.HasSpecular) return "aColor1";
  return Material;
}

bool CompileStage(GLuint Shader, std::string& Error) {
  glCompileShader(Shader);
  GLint Ok = 0;
  glGetShaderiv(Shader, GL_COMPILE_STATUS, &Ok);
  if (Ok) return true;
  GLint Length = 0;
  glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &Length);
  // GL reports the log length including its terminator. The buffer is at least 1 byte so data() is
  // writable, and c_str() stops at the first NUL so trailing zeros are not appended to Error.
  std::string Log(static_cast<std::size_t>(Length > 0 ? Length : 1), '\0');
  glGetShaderInfoLog(Shader, Length, nullptr, Log.data());
  Error += Log.c_str();
  return false;
}

}  // namespace

// FNV-1a over every byte of the key, padding included, so two keys hash alike only when they are
// byte-identical.
std::size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& K) const {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(&K);
  std::size_t H = 1469598103934665603ull;
  for (std::size_t I = 0; I < sizeof K; ++I) H = (H ^ Bytes[I]) * 1099511628211ull;
  return H;
}

std::string FixedVertexSource(const FixedFunctionKey& K) {
  std::string S = "#version 330 core\n";
  S += "layout(location = " + Num(attrib::Position) + ") in vec4 aPosition;\n";
  if (K.HasNormal) S += "layout(location = " + Num(attrib::Normal) + ") in vec3 aNormal;\n";
  if (K.HasDiffuse) S += "layout(location = " + Num(attrib::Color0) + ") in vec4 aColor0;\n";
  if (K.HasSpecular) S += "layout(location = " + Num(attrib::Color1) + ") in vec4 aColor1;\n";
  // Declares only the coordinate sets that some stage with CoordSize > 0 reads. TexCoordSet must
  // be below 8 to index SetUsed.
  std::vector<bool> SetUsed(8, false);
  for (int I = 0; I < K.StageCount; ++I) {
    if (K.Stages[I].CoordSize > 0) SetUsed[K.Stages[I].TexCoordSet] = true;
  }
  for (int Set = 0; Set < 8; ++Set) {
    if (SetUsed[static_cast<std::size_t>(Set)]) {
      S +=
          "layout(location = " + Num(attrib::TexCoord0 + Set) + ") in vec4 aTex" + Num(Set) + ";\n";
    }
  }
  // These uniforms are declared unconditionally; any the compiler drops get location -1 in Get.
  S += "uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform mat3 uNormalMatrix;\n"
       "uniform vec4 uViewport;\nuniform mat4 uTexMatrix[8];\n";
  if (K.Lighting) {
    S += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\n"
         "uniform float uMatPower;\nuniform vec4 uGlobalAmbient;\n"
         "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8];\n"
         "uniform vec3 uLightPosition[8], uLightDirection[8];\n"
         "uniform vec4 uLightAttenuation[8];\n"  // a0, a1, a2, range
         "uniform vec4 uLightSpot[8];\n";        // cos(theta / 2), cos(phi / 2), falloff
  }
  S += "out vec4 vDiffuse;\nout vec4 vSpecular;\n";
  for (int I = 0; I < K.StageCount; ++I) S += "out vec4 vTex" + Num(I) + ";\n";
  S += "void main() {\n";
  // Here w is 1 / aPosition.w, or 1 when that is 0. Scaling ndc and z by w lets the hardware
  // divide restore them while keeping a per-vertex w for interpolation. For example, with
  // uViewport (0, 0, 640, 480) and x = 319.5, ndc.x = 320 / 640 × 2 − 1 = 0.
  if (K.PreTransformed) {
    // Screen pixels with centres on integers; row 0 at the top (the clip origin is upper left).
    S += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
         "  vec2 ndc = vec2((aPosition.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
         "                  1.0 - (aPosition.y + 0.5 - uViewport.y) / uViewport.w * 2.0);\n"
         "  gl_Position = vec4(ndc * w, aPosition.z * w, w);\n";
  } else {
    S += "  vec4 viewPos = uWorldView * vec4(aPosition.xyz, 1.0);\n"
         "  gl_Position = uProjection * viewPos;\n";
  }
  const std::string Diffuse = K.HasDiffuse ? "aColor0" : "vec4(1.0)";
  const std::string Specular = K.HasSpecular ? "aColor1" : "vec4(0.0)";
  // Pretransformed vertices are never lit, even with Lighting set; their colours pass through the
  // else branch.
  if (K.Lighting && !K.PreTransformed) {
    S += "  vec3 n = " + std::string(K.HasNormal ? "uNormalMatrix * aNormal" : "vec3(0.0)") + ";\n";
    // A missing normal gives n = 0, so the guard avoids normalizing a zero vector. Then nl is 0
    // and only ambient light and emissive contribute.
    if (K.NormalizeNormals) S += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
    S += "  vec4 cd = " + MaterialColor(K.DiffuseSource, "uMatDiffuse", K) +
         ";\n"
         "  vec4 ca = " +
         MaterialColor(K.AmbientSource, "uMatAmbient", K) +
         ";\n"
         "  vec4 cs = " +
         MaterialColor(K.SpecularSource, "uMatSpecular", K) +
         ";\n"
         "  vec4 ce = " +
         MaterialColor(K.EmissiveSource, "uMatEmissive", K) +
         ";\n"
         "  vec3 ambient = uGlobalAmbient.rgb;\n  vec3 diffuse = vec3(0.0);\n"
         "  vec3 specular = vec3(0.0);\n";
    // A local viewer gets a per-vertex direction toward the view-space origin; otherwise every
    // vertex shares one constant vector.
    S += K.LocalViewer ? "  vec3 toEye = -normalize(viewPos.xyz);\n"
                       : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    // Type 0 skips the light, 3 is directional and 2 is a spot. Any other nonzero type is treated
    // as a point light. Each light is emitted in its own braces so l, att and d do not clash
    // between lights.
    for (int L = 0; L < 8; ++L) {
      const int Type = K.LightTypes[static_cast<std::size_t>(L)];
      if (Type == 0) continue;
      const std::string I = "[" + Num(L) + "]";
      S += "  {\n    vec3 l; float att = 1.0;\n";
      if (Type == 3) {
        S += "    l = -uLightDirection" + I + ";\n";
      } else {
        // Attenuation is 0 beyond range a.w, otherwise 1 / (a0 + a1·d + a2·d²), or 1 when that sum
        // is not positive. For example, a = (1, 0, 0.25, 10) at dist 2 gives q = 2 and att = 0.5;
        // at dist 11, att = 0.
        S += "    vec3 d = uLightPosition" + I +
             " - viewPos.xyz;\n"
             "    float dist = length(d);\n    l = dist > 0.0 ? d / dist : vec3(0.0);\n"
             "    vec4 a = uLightAttenuation" +
             I +
             ";\n"
             "    float q = a.x + a.y * dist + a.z * dist * dist;\n"
             "    att = dist > a.w ? 0.0 : (q > 0.0 ? 1.0 / q : 1.0);\n";
        if (Type == 2) {
          // sp.x is the inner cone cosine and sp.y the outer. Between the two, the factor ramps
          // linearly and is raised to sp.z. For example, sp = (0.9, 0.7, 1) and rho = 0.8 give
          // 0.5. The max() keeps equal cones from dividing by zero.
          S += "    vec3 sp = uLightSpot" + I +
               ".xyz;\n"
               "    float rho = dot(-l, uLightDirection" +
               I +
               ");\n"
               "    float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 :\n"
               "        pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0, 1.0), sp.z));\n"
               "    att *= spot;\n";
        }
      }
      S += "    ambient += att * uLightAmbient" + I +
           ".rgb;\n"
           "    float nl = max(dot(n, l), 0.0);\n"
           "    diffuse += att * nl * uLightDiffuse" +
           I + ".rgb;\n";
      // Blinn half-vector specular, added only on the lit side and only for a positive power.
      if (K.SpecularEnable) {
        S += "    vec3 h = normalize(toEye + l);\n"
             "    float nh = max(dot(n, h), 0.0);\n"
             "    if (nl > 0.0 && uMatPower > 0.0) specular += att * pow(nh, uMatPower) * "
             "uLightSpecular" +
             I + ".rgb;\n";
      }
      S += "  }\n";
    }
    // Alpha comes from the material diffuse and specular sources, not from the lighting.
    S += "  vDiffuse = clamp(vec4(ce.rgb + ca.rgb * ambient + cd.rgb * diffuse, cd.a), 0.0, 1.0);\n"
         "  vSpecular = clamp(vec4(cs.rgb * specular, cs.a), 0.0, 1.0);\n";
  } else {
    S += "  vDiffuse = " + Diffuse + ";\n  vSpecular = " + Specular + ";\n";
  }
  for (int I = 0; I < K.StageCount; ++I) {
    const FixedStageKey& St = K.Stages[static_cast<std::size_t>(I)];
    const std::string Out = "  vTex" + Num(I);
    // A stage without coordinates still gets its varying so the fragment shader's vTexN input is
    // always written.
    if (St.CoordSize == 0) {
      S += Out + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
      continue;
    }
    const std::string In = "aTex" + Num(St.TexCoordSet);
    // Missing components: the first after the set reads 1, the rest 0 (so a 2D set meets the
    // translation row of its texture matrix).
    std::string Padded;
    switch (St.CoordSize) {
      case 1: Padded = "vec4(" + In + ".x, 1.0, 0.0, 0.0)"; break;
      case 2: Padded = "vec4(" + In + ".xy, 1.0, 0.0)"; break;
      case 3: Padded = "vec4(" + In + ".xyz, 1.0)"; break;
      default: Padded = In; break;
    }
    // The matrix is chosen by stage index, not by coordinate set.
    if (St.TransformCount > 0) {
      S += Out + " = uTexMatrix[" + Num(I) + "] * " + Padded + ";\n";
    } else {
      S += Out + " = " + Padded + ";\n";
    }
  }
  S += "}\n";
  return S;
}

std::string FixedFragmentSource(const FixedFunctionKey& K) {
  std::string S = "#version 330 core\n";
  S += "in vec4 vDiffuse;\nin vec4 vSpecular;\n";
  // Samplers are declared only for textured stages; Get binds them by the same uTexN names.
  for (int I = 0; I < K.StageCount; ++I) {
    S += "in vec4 vTex" + Num(I) + ";\n";
    const StageTexture T = K.Stages[static_cast<std::size_t>(I)].Texture;
    if (T == StageTexture::Tex2D) S += "uniform sampler2D uTex" + Num(I) + ";\n";
    if (T == StageTexture::Cube) S += "uniform samplerCube uTex" + Num(I) + ";\n";
  }
  // Stages run in order, starting from current = vDiffuse and temp = 0. Each stage reads what
  // earlier stages wrote.
  S += "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform float uAlphaRef;\n"
       "layout(location = 0) out vec4 oColor;\n"
       "void main() {\n  vec4 current = vDiffuse;\n  vec4 temp = vec4(0.0);\n  vec4 tex;\n"
       "  vec4 a0, a1, a2;\n";
  for (int I = 0; I < K.StageCount; ++I) {
    const FixedStageKey& St = K.Stages[static_cast<std::size_t>(I)];
    const std::string Coord = "vTex" + Num(I);
    S += "  // stage " + Num(I) + "\n";
    if (St.Texture != StageTexture::None) {
      const std::string Sampler = "uTex" + Num(I);
      if (St.Texture == StageTexture::Cube) {
        S += "  tex = texture(" + Sampler + ", " + Coord + ".xyz" +
             (St.Projected ? " / " + Coord + ".w" : std::string()) + ");\n";
      } else if (St.Projected) {
        // For example, TransformCount 3 divides xy by z; any other count divides by w.
        const char* Div = St.TransformCount == 3 ? ".z" : ".w";
        S += "  tex = texture(" + Sampler + ", " + Coord + ".xy / " + Coord + Div + ");\n";
      } else {
        S += "  tex = texture(" + Sampler + ", " + Coord + ".xy);\n";
      }
    } else {
      S += "  tex = vec4(1.0);\n";
    }
    // ResultTemp stores the stage result in temp and leaves current for the next stage; later
    // stages reach it through the Temp argument.
    const std::string Target = St.ResultTemp ? "temp" : "current";
    S += "  a0 = " + Argument(St.ColorArg0, I, St) + "; a1 = " + Argument(St.ColorArg1, I, St) +
         "; a2 = " + Argument(St.ColorArg2, I, St) + ";\n";
    // The colour is saved in cN before the alpha arguments overwrite a0, a1 and a2.
    S += "  vec3 c" + Num(I) + " = clamp((" + Operation(St.ColorOp) + ").rgb, 0.0, 1.0);\n";
    // A disabled alpha op keeps current.a as it was before this stage writes.
    if (St.AlphaOp == texture_op::Disable) {
      S += "  float al" + Num(I) + " = current.a;\n";
    } else {
      S += "  a0 = " + Argument(St.AlphaArg0, I, St) + "; a1 = " + Argument(St.AlphaArg1, I, St) +
           "; a2 = " + Argument(St.AlphaArg2, I, St) + ";\n";
      S += "  float al" + Num(I) + " = clamp((" + Operation(St.AlphaOp) + ").a, 0.0, 1.0);\n";
    }
    S += "  " + Target + " = vec4(c" + Num(I) + ", al" + Num(I) + ");\n";
  }
  // Specular is added after all stages and leaves alpha alone.
  if (K.SpecularEnable) S += "  current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
  if (K.AlphaTest) {
    // Alpha is rounded to the 0..255 scale, so uAlphaRef must be given on that scale; for example,
    // alpha 0.5 gives floor(128.0) = 128. AlphaTest holds the compare function, zero skips the
    // test, and a fragment is discarded when the comparison is false.
    S += "  float alpha8 = floor(current.a * 255.0 + 0.5);\n";
    S += "  if (!(" + Compare(K.AlphaTest, "alpha8", "uAlphaRef") + ")) discard;\n";
  }
  S += "  oColor = current;\n}\n";
  return S;
}

// The fragment shader is compiled only after the vertex shader succeeds, and Error gets a stage
// prefix. The function returns 0 on any failure and deletes a program that failed to link. Both
// shader objects are deleted on every path; after detaching, the linked program does not need
// them.
GLuint CompileProgram(const char* Vertex, const char* Fragment, std::string& Error) {
  Error.clear();
  GLuint Vs = glCreateShader(GL_VERTEX_SHADER);
  GLuint Fs = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(Vs, 1, &Vertex, nullptr);
  glShaderSource(Fs, 1, &Fragment, nullptr);
  bool Ok = CompileStage(Vs, Error);
  if (!Ok) Error = "vertex shader: " + Error;
  if (Ok && !CompileStage(Fs, Error)) {
    Error = "fragment shader: " + Error;
    Ok = false;
  }
  GLuint Program = 0;
  if (Ok) {
    Program = glCreateProgram();
    glAttachShader(Program, Vs);
    glAttachShader(Program, Fs);
    glLinkProgram(Program);
    GLint Linked = 0;
    glGetProgramiv(Program, GL_LINK_STATUS, &Linked);
    if (!Linked) {
      GLint Length = 0;
      glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &Length);
      std::string Log(static_cast<std::size_t>(Length > 0 ? Length : 1), '\0');
      glGetProgramInfoLog(Program, Length, nullptr, Log.data());
      Error = "link: " + std::string(Log.c_str());
      glDeleteProgram(Program);
      Program = 0;
    } else {
      glDetachShader(Program, Vs);
      glDetachShader(Program, Fs);
    }
  }
  glDeleteShader(Vs);
  glDeleteShader(Fs);
  return Program;
}

FixedFunctionProgram::~FixedFunctionProgram() {
  if (Name) glDeleteProgram(Name);
}

// A hit returns the stored pointer and leaves Error untouched. A failure returns nullptr and
// caches nothing, so the next call with that key compiles again. The unique_ptr keeps the returned
// object at a fixed address while the map grows.
FixedFunctionProgram* FixedFunctionCache::Get(const FixedFunctionKey& Key, std::string& Error) {
  auto Found = m_Programs.find(Key);
  if (Found != m_Programs.end()) return Found->second.get();
  const std::string Vs = FixedVertexSource(Key);
  const std::string Fs = FixedFragmentSource(Key);
  const GLuint Name = CompileProgram(Vs.c_str(), Fs.c_str(), Error);
  if (!Name) return nullptr;
  auto P = std::make_unique<FixedFunctionProgram>();
  P->Name = Name;
  P->Key = Key;
  // Missing or unused uniforms get -1, and an array uniform gets the location of element 0.
  auto Loc = [Name](const char* U) { return glGetUniformLocation(Name, U); };
  P->WorldView = Loc("uWorldView");
  P->Projection = Loc("uProjection");
  P->NormalMatrix = Loc("uNormalMatrix");
  P->ViewportXform = Loc("uViewport");
  P->TexMatrix = Loc("uTexMatrix");
  P->MatDiffuse = Loc("uMatDiffuse");
  P->MatAmbient = Loc("uMatAmbient");
  P->MatSpecular = Loc("uMatSpecular");
  P->MatEmissive = Loc("uMatEmissive");
  P->MatPower = Loc("uMatPower");
  P->GlobalAmbient = Loc("uGlobalAmbient");
  P->LightDiffuse = Loc("uLightDiffuse");
  P->LightSpecular = Loc("uLightSpecular");
  P->LightAmbient = Loc("uLightAmbient");
  P->LightPosition = Loc("uLightPosition");
  P->LightDirection = Loc("uLightDirection");
  P->LightAttenuation = Loc("uLightAttenuation");
  P->LightSpot = Loc("uLightSpot");
  P->TextureFactor = Loc("uTextureFactor");
  P->StageConstant = Loc("uStageConstant");
  P->AlphaRef = Loc("uAlphaRef");
  // Stage N samples texture unit N.
  glUseProgram(Name);
  for (int I = 0; I < Key.StageCount; ++I) {
    const GLint Sampler = glGetUniformLocation(Name, ("uTex" + std::to_string(I)).c_str());
    if (Sampler >= 0) glUniform1i(Sampler, I);
  }
  // The raw pointer is taken before P is moved into the map.
  FixedFunctionProgram* Raw = P.get();
  m_Programs.emplace(Key, std::move(P));
  return Raw;
}

}  // namespace gpu
