/*
 * Caps the address space, then runs the command on the arguments after the program name.
 */
#include <string>
#include <vector>

#include "tools/vzimport/VzImportTool.h"

int main(int argc, char** argv) {
  vzimport::LimitAddressSpace();
  return vzimport::RunImport(std::vector<std::string>(argv + 1, argv + argc));
}
