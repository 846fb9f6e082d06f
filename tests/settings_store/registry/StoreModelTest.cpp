// A store driven through ICabItem by random operations and checked against a model of what each
// operation does: after every step the store equals the model and reads changed nothing; every
// change moves the change counter; and every few steps the store is saved to the registry
// (mostly incrementally, sometimes trusting the stamps, sometimes after a save elsewhere) and
// a reload of the key equals the store. Fixed seeds and a bounded number of steps.
//
// Member names fix their type (b Bool, i Int, l Int64, d Double, s String, m Stream, D
// Dictionary; arrays AI, AL, AD, AB, AS of Int, Int64, Double, Bool and String elements), so no
// member ever changes its type under a name, and arrays hold scalars only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kmrt/KMUnique.h"
#include "tests/settings_store/support/ItemTreeText.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RegistryFixtures.h"

namespace orvn::test {
namespace {

using ItemRef = KMComRef<ICabItem>;

// xorshift64*: the same sequence on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ULL;
  }
  uint32_t Below(uint32_t n) { return n ? (uint32_t)(Next() % n) : 0; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// Dictionary key order: shorter keys first, then by code units.
struct KeyOrder {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

struct Node {
  int32_t type = ItemTypeDictionary;
  bool temp = false;
  int64_t number = 0;  // Bool, Int, Int64
  double real = 0;
  std::wstring text;
  std::string bytes;
  std::map<std::wstring, Node, KeyOrder> members;
  std::vector<Node> elements;

  static Node Zero(int32_t type) {
    Node node;
    node.type = type;
    return node;
  }
  bool IsContainer() const { return type == ItemTypeArray || type == ItemTypeDictionary; }
  // What a copy made by Assign holds: the same values, nothing temporary.
  Node Copy() const {
    Node copy = *this;
    copy.temp = false;
    for (auto& [key, member] : copy.members) member = member.Copy();
    for (Node& element : copy.elements) element = element.Copy();
    return copy;
  }
  // As TreeText writes an item; `withTemp` marks temporary items with '~' instead of leaving
  // them out.
  void Append(std::wstring& out, bool withTemp, bool pruned) const {
    wchar_t number[64];
    switch (type) {
      case ItemTypeBool: out += this->number ? L"b1" : L"b0"; return;
      case ItemTypeInt: std::swprintf(number, 64, L"i%ld", (long)this->number); out += number; return;
      case ItemTypeInt64: std::swprintf(number, 64, L"l%lld", (long long)this->number); out += number; return;
      case ItemTypeDouble: out += DoubleText(real); return;
      case ItemTypeString: out += L'"' + text + L'"'; return;
      case ItemTypeStream:
        out += L's';
        for (unsigned char byte : bytes) {
          std::swprintf(number, 64, L"%02x", byte);
          out += number;
        }
        return;
      case ItemTypeArray: {
        out += L'[';
        for (size_t i = 0; i < elements.size(); ++i) {
          if (i) out += L',';
          elements[i].Append(out, withTemp, pruned);
        }
        out += L']';
        return;
      }
      default: {
        out += L'{';
        bool first = true;
        for (const auto& [key, member] : members) {
          if (member.temp && !withTemp) continue;
          std::wstring value;
          member.Append(value, withTemp, pruned);
          if (pruned && (value == L"{}" || value == L"[]")) continue;
          if (!first) out += L',';
          first = false;
          out += key + L':' + (member.temp ? L"~" : L"") + value;
        }
        out += L'}';
        return;
      }
    }
  }
  std::wstring Text(bool withTemp = false, bool pruned = false) const {
    std::wstring out;
    Append(out, withTemp, pruned);
    return out;
  }
};

// A dictionary merged from another as Assign does: a dictionary member meeting a dictionary
// merges into it, every other source member replaces what the name held by a copy.
void Merge(Node& into, const Node& from) {
  for (const auto& [key, member] : from.members) {
    auto held = into.members.find(key);
    if (held != into.members.end() && held->second.type == ItemTypeDictionary && member.type == ItemTypeDictionary)
      Merge(held->second, member);
    else
      into.members[key] = member.Copy();
  }
}

constexpr const wchar_t* kScalarNames[] = {L"b0", L"i0", L"i1", L"l0", L"d0", L"d1", L"s0", L"s1", L"m0"};
constexpr const wchar_t* kDictionaryNames[] = {L"D0", L"D1", L"D2"};
constexpr const wchar_t* kArrayNames[] = {L"AI0", L"AI1", L"AL0", L"AD0", L"AB0", L"AS0", L"AS1"};

int32_t TypeOfName(const std::wstring& name) {
  switch (name[0]) {
    case L'b': return ItemTypeBool;
    case L'i': return ItemTypeInt;
    case L'l': return ItemTypeInt64;
    case L'd': return ItemTypeDouble;
    case L's': return ItemTypeString;
    case L'm': return ItemTypeStream;
    case L'D': return ItemTypeDictionary;
    default: return ItemTypeArray;
  }
}
int32_t ElementTypeOf(const std::wstring& arrayName) {
  switch (arrayName[1]) {
    case L'I': return ItemTypeInt;
    case L'L': return ItemTypeInt64;
    case L'D': return ItemTypeDouble;
    case L'B': return ItemTypeBool;
    default: return ItemTypeString;
  }
}
// The name an array path ends with ("D0.AI1" -> "AI1").
std::wstring LastName(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? path : path.substr(dot + 1);
}
std::wstring Join(const std::wstring& parent, const std::wstring& name) {
  return parent.empty() ? name : parent + L'.' + name;
}
std::wstring Indexed(const std::wstring& array, uint32_t index) { return array + L'[' + std::to_wstring(index) + L']'; }

class StoreModel : public ::testing::Test {
 protected:
  std::wstring PathOf(const wchar_t* key) const { return L"HKCU\\" + registry_.Path() + L"\\" + key; }

  void Start(uint64_t seed) {
    rng_ = Rng(seed);
    since_.clear();
    root_.Reset();
    store_.emplace();
    ASSERT_EQ(S_OK, (*store_)->GetRoot(root_.Receive()));
    model_ = Node{};
  }
  LONG Changes() {
    LONG count = -1;
    EXPECT_EQ(S_OK, (*store_)->GetChangeCount(&count));
    return count;
  }
  std::wstring StoreText(bool pruned = false) const { return TreeText(store_->RootItem(), pruned); }
  ItemRef Object(const std::wstring& path) {
    ItemRef item;
    if (path.empty()) return root_;
    EXPECT_EQ(S_OK, root_->ItemOfType(TextKey(path), 0, item.Receive())) << Narrow(path);
    return item;
  }
  static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

  // The model's node at a path of names and indexes, or null.
  Node* Find(const std::wstring& path) {
    Node* node = &model_;
    size_t at = 0;
    while (node && at < path.size()) {
      if (path[at] == L'.') ++at;
      if (path[at] == L'[') {
        const size_t close = path.find(L']', at);
        const size_t index = std::stoul(path.substr(at + 1, close - at - 1));
        node = node->type == ItemTypeArray && index < node->elements.size() ? &node->elements[index] : nullptr;
        at = close + 1;
        continue;
      }
      size_t end = at;
      while (end < path.size() && path[end] != L'.' && path[end] != L'[') ++end;
      auto found = node->type == ItemTypeDictionary ? node->members.find(path.substr(at, end - at)) : node->members.end();
      node = found != node->members.end() ? &found->second : nullptr;
      at = end;
    }
    return node;
  }
  // The dictionaries along a path of names, made where missing.
  Node& Dictionaries(const std::wstring& path) {
    Node* node = &model_;
    size_t at = 0;
    while (at < path.size()) {
      size_t end = path.find(L'.', at);
      if (end == std::wstring::npos) end = path.size();
      node = &node->members[path.substr(at, end - at)];
      at = end + 1;
    }
    return *node;
  }

  // Every path of the model's items (temporary ones too), by kind.
  struct Paths {
    std::vector<std::wstring> dictionaries{L""}, arrays, scalars, members;
  };
  void Collect(const Node& node, const std::wstring& path, int depth, Paths& out) {
    for (const auto& [key, member] : node.members) {
      const std::wstring at = Join(path, key);
      out.members.push_back(at);
      if (member.type == ItemTypeDictionary) {
        out.dictionaries.push_back(at);
        Collect(member, at, depth + 1, out);
      } else if (member.type == ItemTypeArray) {
        out.arrays.push_back(at);
        for (uint32_t i = 0; i < member.elements.size(); ++i) out.scalars.push_back(Indexed(at, i));
      } else {
        out.scalars.push_back(at);
      }
    }
  }
  Paths AllPaths() {
    Paths paths;
    Collect(model_, L"", 0, paths);
    return paths;
  }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[rng_.Below((uint32_t)from.size())];
  }
  template <class T, size_t N>
  T Pick(const T (&from)[N]) {
    return from[rng_.Below(N)];
  }
  static int Depth(const std::wstring& path) {
    return path.empty() ? 0 : 1 + (int)std::count(path.begin(), path.end(), L'.');
  }
  // A dictionary to work in: an existing one, or a new one below one.
  std::wstring SomeDictionary(const Paths& paths) {
    std::wstring path = Pick(paths.dictionaries);
    if (Depth(path) < 3 && rng_.OneIn(4)) path = Join(path, Pick(kDictionaryNames));
    return path;
  }
  std::wstring SomeArray(const Paths& paths) {
    if (!paths.arrays.empty() && !rng_.OneIn(5)) return Pick(paths.arrays);
    return Join(SomeDictionary(paths), Pick(kArrayNames));
  }

  // A random value of a scalar type written to a node and through the item object's setter.
  HRESULT SetValue(const std::wstring& path, int32_t type, Node& node) {
    static const double kReals[] = {0.0, 0.5, -1.25, 1e300, 3.0, -0.0, 1.0 / 3};
    static const wchar_t* const kTexts[] = {L"", L"a", L"two words", L"\u00e9t\u00e9", L"0"};
    node.type = type;
    switch (type) {
      case ItemTypeBool:
        node.number = rng_.Below(2);
        return root_->SetBoolAt(path.c_str(), node.number ? VARIANT_TRUE : VARIANT_FALSE);
      case ItemTypeInt:
        node.number = (int32_t)rng_.Below(7) - 3;
        return root_->SetIntAt(path.c_str(), (LONG)node.number);
      case ItemTypeInt64:
        node.number = ((int64_t)rng_.Below(5) - 2) << 40;
        return root_->SetInt64At(path.c_str(), node.number);
      case ItemTypeDouble:
        node.real = Pick(kReals);
        return root_->SetDoubleAt(path.c_str(), node.real);
      case ItemTypeString:
        node.text = Pick(kTexts);
        return root_->SetStringAt(path.c_str(), node.text.c_str());
      default: {
        node.bytes.assign(rng_.Below(5), 'x');
        for (char& byte : node.bytes) byte = (char)('a' + rng_.Below(26));
        KMComRef<IStream> stream;
        EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()));
        ULONG written = 0;
        stream->Write(node.bytes.data(), (ULONG)node.bytes.size(), &written);
        return root_->SetStreamAt(path.c_str(), stream.Get());
      }
    }
  }

