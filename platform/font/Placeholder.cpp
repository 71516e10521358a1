// Placeholder until the font layer lands.
