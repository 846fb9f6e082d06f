/*
 * Puts counting wrappers, which can also be told to fail, in front of a table of registry
 * functions, and gives tests raw registry snapshots and writers as well as helpers that build and
 * read item trees. The wrappers are plain functions without an object, so they share one global
 * state: building a recorder stores the real table there, clears the counters and installs the
 * wrappers, and destroying it puts the earlier table back. Snapshots and raw writers call the
 * Windows API directly, so they neither change the counts nor meet an injected failure.
 */
#include "tests/settings_store/support/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMString.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"

namespace orvn::test {

namespace {

// A failAt of 0 means no failure is armed, and a failKind of kCallKinds means a call of any kind
// may match. The field calls leaves out closes, while counts includes them.
struct RecorderState {
  RegistryCalls base{};
  std::array<int, kCallKinds> counts{};
  int calls = 0;
  int failAt = 0;
  RegCallKind failKind = kCallKinds;  // with failAt: the nth call of this kind
  LSTATUS failWith = ERROR_WRITE_FAULT;
  bool failed = false;
  RegCallKind failedKind = kCallKinds;
  std::set<HKEY> open;
  std::mutex lock;
};
RecorderState g_state;

// Counts the call; true when this is the call to fail.
bool Count(RegCallKind kind) {
  std::lock_guard<std::mutex> hold(g_state.lock);
  ++g_state.counts[kind];
  // Closes are counted by kind but leave before the numbering, so they are never made to fail and
  // do not shift the number of a later call.
  if (kind == kCloseKey) return false;
  ++g_state.calls;
  // With failKind kSetValue and failAt 2, the sequence create, set, set gets the numbers 0, 1, 2,
  // so the second set fails. With kCallKinds and failAt 2 the first set would fail instead, being
  // the second call overall. Other kinds get 0, which cannot match because failAt is then not 0.
  const int number = g_state.failKind == kCallKinds ? g_state.calls
                     : kind == g_state.failKind    ? g_state.counts[kind]
                                                   : 0;
  if (g_state.failAt != 0 && number == g_state.failAt) {
    g_state.failed = true;
    g_state.failedKind = kind;
    return true;
  }
  return false;
}

// Tracks successful opens only. The set holds distinct handles, so a handle value returned twice
// counts once until it is closed.
void Opened(LSTATUS status, HKEY key) {
  if (status != ERROR_SUCCESS || !key) return;
  std::lock_guard<std::mutex> hold(g_state.lock);
  g_state.open.insert(key);
}

LSTATUS WINAPI CreateKey(HKEY key, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                         LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition) {
  // An injected failure returns before the real call, so the registry and the caller's out handle
  // stay untouched. On the normal path out is dereferenced here, so it must not be null.
  if (Count(kCreateKey)) return g_state.failWith;
  const LSTATUS status = g_state.base.createKey(key, sub, reserved, cls, options, sam, sa, out, disposition);
  Opened(status, *out);
  return status;
}
LSTATUS WINAPI OpenKey(HKEY key, LPCWSTR sub, DWORD options, REGSAM sam, PHKEY out) {
  if (Count(kOpenKey)) return g_state.failWith;
  const LSTATUS status = g_state.base.openKey(key, sub, options, sam, out);
  Opened(status, *out);
  return status;
}
LSTATUS WINAPI CloseKey(HKEY key) {
  Count(kCloseKey);
  {
    // The handle is forgotten before the real close: once closed, its value may be given to
    // another thread's open, and erasing it afterwards would drop that new key. The inner block
    // releases the lock before the real call.
    std::lock_guard<std::mutex> hold(g_state.lock);
    g_state.open.erase(key);
  }
  return g_state.base.closeKey(key);
}
LSTATUS WINAPI QueryInfoKey(HKEY key, LPWSTR cls, LPDWORD clsLength, LPDWORD reserved, LPDWORD subKeys,
                            LPDWORD maxSubKey, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                            LPDWORD maxValue, LPDWORD security, PFILETIME lastWrite) {
  if (Count(kQueryInfoKey)) return g_state.failWith;
  return g_state.base.queryInfoKey(key, cls, clsLength, reserved, subKeys, maxSubKey, maxClass, values, maxValueName,
                                   maxValue, security, lastWrite);
}
LSTATUS WINAPI EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPWSTR cls,
                       LPDWORD clsLength, PFILETIME lastWrite) {
  if (Count(kEnumKey)) return g_state.failWith;
  return g_state.base.enumKey(key, index, name, length, reserved, cls, clsLength, lastWrite);
}
LSTATUS WINAPI EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD bytes) {
  if (Count(kEnumValue)) return g_state.failWith;
  return g_state.base.enumValue(key, index, name, length, reserved, type, data, bytes);
}
LSTATUS WINAPI QueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
  if (Count(kQueryValue)) return g_state.failWith;
  return g_state.base.queryValue(key, name, reserved, type, data, bytes);
}
LSTATUS WINAPI SetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
  if (Count(kSetValue)) return g_state.failWith;
  return g_state.base.setValue(key, name, reserved, type, data, bytes);
}
LSTATUS WINAPI DeleteValue(HKEY key, LPCWSTR name) {
  if (Count(kDeleteValue)) return g_state.failWith;
  return g_state.base.deleteValue(key, name);
}
LSTATUS WINAPI DeleteTree(HKEY key, LPCWSTR sub) {
  if (Count(kDeleteTree)) return g_state.failWith;
  return g_state.base.deleteTree(key, sub);
}
LSTATUS WINAPI DeleteKey(HKEY key, LPCWSTR sub) {
  if (Count(kDeleteKey)) return g_state.failWith;
  return g_state.base.deleteKey(key, sub);
}
LSTATUS WINAPI CreateKeyTransacted(HKEY key, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                                   LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition, HANDLE transaction,
                                   PVOID extended) {
  if (Count(kCreateKeyTransacted)) return g_state.failWith;
  const LSTATUS status =
      g_state.base.createKeyTransacted(key, sub, reserved, cls, options, sam, sa, out, disposition, transaction, extended);
  Opened(status, *out);
  return status;
}

}  // namespace

