// The JSON value library against RapidJSON (UTF-16 document, comments enabled) and nlohmann/json
// (a UTF-8 copy, comments ignored) on generated documents of about 1 KB, 100 KB and 10 MB:
// parse with a full walk, lazy parse with one lookup (against the peers' full parse and the
// same lookup), and compact writing of a parsed tree.
//   --runtime-allocator  the runtime's allocator as the library's hooks
//   --kept-blocks        ours and RapidJSON on a store that keeps freed blocks (KeptBlocks.h),
//                        so that neither pays for fresh pages (nlohmann stays on the C run-time)
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "KeptBlocks.h"
#include "kmrt/KMMemory.h"
#include "settings_store/json/JsonValue.h"

#if ORVN_JSON_PEERS
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

using namespace AUX::CAB;

// Set by --kept-blocks.
bool g_keptBlocks = false;

#if ORVN_JSON_PEERS
// Records with nesting, escapes, non-ASCII text, numbers of several forms and a few comments.
std::wstring MakeDocument(size_t targetChars) {
  std::wstring text = L"// generated settings\n{\n\t\"version\": 3,\n\t/* the records */\n\t\"records\": [";
  // The size is tested before each record, so the text passes the target by part of one record
  // plus the closing lines. The second condition forces at least two records however small the
  // target is, so the array that Lookup halves is never empty.
  for (int i = 0; text.size() < targetChars || i < 2; ++i) {
    if (i) text += L",";
    // Records 5, 21, 37 and so on are preceded by a line comment. It has to end in a line break,
    // which the next append supplies, or it would swallow the record.
    if (i % 16 == 5) text += L"\n\t\t// a note about this record";
    // Everything in a record follows from its index, so two runs get the same text. Record 3 has
    // the name number 21, the value 39.25e-2 (0.3925), the ratio -3.5 and "on" false, as 3 divides
    // by 3.
    text += L"\n\t\t{\"id\": " + std::to_wstring(i) + L", \"name\": \"R\u00E9cord \\\"" + std::to_wstring(i * 7) +
            L"\\\" \u65E5\u672C\", \"path\": \"C:\\\\Data\\\\f" + std::to_wstring(i) +
            L".txt\", \"value\": " + std::to_wstring(i * 13 % 1000) + L".25e-2, \"ratio\": -" +
            std::to_wstring(i % 97) + L".5, \"on\": " + (i % 3 ? L"true" : L"false") +
            L", \"tags\": [\"alpha\", \"beta\", \"gamma\"], \"nested\": {\"k\": [1, 2, {\"z\": null}], \"w\": 12345678}}";
  }
  // This closes the third member of the root, after "version" and "records". RunSize checks the
  // nlohmann tree for exactly these three, so a member added here changes that test too.
  text += L"\n\t],\n\t\"last\": \"end\"\n}\n";
  return text;
}

std::string ToUtf8(const std::wstring& text) {
  // The first call has no output buffer and only returns the number of bytes needed; the second
  // fills a string of that size. The length is passed explicitly, so no terminator is counted or
  // written.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), length, nullptr, nullptr);
  return out;
}

// Reads every value of the tree; returns a checksum so nothing is optimised away.
double Walk(const JsonValue& value) {
  double sum = 0;
  value.Fetch();
  switch (value.Type()) {
    case JsonType::Number: return value.AsDouble();
    case JsonType::String: return (double)value.AsString().size();
    case JsonType::Bool: return value.AsBool() ? 1 : 0;
    case JsonType::Array:
    case JsonType::Object:
      for (int i = 0, n = value.ChildCount(); i < n; ++i) {
        const JsonValue& child = *value.ChildAt(i);
        // Name lengths are added for array elements as well as object members. WalkRapid adds them
        // for members alone, so the two sums agree only while an array element reports an empty
        // name.
        sum += (double)child.Name().size() + Walk(child);
      }
      return sum;
    // A null adds nothing, as in WalkRapid, where it passes all the type tests and returns the
    // initial 0.
    default: return 0;
  }
}

double Lookup(const JsonValue& root) {
  // The lookup checks no result on the way and so works only on a tree from MakeDocument, which
  // has "records" and a "name" in each record. Were record 3 the middle one, its name would give
  // 14: the escapes count as one character each and the number 21 as two.
  const JsonValue* records = root.ChildAt(root.FindChild(L"records"));
  const JsonValue* middle = records->ChildAt(records->ChildCount() / 2);
  return (double)middle->ChildAt(middle->FindChild(L"name"))->AsString().size();
}

// Writing to a volatile is a visible effect, so the compiler can't drop the work that led to the
// stored number.
volatile double g_sink;

