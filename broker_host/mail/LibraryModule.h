#pragma once
// Owner of a loaded library: frees it in the destructor unless it was given up.
#include <windows.h>

#include <utility>

class LibraryModule {
 public:
  LibraryModule() noexcept = default;
  explicit LibraryModule(HMODULE module) noexcept : module_(module) {}
  LibraryModule(LibraryModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  LibraryModule& operator=(LibraryModule&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.module_, nullptr));
    return *this;
  }
  LibraryModule(const LibraryModule&) = delete;
  LibraryModule& operator=(const LibraryModule&) = delete;
  ~LibraryModule() { Reset(); }

  HMODULE Get() const noexcept { return module_; }
  explicit operator bool() const noexcept { return module_ != nullptr; }
  // Gives the handle up without freeing it: the library stays loaded for the process's life.
  HMODULE Release() noexcept { return std::exchange(module_, nullptr); }
  void Reset(HMODULE module = nullptr) noexcept {
    if (module_) FreeLibrary(module_);
    module_ = module;
  }

 private:
  HMODULE module_ = nullptr;
};

// A library's export as a function pointer of the given type (null when it is missing).
template <typename Function>
Function GetProcAs(HMODULE module, const char* name) noexcept {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
