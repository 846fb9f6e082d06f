// The stand-in mail library: the Simple MAPI functions, each logging its call with every
// argument and answering with the results that the test wrote into the control file.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "testbeds/mail_client/MailStandInProtocol.h"
#include "testbeds/mail_client/MailStandInRecords.h"
#include "testbeds/mail_client/StandInBuffers.h"
#include "testbeds/mail_client/StandInFiles.h"
#include "testbeds/mail_client/StandInText.h"

using namespace orvn::mailstandin;

namespace {

// The log builders below share Dec for counts, sizes and results, and ULONG values widen to 64
// bits without change.
std::string Dec(uint64_t v) { return std::to_string(v); }
// Reads the 32 bits as signed, so a file position of 0xFFFFFFFF appears in the log as -1 and not
// as 4294967295.
std::string SignedDec(ULONG v) { return std::to_string(static_cast<LONG>(v)); }

// Loads `name` through the default library search and logs where it was found.
void LoadDependency(const std::string& name) {
  if (name.empty()) return;
  HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    LogCall("dependency " + name + " -> not found");
    return;
  }
  char path[1024] = {};
  GetModuleFileNameA(module, path, sizeof path);
  LogCall("dependency " + name + " -> " + path);
  // The library was loaded just to learn where the search finds it. Dropping the reference here
  // keeps repeated calls from piling up references.
  FreeLibrary(module);
}

// The declared size comes before the bytes, and it is also the number of bytes read from `data`,
// so it must not exceed what the caller really supplied.
std::string Entry(ULONG size, const void* data) { return Dec(size) + ":" + HexBytes(data, size); }

// Serves both the 8-bit and the wide record: the field names are the same, and the overload of
// Quote follows from the string type.
template <typename Recip>
std::string RecipText(const Recip& r) {
  return "{reserved=" + Dec(r.ulReserved) + ", class=" + Dec(r.ulRecipClass) + ", name=" + Quote(r.lpszName) +
         ", address=" + Quote(r.lpszAddress) + ", eid=" + Entry(r.ulEIDSize, r.lpEntryID) + "}";
}

template <typename Recip>
std::string RecipList(ULONG count, const Recip* recips) {
  std::string out = Dec(count) + ":";
  // A null array still shows its count, as in "2:null", and is not dereferenced. A non-null array
  // with count 0 gives "0:[]", so a test can tell the two apart.
  if (!recips) return out + "null";
  out += "[";
  for (ULONG i = 0; i < count; ++i) out += (i ? ", " : "") + RecipText(recips[i]);
  return out + "]";
}

// The file type is optional in a file record, so a null pointer is an ordinary value here and is
// spelled out.
std::string FileTypeText(const FileTagExt* t) {
  if (!t) return "null";
  return "{reserved=" + Dec(t->ulReserved) + ", tag=" + Entry(t->cbTag, t->lpTag) +
         ", encoding=" + Entry(t->cbEncoding, t->lpEncoding) + "}";
}

template <typename Char>
std::string FileList(ULONG count, const FileDescT<Char>* files) {
  std::string out = Dec(count) + ":";
  if (!files) return out + "null";
  out += "[";
  for (ULONG i = 0; i < count; ++i) {
    const auto& f = files[i];
    out += (i ? ", " : "");
    // Flags are in hexadecimal and the position is signed, because tests compare this text
    // literally; changing a format changes what they must expect.
    out += "{reserved=" + Dec(f.ulReserved) + ", flags=" + Hex(f.flFlags) + ", position=" + SignedDec(f.nPosition) +
           ", path=" + Quote(f.lpszPathName) + ", name=" + Quote(f.lpszFileName) +
           ", type=" + FileTypeText(f.lpFileType) + "}";
  }
  return out + "]";
}

template <typename Char, typename Recip>
std::string MessageText(const MessageT<Char, Recip>* m) {
  if (!m) return "null";
  // Walks the whole message, including the nested originator, recipients and files, while the
  // caller's memory is still valid. The log keeps text, not pointers.
  return "{reserved=" + Dec(m->ulReserved) + ", subject=" + Quote(m->lpszSubject) + ", note=" + Quote(m->lpszNoteText) +
         ", type=" + Quote(m->lpszMessageType) + ", date=" + Quote(m->lpszDateReceived) +
         ", conversation=" + Quote(m->lpszConversationID) + ", flags=" + Hex(m->flFlags) +
         ", originator=" + (m->lpOriginator ? RecipText(*m->lpOriginator) : std::string("null")) +
         ", recips=" + RecipList(m->nRecipCount, m->lpRecips) + ", files=" + FileList(m->nFileCount, m->lpFiles) + "}";
}

