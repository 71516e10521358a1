#include "engine/io/VzAudio.h"

TVzAudio::TVzAudio() { m_PlugClass = VzPlugClass<TVzPlugAudio>(); }
