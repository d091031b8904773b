// Made up: a file that docs/layout.md does not name.
