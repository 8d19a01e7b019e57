// Placeholder until the sort lands.