  // One random operation on the store and the model; `what` names it (empty when the step found
  // nothing to do).
  void Step(std::string& what) {
    const Paths paths = AllPaths();
    switch (rng_.Below(16)) {
      case 0:
      case 1: {  // a scalar member set
        const std::wstring name = Pick(kScalarNames);
        const std::wstring parent = SomeDictionary(paths);
        const std::wstring path = Join(parent, name);
        what = "set " + Narrow(path);
        Node& dictionary = Dictionaries(parent);
        Node value = dictionary.members.count(name) ? dictionary.members[name] : Node::Zero(TypeOfName(name));
        EXPECT_EQ(S_OK, SetValue(path, TypeOfName(name), value));
        dictionary.members[name] = value;
        return;
      }
      case 2: {  // an array element set (an index past the end appends)
        const std::wstring array = SomeArray(paths);
        Node* existing = Find(array);
        const uint32_t count = existing ? (uint32_t)existing->elements.size() : 0;
        const uint32_t index = rng_.Below(count + 2);
        what = "set " + Narrow(Indexed(array, index));
        const size_t dot = array.rfind(L'.');
        Node& holder = Dictionaries(dot == std::wstring::npos ? L"" : array.substr(0, dot));
        Node& node = holder.members[LastName(array)];
        node.type = ItemTypeArray;
        Node value = Node::Zero(ElementTypeOf(LastName(array)));
        EXPECT_EQ(S_OK, SetValue(Indexed(array, index), value.type, value));
        if (index < node.elements.size()) node.elements[index] = value;
        else node.elements.push_back(value);
        return;
      }
      case 3: {  // an element inserted by ItemOfType with a number
        if (paths.arrays.empty()) return;
        const std::wstring array = Pick(paths.arrays);
        Node& node = *Find(array);
        const uint32_t index = rng_.Below((uint32_t)node.elements.size() + 2);
        what = "insert " + Narrow(Indexed(array, index));
        const int32_t type = ElementTypeOf(LastName(array));
        ItemRef made;
        EXPECT_EQ(S_OK, Object(array)->ItemOfType(NumberKey((LONG)index), type, made.Receive()));
        node.elements.insert(node.elements.begin() + std::min<size_t>(index, node.elements.size()), Node::Zero(type));
        return;
      }
      case 4: {  // elements removed by index or range
        if (paths.arrays.empty()) return;
        const std::wstring array = Pick(paths.arrays);
        Node& node = *Find(array);
        const uint32_t count = (uint32_t)node.elements.size();
        const uint32_t index = rng_.Below(count + 2), n = rng_.Below(4);
        if (rng_.OneIn(2)) {
          what = "remove " + Narrow(Indexed(array, index));
          EXPECT_EQ(index < count ? S_OK : E_FAIL, Object(array)->Remove(NumberKey((LONG)index)));
          if (index < count) node.elements.erase(node.elements.begin() + index);
          return;
        }
        what = "remove range " + Narrow(array) + " " + std::to_string(index) + "," + std::to_string(n);
        const bool valid = index <= count && n <= count - index;
        EXPECT_EQ(valid ? S_OK : E_INVALIDARG, Object(array)->RemoveRange((LONG)index, (LONG)n));
        if (valid) node.elements.erase(node.elements.begin() + index, node.elements.begin() + index + n);
        return;
      }
      case 5: {  // elements moved
        if (paths.arrays.empty()) return;
        const std::wstring array = Pick(paths.arrays);
        Node& node = *Find(array);
        const uint32_t count = (uint32_t)node.elements.size();
        const uint32_t from = rng_.Below(count + 1), to = rng_.Below(count + 2), n = rng_.Below(4);
        what = "move " + Narrow(array) + " " + std::to_string(from) + "->" + std::to_string(to) + " x" +
               std::to_string(n);
        const bool valid = from + n <= count && to <= count;
        EXPECT_EQ(valid ? S_OK : E_INVALIDARG, Object(array)->MoveRange((LONG)from, (LONG)to, (LONG)n));
        if (!valid || n == 0 || (to >= from && to <= from + n)) return;
        auto first = node.elements.begin();
        if (to < from) std::rotate(first + to, first + from, first + from + n);
        else std::rotate(first + from, first + from + n, first + to);
        return;
      }
      case 6: {  // a member removed
        const std::wstring parent = Pick(paths.dictionaries);
        Node& dictionary = *Find(parent);
        std::wstring name = Pick(kScalarNames);
        if (!dictionary.members.empty() && !rng_.OneIn(4)) {
          auto it = dictionary.members.begin();
          std::advance(it, rng_.Below((uint32_t)dictionary.members.size()));
          name = it->first;
        }
        what = "remove " + Narrow(Join(parent, name));
        const bool held = dictionary.members.erase(name) != 0;
        EXPECT_EQ(held ? S_OK : E_FAIL, Object(parent)->Remove(TextKey(name)));
        return;
      }
      case 7: {  // an item reset
        if (paths.members.empty()) return;
        const std::wstring path = rng_.OneIn(20) ? std::wstring() : Pick(paths.members);
        Node& node = *Find(path);
        what = "reset " + Narrow(path);
        // A number already at zero reports that nothing changed.
        const bool unchanged = (node.type == ItemTypeBool || node.type == ItemTypeInt || node.type == ItemTypeInt64)
                                   ? node.number == 0
                                   : node.type == ItemTypeDouble && node.real == 0.0 && !std::signbit(node.real);
        EXPECT_EQ(unchanged ? E_FAIL : S_OK, Object(path)->Reset());
        const bool temp = node.temp;
        node = Node::Zero(node.type);
        node.temp = temp;
        return;
      }
      case 8: {  // a member made temporary or persistent
        if (paths.members.empty()) return;
        const std::wstring path = Pick(paths.members);
        Node& node = *Find(path);
        const bool temp = rng_.OneIn(2);
        what = std::string(temp ? "temp " : "persist ") + Narrow(path);
        EXPECT_EQ(S_OK, Object(path)->SetTemp(temp ? 1 : 0));
        node.temp = temp;
        return;
      }
      case 9: {  // a container assigned from another of its kind (itself included)
        const bool arrays = rng_.OneIn(2) && !paths.arrays.empty();
        const std::vector<std::wstring>& pool = arrays ? paths.arrays : paths.dictionaries;
        const std::wstring to = Pick(pool), from = Pick(pool);
        auto within = [](const std::wstring& outer, const std::wstring& inner) {
          return outer != inner && (outer.empty() || inner.rfind(outer + L'.', 0) == 0);
        };
        if (within(to, from) || within(from, to)) return;
        if (arrays && ElementTypeOf(LastName(to)) != ElementTypeOf(LastName(from))) return;
        what = "assign " + Narrow(to) + " = " + Narrow(from);
        EXPECT_EQ(S_OK, Object(to)->Assign(Object(from).Get()));
        if (to == from) return;  // onto itself: nothing changes
        Node source = *Find(from);
        Node& target = *Find(to);
        if (arrays) target.elements = source.Copy().elements;
        else Merge(target, source);
        return;
      }
      case 10: {  // bytes written through the stream the item hands out
        std::vector<std::wstring> streams;
        for (const std::wstring& path : paths.scalars)
          if (Find(path)->type == ItemTypeStream) streams.push_back(path);
        if (streams.empty()) return;
        const std::wstring path = Pick(streams);
        Node& node = *Find(path);
        const uint32_t at = rng_.Below((uint32_t)node.bytes.size() + 1);
        std::string bytes(1 + rng_.Below(3), 'x');
        for (char& byte : bytes) byte = (char)('A' + rng_.Below(26));
        what = "write " + Narrow(path) + " at " + std::to_string(at);
        KMComRef<IStream> stream;
        ASSERT_EQ(S_OK, Object(path)->GetStream(stream.Receive()));
        LARGE_INTEGER move;
        move.QuadPart = at;
        ASSERT_EQ(S_OK, stream->Seek(move, STREAM_SEEK_SET, nullptr));
        ULONG written = 0;
        ASSERT_EQ(S_OK, stream->Write(bytes.data(), (ULONG)bytes.size(), &written));
        if (node.bytes.size() < at + bytes.size()) node.bytes.resize(at + bytes.size());
        node.bytes.replace(at, bytes.size(), bytes);
        return;
      }
      default: {  // reads, of what is there and of what is not
        std::wstring path = paths.scalars.empty() || rng_.OneIn(3) ? Join(SomeDictionary(paths), Pick(kScalarNames))
                                                                    : Pick(paths.scalars);
        if (rng_.OneIn(3)) path += rng_.OneIn(2) ? L".x" : L"[1]";
        what = "read " + Narrow(path);
        const Node* node = Find(path);
        LONG number = 0;
        EXPECT_EQ(S_OK, root_->GetIntAt(path.c_str(), -99, &number));
        if (!node || node->type == ItemTypeInt) {
          EXPECT_EQ(number, node ? (LONG)node->number : -99);
        }
        VARIANT_BOOL has = VARIANT_FALSE;
        EXPECT_EQ(S_OK, root_->HasItem(path.c_str(), 0, &has));
        EXPECT_EQ(has != VARIANT_FALSE, node != nullptr);
        ItemRef child;
        EXPECT_EQ(node ? S_OK : S_FALSE, root_->Item(TextKey(path), child.Receive()));
        return;
      }
    }
  }