// RapidJSON's base allocator: the C run-time's, as RapidJSON's own CrtAllocator is, or the kept
// blocks.
struct RapidBaseAllocator {
  // This tells RapidJSON that it must hand blocks back through Free instead of just forgetting
  // them.
  static const bool kNeedFree = true;
  void* Malloc(size_t size) {
    // A request for nothing gives null on both stores, so the answer doesn't depend on how malloc
    // treats a size of zero.
    if (!size) return nullptr;
    return g_keptBlocks ? orvn::bench::KeptBlocks::Take(size) : std::malloc(size);
  }
  // RapidJSON also passes the old size, which stays unnamed because neither realloc nor Resize is
  // given it. A new size of zero is handled here as a plain free, since realloc leaves that case
  // to the implementation.
  void* Realloc(void* block, size_t, size_t size) {
    if (!size) {
      Free(block);
      return nullptr;
    }
    return g_keptBlocks ? orvn::bench::KeptBlocks::Resize(block, size) : std::realloc(block, size);
  }
  // The block goes back to whichever store g_keptBlocks names now, not the one it came from. The
  // flag must therefore not change while a block is alive; main sets it once, before the first
  // document is parsed.
  static void Free(void* block) { g_keptBlocks ? orvn::bench::KeptBlocks::Give(block) : std::free(block); }
  // The allocator holds no state of its own, so a block taken through one instance may be freed
  // through another and all instances count as equal.
  bool operator==(const RapidBaseAllocator&) const { return true; }
  bool operator!=(const RapidBaseAllocator&) const { return false; }
};

using RapidPool = rapidjson::MemoryPoolAllocator<RapidBaseAllocator>;
using RapidDocument = rapidjson::GenericDocument<rapidjson::UTF16<wchar_t>, RapidPool, RapidBaseAllocator>;
using RapidValue = rapidjson::GenericValue<rapidjson::UTF16<wchar_t>, RapidPool>;
// The comments that MakeDocument writes are not standard JSON, and without this flag RapidJSON
// would stop with a parse error at the first line.
constexpr unsigned kRapidFlags = rapidjson::kParseCommentsFlag;

// This has to add up the same things as Walk, in the same order, because RunSize compares the two
// results. String lengths are in UTF-16 units here as they are there.
double WalkRapid(const RapidValue& value) {
  double sum = 0;
  if (value.IsNumber()) return value.GetDouble();
  if (value.IsString()) return value.GetStringLength();
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  if (value.IsArray()) {
    for (const auto& child : value.GetArray()) sum += WalkRapid(child);
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) sum += member.name.GetStringLength() + WalkRapid(member.value);
  }
  return sum;
}

// Lengths are in UTF-8 bytes here, so this sum is larger than those of the other two walks: the
// name in record 3 counts 19 instead of 14. It only feeds the sink and is never compared.
double WalkNlohmann(const nlohmann::json& value) {
  double sum = 0;
  if (value.is_number()) return value.get<double>();
  // The reference avoids copying each string just to read its length.
  if (value.is_string()) return (double)value.get_ref<const std::string&>().size();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_array()) {
    for (const auto& child : value) sum += WalkNlohmann(child);
  } else if (value.is_object()) {
    for (const auto& member : value.items()) sum += member.key().size() + WalkNlohmann(member.value());
  }
  return sum;
}

// Each timed sample runs `batch` operations: under Wine the timer counts in steps of 100 ns,
// about a twentieth of a 1 KB operation, which a sample of one would round to.
void CompareBatched(const char* name, int batch, const std::function<void()>& ours,
                    std::vector<orvn::bench::Peer> peers, int repeats) {
  // Both the batch size and the body are captured by value, because the returned function is
  // called after this lambda's own parameter is gone.
  const auto batched = [batch](std::function<void()> body) {
    return std::function<void()>([batch, body] {
      for (int i = 0; i < batch; ++i) body();
    });
  };
  // The peers were taken by value, so each body can be replaced by its batched form without
  // touching the caller's list.
  for (orvn::bench::Peer& peer : peers) peer.body = batched(peer.body);
  orvn::bench::Compare(name, batch, batched(ours), peers, repeats);
}

