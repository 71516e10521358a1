// Placeholder until the net layer lands.