  // The store saved to the registry as the round asks, and the key read back into a fresh store.
  void SaveAndReload(uint32_t step) {
    ULONG flags = 1;
    switch (rng_.Below(8)) {
      case 0: flags = 0; break;                                                    // full
      case 1: flags = 3; break;                                                    // trusting stamps
      case 2: {  // elsewhere first
        const HRESULT elsewhere = (*store_)->SaveToRegistryEx(PathOf(L"n").c_str(), 0, 0);
        ASSERT_TRUE(elsewhere == S_OK || elsewhere == S_FALSE) << std::hex << elsewhere;
        flags = 3;
        break;
      }
      default: break;
    }
    lastFlags_ = flags;
    const HRESULT saved = (*store_)->SaveToRegistryEx(PathOf(L"m").c_str(), 0, flags);
    ASSERT_TRUE(saved == S_OK || saved == S_FALSE) << std::hex << saved << std::dec << " at step " << step << " (save flags " << flags
                                                     << "); steps since the last reload:" << since_;
    TestStore fresh;
    // A store that holds nothing to write leaves no key.
    const HRESULT loaded = fresh->LoadFromRegistry(PathOf(L"m").c_str(), 0);
    ASSERT_TRUE(loaded == S_OK || loaded == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << loaded;
    ASSERT_EQ(TreeText(fresh.RootItem(), true), StoreText(true))
        << "reload after step " << step << " (save flags " << flags << "); steps since the last reload:" << since_;
  }

  void Run(uint64_t seed, uint32_t steps) {
    Start(seed);
    const HRESULT first = (*store_)->SaveToRegistryEx(PathOf(L"m").c_str(), 0, 0);
    ASSERT_TRUE(first == S_OK || first == S_FALSE) << std::hex << first;
    for (uint32_t step = 1; step <= steps; ++step) {
      const std::wstring before = model_.Text(true);
      const LONG changes = Changes();
      std::string what;
      Step(what);
      since_ += "\n  " + std::to_string(step) + ": " + what;
      ASSERT_FALSE(HasFailure()) << "seed " << seed << " step " << step << ": " << what;
      ASSERT_EQ(StoreText(), model_.Text()) << "seed " << seed << " step " << step << ": " << what;
      if (model_.Text(true) != before) {
        EXPECT_GT(Changes(), changes) << "step " << step << ": " << what;  // every change is counted
      }
      if (what.rfind("read", 0) == 0) {
        EXPECT_EQ(Changes(), changes) << "step " << step << ": " << what;  // reads change nothing
      }
      if (rng_.OneIn(4)) {
        SaveAndReload(step);
        since_ += " [saved " + std::to_string(lastFlags_) + "]";
        if (!HasFailure()) since_.clear();  // the next failure lists the steps since this reload
        ASSERT_FALSE(HasFailure()) << "seed " << seed << " step " << step << " after " << what;
      }
    }
  }

  ComApartment apartment_;
  TestRegistryKey registry_;
  std::optional<TestStore> store_;
  ItemRef root_;
  Node model_;
  Rng rng_{0};
  std::string since_;
  ULONG lastFlags_ = 0;  // the operations since the last reload, for a failure's message
};

TEST_F(StoreModel, RandomOperationsSaveAndReloadAsTheModelSays) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Run(seed, 300);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orvn::test
