#include "engine/io/VzNetwork.h"

TVzNetwork::TVzNetwork() { m_PlugClass = VzPlugClass<TVzPlugNetwork>(); }
