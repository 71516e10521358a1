/*
 * Parses effect source text into an EffectDesc made of parameters with typed defaults, shared GLSL
 * code blocks, vertex and fragment shaders (optionally arrays of variants), and techniques whose
 * passes assign render states, sampler states, textures and shaders. A hand-written Lexer turns
 * the text into tokens, and on request it hands back the raw text of a brace-delimited code block.
 * A recursive-descent Parser keeps one lookahead token, records only the first error with its line
 * and column, and stops there. State names and value names are matched case-insensitively against
 * constant tables, and every value is stored as a 32-bit word, with floats kept as their bit
 * pattern. ParseEffect clears the output before parsing and again on failure.
 */
#include "platform/gpu/EffectParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace gpu {

// Number of 32-bit words one element of the type occupies in a parameter's Default. Parameter
// multiplies it by the element count. Textures and strings take no words, so they never count
// against the effect's storage total.
std::uint32_t ParamSlots(ParamType Type) {
  switch (Type) {
    case ParamType::Bool:
    case ParamType::Int:
    case ParamType::Float: return 1;
    case ParamType::Float2: return 2;
    case ParamType::Float3: return 3;
    case ParamType::Float4: return 4;
    case ParamType::Float4x4: return 16;
    case ParamType::Texture:
    case ParamType::TextureCube:
    case ParamType::String: return 0;
  }
  return 0;
}

// Bool, int and the float kinds hold their values in Default words. Textures and strings do not,
// because their slot count is zero.
bool IsNumeric(ParamType Type) { return ParamSlots(Type) != 0; }

// The "?" fallback only covers values outside the listed enumerators.
const char* ParamTypeName(ParamType Type) {
  switch (Type) {
    case ParamType::Bool: return "bool";
    case ParamType::Int: return "int";
    case ParamType::Float: return "float";
    case ParamType::Float2: return "float2";
    case ParamType::Float3: return "float3";
    case ParamType::Float4: return "float4";
    case ParamType::Float4x4: return "float4x4";
    case ParamType::Texture: return "texture";
    case ParamType::TextureCube: return "textureCube";
    case ParamType::String: return "string";
  }
  return "?";
}

