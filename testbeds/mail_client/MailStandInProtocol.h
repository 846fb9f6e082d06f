#pragma once
// What a test and the stand-in mail client DLLs agree on. The stand-ins are loaded inside the
// process under test (the test itself, or OrvnHost), so they talk to the test through two files
// in a folder named by an environment variable of that process:
//   control.txt  "key=value" lines, read again at every call: the results the test chooses;
//   calls.log    one line per call, appended: "<module path>\t<call text>"; loading and
//                unloading log "attach cwd=<current folder during the load>" and "detach".
// Call texts spell every argument: strings as "..." with C escapes (wide ones as L"..."), a null
// pointer as null, numbers in decimal and flags/handles in hexadecimal.

namespace orvn::mailstandin {

inline constexpr wchar_t kFolderVariable[] = L"ORVN_MAIL_STANDIN";
inline constexpr wchar_t kControlFile[] = L"control.txt";
inline constexpr wchar_t kLogFile[] = L"calls.log";

// Control keys. "<Function>.rc" is the 32-bit result of that function (default 0); for
// MAPIInitialize it is the HRESULT. The other keys:
inline constexpr char kLogonSession[] = "MAPILogon.session";        // handle handed out (hex)
inline constexpr char kAddressRecipient[] = "MAPIAddress.recip";     // one line per record
inline constexpr char kResolveRecipient[] = "MAPIResolveName.recip"; // the record handed out
// A dialog's modal loop that ends when the test says so: the outermost call of the function that
// kPumpFunction names (MAPISendMail, MAPISendMailW, MAPISendMailHelper, MAPISendDocuments,
// MAPIAddress, MAPIResolveName or MAPILogoff) sets the event named by kPumpStarted, then dispatches messages until the event
// named by kPumpUntil is set, and only then does its work. A call of any function that arrives
// while one pumps does not pump again. Event names are 8-bit texts.
inline constexpr char kPumpFunction[] = "pump.function";
inline constexpr char kPumpStarted[] = "pump.started";
inline constexpr char kPumpUntil[] = "pump.until";
// A library that MAPIInitialize loads by its bare name, as a mail client loads a dependency
// through the process's library search; logged "dependency <name> -> <path>" or "-> not found".
inline constexpr char kInitializeDependency[] = "MAPIInitialize.dependency";
// A recipient record value: "class|name|address|entry id in hex"; an empty name or address
// field stands for a null pointer, "-" for an empty string.
inline constexpr char kComponentPathPrefix[] = "FGetComponentPath.";  // + qualifier or "null"

}  // namespace orvn::mailstandin
