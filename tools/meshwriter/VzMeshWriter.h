// Writers of mesh files: the chunked "VzM " format from its as-read record, and the optimized
// "VzMO" format from the common mesh record. Both write to a stream at its current position.
#pragma once

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoader.h"
#include "engine/mesh/VzMeshLoaderVzM.h"

// Every section of Data as blocks with map and data blocks ("NMAP"/"NDAT" ...), lights and
// ragdolls included; sections with a count of 0 are left out.
void VzWriteMeshVzM(const TVzMeshDataVzM& Data, TVzStream& Stream);

// Data field by field; reading it back gives an identical record.
void VzWriteMeshVzMO(const TVzMeshData& Data, TVzStream& Stream);
