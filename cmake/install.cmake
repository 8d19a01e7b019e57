# Install rules: filled in by the install work.
