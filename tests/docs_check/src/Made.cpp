// Made up: a file that docs/layout.md names through braces.
