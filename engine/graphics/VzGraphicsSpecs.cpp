// Seam: the owner of the graphics engine fills this in.
#include "engine/graphics/VzGraphicsSpecs.h"