namespace {

// ASCII-only case folding, so "zenable" matches "ZEnable" while any byte outside A–Z must match
// exactly. Keywords and type names elsewhere compare case-sensitively; only state and value names
// go through here.
bool EqualsNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// ---- Value names, by the kind of value a state takes ----

enum class ValueKind : std::uint8_t {
  // Number states accept only numeric literals and have no name table. Float states accept exactly
  // one numeric literal, stored as float bits. Every other kind selects a table of names in
  // ValuesOf.
  Number,
  Bool,
  Float,
  Blend,
  BlendOp,
  Compare,
  Cull,
  Fill,
  Shade,
  StencilOp,
  MaterialSource,
  FogMode,
  ColorWrite,
  Address,
  Filter,
};

// One spelling accepted on the right of a state assignment, paired with the 32-bit word it stands
// for.
struct NamedValue {
  const char* Name;
  std::uint32_t Value;
};

constexpr NamedValue kBoolValues[] = {{"false", 0}, {"true", 1}};
// Used only for ZEnable. That state is listed as Bool in kRenderStates, but Assignment substitutes
// this table so it also accepts a third name.
constexpr NamedValue kZEnableValues[] = {{"false", 0}, {"true", 1}, {"UseW", 2}};
constexpr NamedValue kBlendValues[] = {{"Zero", blend::Zero},
                                       {"One", blend::One},
                                       {"SrcColor", blend::SrcColor},
                                       {"InvSrcColor", blend::InvSrcColor},
                                       {"SrcAlpha", blend::SrcAlpha},
                                       {"InvSrcAlpha", blend::InvSrcAlpha},
                                       {"DestAlpha", blend::DestAlpha},
                                       {"InvDestAlpha", blend::InvDestAlpha},
                                       {"DestColor", blend::DestColor},
                                       {"InvDestColor", blend::InvDestColor},
                                       {"SrcAlphaSat", blend::SrcAlphaSat},
                                       {"BothSrcAlpha", blend::BothSrcAlpha},
                                       {"BothInvSrcAlpha", blend::BothInvSrcAlpha},
                                       {"BlendFactor", blend::BlendFactor},
                                       {"InvBlendFactor", blend::InvBlendFactor}};
constexpr NamedValue kBlendOpValues[] = {{"Add", blend_op::Add},
                                         {"Subtract", blend_op::Subtract},
                                         {"RevSubtract", blend_op::RevSubtract},
                                         {"Min", blend_op::Min},
                                         {"Max", blend_op::Max}};
constexpr NamedValue kCompareValues[] = {{"Never", cmp::Never},
                                         {"Less", cmp::Less},
                                         {"Equal", cmp::Equal},
                                         {"LessEqual", cmp::LessEqual},
                                         {"Greater", cmp::Greater},
                                         {"NotEqual", cmp::NotEqual},
                                         {"GreaterEqual", cmp::GreaterEqual},
                                         {"Always", cmp::Always}};
constexpr NamedValue kCullValues[] = {{"None", cull::None}, {"CW", cull::CW}, {"CCW", cull::CCW}};
constexpr NamedValue kFillValues[] = {
    {"Point", fill::Point}, {"Wireframe", fill::Wireframe}, {"Solid", fill::Solid}};
constexpr NamedValue kShadeValues[] = {{"Flat", 1}, {"Gouraud", 2}, {"Phong", 3}};
constexpr NamedValue kStencilOpValues[] = {
    {"Keep", stencil_op::Keep},       {"Zero", stencil_op::Zero},
    {"Replace", stencil_op::Replace}, {"IncrSat", stencil_op::IncrSat},
    {"DecrSat", stencil_op::DecrSat}, {"Invert", stencil_op::Invert},
    {"Incr", stencil_op::Incr},       {"Decr", stencil_op::Decr}};
constexpr NamedValue kMaterialSourceValues[] = {{"Material", material_source::Material},
                                                {"Color1", material_source::Color1},
                                                {"Color2", material_source::Color2}};
constexpr NamedValue kFogModeValues[] = {{"None", 0}, {"Exp", 1}, {"Exp2", 2}, {"Linear", 3}};
// These are masks: NamedOrNumber ORs terms joined by '|', so "Red | Alpha" stores color_write::Red
// | color_write::Alpha.
constexpr NamedValue kColorWriteValues[] = {{"Red", color_write::Red},
                                            {"Green", color_write::Green},
                                            {"Blue", color_write::Blue},
                                            {"Alpha", color_write::Alpha}};
constexpr NamedValue kAddressValues[] = {{"Wrap", address::Wrap},
                                         {"Mirror", address::Mirror},
                                         {"Clamp", address::Clamp},
                                         {"Border", address::Border},
                                         {"MirrorOnce", address::MirrorOnce}};
constexpr NamedValue kFilterValues[] = {{"None", filter::None},
                                        {"Point", filter::Point},
                                        {"Linear", filter::Linear},
                                        {"Anisotropic", filter::Anisotropic}};

// Pointer-and-length view over one constant name array. It is left empty (null, 0) for kinds that
// take only numbers, and OneValue then reports "expected a number" for any identifier.
struct NameTable {
  const NamedValue* Values = nullptr;
  std::size_t Count = 0;
};
// The array size is deduced from its type, so the count always matches the array it describes.
template <std::size_t N>
constexpr NameTable Table(const NamedValue (&Values)[N]) {
  return {Values, N};
}

// Maps a value kind to its accepted names. Number and Float return an empty table because they
// take only literals.
NameTable ValuesOf(ValueKind Kind) {
  switch (Kind) {
    case ValueKind::Bool: return Table(kBoolValues);
    case ValueKind::Blend: return Table(kBlendValues);
    case ValueKind::BlendOp: return Table(kBlendOpValues);
    case ValueKind::Compare: return Table(kCompareValues);
    case ValueKind::Cull: return Table(kCullValues);
    case ValueKind::Fill: return Table(kFillValues);
    case ValueKind::Shade: return Table(kShadeValues);
    case ValueKind::StencilOp: return Table(kStencilOpValues);
    case ValueKind::MaterialSource: return Table(kMaterialSourceValues);
    case ValueKind::FogMode: return Table(kFogModeValues);
    case ValueKind::ColorWrite: return Table(kColorWriteValues);
    case ValueKind::Address: return Table(kAddressValues);
    case ValueKind::Filter: return Table(kFilterValues);
    case ValueKind::Number:
    case ValueKind::Float: return {};
  }
  return {};
}

// Ties the spelling accepted in source to the state enumerator and the kind of value it takes.
struct RenderStateName {
  const char* Name;
  RenderState State;
  ValueKind Kind;
};

// clang-format off
#define VZ_RS(name, kind) {#name, RenderState::name, ValueKind::kind}
// The macro stringizes the enumerator, so the accepted spelling is exactly the enumerator's own
// name, matched without case. LookupRenderState scans this array linearly and takes the first
// match.
constexpr RenderStateName kRenderStates[] = {
    VZ_RS(ZEnable, Bool), VZ_RS(FillMode, Fill), VZ_RS(ShadeMode, Shade),
    VZ_RS(ZWriteEnable, Bool), VZ_RS(AlphaTestEnable, Bool), VZ_RS(LastPixel, Bool),
    VZ_RS(SrcBlend, Blend), VZ_RS(DestBlend, Blend), VZ_RS(CullMode, Cull),
    VZ_RS(ZFunc, Compare), VZ_RS(AlphaRef, Number), VZ_RS(AlphaFunc, Compare),
    VZ_RS(DitherEnable, Bool), VZ_RS(AlphaBlendEnable, Bool), VZ_RS(FogEnable, Bool),
    VZ_RS(SpecularEnable, Bool), VZ_RS(FogColor, Number), VZ_RS(FogTableMode, FogMode),
    VZ_RS(FogStart, Float), VZ_RS(FogEnd, Float), VZ_RS(FogDensity, Float),
    VZ_RS(RangeFogEnable, Bool), VZ_RS(StencilEnable, Bool), VZ_RS(StencilFail, StencilOp),
    VZ_RS(StencilZFail, StencilOp), VZ_RS(StencilPass, StencilOp), VZ_RS(StencilFunc, Compare),
    VZ_RS(StencilRef, Number), VZ_RS(StencilMask, Number), VZ_RS(StencilWriteMask, Number),
    VZ_RS(TextureFactor, Number), VZ_RS(Wrap0, Number), VZ_RS(Wrap1, Number),
    VZ_RS(Wrap2, Number), VZ_RS(Wrap3, Number), VZ_RS(Wrap4, Number), VZ_RS(Wrap5, Number),
    VZ_RS(Wrap6, Number), VZ_RS(Wrap7, Number), VZ_RS(Clipping, Bool), VZ_RS(Lighting, Bool),
    VZ_RS(Ambient, Number), VZ_RS(FogVertexMode, FogMode), VZ_RS(ColorVertex, Bool),
    VZ_RS(LocalViewer, Bool), VZ_RS(NormalizeNormals, Bool),
    VZ_RS(DiffuseMaterialSource, MaterialSource), VZ_RS(SpecularMaterialSource, MaterialSource),
    VZ_RS(AmbientMaterialSource, MaterialSource), VZ_RS(EmissiveMaterialSource, MaterialSource),
    VZ_RS(VertexBlend, Number), VZ_RS(ClipPlaneEnable, Number), VZ_RS(PointSize, Float),
    VZ_RS(PointSizeMin, Float), VZ_RS(PointSpriteEnable, Bool), VZ_RS(PointScaleEnable, Bool),
    VZ_RS(PointScaleA, Float), VZ_RS(PointScaleB, Float), VZ_RS(PointScaleC, Float),
    VZ_RS(MultisampleAntialias, Bool), VZ_RS(MultisampleMask, Number),
    VZ_RS(PatchEdgeStyle, Number), VZ_RS(DebugMonitorToken, Number), VZ_RS(PointSizeMax, Float),
    VZ_RS(IndexedVertexBlendEnable, Bool), VZ_RS(ColorWriteEnable, ColorWrite),
    VZ_RS(TweenFactor, Float), VZ_RS(BlendOp, BlendOp), VZ_RS(PositionDegree, Number),
    VZ_RS(NormalDegree, Number), VZ_RS(ScissorTestEnable, Bool),
    VZ_RS(SlopeScaleDepthBias, Float), VZ_RS(AntialiasedLineEnable, Bool),
    VZ_RS(MinTessellationLevel, Float), VZ_RS(MaxTessellationLevel, Float),
    VZ_RS(AdaptiveTessX, Float), VZ_RS(AdaptiveTessY, Float), VZ_RS(AdaptiveTessZ, Float),
    VZ_RS(AdaptiveTessW, Float), VZ_RS(EnableAdaptiveTessellation, Bool),
    VZ_RS(TwoSidedStencilMode, Bool), VZ_RS(CCWStencilFail, StencilOp),
    VZ_RS(CCWStencilZFail, StencilOp), VZ_RS(CCWStencilPass, StencilOp),
    VZ_RS(CCWStencilFunc, Compare), VZ_RS(ColorWriteEnable1, ColorWrite),
    VZ_RS(ColorWriteEnable2, ColorWrite), VZ_RS(ColorWriteEnable3, ColorWrite),
    VZ_RS(BlendFactor, Number), VZ_RS(SRGBWriteEnable, Bool), VZ_RS(DepthBias, Float),
    VZ_RS(Wrap8, Number), VZ_RS(Wrap9, Number), VZ_RS(Wrap10, Number), VZ_RS(Wrap11, Number),
    VZ_RS(Wrap12, Number), VZ_RS(Wrap13, Number), VZ_RS(Wrap14, Number), VZ_RS(Wrap15, Number),
    VZ_RS(SeparateAlphaBlendEnable, Bool), VZ_RS(SrcBlendAlpha, Blend),
    VZ_RS(DestBlendAlpha, Blend), VZ_RS(BlendOpAlpha, BlendOp),
};
#undef VZ_RS
// clang-format on

struct SamplerStateName {
  const char* Name;
  SamplerState State;
  ValueKind Kind;
};

// Same scheme as VZ_RS, for sampler states. In a pass these always need a sampler index, as in
// MinFilter[0] = Linear.
#define VZ_SS(name, kind) \
  { #name, SamplerState::name, ValueKind::kind }
constexpr SamplerStateName kSamplerStates[] = {
    VZ_SS(AddressU, Address),     VZ_SS(AddressV, Address),    VZ_SS(AddressW, Address),
    VZ_SS(BorderColor, Number),   VZ_SS(MagFilter, Filter),    VZ_SS(MinFilter, Filter),
    VZ_SS(MipFilter, Filter),     VZ_SS(MipMapLodBias, Float), VZ_SS(MaxMipLevel, Number),
    VZ_SS(MaxAnisotropy, Number), VZ_SS(SRGBTexture, Bool),    VZ_SS(ElementIndex, Number),
    VZ_SS(DMapOffset, Number),
};
#undef VZ_SS

// Linear case-insensitive scan, returning nullptr when no name matches. It serves both the parser
// and the public FindRenderState.
const RenderStateName* LookupRenderState(std::string_view Name) {
  for (const auto& entry : kRenderStates)
    if (EqualsNoCase(entry.Name, Name)) return &entry;
  return nullptr;
}

const SamplerStateName* LookupSamplerState(std::string_view Name) {
  for (const auto& entry : kSamplerStates)
    if (EqualsNoCase(entry.Name, Name)) return &entry;
  return nullptr;
}

// ---- Lexer ----

enum class TokenKind : std::uint8_t { End, Ident, Number, String, Punct, Bad };

// Text is a view into the lexer's source text (or a literal for Bad tokens), so the source must
// outlive every token. Line and Column are 1-based and mark the token's first character.
struct Token {
  TokenKind Kind = TokenKind::End;
  std::string_view Text;
  int Line = 1, Column = 1;
};

// Identifiers are ASCII letters, digits and '_', never starting with a digit. "float4x4" therefore
// lexes as one identifier.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Walks the source with one position and tracks line and column as it goes. Next and ReadCode
// share that position, so the parser must call ReadCode right after Next returns an opening brace,
// before taking any other token.
class Lexer {
 public:
  explicit Lexer(std::string_view Text) : m_Text(Text) {}

  // Skips blanks and comments; false with an error position on an unterminated block comment.
  bool SkipBlanks() {
    while (m_Pos < m_Text.size()) {
      const char c = m_Text[m_Pos];
      if (c == '/' && Peek(1) == '/') {
        while (m_Pos < m_Text.size() && m_Text[m_Pos] != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        const int line = m_Line, column = m_Column;
        Advance();
        Advance();
        while (m_Pos < m_Text.size() && !(m_Text[m_Pos] == '*' && Peek(1) == '/')) Advance();
        if (m_Pos >= m_Text.size()) {
          m_ErrorLine = line;
          m_ErrorColumn = column;
          return false;
        }
        Advance();
        Advance();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        Advance();
      } else {
        break;
      }
    }
    return true;
  }

  Token Next() {
    Token token;
    if (!SkipBlanks()) {
      token.Kind = TokenKind::Bad;
      token.Line = m_ErrorLine;
      token.Column = m_ErrorColumn;
      token.Text = "/*";
      return token;
    }
    token.Line = m_Line;
    token.Column = m_Column;
    // At the end of the text the token stays End with an empty Text, positioned after the last
    // blank.
    if (m_Pos >= m_Text.size()) return token;
    const std::size_t start = m_Pos;
    const char c = m_Text[m_Pos];
    if (IsIdentStart(c)) {
      while (m_Pos < m_Text.size() && IsIdentChar(m_Text[m_Pos])) Advance();
      token.Kind = TokenKind::Ident;
    } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      // Digits, letters, dots and exponent signs; the parser validates the spelling.
      while (m_Pos < m_Text.size()) {
        const char d = m_Text[m_Pos];
        const char prev = m_Pos > start ? m_Text[m_Pos - 1] : '\0';
        // A '+' or '-' joins the number only directly after e or E, and not in a 0x literal, where
        // e is a hex digit. For "1e-3", the '-' has prev 'e' and text[1]=='e', so the token is
        // "1e-3". For "0xe-1", text[1]=='x', so the token stops at "0xe" and '-' becomes
        // punctuation.
        const bool exponentSign = (d == '+' || d == '-') && (prev == 'e' || prev == 'E') &&
                                  !(m_Pos - start >= 2 && m_Text[start + 1] == 'x');
        if (!(IsIdentChar(d) || d == '.' || exponentSign)) break;
        Advance();
      }
      token.Kind = TokenKind::Number;
    } else if (c == '"') {
      Advance();
      // A string stops at a newline, so string literals cannot span lines. Reaching a newline or
      // the end without a closing quote makes the token Bad.
      while (m_Pos < m_Text.size() && m_Text[m_Pos] != '"' && m_Text[m_Pos] != '\n') {
        // A backslash also consumes the next character, so \" does not close the string. A
        // backslash before a newline consumes nothing extra, so the string still ends unterminated
        // there.
        if (m_Text[m_Pos] == '\\' && m_Pos + 1 < m_Text.size() && m_Text[m_Pos + 1] != '\n')
          Advance();
        Advance();
      }
      if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '"') {
        token.Kind = TokenKind::Bad;
        token.Text = "\"";
        return token;
      }
      Advance();
      token.Kind = TokenKind::String;
    } else {
      // Any other single character, including '{', '-', '|' and ';', becomes a one-character Punct
      // token.
      Advance();
      token.Kind = TokenKind::Punct;
    }
    // String tokens keep their quotes. Unescape strips them later.
    token.Text = m_Text.substr(start, m_Pos - start);
    return token;
  }

  // After an opening brace: the text up to its matching closing brace (which is consumed). GLSL
  // comments are skipped when counting braces. False when the block never closes.
  bool ReadCode(std::string_view& Code, int& Line) {
    // The position is just past the opening brace, so Line is the brace's own line and Code starts
    // with whatever follows it, often a newline.
    Line = m_Line;
    const std::size_t start = m_Pos;
    std::size_t depth = 1;
    while (m_Pos < m_Text.size()) {
      const char c = m_Text[m_Pos];
      if (c == '/' && Peek(1) == '/') {
        while (m_Pos < m_Text.size() && m_Text[m_Pos] != '\n') Advance();
        continue;
      }
      if (c == '/' && Peek(1) == '*') {
        Advance();
        Advance();
        while (m_Pos < m_Text.size() && !(m_Text[m_Pos] == '*' && Peek(1) == '/')) Advance();
        // An unterminated comment inside the code means the block never closes, and the caller
        // reports it at the opening brace.
        if (m_Pos >= m_Text.size()) return false;
        Advance();
        Advance();
        continue;
      }
      // Depth starts at 1 for the brace already consumed. For " if (a) { b; } }": '{' takes depth
      // to 2, the first '}' back to 1, and the second to 0, so Code is " if (a) { b; } " without
      // the closing brace.
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) {
        Code = m_Text.substr(start, m_Pos - start);
        Advance();
        return true;
      }
      Advance();
    }
    return false;
  }