RecordingRegistry::RecordingRegistry() : RecordingRegistry(SystemRegistryCalls()) {}

// The base must not contain these wrappers, since each would then call itself without end. It is
// stored before the table is installed because the wrappers call through it at once. Copying it
// into table_ first lets entries that have no wrapper pass straight through. The installed pointer
// refers to a member, so the recorder must stay in place while it is in use.
RecordingRegistry::RecordingRegistry(const RegistryCalls& base) {
  g_state.base = base;
  Reset();
  table_ = base;
  table_.createKey = CreateKey;
  table_.openKey = OpenKey;
  table_.closeKey = CloseKey;
  table_.queryInfoKey = QueryInfoKey;
  table_.enumKey = EnumKey;
  table_.enumValue = EnumValue;
  table_.queryValue = QueryValue;
  table_.setValue = SetValue;
  table_.deleteValue = DeleteValue;
  table_.deleteTree = DeleteTree;
  table_.deleteKey = DeleteKey;
  // When the base has no transacted create, the entry stays null, so code that tests for it sees
  // the same absence and the wrapper never calls a null pointer.
  if (base.createKeyTransacted) table_.createKeyTransacted = CreateKeyTransacted;
  previous_ = SetRegistryCallsForTest(&table_);
}

// Nested recorders must be destroyed in reverse order for the right table to come back.
RecordingRegistry::~RecordingRegistry() { SetRegistryCallsForTest(previous_); }

void RecordingRegistry::FailCall(int callNumber, LSTATUS error) { FailCallOfKind(kCallKinds, callNumber, error); }

// The number counts from the last Reset or construction, not from this call: after three sets,
// asking for the first set to fail matches nothing. Passing 0 disarms the failure.
void RecordingRegistry::FailCallOfKind(RegCallKind kind, int nth, LSTATUS error) {
  g_state.failKind = kind;
  g_state.failAt = nth;
  g_state.failWith = error;
  g_state.failed = false;
}