// Cuts the 64-bit number to 32 bits, so a control line "MAPILogon.rc=-1" yields 0xFFFFFFFF.
// MAPIInitialize relies on this too when it turns the bits into an HRESULT.
ULONG Result(const Control& control, const char* function) { return static_cast<ULONG>(control.Number(std::string(function) + ".rc")); }

// "class|name|address|entry id hex" -> parts; an empty name or address is null, "-" is "".
struct RecipientFields {
  ULONG recipClass = 0;
  // These flags separate a null pointer from an empty string, since `name` and `address` are empty
  // in both cases.
  bool hasName = false, hasAddress = false;
  std::string name, address;
  std::vector<unsigned char> entryId;
};

// For example, "1|Ann|-|0A1B" gives class 1, the name "Ann", an address that is present but empty,
// and the entry id bytes 0x0A and 0x1B.
RecipientFields ParseRecipient(const std::string& value) {
  RecipientFields fields;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = value.find('|', start);
    // The part is stored before the end test, so the text after the last bar counts as a field,
    // even when it is empty.
    parts.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Pads short values with empty parts, so "1|Ann" means a null address and no entry id. Parts
  // beyond the fourth are dropped, and the indexing below stays in range.
  parts.resize(4);
  // Base 0 accepts decimal and 0x notation; an empty class field becomes 0.
  fields.recipClass = static_cast<ULONG>(std::strtoul(parts[0].c_str(), nullptr, 0));
  auto field = [](const std::string& p, bool& has, std::string& out) {
    has = !p.empty();
    out = p == "-" ? std::string() : p;
  };
  field(parts[1], fields.hasName, fields.name);
  field(parts[2], fields.hasAddress, fields.address);
  // Takes two hex digits per byte. An odd last digit is ignored, so "0A1" gives the single byte
  // 0x0A.
  for (size_t i = 0; i + 1 < parts[3].size(); i += 2) {
    fields.entryId.push_back(static_cast<unsigned char>(std::strtoul(parts[3].substr(i, 2).c_str(), nullptr, 16)));
  }
  return fields;
}

// One block holding the records followed by their strings and entry ids, like a mail library's
// single-allocation recipient array.
TrackedBlock BuildRecipients(const std::vector<std::string>& values) {
  // Everything is parsed first because the block's full size must be known before the allocation;
  // the pointers stored in it would not survive a move.
  std::vector<RecipientFields> recipients;
  size_t size = values.size() * sizeof(RecipDesc);
  for (const auto& v : values) {
    recipients.push_back(ParseRecipient(v));
    // Counts a terminator for both strings even when one will be null, so the size is an upper
    // bound. On 64-bit, "1|Ann||0A" reserves 40 + 4 + 1 + 1 = 46 bytes and fills 45.
    size += recipients.back().name.size() + 1 + recipients.back().address.size() + 1 + recipients.back().entryId.size();
  }
  TrackedBlock block = AllocateTracked(size);
  if (!block.data) return block;
  auto* records = static_cast<RecipDesc*>(block.data);
  // The records stay at the front, where the block's alignment suits them, and the block's address
  // is also the array's address. The tail holds just characters and bytes, which need no
  // alignment.
  char* tail = reinterpret_cast<char*>(records + recipients.size());
  // Copies the string with its terminator and moves `tail` past it, so the order of the calls sets
  // the order of the data in the block.
  auto put = [&tail](const std::string& s) {
    char* at = tail;
    std::memcpy(at, s.c_str(), s.size() + 1);
    tail += s.size() + 1;
    return at;
  };
  for (size_t i = 0; i < recipients.size(); ++i) {
    // AllocateTracked zeroes the block, so ulReserved, and lpEntryID when there is no entry id,
    // are left at zero without being written here.
    RecipDesc& r = records[i];
    r.ulRecipClass = recipients[i].recipClass;
    r.lpszName = recipients[i].hasName ? put(recipients[i].name) : nullptr;
    r.lpszAddress = recipients[i].hasAddress ? put(recipients[i].address) : nullptr;
    r.ulEIDSize = static_cast<ULONG>(recipients[i].entryId.size());
    if (!recipients[i].entryId.empty()) {
      r.lpEntryID = tail;
      std::memcpy(tail, recipients[i].entryId.data(), recipients[i].entryId.size());
      tail += recipients[i].entryId.size();
    }
  }
  return block;
}

std::string Outcome(ULONG rc) { return " -> rc=" + Dec(rc); }

// Set while a call pumps messages; calls that arrive meanwhile (on the same thread) do not pump.
bool g_pumping = false;