  // The current scan position. Right after Next it lies just past the returned token, which is
  // what Parser::Advance records as the previous token's end.
  int Line() const { return m_Line; }
  int Column() const { return m_Column; }

 private:
  // Returns '\0' past the end, so two-character checks such as "//" work at the last character
  // without bounds tests.
  char Peek(std::size_t Offset) const {
    return m_Pos + Offset < m_Text.size() ? m_Text[m_Pos + Offset] : '\0';
  }
  // Requires m_Pos < m_Text.size(); every caller checks that or has just peeked the character. A
  // newline starts a new line at column 1.
  void Advance() {
    if (m_Text[m_Pos] == '\n') {
      ++m_Line;
      m_Column = 1;
    } else {
      ++m_Column;
    }
    ++m_Pos;
  }

  std::string_view m_Text;
  std::size_t m_Pos = 0;
  int m_Line = 1, m_Column = 1;
  // Where the last unterminated block comment opened; Next copies it into the Bad token.
  int m_ErrorLine = 1, m_ErrorColumn = 1;
};

// ---- Numbers ----

struct Number {
  // Set by an f/F suffix on a non-hex literal, or by a '.' or exponent. States and int parameters
  // use it to reject non-whole numbers.
  bool IsFloat = false;
  double Value = 0.0;  // exact for every 32-bit integer
};

