// Made up: a header that docs/layout.md names.