// The modal loop of a dialog of `function` when the control asks for one (see kPumpFunction).
void PumpIfAsked(const Control& control, const char* function) {
  // A nested call returns at once and goes on to log itself. Its line therefore comes before that
  // of the outer call, which logs after its pump has ended.
  if (g_pumping || control.Text(kPumpFunction) != function) return;
  // Both events must already exist, because they are opened and not created. If either is missing,
  // the call goes on without pumping.
  HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, control.Text(kPumpStarted).c_str());
  HANDLE until = OpenEventA(SYNCHRONIZE, FALSE, control.Text(kPumpUntil).c_str());
  if (started && until) {
    // Must be set before any message is dispatched, since a window procedure can call back into
    // these exports on this thread.
    g_pumping = true;
    SetEvent(started);
    // Bounded, so that a test that never sets the event cannot hold the host for ever.
    for (;;) {
      // With one handle, WAIT_OBJECT_0 means that the event is set and WAIT_OBJECT_0 + 1 that
      // messages are waiting. The event, a time-out and a failed wait all end the loop.
      const DWORD woken = MsgWaitForMultipleObjects(1, &until, FALSE, 60000, QS_ALLINPUT);
      if (woken != WAIT_OBJECT_0 + 1) break;
      // Empties the queue before waiting again, because the wait does not wake for input that an
      // earlier PeekMessage has already seen.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    g_pumping = false;
  }
  if (started) CloseHandle(started);
  if (until) CloseHandle(until);
}

}  // namespace