// Accepts decimal integers up to 4294967295, 0x hex with at most 8 digits, and decimal floats with
// an optional f suffix. There is no sign here: callers read a leading '-' as a separate token. Any
// other spelling returns false, and Out may then be partly written.
bool ParseNumberText(std::string_view Text, Number& Out) {
  std::string text(Text);
  // f is a hex digit, so the suffix is stripped only outside 0x literals. "0x1f" stays the hex
  // integer 31, while "2f" becomes the float 2.
  if (!text.empty() && (text.back() == 'f' || text.back() == 'F') &&
      !(text.size() > 2 && (text[1] == 'x' || text[1] == 'X'))) {
    text.pop_back();
    Out.IsFloat = true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // "0x" plus eight digits makes 10 characters, so "0xFFFFFFFF" passes and any longer spelling,
    // even with leading zeros, is rejected before conversion.
    if (text.size() > 10) return false;  // more than 32 bits
    const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    // The conversion must consume every digit, so "0xg" fails because end stays at the first
    // digit.
    if (end != text.c_str() + text.size()) return false;
    Out.Value = static_cast<double>(v);
    return true;
  }
  // A '.' or e/E, or the f suffix already seen, sends the literal down the float path. "1e3" is
  // therefore a float even though its value is whole.
  const bool looksFloat = text.find_first_of(".eE") != std::string::npos;
  if (looksFloat || Out.IsFloat) {
    Out.IsFloat = true;
    // from_chars reads the same in every locale, unlike strtod.
    double v = 0.0;
    const char* last = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), last, v);
    // from_chars must consume the whole text and stay in range, and the result must be finite.
    // "1.5x" and "1e999" both fail.
    if (error != std::errc() || stop != last || !std::isfinite(v)) return false;
    Out.Value = v;
    return true;
  }
  // The lexer folds letters into number tokens, so "12abc" reaches this point and is rejected
  // here.
  for (char c : text)
    if (!IsDigit(c)) return false;
  // Eleven or more digits cannot fit 32 bits. A ten-digit value such as 4294967296 passes this
  // check and is caught by the range check below.
  if (text.size() > 10) return false;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (v > 0xFFFFFFFFull) return false;
  Out.Value = static_cast<double>(v);
  return true;
}

// Reinterprets the float's bytes through memcpy. On IEEE-754 targets, 1.0f gives 0x3F800000. Float
// parameters and float states store these bits.
std::uint32_t FloatBits(float Value) {
  std::uint32_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits;
}

// ---- Parser ----

class Parser {
 public:
  // Writes into Out while parsing, so a failed parse leaves partial content, which ParseEffect
  // clears afterwards.
  Parser(std::string_view Text, EffectDesc& Out) : m_Lexer(Text), m_Out(Out) {}

  // Primes the lookahead, then parses top-level declarations until End or the first failure.
  // Validate runs only on a clean parse, and Error is written only when something failed.
  bool Run(std::string& Error) {
    Advance();
    while (m_Token.Kind != TokenKind::End && !m_Failed) TopLevel();
    if (!m_Failed) Validate();
    if (m_Failed) Error = m_Error;
    return !m_Failed;
  }

 private:
  // -- token helpers --
  void Advance() {
    // The lexer now stands just past the current token, so this records where that token ends
    // before the next one is read. Expect uses it to report a missing ';' right after the previous
    // token rather than at the token that follows.
    m_PrevEndLine = m_Lexer.Line();
    m_PrevEndColumn = m_Lexer.Column();
    m_Token = m_Lexer.Next();
    if (m_Token.Kind == TokenKind::Bad) {
      if (m_Token.Text == "/*")
        Fail(m_Token, "unterminated comment");
      else
        Fail(m_Token, "unterminated string");
    }
  }
  bool IsPunct(char c) const {
    return m_Token.Kind == TokenKind::Punct && m_Token.Text.size() == 1 && m_Token.Text[0] == c;
  }
  bool IsIdent(std::string_view Word) const {
    return m_Token.Kind == TokenKind::Ident && m_Token.Text == Word;
  }
  // Quotes at most 32 characters of the token, so a long string or number cannot flood the
  // message. End is named in words.
  std::string Describe(const Token& T) const {
    if (T.Kind == TokenKind::End) return "the end of the file";
    std::string text(T.Text.substr(0, 32));
    return "'" + text + "'";
  }
  void Fail(const Token& At, const std::string& Message) { Fail(At.Line, At.Column, Message); }
  // Only the first failure is kept; later calls return at once, so checks that cascade from one
  // error cannot overwrite its message. The message format is "line L, column C: message".
  void Fail(int Line, int Column, const std::string& Message) {
    if (m_Failed) return;
    m_Failed = true;
    m_Error =
        "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Message;
  }
  // On a mismatch it fails without consuming anything. On a match it consumes the token and
  // reports whether the next token lexed cleanly.
  bool Expect(char c, const char* Context) {
    if (m_Failed) return false;
    if (!IsPunct(c)) {
      // A missing ';' belongs to the end of what it should have closed.
      const std::string message =
          std::string("expected '") + c + "' " + Context + ", found " + Describe(m_Token);
      if (c == ';')
        Fail(m_PrevEndLine, m_PrevEndColumn, message);
      else
        Fail(m_Token, message);
      return false;
    }
    Advance();
    return !m_Failed;
  }
  // Copies the identifier's text before advancing, because Advance replaces m_Token.
  bool ExpectIdent(std::string& Name, const char* What) {
    if (m_Failed) return false;
    if (m_Token.Kind != TokenKind::Ident) {
      Fail(m_Token, std::string("expected ") + What + ", found " + Describe(m_Token));
      return false;
    }
    Name.assign(m_Token.Text);
    Advance();
    return !m_Failed;
  }
  // An unsigned integer literal no greater than Max.
  bool ExpectCount(std::uint32_t& Value, std::uint32_t Max, const char* What) {
    if (m_Failed) return false;
    const Token at = m_Token;
    Number n;
    // Hex counts such as "0x10" pass, but floats such as "2.0" fail. A negative count cannot pass
    // because '-' is a separate Punct token, not a Number.
    if (m_Token.Kind != TokenKind::Number || !ParseNumberText(m_Token.Text, n) || n.IsFloat) {
      Fail(at, std::string("expected ") + What + ", found " + Describe(at));
      return false;
    }
    if (n.Value > Max) {
      Fail(at, std::string(What) + " " + std::string(at.Text) + " is larger than " +
                   std::to_string(Max));
      return false;
    }
    // Value is already known to be at most Max, so it fits in 32 bits.
    Value = static_cast<std::uint32_t>(n.Value);
    Advance();
    return !m_Failed;
  }

