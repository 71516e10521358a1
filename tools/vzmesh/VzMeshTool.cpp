/*
 * Implements the vzmesh commands: "info" prints a report on a mesh file, and "optimize" rebuilds
 * one as "VzMO". Both commands load through LoadMesh, which turns every load failure into one
 * message on stderr and an empty result. RunOptimize passes the loaded record to
 * VzOptimizeMeshData, warns about geometries the build emptied, and serialises the result. The
 * bytes are written to a temporary file and renamed over the output only when every byte was
 * written.
 */
#include "tools/vzmesh/VzMeshTool.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshBuild.h"
#include "engine/mesh/VzMeshLoader.h"
#include "platform/os/File.h"
#include "tools/meshwriter/VzMeshWriter.h"
#include "tools/vzmesh/VzMeshReport.h"

namespace vzmesh {
namespace {

void Fail(const std::string& Text) { std::fprintf(stderr, "vzmesh: %s\n", Text.c_str()); }

int UsageError(const std::string& Text) {
  Fail(Text);
  PrintUsage(stderr);
  return kExitUsage;
}

struct TLoadedMesh {
  TVzMeshData Data;
  // Set from the loader's GetDifinition and passed on to PrintMeshReport as the report's "Format"
  // line.
  std::string Format;  // the definition of the loader that read it
};

// The record as the registry's loader exports it (no device); nullopt after a message.
std::optional<TLoadedMesh> LoadMesh(const std::string& FileName) {
  // Opened once first so the message carries the system's reason alone.
  std::string reason;
  // If this open fails, the message carries the operating system's reason instead of an exception
  // text from the loaders.
  if (os::File probe; !probe.Open(FileName, os::FileMode::OpenRead, reason)) {
    Fail("cannot open " + FileName + ": " + reason);
    return std::nullopt;
  }
  try {
    // The loader is looked up by file name; a null result and a failed load give the same "not a
    // mesh file" message.
    const CVzMeshLoaderClass* loader = VzMeshLoaders().FindForFile(FileName);
    TLoadedMesh mesh;
    if (loader == nullptr || !VzLoadMeshDataFromFile(FileName, nullptr, mesh.Data)) {
      Fail(FileName + " is not a mesh file (VzM or VzMO)");
      return std::nullopt;
    }
    mesh.Format = loader->GetDifinition();
    return mesh;
  } catch (const EVzOpenError& e) {
    Fail("cannot open " + FileName + ": " + e.what());
  } catch (const EVzStreamError& e) {
    // The reader's own wording may already say so.
    std::string what = e.what();
    constexpr std::string_view kSaid = "Mesh file damaged: ";
    // For example, "Mesh file damaged: bad node count" is reported as "FILE is damaged: bad node
    // count", without the doubled wording.
    if (what.starts_with(kSaid)) what.erase(0, kSaid.size());
    Fail(FileName + " is damaged: " + what);
  } catch (const std::bad_alloc&) {
    // The loaders bound what a file may make them allocate; this is the last guard.
    Fail(FileName + " is damaged: it describes more than memory holds");
  }
  return std::nullopt;
}

struct TMeshSize {
  std::int64_t Vertices = 0, Faces = 0;
};

TMeshSize SizeOf(const TVzMeshData& Data) {
  TMeshSize size;
  for (const TVzMeshDataGeom& geom : Data.Geoms) {
    size.Vertices += geom.VCount;
    size.Faces += geom.FCount;
  }
  return size;
}

std::string Counted(std::int64_t Count, const char* One, const char* Many) {
  // Only a count of exactly one takes the singular: "1 vertex", but "0 vertices".
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

std::string SizeText(const TMeshSize& Size) {
  return Counted(Size.Vertices, "vertex", "vertices") + ", " + Counted(Size.Faces, "face", "faces");
}

// The mesh resource leaves a geometry it cannot hold (more than 65,535 vertices) empty; a user
// converting content needs to hear that the output lost its faces.
void WarnOfDroppedGeoms(const TVzMeshData& Source, const TVzMeshData& Built) {
  // Geometries are matched by index up to the shorter list. Only a geometry that had faces and
  // lost them all triggers the warning.
  for (std::size_t g = 0; g < Source.Geoms.size() && g < Built.Geoms.size(); ++g)
    if (Source.Geoms[g].FCount > 0 && Built.Geoms[g].FCount == 0)
      Fail("warning: geometry " + std::to_string(g) + " (" +
           std::to_string(Source.Geoms[g].VCount) +
           " vertices) cannot be held by a mesh and is left empty");
}

bool WriteAll(os::File& File, const std::vector<std::uint8_t>& Bytes) {
  const auto size = static_cast<std::int64_t>(Bytes.size());
  // Success requires the full byte count; a short write counts as failure.
  return File.Write(Bytes.data(), size) == size;
}

// Written beside FileName first and renamed into place, so a failure leaves FileName as it was.
bool WriteFileWhole(const std::string& FileName, const std::vector<std::uint8_t>& Bytes) {
  // The pid suffix, for example "out.vzm.vzmesh-4242", keeps two runs from writing to the same
  // temporary in the same folder.
  const std::string temporary = FileName + ".vzmesh-" + std::to_string(getpid());
  std::string reason;
  os::File file;
  if (!file.Open(temporary, os::FileMode::Create, reason)) {
    Fail("cannot write " + FileName + ": " + reason);
    return false;
  }
  const bool written = WriteAll(file, Bytes);
  file.Close();
  std::error_code error;
  if (written) std::filesystem::rename(temporary, FileName, error);
  if (written && !error) return true;
  // The temporary is removed on both failures, a short write and a failed rename.
  std::filesystem::remove(temporary);
  Fail("cannot write " + FileName + ": " +
       (written ? error.message() : std::string("the disk took fewer bytes than written")));
  return false;
}

}  // namespace

void PrintUsage(std::FILE* To) {
  std::fputs(
      "usage:\n"
      "  vzmesh info FILE          describe a mesh file (\"VzM \" or \"VzMO\"): its nodes as a\n"
      "                            tree, geometries, skins, animations, materials and ragdolls\n"
      "  vzmesh optimize IN OUT    write OUT as \"VzMO\", every geometry laid out and ordered for\n"
      "                            the vertex cache as the mesh resource builds it\n"
      "  vzmesh --help             this text\n"
      "exit codes: 0 done, 1 a file could not be read, built or written, 2 a bad command line\n",
      To);
}

int RunInfo(const TArgs& Args) {
  if (Args.size() != 1) return UsageError("info takes one file");
  const std::optional<TLoadedMesh> mesh = LoadMesh(Args[0]);
  if (!mesh) return kExitFailed;
  std::cout << "File: " << Args[0] << '\n';
  PrintMeshReport(mesh->Data, mesh->Format, std::cout);
  const std::string problem = VzMeshDataProblem(mesh->Data);
  std::cout << "Mesh resource: "
            << (problem.empty() ? "builds it" : "refuses it: " + PrintableName(problem)) << '\n';
  std::cout.flush();
  // After the flush, the stream's state decides the exit code, so output that could not be written
  // ends in 1.
  return std::cout ? kExitDone : kExitFailed;
}

int RunOptimize(const TArgs& Args) {
  if (Args.size() != 2) return UsageError("optimize takes an input and an output file");
  const std::string& in = Args[0];
  const std::string& out = Args[1];
  const std::optional<TLoadedMesh> mesh = LoadMesh(in);
  if (!mesh) return kExitFailed;
  TVzMeshData built;
  std::string problem;
  if (!VzOptimizeMeshData(mesh->Data, built, problem)) {
    Fail(in + " cannot be built: " + PrintableName(problem));
    return kExitFailed;
  }
  WarnOfDroppedGeoms(mesh->Data, built);
  TVzMemoryStream bytes;
  VzWriteMeshVzMO(built, bytes);
  if (!WriteFileWhole(out, bytes.Bytes())) return kExitFailed;
  // The sizes before and after the build are printed side by side so the user can see the effect
  // of the rebuild.
  std::cout << in << ": " << SizeText(SizeOf(mesh->Data)) << " -> " << out << ": "
            << SizeText(SizeOf(built)) << '\n';
  return kExitDone;
}

}  // namespace vzmesh
