// Advice to the system about how memory will be used.
#pragma once

#include <cstddef>

namespace os {

// A block of several megabytes about to be written front to back (an inflated file) is backed by
// large pages where the system offers them: one fault per 2 MiB instead of one per 4 KiB. Only
// whole pages inside the block are advised; smaller blocks and systems without large pages are
// left as they are. The block's contents and lifetime do not change.
void AdviseLargePages(void* Data, std::size_t Bytes);

}  // namespace os