extern "C" {

ULONG WINAPI MAPILogon(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, ULONG flags, ULONG reserved,
                       ULONG_PTR* session) {
  Control control = Control::Read();
  ULONG rc = Result(control, "MAPILogon");
  ULONG_PTR handle = static_cast<ULONG_PTR>(control.Number(kLogonSession));
  // The session is written whatever the result code is, so a test can combine a failure with a
  // non-zero handle.
  if (session) *session = handle;
  LogCall("MAPILogon(uiParam=" + Hex(uiParam) + ", profile=" + Quote(profileName) + ", password=" + Quote(password) +
          ", flags=" + Hex(flags) + ", reserved=" + Dec(reserved) + ", session=" + (session ? "out" : "null") + ")" +
          Outcome(rc) + " session=" + Hex(handle));
  return rc;
}

ULONG WINAPI MAPILogoff(ULONG_PTR session, ULONG_PTR uiParam, ULONG flags, ULONG reserved) {
  // The control file is read once, before the pump. Changes that the test makes to it while the
  // dialog is open affect nested calls but not this one's result.
  const Control control = Control::Read();
  PumpIfAsked(control, "MAPILogoff");
  ULONG rc = Result(control, "MAPILogoff");
  LogCall("MAPILogoff(session=" + Hex(session) + ", uiParam=" + Hex(uiParam) + ", flags=" + Hex(flags) +
          ", reserved=" + Dec(reserved) + ")" + Outcome(rc));
  return rc;
}

ULONG WINAPI MAPIAddress(ULONG_PTR session, ULONG_PTR uiParam, LPSTR caption, ULONG editFields, LPSTR labels,
                         ULONG recipCount, RecipDesc* recips, ULONG flags, ULONG reserved, ULONG* newRecipCount,
                         RecipDesc** newRecips) {
  Control control = Control::Read();
  PumpIfAsked(control, "MAPIAddress");
  ULONG rc = Result(control, "MAPIAddress");
  // One line per record, in file order. The records are handed out independently of `rc`, so a
  // test can pair an error with a filled array.
  std::vector<std::string> handOut = control.Values(kAddressRecipient);
  std::string given = "none";
  if (!handOut.empty()) {
    TrackedBlock block = BuildRecipients(handOut);
    // Ownership passes to the caller, who releases records, strings and entry ids together by
    // giving this one pointer to MAPIFreeBuffer.
    if (newRecips) *newRecips = static_cast<RecipDesc*>(block.data);
    given = "buffer#" + std::to_string(block.id);
  } else if (newRecips) {
    *newRecips = nullptr;
  }
  if (newRecipCount) *newRecipCount = static_cast<ULONG>(handOut.size());
  LogCall("MAPIAddress(session=" + Hex(session) + ", uiParam=" + Hex(uiParam) + ", caption=" + Quote(caption) +
          ", editFields=" + Dec(editFields) + ", labels=" + Quote(labels) + ", recips=" + RecipList(recipCount, recips) +
          ", flags=" + Hex(flags) + ", reserved=" + Dec(reserved) + ")" + Outcome(rc) + " new=" +
          Dec(handOut.size()) + " " + given);
  return rc;
}

ULONG WINAPI MAPIResolveName(ULONG_PTR session, ULONG_PTR uiParam, LPSTR name, ULONG flags, ULONG reserved,
                             RecipDesc** recip) {
  Control control = Control::Read();
  PumpIfAsked(control, "MAPIResolveName");
  ULONG rc = Result(control, "MAPIResolveName");
  std::string given = "none";
  if (control.Has(kResolveRecipient)) {
    // Uses the same single-block layout as MAPIAddress with one record, so the result is released
    // in the same way.
    TrackedBlock block = BuildRecipients({control.Text(kResolveRecipient)});
    if (recip) *recip = static_cast<RecipDesc*>(block.data);
    given = "buffer#" + std::to_string(block.id);
  } else if (recip) {
    *recip = nullptr;
  }
  LogCall("MAPIResolveName(session=" + Hex(session) + ", uiParam=" + Hex(uiParam) + ", name=" + Quote(name) +
          ", flags=" + Hex(flags) + ", reserved=" + Dec(reserved) + ")" + Outcome(rc) + " " + given);
  return rc;
}

ULONG WINAPI MAPIFreeBuffer(void* block) {
  // The configured result is independent of the release: the block is freed even when the control
  // file asks for an error code.
  ULONG rc = Result(Control::Read(), "MAPIFreeBuffer");
  LogCall("MAPIFreeBuffer(" + FreeTracked(block) + ")" + Outcome(rc));
  return rc;
}

ULONG WINAPI MAPISendMail(ULONG_PTR session, ULONG_PTR uiParam, Message* message, ULONG flags, ULONG reserved) {
  const Control control = Control::Read();
  PumpIfAsked(control, "MAPISendMail");
  ULONG rc = Result(control, "MAPISendMail");
  LogCall("MAPISendMail(session=" + Hex(session) + ", uiParam=" + Hex(uiParam) + ", message=" + MessageText(message) +
          ", flags=" + Hex(flags) + ", reserved=" + Dec(reserved) + ")" + Outcome(rc));
  return rc;
}

// `function` selects the pump, the result key and the logged name, so the two wide exports share
// this code but are set up and told apart separately.
static ULONG SendWide(const char* function, ULONG_PTR session, ULONG_PTR uiParam, MessageW* message, ULONG flags,
                      ULONG reserved) {
  const Control control = Control::Read();
  PumpIfAsked(control, function);
  ULONG rc = Result(control, function);
  LogCall(std::string(function) + "(session=" + Hex(session) + ", uiParam=" + Hex(uiParam) +
          ", message=" + MessageText(message) + ", flags=" + Hex(flags) + ", reserved=" + Dec(reserved) + ")" +
          Outcome(rc));
  return rc;
}

ULONG WINAPI MAPISendMailW(ULONG_PTR session, ULONG_PTR uiParam, MessageW* message, ULONG flags, ULONG reserved) {
  return SendWide("MAPISendMailW", session, uiParam, message, flags, reserved);
}

ULONG WINAPI MAPISendMailHelper(ULONG_PTR session, ULONG_PTR uiParam, MessageW* message, ULONG flags,
                                ULONG reserved) {
  return SendWide("MAPISendMailHelper", session, uiParam, message, flags, reserved);
}

ULONG WINAPI MAPISendDocuments(ULONG_PTR uiParam, LPSTR delimiter, LPSTR paths, LPSTR fileNames, ULONG reserved) {
  const Control control = Control::Read();
  PumpIfAsked(control, "MAPISendDocuments");
  ULONG rc = Result(control, "MAPISendDocuments");
  // The path and name lists are logged as received, without splitting them at the delimiter, so
  // the test sees the caller's exact joining.
  LogCall("MAPISendDocuments(uiParam=" + Hex(uiParam) + ", delimiter=" + Quote(delimiter) + ", paths=" + Quote(paths) +
          ", names=" + Quote(fileNames) + ", reserved=" + Dec(reserved) + ")" + Outcome(rc));
  return rc;
}

HRESULT WINAPI MAPIInitialize(void* init) {
  const Control control = Control::Read();
  // Runs before the call is logged, so the dependency line precedes the MAPIInitialize line.
  LoadDependency(control.Text(kInitializeDependency));
  HRESULT hr = static_cast<HRESULT>(Result(control, "MAPIInitialize"));
  const auto* in = static_cast<const MapiInit*>(init);
  std::string text = in ? "{version=" + Dec(in->ulVersion) + ", flags=" + Hex(in->ulFlags) + "}" : "null";
  LogCall("MAPIInitialize(init=" + text + ") -> hr=" + Hex(static_cast<ULONG>(hr)));
  return hr;
}

// The attach line is written while the library loads, which is when the current folder it reports
// is of interest. The detach line comes on unloading and also on an orderly process exit.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) LogAttach();
  if (reason == DLL_PROCESS_DETACH) LogCall("detach");
  return TRUE;
}

}  // extern "C"
