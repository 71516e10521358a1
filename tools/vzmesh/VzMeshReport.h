// The readable description of a mesh record that `vzmesh info` prints. The record may come
// straight from a damaged or hostile file: every index it holds is checked before it names
// anything, and node parents that loop still print once each.
#pragma once

#include <ostream>
#include <string>

#include "engine/mesh/VzMeshLoader.h"

namespace vzmesh {

// Format is the definition of the loader that read the record.
void PrintMeshReport(const TVzMeshData& Data, const std::string& Format, std::ostream& Out);

// Name bytes as they may safely reach a terminal: control bytes, quotes and backslashes escaped.
std::string PrintableName(const std::string& Name);

}  // namespace vzmesh