  // -- top level --
  void TopLevel() {
    // Keywords are checked before type names, so "technique", "glsl", "vertex" and "fragment" can
    // never be read as types. All of these compare case-sensitively.
    const Token start = m_Token;
    if (m_Token.Kind != TokenKind::Ident) {
      Fail(m_Token, "expected a parameter, code block or technique, found " + Describe(m_Token));
      return;
    }
    if (IsIdent("technique")) return Technique();
    if (IsIdent("glsl")) return SharedCode();
    if (IsIdent("vertex")) return Shader(ShaderStage::Vertex);
    if (IsIdent("fragment")) return Shader(ShaderStage::Fragment);
    ParamType type;
    if (TypeOf(m_Token.Text, type)) return Parameter(type);
    Fail(start, "unknown type or keyword " + Describe(start));
  }

  // Exact-case lookup of a parameter type keyword. "texture2D" is an alias for Texture.
  static bool TypeOf(std::string_view Word, ParamType& Type) {
    static constexpr struct {
      const char* Name;
      ParamType Type;
    } kTypes[] = {{"bool", ParamType::Bool},         {"int", ParamType::Int},
                  {"float", ParamType::Float},       {"float2", ParamType::Float2},
                  {"float3", ParamType::Float3},     {"float4", ParamType::Float4},
                  {"float4x4", ParamType::Float4x4}, {"texture", ParamType::Texture},
                  {"texture2D", ParamType::Texture}, {"textureCube", ParamType::TextureCube},
                  {"string", ParamType::String}};
    for (const auto& t : kTypes)
      if (Word == t.Name) {
        Type = t.Type;
        return true;
      }
    return false;
  }

  // Parameters and shaders share one namespace in m_Names, while techniques and passes keep their
  // own maps. Names starting with "gl_" are refused. A name shorter than three characters compares
  // unequal and passes that test.
  bool CheckNewName(const Token& At, const std::string& Name) {
    if (Name.compare(0, 3, "gl_") == 0) {
      Fail(At, "the name '" + Name + "' is reserved by GLSL");
      return false;
    }
    const auto found = m_Names.find(Name);
    if (found == m_Names.end()) return true;
    // Decodes the shared index. A value of 0 or more is a Params index, and a negative n is
    // Shaders[-1 - n], so -1 is shader 0 and -3 is shader 2.
    const int line = found->second >= 0
                         ? m_Out.Params[static_cast<std::size_t>(found->second)].Line
                         : m_Out.Shaders[static_cast<std::size_t>(-1 - found->second)].Line;
    Fail(At, "'" + Name + "' is already declared at line " + std::to_string(line));
    return false;
  }

  // type name [ '[' count ']' ] [ ':' SEMANTIC ] [ '=' initializer ] ';'
  void Parameter(ParamType Type) {
    // Remembers the type keyword's line before Advance moves past it.
    const int line = m_Token.Line;
    Advance();
    ParamDesc param;
    param.Type = Type;
    param.Line = line;
    const Token nameToken = m_Token;
    if (!ExpectIdent(param.Name, "a parameter name") || !CheckNewName(nameToken, param.Name))
      return;
    if (IsPunct('[')) {
      Advance();
      const Token countToken = m_Token;
      // Elements 0 means "not an array", and the texture and shader-selector checks test exactly
      // that. An explicit "[0]" is therefore refused, so it cannot be confused with a scalar.
      if (!ExpectCount(param.Elements, kMaxParamElements, "an array size")) return;
      if (param.Elements == 0) return Fail(countToken, "an array needs at least one element");
      if (Type == ParamType::String) return Fail(countToken, "string arrays are not supported");
      if (!Expect(']', "after the array size")) return;
    }
    if (IsPunct(':')) {
      Advance();
      if (!ExpectIdent(param.Semantic, "a semantic after ':'")) return;
    }
    // Words needed by the declaration, computed in 64 bits so neither the product nor the running
    // total wraps before the limit check. "float4 v[3]" needs 3*4 = 12, "float4x4 m" needs 1*16 =
    // 16, and any texture needs 0.
    const std::uint64_t slots =
        static_cast<std::uint64_t>(std::max<std::uint32_t>(param.Elements, 1)) * ParamSlots(Type);
    if (m_SlotsTotal + slots > kMaxParamSlotsTotal)
      return Fail(nameToken, "the parameters need more storage than an effect may have");
    m_SlotsTotal += slots;
    // Default is pre-sized and zeroed, so a missing or short initializer leaves the remaining
    // words at 0. Textures and strings get an empty Default.
    param.Default.assign(static_cast<std::size_t>(slots), 0u);
    if (IsPunct('=')) {
      Advance();
      if (!Initializer(param)) return;
    }
    if (!Expect(';', "after the parameter declaration")) return;
    // The name becomes visible only after the closing ';', with its index in Params.
    m_Names.emplace(param.Name, static_cast<int>(m_Out.Params.size()));
    m_Out.Params.push_back(std::move(param));
  }

  // A literal, or a brace list of literals and nested brace lists (flattened in order).
  bool Initializer(ParamDesc& Param) {
    // Textures hold no Default words and take no initializer at all.
    if (Param.Type == ParamType::Texture || Param.Type == ParamType::TextureCube) {
      Fail(m_Token, "a texture parameter takes no initial value");
      return false;
    }
    // A string takes a single string literal without braces. Its text goes to DefaultString, not
    // Default.
    if (Param.Type == ParamType::String) {
      if (m_Token.Kind != TokenKind::String) {
        Fail(m_Token, "expected a string literal, found " + Describe(m_Token));
        return false;
      }
      Param.DefaultString = Unescape(m_Token.Text);
      Advance();
      return !m_Failed;
    }
    // filled counts words written and depth tracks open braces. A bare literal runs the loop once
    // at depth 0, and braces keep it going until they balance. For a float3 with "{1, {2, 3}}",
    // filled reaches 3 and depth ends at 0. Since the '}' branch does not test needValue, "{}" and
    // a trailing comma before '}' are accepted.
    std::size_t filled = 0;
    std::uint32_t depth = 0;
    bool needValue = true;  // at the start or after ',' or '{'
    do {
      // A '{' may only appear where a value is expected, so "{1 {2}}" fails at the inner brace.
      if (IsPunct('{')) {
        if (!needValue) return FailFalse(m_Token, "expected ',' or '}' in the initializer");
        if (++depth > kMaxInitializerDepth)
          return FailFalse(m_Token, "initializer braces nest too deep");
        Advance();
        continue;
      }
      if (IsPunct('}') && depth > 0) {
        --depth;
        needValue = false;
        Advance();
        continue;
      }
      if (IsPunct(',') && depth > 0 && !needValue) {
        needValue = true;
        Advance();
        continue;
      }
      if (!needValue) return FailFalse(m_Token, "expected ',' or '}' in the initializer");
      // Extra values are an error, while fewer values leave zeros. A float2 initialized with "{1,
      // 2, 3}" fails at the 3 with "2 at most".
      if (filled >= Param.Default.size())
        return FailFalse(m_Token, "too many initial values for '" + Param.Name + "' (" +
                                      std::to_string(Param.Default.size()) + " at most)");
      std::uint32_t value;
      if (!InitialValue(Param.Type, value)) return false;
      Param.Default[filled++] = value;
      needValue = false;
    } while (depth > 0 && !m_Failed);
    return !m_Failed;
  }

