/*
 * Turns one model file into a "VzM " mesh file for the vzimport command. RunImport parses the
 * command line into TImportOptions and reads any ragdoll map text, then calls ImportModelFile.
 * ImportModelFile reads the model with assimp, converts it, serialises it and reloads the bytes
 * through the engine's own reader and mesh check. Embedded textures and the mesh are each written
 * under a temporary name, and the temporaries are renamed into place only after every one was
 * written. If a write fails, the temporaries are removed and the process exits with code 1 after
 * printing "nothing written".
 */
#include "tools/vzimport/VzImportTool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <system_error>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshBuild.h"
#include "tools/meshwriter/VzMeshWriter.h"
#include "tools/vzimport/VzImportRagdoll.h"

namespace vzimport {
namespace {

namespace fs = std::filesystem;

void Say(const std::string& Text) { std::fprintf(stderr, "vzimport: %s\n", Text.c_str()); }

// Prints the message and the usage text to stderr, then returns kExitUsage (2) for the caller to
// return as the exit code.
int UsageError(const std::string& Text) {
  Say(Text);
  PrintUsage(stderr);
  return kExitUsage;
}

// The engine's reader and mesh build must take what the importer wrote; anything they refuse is
// an importer fault that would otherwise surface only in the game.
bool EngineTakes(const std::vector<std::uint8_t>& Bytes, std::string& Error) {
  TVzMemoryStream stream(Bytes);
  TVzMeshData data;
  try {
    // A reader that returns false saw no format it knows, whereas a thrown EVzStreamError means
    // the bytes were recognised but broken; both cases are reported as refusals.
    if (!VzLoadMeshData(stream, nullptr, data)) {
      Error = "the engine's reader does not recognise the result";
      return false;
    }
  } catch (const EVzStreamError& e) {
    Error = std::string("the engine's reader refuses the result: ") + e.what();
    return false;
  }
  // An empty problem string means the mesh resource would build the data, so Error is set only
  // when the string is non-empty.
  const std::string problem = VzMeshDataProblem(data);
  if (!problem.empty()) Error = "the mesh resource refuses the result: " + problem;
  return problem.empty();
}

// One file to place: written under a temporary name first, renamed once everything is written.
struct TPendingFile {
  // Final is where the file belongs; Temporary is where it is written first.
  fs::path Final, Temporary;
};

bool WriteTemporary(const fs::path& Final, const std::vector<std::uint8_t>& Bytes,
                    std::vector<TPendingFile>& Pending, std::string& Error) {
  // For example "out.vzm" becomes "out.vzm.vzimport-4242". It sits in the same folder as the final
  // file, so the later rename never crosses filesystems.
  const fs::path temporary = Final.string() + ".vzimport-" + std::to_string(getpid());
  // The path is recorded before the file is opened, so Discard also removes a temporary that was
  // only partly written.
  Pending.push_back({Final, temporary});
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
  file.close();
  // Checking the stream after close covers a failed open, a failed write and a failed flush at
  // once.
  if (file) return true;
  Error = "cannot write " + Final.string();
  return false;
}

void Discard(const std::vector<TPendingFile>& Pending) {
  std::error_code ignored;
  // The error code is ignored because a temporary that was never created has nothing to remove.
  for (const TPendingFile& file : Pending) fs::remove(file.Temporary, ignored);
}

bool PlaceAll(const std::vector<TPendingFile>& Pending, std::string& Error) {
  for (const TPendingFile& file : Pending) {
    std::error_code error;
    // Renames follow the order of Pending; ImportModelFile queues the textures first and the mesh
    // last.
    fs::rename(file.Temporary, file.Final, error);
    if (error) {
      Error = "cannot write " + file.Final.string() + ": " + error.message();
      Discard(Pending);
      return false;
    }
  }
  return true;
}

std::optional<std::string> ReadText(const std::string& FileName, std::string& Error) {
  std::ifstream file(FileName, std::ios::binary);
  if (!file) {
    Error = "cannot open " + FileName;
    return std::nullopt;
  }
  // Reads at most one byte past kMaxRagdollText, so a longer file arrives exactly one byte over
  // the limit rather than whole.
  std::string text(kMaxRagdollText + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  // A file shorter than the buffer sets eof and fail, which is expected here; only bad() marks a
  // real read error.
  if (file.bad()) {
    Error = "cannot read " + FileName;
    return std::nullopt;
  }
  return text;
}

std::string Summary(const TImportResult& Result) {
  std::int64_t positions = 0, triangles = 0;
  for (const TVzGeomVzM& geom : Result.Data.Geoms) {
    positions += geom.VCount;
    triangles += geom.FCount;
  }
  const TVzMeshDataVzM& d = Result.Data;
  std::ostringstream out;
  out << d.NodeCount << " nodes, " << d.GeomCount << " geometries (" << positions << " positions, "
      << triangles << " triangles), " << d.SkinCount << " skins, " << d.AnimCount << " animations, "
      << d.MaterialCount << " materials, " << d.RagDollCount << " ragdolls, "
      << Result.Textures.size() << " embedded textures";
  return out.str();
}

// Accepts only a whole, finite number. "0.01" passes; "1.5cm" fails because ptr stops short of
// end; "inf" and "nan" parse but fail isfinite.
bool ParseNumber(const std::string& Text, float& Out) {
  const char* end = Text.data() + Text.size();
  const auto [ptr, error] = std::from_chars(Text.data(), end, Out);
  return error == std::errc() && ptr == end && std::isfinite(Out);
}

// from_chars takes no leading '+', so "+30" fails, and "30x" fails because ptr does not reach end.
bool ParseInt(const std::string& Text, std::int32_t& Out) {
  const char* end = Text.data() + Text.size();
  const auto [ptr, error] = std::from_chars(Text.data(), end, Out);
  return error == std::errc() && ptr == end;
}

}  // namespace

void LimitAddressSpace() {
  if (kSanitizedBuild) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  // A limit that is already finite and at or below 8 GiB (8 << 30 bytes) is kept; only an
  // unlimited or larger limit is lowered.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kImportAddressSpace) return;
  limit.rlim_cur = kImportAddressSpace;
  setrlimit(RLIMIT_AS, &limit);
}

void PrintUsage(std::FILE* To) {
  std::fputs(
      "usage: vzimport IN OUT.vzm [options]\n"
      "  Converts a model that assimp reads (glTF, FBX, Collada, OBJ, .X, B3D, MS3D, SMD, IQM\n"
      "  and more) into the engine's \"VzM \" mesh file. Textures stored inside the model are\n"
      "  written beside OUT as OUT-stem_N.ext.\n"
      "options:\n"
      "  --fps N         animation keys per second (default: the file's rate, else 30)\n"
      "  --scale S       multiply every length by S (unit conversion, e.g. 0.01 for cm to m)\n"
      "  --up AXIS       the file's up axis, turned to +y: x, y (default), z, -x, -y, -z\n"
      "  --ragdoll FILE  add a ragdoll description from a map of bone names (see the README)\n"
      "  --help          this text\n"
      "exit codes: 0 done, 1 a file could not be read, converted or written, 2 a bad command "
      "line\n",
      To);
}

bool ImportModelFile(const std::string& In, const std::string& Out, const TImportOptions& Options,
                     std::vector<std::string>& Warnings, std::string& Error) {
  Assimp::Importer importer;
  std::string reason;
  const aiScene* scene = ReadModel(importer, In, reason);
  if (scene == nullptr) {
    // The reason string "std::bad_alloc" is swapped for plain words; under LimitAddressSpace's cap
    // this is the usual way an oversized file fails.
    if (reason == "std::bad_alloc") reason = "the file asks for more memory than there is";
    Error = In + ": assimp cannot read it: " + reason;
    return false;
  }
  TImportResult result;
  const fs::path out(Out);
  // Out's stem goes to ConvertScene, which uses it to name the embedded textures written beside
  // Out.
  if (!ConvertScene(*scene, Options, out.stem().string(), result, reason)) {
    Error = In + ": " + reason;
    return false;
  }
  // Warnings are handed back before the later checks, so RunImport still prints them when the
  // import fails afterwards.
  Warnings = result.Warnings;
  TVzMemoryStream bytes;
  VzWriteMeshVzM(result.Data, bytes);
  if (!EngineTakes(bytes.Bytes(), reason)) {
    Error = In + ": " + reason;
    return false;
  }
  std::vector<TPendingFile> pending;
  const fs::path folder = out.parent_path();
  bool written = true;
  for (const TImportTexture& texture : result.Textures)
    written = written && WriteTemporary(folder / texture.Name, texture.Bytes, pending, Error);
  written = written && WriteTemporary(out, bytes.Bytes(), pending, Error);
  if (!written) {
    Discard(pending);
    return false;
  }
  if (!PlaceAll(pending, Error)) return false;
  std::cout << In << " -> " << Out << ": " << Summary(result) << '\n';
  return true;
}

int RunImport(const std::vector<std::string>& Args) {
  // "-h" is recognised only as the first argument; anywhere else it counts as a file name.
  if (!Args.empty() && (Args[0] == "--help" || Args[0] == "-h")) {
    PrintUsage(stdout);
    return kExitDone;
  }
  std::vector<std::string> files;
  TImportOptions options;
  std::string ragdollFile;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (!arg.starts_with("--")) {
      files.push_back(arg);
      continue;
    }
    if (arg == "--help") {
      PrintUsage(stdout);
      return kExitDone;
    }
    // Every other "--" option takes the next argument as its value, so "--scale --up" reads "--up"
    // as the scale and then rejects it.
    if (i + 1 >= Args.size()) return UsageError(arg + " needs a value");
    const std::string& value = Args[++i];
    if (arg == "--fps") {
      if (!ParseInt(value, options.Fps) || options.Fps < 1 || options.Fps > 1000)
        return UsageError("--fps takes a whole number from 1 to 1000");
    } else if (arg == "--scale") {
      // !(Scale > 0) rejects zero and negative values.
      if (!ParseNumber(value, options.Scale) || !(options.Scale > 0))
        return UsageError("--scale takes a positive number");
    } else if (arg == "--up") {
      options.Up = value;
      if (value != "x" && value != "y" && value != "z" && value != "-x" && value != "-y" &&
          value != "-z")
        return UsageError("--up takes x, y, z, -x, -y or -z");
    } else if (arg == "--ragdoll") {
      ragdollFile = value;
    } else {
      return UsageError("unknown option " + arg);
    }
  }
  if (files.size() != 2) return UsageError("give one model file and one output file");
  std::string error;
  // The ragdoll map is read before any import, so an unreadable or empty map fails without the
  // model ever being opened.
  if (!ragdollFile.empty()) {
    const std::optional<std::string> text = ReadText(ragdollFile, error);
    if (!text) {
      Say(error);
      return kExitFailed;
    }
    options.RagdollText = *text;
    if (options.RagdollText.empty()) {
      Say(ragdollFile + " is empty");
      return kExitFailed;
    }
  }
  std::vector<std::string> warnings;
  bool done = false;
  try {
    done = ImportModelFile(files[0], files[1], options, warnings, error);
  } catch (const std::bad_alloc&) {
    error = files[0] + ": the model needs more memory than there is";
  }
  for (const std::string& warning : warnings) Say("warning: " + warning);
  if (!done) {
    Say(error);
    Say("nothing written");
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace vzimport
