#pragma once
// The stand-in's two files: the call log it appends to and the control file it reads.
#include <cstdint>
#include <string>
#include <vector>

namespace orvn::mailstandin {

// Appends "<path of the calling stand-in module>\t<text>" to the call log. Does nothing when
// the folder variable is not set.
void LogCall(const std::string& text);

// Logs "attach cwd=<current folder>": where the process's current folder stood while the
// library was being loaded.
void LogAttach();

// The control file's "key=value" lines as read at the time of the call.
class Control {
 public:
  static Control Read();
  std::vector<std::string> Values(const std::string& key) const;
  bool Has(const std::string& key) const { return !Values(key).empty(); }
  std::string Text(const std::string& key, const std::string& fallback = {}) const;
  uint64_t Number(const std::string& key, uint64_t fallback = 0) const;  // decimal, 0x hex or -n

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace orvn::mailstandin