  bool FailFalse(const Token& At, const std::string& Message) {
    Fail(At, Message);
    return false;
  }

  // Converts one literal into the word stored for the parameter's type. Every type other than bool
  // and int reaching this point is a float kind, because textures and strings were handled
  // earlier.
  bool InitialValue(ParamType Type, std::uint32_t& Value) {
    const Token at = m_Token;
    const bool isFloatType = Type != ParamType::Bool && Type != ParamType::Int;
    if (IsIdent("true") || IsIdent("false")) {
      if (Type != ParamType::Bool)
        return FailFalse(at, "true and false are values of bool parameters only");
      Value = IsIdent("true") ? 1u : 0u;
      Advance();
      return !m_Failed;
    }
    bool negative = false;
    // Unary minus is its own token, so "- 2" also works, and it applies to hex too: "-0x10" gives
    // -16.
    if (IsPunct('-')) {
      negative = true;
      Advance();
    }
    Number n;
    if (m_Token.Kind != TokenKind::Number || !ParseNumberText(m_Token.Text, n))
      return FailFalse(m_Token, "expected a number, found " + Describe(m_Token));
    const double v = negative ? -n.Value : n.Value;
    if (isFloatType) {
      // Range-checked before narrowing, because a double beyond the float maximum would convert to
      // infinity. For example, 1e39 is rejected.
      if (std::fabs(v) > std::numeric_limits<float>::max())
        return FailFalse(at, "the value is out of the range of a float");
      Value = FloatBits(static_cast<float>(v));
    } else if (Type == ParamType::Bool) {
      // A numeric value for a bool becomes 0 or 1, so 2.5 stores 1.
      Value = v != 0.0 ? 1u : 0u;
    } else {
      if (n.IsFloat) return FailFalse(at, "an int parameter takes whole numbers");
      // Both the signed and the unsigned 32-bit ranges are accepted. -1 becomes the int64 -1 and
      // then 0xFFFFFFFF, the same word as 4294967295.
      if (v < -2147483648.0 || v > 4294967295.0)
        return FailFalse(at, "the value is out of the range of an int");
      Value = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    }
    Advance();
    return !m_Failed;
  }

  static std::string Unescape(std::string_view Quoted) {
    std::string out;
    const std::string_view body = Quoted.substr(1, Quoted.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      char c = body[i];
      if (c == '\\' && i + 1 < body.size()) {
        c = body[++i];
        if (c == 'n')
          c = '\n';
        else if (c == 't')
          c = '\t';
      }
      out.push_back(c);
    }
    return out;
  }

  // glsl { code }
  void SharedCode() {
    // Moves past the 'glsl' keyword onto what must be the opening brace.
    Advance();
    const Token open = m_Token;
    if (!IsPunct('{'))
      return Fail(m_Token, "expected '{' after 'glsl', found " + Describe(m_Token));
    CodeBlock block;
    std::string_view code;
    // The lexer stands just past the brace: read the code before taking another token.
    if (!m_Lexer.ReadCode(code, block.Line)) return Fail(open, "the code block never closes");
    // block.Line holds the opening brace's line, set by ReadCode.
    block.Code.assign(code);
    m_Out.Shared.push_back(std::move(block));
    // ReadCode consumed the closing brace, so this takes the first token after the block.
    Advance();
  }

  // vertex|fragment Name [ '[' count ']' [ '(' DEFINE, … ')' ] ] '{' code '}'
  void Shader(ShaderStage Stage) {
    // The shader limit is checked before anything else of the declaration is read.
    if (m_Out.Shaders.size() >= kMaxShaders) return Fail(m_Token, "too many shaders");
    ShaderDesc shader;
    shader.Stage = Stage;
    shader.Line = m_Token.Line;
    Advance();
    const Token nameToken = m_Token;
    if (!ExpectIdent(shader.Name, "a shader name") || !CheckNewName(nameToken, shader.Name)) return;
    if (IsPunct('[')) {
      Advance();
      const Token countToken = m_Token;
      // IsArray, not Count, marks an array, so even a one-element array needs an index wherever a
      // pass references it.
      if (!ExpectCount(shader.Count, kMaxShaderVariants, "a variant count")) return;
      if (shader.Count == 0) return Fail(countToken, "a shader array needs at least one element");
      if (!Expect(']', "after the variant count")) return;
      shader.IsArray = true;
      // The define list is optional. When present, it must give exactly one name per element.
      if (IsPunct('(')) {
        const Token open = m_Token;
        Advance();
        while (!m_Failed) {
          std::string define;
          if (!ExpectIdent(define, "a define name")) return;
          // Checked before each push, so the error appears as soon as one name too many is read,
          // reported at the '('.
          if (shader.ElementDefines.size() >= shader.Count)
            return Fail(open, "more define names than the " + std::to_string(shader.Count) +
                                  " elements of '" + shader.Name + "'");
          shader.ElementDefines.push_back(std::move(define));
          if (IsPunct(',')) {
            Advance();
            continue;
          }
          if (!Expect(')', "after the define names")) return;
          break;
        }
        // Catches lists that are too short. For "vertex VS[3] (A, B)", the message reads "has 3
        // elements but 2 define names".
        if (shader.ElementDefines.size() != shader.Count)
          return Fail(open, "'" + shader.Name + "' has " + std::to_string(shader.Count) +
                                " elements but " + std::to_string(shader.ElementDefines.size()) +
                                " define names");
      }
    }
    const Token open = m_Token;
    if (!IsPunct('{'))
      return Fail(m_Token, "expected '{' to open the code of '" + shader.Name + "', found " +
                               Describe(m_Token));
    std::string_view code;
    // ReadCode overwrites shader.Line with the opening brace's line, replacing the keyword line
    // set above. CheckNewName reports that line for later duplicates.
    if (!m_Lexer.ReadCode(code, shader.Line)) return Fail(open, "the code block never closes");
    shader.Code.assign(code);
    // Shaders are encoded negatively in the shared map: the first is -1, the second -2.
    m_Names.emplace(shader.Name, -1 - static_cast<int>(m_Out.Shaders.size()));
    m_Out.Shaders.push_back(std::move(shader));
    Advance();
  }

