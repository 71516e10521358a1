#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/font/Font.h"

namespace font {

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

std::string PatternString(const FcPattern& pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(&pattern, object, 0, &value) != FcResultMatch || value == nullptr)
    return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace

std::optional<FaceFile> ResolveFace(std::string_view familyName) {
  // A configuration of our own rather than the library's process-wide one.
  ConfigPtr config(FcInitLoadConfigAndFonts());
  const std::string family(familyName);
  const auto* name = reinterpret_cast<const FcChar8*>(family.c_str());
  // Only a colon makes the name a fontconfig pattern: plain names may hold '-', which a pattern
  // reads as the start of a size.
  PatternPtr request(family.find(':') != std::string::npos ? FcNameParse(name) : FcPatternCreate());
  if (!config || !request) return std::nullopt;
  if (family.find(':') == std::string::npos) FcPatternAddString(request.get(), FC_FAMILY, name);
  FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
  if (!FcConfigSubstitute(config.get(), request.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(request.get());

  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config.get(), request.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  FaceFile file;
  file.path = PatternString(*match, FC_FILE);
  file.family = PatternString(*match, FC_FAMILY);
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
  if (file.path.empty()) return std::nullopt;
  return file;
}

}  // namespace font
