#pragma once
// Reads a module file as data (no code of it runs, the loader is not involved) and finds the
// bytes of a named export. Every offset is checked against the file's size.
#include <cstddef>
#include <cstdint>

namespace orvn::launcher {

// The file bytes of export `name` in the PE image `file` of `size` bytes, with at least
// `needed` bytes behind them; null when the image is malformed or has no such export.
const uint8_t* FindFileExport(const uint8_t* file, size_t size, const char* name, size_t needed);

}  // namespace orvn::launcher