// The set of open keys is kept, so a handle opened before a reset is still reported until it is
// closed. The last failedKind also stays, and has meaning only while Failed() is true.
void RecordingRegistry::Reset() {
  std::lock_guard<std::mutex> hold(g_state.lock);
  g_state.counts = {};
  g_state.calls = 0;
  g_state.failAt = 0;
  g_state.failKind = kCallKinds;
  g_state.failed = false;
}

int RecordingRegistry::Count(RegCallKind kind) const { return g_state.counts[kind]; }
int RecordingRegistry::Calls() const { return g_state.calls; }
// Counts attempts, not changes: a call that was made to fail is included, and so is a create that
// merely opened an existing key.
int RecordingRegistry::Writes() const {
  return Count(kSetValue) + Count(kDeleteValue) + Count(kDeleteTree) + Count(kDeleteKey) + Count(kCreateKey) +
         Count(kCreateKeyTransacted);
}
size_t RecordingRegistry::OpenKeys() const { return g_state.open.size(); }
bool RecordingRegistry::Failed() const { return g_state.failed; }
RegCallKind RecordingRegistry::FailedKind() const { return g_state.failedKind; }

// Snapshots ------------------------------------------------------------------------------------

namespace {

// Values come out as path, bar, name and sub-keys as a path ending in a backslash: value v in
// sub-key a is "a\|v", the key itself is "a\", and a value directly in the starting key is "|v".
void SnapshotInto(HKEY key, const std::wstring& prefix, RegSnapshot& out) {
  std::vector<BYTE> data(65536);
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    // The lengths are both input and output: capacity going in, actual size coming out. They must
    // be set again before each read, including the retry below, or a short name would shrink the
    // room for the next one.
    DWORD length = 16384;
    DWORD bytes = (DWORD)data.size();
    DWORD type = 0;
    LSTATUS status = RegEnumValueW(key, index, name, &length, nullptr, &type, data.data(), &bytes);
    if (status == ERROR_MORE_DATA) {  // a larger value: read it again with room for it
      data.resize(bytes);
      length = 16384;
      status = RegEnumValueW(key, index, name, &length, nullptr, &type, data.data(), &bytes);
    }
    if (status != ERROR_SUCCESS) break;
    // The buffer never shrinks and may hold leftovers of an earlier value, so only the first bytes
    // reported for this one are copied.
    out[prefix + L"|" + std::wstring(name, length)] = RegEntry{type, std::vector<BYTE>(data.begin(), data.begin() + bytes)};
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[260];
    DWORD length = 260;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring path = prefix + name + L"\\";
    // Recorded before the open, so an empty key, or one that cannot be opened, still shows up in
    // the snapshot.
    out[path] = RegEntry{0xFFFF, {}};
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      SnapshotInto(sub, path, out);
      RegCloseKey(sub);
    }
  }
}

// Different non-ASCII names can turn into the same text, so this suits messages; comparisons
// should use the snapshot itself.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? (char)c : '?';
  return out;
}

}  // namespace

RegSnapshot Snapshot(HKEY key) {
  RegSnapshot out;
  SnapshotInto(key, L"", out);
  return out;
}

// A REG_DWORD of 5 named v in the starting key gives "|v type 4, 4 bytes: 05 00 00 00"; a sub-key
// gives its path alone.
std::string Describe(const RegSnapshot& snapshot) {
  std::string out;
  for (const auto& [name, entry] : snapshot) {
    out += Narrow(name);
    if (entry.type != 0xFFFF) {
      char line[64];
      std::snprintf(line, sizeof line, " type %lu, %zu bytes:", (unsigned long)entry.type, entry.data.size());
      out += line;
      for (BYTE b : entry.data) {
        std::snprintf(line, sizeof line, " %02X", b);
        out += line;
      }
    }
    out += "\n";
  }
  return out;
}

