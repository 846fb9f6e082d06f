/*
 * Checks the preload of the private C++ runtime at two levels. The first tests call its parts
 * inside the test process: the list of library names, the masking of one loader entry built by
 * hand, the guarded walk over the loaded modules and the upper-casing of names. The last two run a
 * copied probe in its own folder, where the whole preload acts on a real loader, and judge it by
 * the report the probe writes. Masking shows as a base name shortened by one character, which
 * keeps a later load by name from matching that module.
 */
#include <gtest/gtest.h>

#include "launcher/VcRuntimePreload.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace orvn::launcher;

using namespace orvn::test;

namespace {

// A loader entry with the text it points to. The entry's pointers lead into this object's own
// strings, so it is built in place and must not be copied or moved.
struct FakeEntry {
  std::wstring full, base;
  LoaderModuleEntry entry{};
  FakeEntry(std::wstring fullName, std::wstring baseName) : full(std::move(fullName)), base(std::move(baseName)) {
    // Lengths are in bytes, two per character, without a terminator: "vcruntime140.dll" has 16
    // characters and gives 32.
    entry.fullName = {USHORT(full.size() * 2), USHORT(full.size() * 2), full.data()};
    entry.baseName = {USHORT(base.size() * 2), USHORT(base.size() * 2), base.data()};
  }
};

TEST(VcRuntimePreloadTest, ListsTheRuntimeLibrariesInOrder) {
  std::vector<std::wstring> names;
  EnumVcRuntimeDlls([&](const wchar_t* name) { names.push_back(name); });
  const std::vector<std::wstring> expected = {L"concrt140.dll",
                                              L"msvcp140.dll",
                                              L"msvcp140_1.dll",
                                              L"msvcp140_2.dll",
                                              L"msvcp140_atomic_wait.dll",
                                              L"msvcp140_codecvt_ids.dll",
                                              L"vcruntime140.dll",
                                              L"vcruntime140_threads.dll"};
  EXPECT_EQ(names, expected);
}

// A masked name loses 2 bytes: vcruntime140.dll goes from 32 to 30 and msvcp140_1.dll from 28 to
// 26, even without a folder in its full name. The copy in the private folder keeps its 24 although
// the case of its path differs. kernel32.dll and msvcp140_1x.dll keep 24 and 30, as they are not
// on the list: a name must match whole, not by its beginning.
TEST(VcRuntimePreloadTest, MasksOnlyForeignCopiesOfTheRuntime) {
  const KMString privateFolder(L"C:\\Program Files\\Common\\MSVCRT\\x86\\");
  RuntimeMaskContext context = MakeRuntimeMaskContext(privateFolder);
  const struct {
    const wchar_t* full;
    const wchar_t* base;
    USHORT expectedLength;  // bytes
  } cases[] = {
      {L"C:\\windows\\system32\\vcruntime140.dll", L"vcruntime140.dll", 30},
      {L"C:\\windows\\system32\\VCRUNTIME140.DLL", L"VCRUNTIME140.DLL", 30},
      {L"c:\\program files\\common\\msvcrt\\X86\\msvcp140.dll", L"msvcp140.dll", 24},
      {L"C:\\windows\\system32\\kernel32.dll", L"kernel32.dll", 24},
      {L"msvcp140_1.dll", L"msvcp140_1.dll", 26},
      {L"C:\\other\\msvcp140_1x.dll", L"msvcp140_1x.dll", 30},
  };
  for (const auto& c : cases) {
    // Masking changes the entry itself, so each case needs a new one, while the context serves
    // them all.
    FakeEntry fake(c.full, c.base);
    BOOLEAN stop = FALSE;
    MaskForeignRuntimeModule(&fake.entry, &context, &stop);
    EXPECT_EQ(fake.entry.baseName.length, c.expectedLength) << std::string(c.full, c.full + wcslen(c.full));
    // The visitor must let the walk go on after a match, since several foreign copies can be
    // loaded.
    EXPECT_FALSE(stop);
  }
}

DWORD WINAPI NothingToDo(void*) { return 0; }
// Stands in for the real visitor and faults at the first module. volatile keeps the compiler from
// dropping the write.
void NTAPI FaultOnFirstModule(LoaderModuleEntry*, void*, BOOLEAN*) { *static_cast<volatile int*>(nullptr) = 1; }

// The masking only improves the load: an access violation raised while it runs ends the
// masking, and the process goes on, with the loader's lock given back (a thread can start).
TEST(VcRuntimePreloadTest, MaskingEndsQuietlyWhenAVisitFails) {
  const KMString folder(L"C:\\Common\\MSVCRT\\x86\\");
  EXPECT_FALSE(MaskForeignCopies(folder, FaultOnFirstModule));
  // A starting thread needs the loader's lock before it reaches its function, so a lock still held
  // would make the wait below run into its 5 s limit.
  HANDLE thread = CreateThread(nullptr, 0, NothingToDo, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << "a new thread could not start: the loader is locked";
  CloseHandle(thread);
  EXPECT_TRUE(MaskForeignCopies(folder, MaskForeignRuntimeModule)) << "the guard is usable again";
}

TEST(VcRuntimePreloadTest, UpperCasesCopies) {
  // The count, not the terminator, ends the copy: 12 characters cover "msvcp140.dll" and leave out
  // "-x".
  const KMString upper = MakeUpperCaseString(L"msvcp140.dll-x", 12);
  EXPECT_EQ(std::wstring(upper.Text()), L"MSVCP140.DLL");
  EXPECT_EQ(MakeUpperCaseString(L"", -1).Length(), 0u);
}

// A portable copy of the probe with the private runtime folder next to it. A copy of one of
// the libraries loaded from elsewhere before the preload stays loaded but is masked: a later
// load by name gives the private copy. (Wine puts its own builtin in place of the libraries
// it ships, whatever path is asked for; vcruntime140_threads.dll is not among them.)
TEST(VcRuntimePreloadTest, LoadsThePrivateCopyBesideAForeignOne) {
  TempFolder folder;
  const std::wstring probe = folder.File(L"probe.exe");
  ASSERT_TRUE(CopyFileTo(ProbePath(), probe));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"Portable.dat"), "", 0));
  const std::wstring runtime = folder.Path() + L"Common\\MSVCRT\\x86\\";
  // CreateDirectoryW makes one level only, so each parent comes before its child.
  for (const wchar_t* sub : {L"Common", L"Common\\MSVCRT", L"Common\\MSVCRT\\x86", L"foreign"})
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + sub).c_str(), nullptr));
  const std::wstring library = ExecutableFolder() + L"..\\..\\editor_core\\standard\\OrvnEditCore.x86.dll";
  // One library of the project is copied under every runtime name: the test looks only at which
  // path gets loaded, not at what the library exports.
  EnumVcRuntimeDlls([&](const wchar_t* name) { ASSERT_TRUE(CopyFileTo(library, runtime + name)); });
  const std::wstring foreign = folder.Path() + L"foreign\\vcruntime140_threads.dll";
  ASSERT_TRUE(CopyFileTo(library, foreign));
  const std::wstring out = folder.File(L"report.txt");
  const ChildResult child = RunChild(probe, L"preload \"" + out + L"\" \"" + foreign + L"\"", 20000);
  ASSERT_TRUE(child.finished);
  std::wstring report = ReadTextFile(out);
  // Paths can come back from the loader in another case, so the report and the expected paths are
  // all upper-cased. That changes the labels too, hence "FOREIGN=1" where the probe wrote
  // "foreign=1".
  CharUpperBuffW(report.data(), DWORD(report.size()));
  std::wstring privateCopy = runtime + L"vcruntime140_threads.dll", foreignCopy = foreign;
  CharUpperBuffW(privateCopy.data(), DWORD(privateCopy.size()));
  CharUpperBuffW(foreignCopy.data(), DWORD(foreignCopy.size()));
  const std::string shown(report.begin(), report.end());
  EXPECT_NE(report.find(L"FOREIGN=1"), std::wstring::npos) << shown;
  EXPECT_NE(report.find(L"PRELOADED=1"), std::wstring::npos) << shown;
  // The newline at the end makes the whole path match, not just its beginning.
  EXPECT_NE(report.find(L"MODULE=" + privateCopy + L"\n"), std::wstring::npos) << shown;
  EXPECT_NE(report.find(L"MODULE=" + foreignCopy + L"\n"), std::wstring::npos) << "stays loaded\n" << shown;
  // Without the masking, the foreign module loaded first under the same base name could answer
  // this load.
  EXPECT_NE(report.find(L"BYNAME=" + privateCopy + L"\n"), std::wstring::npos) << shown;
}

TEST(VcRuntimePreloadTest, WithoutThePrivateFolderNothingIsLoaded) {
  TempFolder folder;
  const std::wstring probe = folder.File(L"probe.exe");
  ASSERT_TRUE(CopyFileTo(ProbePath(), probe));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"Portable.dat"), "", 0));
  const std::wstring out = folder.File(L"report.txt");
  const ChildResult child = RunChild(probe, L"preload \"" + out + L"\"", 20000);
  ASSERT_TRUE(child.finished);
  // This report is not upper-cased, so the label is in the probe's own lower case. A missing
  // folder is an ordinary result: the probe still runs to its end.
  EXPECT_NE(ReadTextFile(out).find(L"preloaded=0"), std::wstring::npos);
}

}  // namespace