  // technique Name '{' { pass } '}'
  void Technique() {
    // Records the keyword's line before advancing, for the duplicate message.
    TechniqueDesc technique;
    technique.Line = m_Token.Line;
    Advance();
    const Token nameToken = m_Token;
    if (!ExpectIdent(technique.Name, "a technique name")) return;
    // Technique names live in their own map, so a technique may share a name with a parameter or
    // shader.
    if (const auto t = m_TechniqueLines.find(technique.Name); t != m_TechniqueLines.end())
      return Fail(nameToken, "technique '" + technique.Name + "' is already declared at line " +
                                 std::to_string(t->second));
    if (!Expect('{', "to open the technique")) return;
    // Pass names only need to be unique within one technique, so the map is reset for each
    // technique.
    m_PassLines.clear();
    while (!m_Failed && !IsPunct('}')) {
      if (!IsIdent("pass"))
        return Fail(m_Token, "expected 'pass' or '}' in technique '" + technique.Name +
                                 "', found " + Describe(m_Token));
      Pass(technique);
    }
    if (!Expect('}', "to close the technique")) return;
    // A technique with an empty body is refused, and so is an effect with no technique (see
    // Validate).
    if (technique.Passes.empty())
      return Fail(nameToken, "technique '" + technique.Name + "' has no pass");
    m_TechniqueLines.emplace(technique.Name, technique.Line);
    m_Out.Techniques.push_back(std::move(technique));
  }

  // pass [Name] '{' { assignment } '}'
  void Pass(TechniqueDesc& Technique) {
    // The pass name is optional. A '{' right after 'pass' leaves Name empty, and unnamed passes
    // are never checked for duplicates.
    PassDesc pass;
    pass.Line = m_Token.Line;
    // Saves the 'pass' keyword's column so a shader mismatch can be reported at the keyword.
    const int column = m_Token.Column;
    Advance();
    if (m_Token.Kind == TokenKind::Ident) {
      const Token nameToken = m_Token;
      pass.Name.assign(m_Token.Text);
      if (const auto p = m_PassLines.find(pass.Name); p != m_PassLines.end())
        return Fail(nameToken, "pass '" + pass.Name + "' is already declared at line " +
                                   std::to_string(p->second));
      m_PassLines.emplace(pass.Name, pass.Line);
      Advance();
    }
    if (!Expect('{', "to open the pass")) return;
    while (!m_Failed && !IsPunct('}')) Assignment(pass);
    if (!Expect('}', "to close the pass")) return;
    const bool hasVertex = pass.Vertex.Shader >= 0, hasFragment = pass.Fragment.Shader >= 0;
    // A ShaderRef with Shader >= 0 is set. A pass must set both a vertex and a fragment shader, or
    // neither.
    if (hasVertex != hasFragment)
      return Fail(pass.Line, column,
                  std::string("the pass sets a ") + (hasVertex ? "vertex" : "fragment") +
                      " shader but no " + (hasVertex ? "fragment" : "vertex") + " shader");
    Technique.Passes.push_back(std::move(pass));
  }

  // State [ '[' index ']' ] '=' value ';'
  void Assignment(PassDesc& Pass) {
    // Kept so errors about the state point at its name rather than at its value.
    const Token nameToken = m_Token;
    std::string name;
    if (!ExpectIdent(name, "a state name")) return;
    bool hasIndex = false;
    std::uint32_t index = 0;
    if (IsPunct('[')) {
      Advance();
      // One bound serves both sampler numbers and texture stages, so the index must lie between 0
      // and kMaxSamplers - 1.
      if (!ExpectCount(index, kMaxSamplers - 1, "a sampler or stage number")) return;
      if (!Expect(']', "after the index")) return;
      hasIndex = true;
    }
    if (!Expect('=', ("after '" + name + "'").c_str())) return;

    // Shader assignments, then Texture, then sampler states, then render states are tried in that
    // order, all without case. PixelShader and FragmentShader both set the fragment shader.
    const bool vertexShader = EqualsNoCase(name, "VertexShader");
    if (vertexShader || EqualsNoCase(name, "PixelShader") || EqualsNoCase(name, "FragmentShader")) {
      if (hasIndex) return Fail(nameToken, "'" + name + "' takes no index");
      const ShaderStage stage = vertexShader ? ShaderStage::Vertex : ShaderStage::Fragment;
      ShaderRef& ref = stage == ShaderStage::Vertex ? Pass.Vertex : Pass.Fragment;
      if (ref.Shader >= 0) return Fail(nameToken, "the pass sets '" + name + "' twice");
      if (!ShaderReference(stage, ref)) return;
    } else if (EqualsNoCase(name, "Texture")) {
      if (!hasIndex) return Fail(nameToken, "'Texture' needs a stage: Texture[0] = Name;");
      const Token paramToken = m_Token;
      std::string param;
      if (!ExpectIdent(param, "a texture parameter")) return;
      const int p = FindParam(param);
      if (p < 0) return Fail(paramToken, "unknown parameter '" + param + "'");
      const ParamDesc& desc = m_Out.Params[static_cast<std::size_t>(p)];
      // Only a scalar texture or cube-texture parameter can be bound, and each stage at most once
      // per pass. The pass stores the stage with the parameter's index.
      if ((desc.Type != ParamType::Texture && desc.Type != ParamType::TextureCube) ||
          desc.Elements != 0)
        return Fail(paramToken, "'" + param + "' is not a texture parameter");
      for (const auto& t : Pass.Textures)
        if (t.Stage == index)
          return Fail(nameToken, "the pass binds stage " + std::to_string(index) + " twice");
      Pass.Textures.push_back({index, p});
    } else if (const SamplerStateName* sampler = LookupSamplerState(name)) {
      if (!hasIndex)
        return Fail(nameToken, "sampler state '" + name + "' needs a sampler: " + name + "[0]");
      std::uint32_t value;
      if (!StateValue(sampler->Kind, value)) return;
      Pass.SamplerStates.push_back({index, sampler->State, value});
    } else if (const RenderStateName* render = LookupRenderState(name)) {
      if (hasIndex) return Fail(nameToken, "render state '" + name + "' takes no index");
      std::uint32_t value;
      // ZEnable takes false, true, UseW or any whole number, combinable with '|', instead of the
      // plain Bool table.
      const bool ok = render->State == RenderState::ZEnable
                          ? NamedOrNumber(Table(kZEnableValues), ValueKind::Number, value)
                          : StateValue(render->Kind, value);
      if (!ok) return;
      Pass.RenderStates.push_back({render->State, value});
    } else {
      return Fail(nameToken, "unknown state '" + name + "'");
    }
    // Every assignment must end in ';'. A failure here is recorded by Expect, and the caller's
    // loop stops on m_Failed.
    Expect(';', "after the state value");
  }