// The type and bytes are written as given, without checking that they fit each other. A null
// subKey writes into key itself. ASSERT_EQ leaves only this function, so the calling test runs on
// after a failure; the EXPECT_EQ lets the key still be closed.
void PutRaw(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY target = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, subKey ? subKey : L"", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(target, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(target);
}
void PutDword(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD value) {
  PutRaw(key, subKey, name, REG_DWORD, &value, sizeof value);
}
void PutText(HKEY key, const wchar_t* subKey, const wchar_t* name, const std::wstring& text) {
  // The size includes the terminating null: "ab" is stored as 6 bytes.
  PutRaw(key, subKey, name, REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
}
void PutKey(HKEY key, const wchar_t* subKey) {
  HKEY target = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr), ERROR_SUCCESS);
  RegCloseKey(target);
}
// The caller closes the returned key; null means it could not be opened.
HKEY OpenSub(HKEY key, const wchar_t* subKey) {
  HKEY target = nullptr;
  return RegOpenKeyExW(key, subKey, 0, KEY_ALL_ACCESS, &target) == ERROR_SUCCESS ? target : nullptr;
}

// Stores in code ---------------------------------------------------------------------------------

DataItemT* Member(DataItemT* dictionary, const wchar_t* key, int32_t type) {
  // The dictionary itself must not be null, but a null result may go straight to the setters
  // below, which report it as a test failure.
  DictionaryAccess* access = dictionary->AsDictionary(0);
  return access ? access->FindOrAdd(key, (uint32_t)wcslen(key), type) : nullptr;
}

DataItemT* Element(DataItemT* array, uint32_t index, int32_t type) {
  ArrayAccess* access = array->AsArray(0);
  if (!access) return nullptr;
  // In an array of two elements, index 2 appends, while any other index goes to GetAtTyped. The
  // cast there is unchecked, so the item must really be a DataArray.
  if (index == access->GetCount()) return access->InsertNew(index, type);
  return static_cast<DataArray*>(array)->GetAtTyped(index, type);
}

void SetInt(DataItemT* item, int32_t value) { ASSERT_TRUE(item && item->SetInt(&value, 0)); }
void SetInt64(DataItemT* item, int64_t value) { ASSERT_TRUE(item && item->SetInt64(&value, 0)); }
void SetDouble(DataItemT* item, double value) { ASSERT_TRUE(item && item->SetDouble(&value, 0)); }
void SetBool(DataItemT* item, bool value) { ASSERT_TRUE(item && item->SetBool(&value, 0)); }
void SetString(DataItemT* item, const wchar_t* text) { ASSERT_TRUE(item && item->SetText(text, -1)); }

void SetBytes(DataItemT* item, const std::string& bytes) {
  // Gives empty input a valid, non-null address to attach with length 0.
  static char none;
  KMBufferStream source;
  ASSERT_EQ(0, source.Attach(bytes.empty() ? &none : const_cast<char*>(bytes.data()), (uint32_t)bytes.size(),
                             KMStreamRead));
  ASSERT_NE(item->SetStream(&source, false), nullptr);
}

std::string BytesOf(DataItemT* item) {
  KMStream* stream = item ? item->AsStream(0) : nullptr;
  if (!stream) return "<none>";
  std::string bytes((size_t)stream->GetSize(), '\0');
  uint32_t done = 0;
  // An empty stream skips the read and yields an empty string, distinct from the two marker texts.
  // A short read is cut to the bytes that arrived.
  if (!bytes.empty() && stream->ReadAt(bytes.data(), (uint32_t)bytes.size(), KMSeekBegin, 0, &done) != 0)
    return "<unreadable>";
  bytes.resize(done);
  return bytes;
}

int32_t IntOf(DataItemT* item) {
  int32_t value = 0;
  const int32_t* got = item ? item->GetInt(&value) : nullptr;
  // INT32_MIN stands for a missing item or one that gives no integer, so a stored INT32_MIN cannot
  // be told apart from that.
  return got ? *got : INT32_MIN;
}

}  // namespace orvn::test
