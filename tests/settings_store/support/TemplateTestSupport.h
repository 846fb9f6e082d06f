/*
 * Turns fixture files or literal texts into XML elements, compiles a chosen Root from them and
 * prints the result as text. A fixture goes through FixtureBytes, Utf8ToWide and
 * LoadTemplateFromText; CompileRoot then runs a TemplateParser over the element, and Dump walks
 * the compiled records recursively. The exact layout of the dump matters, because tests compare it
 * with literal strings. Loading goes through COM, so the calling thread needs COM initialised
 * first.
 */
#pragma once
// Template fixtures for the tests: the XML files of templates/ (copied beside the test
// programs), loaded into CabTemplate elements and compiled, and a small text dump of compiled
// records that the tests compare.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "settings_store/templates/TemplateDocument.h"
#include "settings_store/templates/TemplateParser.h"
#include "settings_store/items/ValueSpecNames.h"
#include "tests/support/TestSupport.h"

namespace orvn::test {

using namespace AUX::CAB;

// The folder is joined to the rest as it is, so it has to end in a separator.
inline std::wstring FixturePath(const wchar_t* name) { return ExecutableFolder() + L"templates\\" + name; }

inline std::string FixtureBytes(const wchar_t* name) {
  std::string bytes;
  FILE* file = _wfopen(FixturePath(name).c_str(), L"rb");
  // A file that cannot be opened gives the same empty text as an empty file.
  if (!file) return bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

inline std::wstring Utf8ToWide(const std::string& bytes) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; a
  // byte order mark found there is dropped.
  std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  // UTF-8 needs at least as many bytes as UTF-16 needs units, so the byte count is enough room;
  // the result is then cut to the units written. A two-byte letter, for example, ends up as one
  // unit.
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), wide.data(), (int)wide.size()));
  return wide;
}

inline std::wstring FixtureText(const wchar_t* name) { return Utf8ToWide(FixtureBytes(name)); }

// The CabTemplate element of a text (raises _com_error like the loads do).
inline XmlNodeRef LoadTemplateFromText(const std::wstring& text) {
  KMUniqueBstr copy(SysAllocStringLen(text.data(), (UINT)text.size()));
  return LoadTemplateText(copy.Get());
}
inline XmlNodeRef LoadFixture(const wchar_t* name) { return LoadTemplateFromText(FixtureText(name)); }

inline std::unique_ptr<CompiledTemplate> CompileRoot(IXMLDOMNode* element, const wchar_t* id) {
  TemplateParser parser(element, id, id ? (uint32_t)wcslen(id) : 0);
  return BuildCompiledTemplate(parser);
}

inline std::string Narrow(const wchar_t* text) {
  std::string out;
  // Null gives an empty text. Characters from 128 up all become '?', so texts that differ only in
  // those look equal in a dump.
  for (; text && *text; ++text) out += *text < 128 ? (char)*text : '?';
  return out;
}

inline std::string Number(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Seventeen significant digits tell any two different doubles apart, at the price of 0.1
  // printing as 0.10000000000000001.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

inline std::string DumpRestriction(const ValueSpecBlock* block) {
  std::string out = " vs(" + std::to_string(block->mode) + ":";
  if (block->mode != 0) {
    // The ranges run to an end record, with no count. The marker that divides inclusive from
    // exclusive ranges prints as a bar, as in " [0,10] | [3,4]".
    for (const ValueRange* range = block->Ranges(); !IsRangeEnd(*range); ++range)
      out += IsRangeMarker(*range) ? " |" : " [" + Number(range->org) + "," + Number(range->end) + "]";
  }
  out += ")";
  if (block->names) {
    out += " names(";
    const ValueSpecNames* table = ValueSpecNames::TableOf(*block->names);
    for (uint32_t i = 0; table && i < table->Count(); ++i) {
      double value;
      // Copies the stored bits into a double without converting them.
      std::memcpy(&value, &table->At(i).value, sizeof value);
      out += (i ? " " : "") + Narrow(table->At(i).name) + "=" + Number(value);
    }
    out += ")";
  }
  return out;
}

inline const char* TypeText(int32_t type) {
  switch (type) {
    case ItemTypeBool: return "Bool";
    case ItemTypeInt: return "Int";
    case ItemTypeInt64: return "Int64";
    case ItemTypeDouble: return "Double";
    case ItemTypeString: return "String";
    case ItemTypeStream: return "Stream";
    case ItemTypeUnknown: return "IUnknown";
    case ItemTypeContainer: return "Container";
    case ItemTypeArray: return "Array";
    case ItemTypeDictionary: return "Dictionary";
    default: return "?";
  }
}

// Declared early because DumpRecord and DumpEntries call each other.
void DumpEntries(std::string& out, const ItemSpec* entries, int32_t count, int depth);

// One record per line: type, id, flags and value; members indented below their container, an
// inline set as "include {n}", an array's element template below it.
inline void DumpRecord(std::string& out, const ItemSpec& spec, int depth) {
  out += std::string(depth * 2, ' ');
  // Has to come first: an inline set also has the Dictionary type, but no id, and would otherwise
  // print as an ordinary dictionary.
  if (spec.IsInlineSet()) {
    out += "include {" + std::to_string(spec.value.count) + "}\n";
    DumpEntries(out, spec.link.entries, spec.value.count, depth + 1);
    return;
  }
  out += std::string(TypeText(spec.type)) + " \"" + Narrow(spec.id) + "\"";
  if (spec.flags & SpecFlagTemp) out += " temp";
  if (spec.flags & SpecFlagLoose) out += " loose";
  switch (spec.type) {
    case ItemTypeBool: out += " = " + std::to_string(spec.value.boolean); break;
    case ItemTypeInt: out += " = " + std::to_string(spec.value.int32); break;
    case ItemTypeInt64: out += " = " + std::to_string(spec.value.int64); break;
    case ItemTypeDouble: out += " = " + Number(spec.value.real); break;
    case ItemTypeString: out += " = \"" + Narrow(spec.value.text) + "\""; break;
    case ItemTypeArray:
    case ItemTypeDictionary: out += " {" + std::to_string(spec.value.count) + "}"; break;
    default: break;
  }
  // Containers use link for their entries, so block may be read only for the other types.
  if (!IsContainerType(spec.type) && spec.link.block) out += DumpRestriction(spec.link.block);
  out += "\n";
  // Stops a dictionary that contains itself from recursing endlessly. A record at depth 13 still
  // prints its own line, but not its members.
  if (depth > 12) return;
  if (spec.type == ItemTypeDictionary) DumpEntries(out, spec.link.entries, spec.value.count, depth + 1);
  if (spec.type == ItemTypeArray && spec.link.entries) DumpRecord(out, spec.link.entries[0], depth + 1);
}

inline void DumpEntries(std::string& out, const ItemSpec* entries, int32_t count, int depth) {
  // A negative count means the list runs to its terminator; otherwise count decides and the
  // terminator is not looked at. Null entries print nothing.
  for (int32_t i = 0; entries && (count < 0 ? !entries[i].IsTerminator() : i < count); ++i)
    DumpRecord(out, entries[i], depth);
}

inline std::string Dump(const ItemSpec& root) {
  std::string out;
  DumpRecord(out, root, 0);
  return out;
}

}  // namespace orvn::test