  // Resolves a shader name through the shared map. A parameter name counts as an unknown shader.
  // The shader's stage must match the slot. A plain shader must not be indexed, while an array
  // must be indexed either by a literal or by a scalar int parameter.
  bool ShaderReference(ShaderStage Stage, ShaderRef& Ref) {
    const Token nameToken = m_Token;
    std::string name;
    if (!ExpectIdent(name, "a shader name")) return false;
    const auto entry = m_Names.find(name);
    // A nonnegative entry is a parameter, so it is reported as unknown just like a missing name.
    if (entry == m_Names.end() || entry->second >= 0)
      return FailFalse(nameToken, "unknown shader '" + name + "'");
    const int found = -1 - entry->second;
    const ShaderDesc& shader = m_Out.Shaders[static_cast<std::size_t>(found)];
    if (shader.Stage != Stage)
      return FailFalse(
          nameToken, "'" + name + "' is a " +
                         (shader.Stage == ShaderStage::Vertex ? "vertex" : "fragment") + " shader");
    Ref.Shader = found;
    if (!IsPunct('[')) {
      if (shader.IsArray)
        return FailFalse(nameToken, "'" + name + "' is a shader array: select an element with [" +
                                        "index or int parameter]");
      return true;
    }
    if (!shader.IsArray) return FailFalse(m_Token, "'" + name + "' is not a shader array");
    Advance();
    const Token indexToken = m_Token;
    // An identifier index must name a scalar int parameter; it is stored in SelectorParam, and
    // Index is left untouched.
    if (m_Token.Kind == TokenKind::Ident) {
      const int p = FindParam(m_Token.Text);
      if (p < 0)
        return FailFalse(indexToken, "unknown parameter '" + std::string(m_Token.Text) + "'");
      const ParamDesc& desc = m_Out.Params[static_cast<std::size_t>(p)];
      if (desc.Type != ParamType::Int || desc.Elements != 0)
        return FailFalse(indexToken, "'" + desc.Name + "' must be an int to select a variant");
      Ref.SelectorParam = p;
      Advance();
    } else if (!ExpectCount(Ref.Index, shader.Count - 1, "a variant index")) {
      return false;
    }
    return Expect(']', "after the variant index");
  }

  bool StateValue(ValueKind Kind, std::uint32_t& Value) {
    return NamedOrNumber(ValuesOf(Kind), Kind, Value);
  }

  // value { '|' value }: names of the state's kind, or numbers (float states take float bits).
  bool NamedOrNumber(NameTable Names, ValueKind Kind, std::uint32_t& Value) {
    // Terms are ORed together, and names and numbers may be mixed: "Red | 0x8" combines the Red
    // mask with 8.
    Value = 0;
    for (;;) {
      std::uint32_t term;
      if (!OneValue(Names, Kind, term)) return false;
      Value |= term;
      if (!IsPunct('|')) return true;
      // A float state takes exactly one value, so a '|' after it fails.
      if (Kind == ValueKind::Float) return FailFalse(m_Token, "a float state takes one value");
      Advance();
    }
  }

  // An identifier is looked up in the kind's table without case. Otherwise it reads an optional
  // '-' and a number, converted by the rules for the state's kind.
  bool OneValue(NameTable Names, ValueKind Kind, std::uint32_t& Value) {
    const Token at = m_Token;
    if (m_Token.Kind == TokenKind::Ident) {
      for (std::size_t i = 0; i < Names.Count; ++i)
        if (EqualsNoCase(Names.Values[i].Name, m_Token.Text)) {
          Value = Names.Values[i].Value;
          Advance();
          return !m_Failed;
        }
      std::string known;
      // The hint lists at most 16 names. Every table here has at most 15, so the whole list is
      // shown.
      for (std::size_t i = 0; i < Names.Count && i < 16; ++i)
        known += std::string(i ? ", " : "") + Names.Values[i].Name;
      return FailFalse(at, "unknown value '" + std::string(m_Token.Text.substr(0, 32)) + "'" +
                               (known.empty() ? std::string(": expected a number")
                                              : " (expected " + known + " or a number)"));
    }
    bool negative = false;
    if (IsPunct('-')) {
      negative = true;
      Advance();
    }
    Number n;
    if (m_Token.Kind != TokenKind::Number || !ParseNumberText(m_Token.Text, n))
      return FailFalse(m_Token, "expected a state value, found " + Describe(m_Token));
    const double v = negative ? -n.Value : n.Value;
    // A float state takes any number, so "FogStart = 2" stores the bits of 2.0f.
    if (Kind == ValueKind::Float) {
      if (std::fabs(v) > std::numeric_limits<float>::max())
        return FailFalse(at, "the value is out of the range of a float");
      Value = FloatBits(static_cast<float>(v));
    } else {
      // Other states take whole numbers only. "AlphaRef = 0x80" stores 128, and "-1" stores
      // 0xFFFFFFFF.
      if (n.IsFloat) return FailFalse(at, "this state takes a whole number");
      if (v < -2147483648.0 || v > 4294967295.0)
        return FailFalse(at, "the value does not fit in 32 bits");
      Value = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    }
    Advance();
    return !m_Failed;
  }

  // Returns the parameter's index into Params, or -1 both for unknown names and for names that
  // belong to shaders.
  int FindParam(std::string_view Name) const {
    const auto entry = m_Names.find(std::string(Name));
    return entry != m_Names.end() && entry->second >= 0 ? entry->second : -1;
  }

  // Runs only after every top-level item parsed. An effect without a technique fails at the
  // end-of-file position.
  void Validate() {
    if (m_Out.Techniques.empty())
      Fail(m_Lexer.Line(), m_Lexer.Column(), "the effect has no technique");
  }

  Lexer m_Lexer;
  EffectDesc& m_Out;
  Token m_Token;
  int m_PrevEndLine = 1, m_PrevEndColumn = 1;  // just past the token before m_Token
  bool m_Failed = false;
  std::string m_Error;
  // Running sum of the words needed by all parameters declared so far, checked against
  // kMaxParamSlotsTotal in Parameter.
  std::uint64_t m_SlotsTotal = 0;
  // Declared names: parameter index, or -1 - shader index; technique names to their lines.
  std::unordered_map<std::string, int> m_Names;
  std::unordered_map<std::string, int> m_TechniqueLines;
  std::unordered_map<std::string, int> m_PassLines;  // of the technique being read
};

}  // namespace

// Clears Out and Error first, so nothing from an earlier call survives. Returns true with a full
// description, or false with Out reset and Error in the form "line L, column C: message".
bool ParseEffect(std::string_view Text, EffectDesc& Out, std::string& Error) {
  Out = EffectDesc{};
  Error.clear();
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // A leading byte-order mark is dropped, so reported positions count from the first character
  // after it.
  if (Text.substr(0, kUtf8Bom.size()) == kUtf8Bom) Text.remove_prefix(kUtf8Bom.size());
  Parser parser(Text, Out);
  if (parser.Run(Error)) return true;
  // The parser wrote into Out as it went, so it is reset to avoid returning a partial description.
  Out = EffectDesc{};
  return false;
}

// Same case-insensitive table the parser uses. Out is left unchanged when the name is unknown.
bool FindRenderState(std::string_view Name, RenderState& Out) {
  if (const RenderStateName* entry = LookupRenderState(Name)) {
    Out = entry->State;
    return true;
  }
  return false;
}

// Same case-insensitive sampler table the parser uses. Out is left unchanged when the name is
// unknown.
bool FindSamplerState(std::string_view Name, SamplerState& Out) {
  if (const SamplerStateName* entry = LookupSamplerState(Name)) {
    Out = entry->State;
    return true;
  }
  return false;
}

}  // namespace gpu