void RunSize(const char* label, size_t chars, int batch, int repeats) {
  const std::wstring text = MakeDocument(chars);
  std::printf("-- %s document: %zu UTF-16 characters\n", label, text.size());
  char name[64];

  // This tree is walked once before any timing and is then shared by the peer check and the
  // writing case, so the timed writes start from a tree whose values have all been read.
  const JsonValue parsed = JsonParse(text);
  g_sink = Walk(parsed);

  const std::string utf8 = ToUtf8(text);
  RapidDocument rapidTree;
  rapidTree.Parse<kRapidFlags>(text.c_str());
  // The last two arguments turn exceptions on and have comments skipped, so a text that nlohmann
  // can't read throws here instead of giving a discarded value.
  const nlohmann::json nlohmannTree = nlohmann::json::parse(utf8, nullptr, true, true);
  // nlohmann counts UTF-8 bytes: only the parse itself is checked there.
  if (rapidTree.HasParseError() || WalkRapid(rapidTree) != Walk(parsed) || nlohmannTree.size() != 3) {
    std::printf("the peers read the document differently: %.17g %.17g\n", WalkRapid(rapidTree), Walk(parsed));
  }

  std::snprintf(name, sizeof(name), "%s parse + full walk", label);
  // The parsed tree is a temporary in each body, so the time covers building, walking and freeing
  // it, for the peers as well.
  CompareBatched(name, batch, [&] { g_sink = Walk(JsonParse(text)); },
                       {{"RapidJSON", [&] { RapidDocument d; d.Parse<kRapidFlags>(text.c_str()); g_sink = WalkRapid(d); }},
                        {"nlohmann", [&] { g_sink = WalkNlohmann(nlohmann::json::parse(utf8, nullptr, true, true)); }}},
                       repeats);

  std::snprintf(name, sizeof(name), "%s lazy parse + one lookup", label);
  CompareBatched(name, batch, [&] { g_sink = Lookup(JsonParse(text)); },
                       {{"RapidJSON", [&] {
                          // RapidJSON has no lazy mode, so the whole document is built before the
                          // one name is read.
                          RapidDocument d;
                          d.Parse<kRapidFlags>(text.c_str());
                          const RapidValue& records = d[L"records"];
                          g_sink = records[records.Size() / 2][L"name"].GetStringLength();
                        }},
                        {"nlohmann", [&] {
                          const auto tree = nlohmann::json::parse(utf8, nullptr, true, true);
                          const auto& records = tree["records"];
                          g_sink = (double)records[records.size() / 2]["name"].get_ref<const std::string&>().size();
                        }}},
                       repeats);

  std::snprintf(name, sizeof(name), "%s compact writing", label);
  CompareBatched(name, batch, [&] {
                         // The output string starts empty in every run, so its growth is part of
                         // the time. The RapidJSON buffer is likewise made anew, on the same base
                         // allocator as its documents.
                         JsonString out;
                         JsonWrite(parsed, -1, true, out);
                         g_sink = (double)out.size();
                       },
                       {{"RapidJSON", [&] {
                          rapidjson::GenericStringBuffer<rapidjson::UTF16<wchar_t>, RapidBaseAllocator> buffer;
                          rapidjson::Writer<decltype(buffer), rapidjson::UTF16<wchar_t>, rapidjson::UTF16<wchar_t>> writer(buffer);
                          rapidTree.Accept(writer);
                          g_sink = (double)buffer.GetSize();
                        }},
                        {"nlohmann", [&] { g_sink = (double)nlohmannTree.dump().size(); }}},
                       repeats);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at, so the two allocator modes can't be combined. The hooks
  // are installed before the first JSON value exists, so that no block is taken from one allocator
  // and returned to another.
  if (argc > 1 && std::string(argv[1]) == "--runtime-allocator") {
    JsonSetAllocationHooks(KMAlloc, KMFree, KMRealloc);
    std::printf("bench_json: the runtime's allocator installed as the library's hooks\n");
  } else if (argc > 1 && std::string(argv[1]) == "--kept-blocks") {
    JsonSetAllocationHooks(orvn::bench::KeptBlocks::Take, orvn::bench::KeptBlocks::Give, orvn::bench::KeptBlocks::Resize);
    // The hooks reach our library alone; this flag moves RapidJSON's allocations to the same
    // store.
    g_keptBlocks = true;
    std::printf("bench_json: ours and RapidJSON on blocks kept for reuse, so neither pays for fresh pages\n");
  }
#if !ORVN_JSON_PEERS
  // Without the peers there is nothing to compare, and the result is still 0, so a machine that
  // lacks the packages doesn't report a failure.
  std::printf("bench_json: skipped, the peers are not installed (Debian packages rapidjson-dev and "
              "nlohmann-json3-dev)\n");
  return 0;
#else
  std::printf("bench_json: ratio = peer time / our time (above 1: ours is faster)\n");
  // The arguments are the target characters, the operations in a sample and the repeats. Only the
  // smallest document needs a batch, since one operation on the others is far longer than a timer
  // step. The repeats fall as the documents grow, to keep the whole run short.
  RunSize("1 KB", 1000, 50, 41);
  RunSize("100 KB", 100000, 1, 21);
  RunSize("10 MB", 10000000, 1, 5);
  return 0;
#endif
}
