// The translation unit that builds the test programs' precompiled headers (the header list is
// in cmake/OrvnTesting.cmake); it has no code of its own.
