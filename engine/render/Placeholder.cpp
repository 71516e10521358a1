// Placeholder until the rendering helpers land.
