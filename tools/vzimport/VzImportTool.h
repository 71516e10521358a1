// The vzimport command: a model file in, a "VzM " mesh file out, with the textures the model
// carries inside it written beside the mesh file. Nothing is written when the import fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vzimport/VzImport.h"

namespace vzimport {

constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2;

void PrintUsage(std::FILE* To);

// Reads In, converts it, checks that the engine's reader takes the result and writes Out (and
// its embedded textures, named after Out's stem, in Out's folder). False with Error otherwise,
// every file left as it was.
bool ImportModelFile(const std::string& In, const std::string& Out, const TImportOptions& Options,
                     std::vector<std::string>& Warnings, std::string& Error);

// Caps the process's address space, so that a file claiming billions of items makes assimp's
// allocation fail at once (reported as the file needing too much memory) instead of paging for
// minutes. Not under the address sanitizer, whose shadow memory needs the whole space.
constexpr std::uint64_t kImportAddressSpace = std::uint64_t{8} << 30;
void LimitAddressSpace();

// GCC names the sanitizers with macros, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool kSanitizedBuild = __has_feature(address_sanitizer) ||
                                        __has_feature(thread_sanitizer) ||
                                        __has_feature(memory_sanitizer);
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The command line after the program name; returns the exit code: 0 done, 1 a file that cannot
// be read, converted or written (after a message on stderr), 2 a bad command line.
int RunImport(const std::vector<std::string>& Args);

}  // namespace vzimport
