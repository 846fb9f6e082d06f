// OrvnEditor.exe started as a real process next to a variant of the stand-in core, which logs
// every call it receives. Message boxes are read and closed by a watcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "launcher/CoreInterfaces.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "tests/launcher/MessageBoxWatcher.h"
#include "tests/support/TestSupport.h"

using namespace orvn::test;

namespace {

constexpr DWORD kFatal = 0xFFFFFFFF;  // exit code -1

// Build outputs are found from the test program's own folder, two levels up, so the tests don't
// depend on the current folder.
std::wstring BuildFile(const std::wstring& relative) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW((ExecutableFolder() + L"..\\..\\" + relative).c_str(), MAX_PATH, full, nullptr);
  return full;
}

// Result of one editor process. Tests that start processes themselves fill in only the log and use
// the search helpers on it.
struct EditorRun {
  bool finished = false;
  DWORD exitCode = 0;
  DWORD elapsedMs = 0;
  std::vector<std::wstring> log;
  std::vector<std::wstring> boxes;

  // Matches a whole line, unlike Count and Find, which match the start of a line.
  bool Has(const std::wstring& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  size_t Count(const std::wstring& prefix) const {
    // rfind with position 0 can only match at the start, so this is a prefix test that doesn't
    // search the rest of the line.
    return std::count_if(log.begin(), log.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Position of the first line that starts with `prefix`, or -1.
  int Find(const std::wstring& prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
  std::string Shown() const {
    std::wstring all;
    for (const auto& line : log) all += line + L"\n";
    for (const auto& box : boxes) all += L"[box] " + box + L"\n";
    // Converts character by character, which keeps ASCII text readable; the result goes only into
    // failure messages.
    return std::string(all.begin(), all.end());
  }
};

// One installation: OrvnEditor.exe and a core variant in a folder of their own.
class EditorInstall {
 public:
  // A null variant leaves the core out, for the case of a missing module. The portable marker is
  // an empty file, and a test that needs content in it overwrites it later.
  explicit EditorInstall(const wchar_t* variant = L"standard", bool portable = false) {
    CopyFileTo(BuildFile(L"launcher\\OrvnEditor.exe"), Program());
    if (variant) CopyFileTo(BuildFile(std::wstring(L"editor_core\\") + variant + L"\\OrvnEditCore.x86.dll"),
                            folder_.File(L"OrvnEditCore.x86.dll"));
    if (portable) WriteFileBytes(folder_.File(L"Portable.dat"), "", 0);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
  }
  std::wstring Program() const { return folder_.File(L"OrvnEditor.exe"); }
  const std::wstring& Folder() const { return folder_.Path(); }
  std::wstring DataFolder() const { return folder_.File(L"Data\\"); }
  std::wstring LogPath(const wchar_t* name = L"core.log") const { return folder_.File(name); }

  // Each process gets its log path through its environment, so several processes from one install
  // can write to separate logs. The install must outlive the processes, since they run from its
  // folder.
  bool Start(ChildProcess& process, const std::wstring& config, const std::wstring& arguments = L"",
             const wchar_t* logName = L"core.log", const std::wstring& currentFolder = L"") const {
    return process.Start(Program(), arguments,
                         {{{L"ORVN_CORE_LOG", LogPath(logName)}, {L"ORVN_CORE_CONFIG", config}}, currentFolder});
  }

  EditorRun Run(const std::wstring& config, const std::wstring& arguments = L"",
                const std::wstring& currentFolder = L"", DWORD timeoutMs = 30000) const {
    EditorRun run;
    {
      // The watcher exists before the process starts, so an early box can't be missed. Being
      // declared first, it is also destroyed after the process object, and a box can't hold up a
      // process that nobody watches.
      MessageBoxWatcher watcher;
      ChildProcess process;
      const ULONGLONG start = MonotonicMs();
      if (Start(process, config, arguments, L"core.log", currentFolder)) {
        run.finished = process.Wait(timeoutMs);
        run.exitCode = process.ExitCode();
      }
      run.elapsedMs = static_cast<DWORD>(MonotonicMs() - start);
      // A box holds the process until the watcher has read it and pressed OK: every box of a
      // process that ended is recorded.
      run.boxes = watcher.Texts();
    }
    // Read after the inner block, when the process object is gone and no further lines can be
    // expected.
    run.log = ReadUtf8Lines(LogPath());
    return run;
  }

 private:
  TempFolder folder_;
};

// Every case here uses the fixed single-instance names; CTest runs them one at a time.
class EditorEndToEndTest : public ::testing::Test {};

TEST_F(EditorEndToEndTest, AcceptedCoreRunsTheWholeSequence) {
  EditorInstall install;
  // Here quitafter=200 lets the core enter its message loop and leave it again, so the log covers
  // both the start and the orderly end.
  const EditorRun run = install.Run(L"quitafter=200", L"\"first doc.txt\" /x");
  ASSERT_TRUE(run.finished) << run.Shown();
  EXPECT_EQ(run.exitCode, 0u) << run.Shown();
  EXPECT_TRUE(run.boxes.empty()) << run.Shown();
  const std::wstring data = install.DataFolder();
  const std::wstring registry = L"registry:HKCU\\Software\\Kelmridge\\OrvnEditor\\3.0\\Settings";
  // The order is the contract. Settings and the AFS service are released before the loop ends,
  // while the file system and both history files stay open until the save, Invoke -7, has run.
  // Shutdown comes after these releases, and the core object is destroyed before the module
  // detaches. The current folder is logged without the trailing backslash that Folder() has.
  const std::vector<std::wstring> expected = {
      L"Attached",
      L"GetInstance",
      L"Invoke -1",
      L"GetFolder 11 0 -1",
      L"IsPortable start=0",
      L"Invoke -2",
      L"GetFolder 0 -1 -1",
      L"GetService AFS",
      L"QueryInterface IAFS",
      L"GetFileSystem",
      L"OpenFile " + data + L"History.dat 0 0",
      L"OpenFile " + data + L"HistoryThumbs.dat 0 0",
      L"OpenRegistrySettings HKCU\\Software\\Kelmridge\\OrvnEditor\\3.0\\Settings",
      L"Run 0 0 0 settings=" + registry + L" history=file:" + data + L"History.dat thumbs=file:" + data +
          L"HistoryThumbs.dat",
      L"Host command line=\"first doc.txt\" /x",
      std::wstring(L"Host instance name=") + kInstanceEventName,
      L"Destroyed " + registry,
      L"Destroyed service",
      L"Quit current folder=" + install.Folder().substr(0, install.Folder().size() - 1),
      L"Invoke -7",
      L"Destroyed filesystem",
      L"Destroyed file:" + data + L"History.dat",
      L"Destroyed file:" + data + L"HistoryThumbs.dat",
      L"Shutdown 0",
      L"Destroyed core",
      L"Detaching",
  };
  EXPECT_EQ(run.log, expected) << run.Shown();
}

TEST_F(EditorEndToEndTest, LoadingFailuresShowTheirMessage) {
  const std::wstring unable = L"Unable to load the \"OrvnEditCore.x86.dll\" module.\nPlease re-install the application.";
  // The first three cases share one message because a missing file and a refused version both
  // count as a failed load. The last two modules have an acceptable version but lack an export,
  // and each gets a text of its own.
  const struct {
    const wchar_t* variant;
    std::wstring message;
  } cases[] = {
      {nullptr, unable},
      {L"version_10_8_6", unable},
      {L"no_version", unable},
      {L"no_exports",
       L"Main routine was not found in the \"OrvnEditCore.x86.dll\" module. The module is invalid.\nPlease re-install "
       L"the application."},
      {L"no_gettext", L"The main module is invalid.\nPlease re-install the application."},
  };
  for (const auto& c : cases) {
    EditorInstall install(c.variant);
    const EditorRun run = install.Run(L"");
    const std::string name = c.variant ? std::string(c.variant, c.variant + wcslen(c.variant)) : "missing";
    ASSERT_TRUE(run.finished) << name;
    EXPECT_EQ(run.exitCode, kFatal) << name;
    EXPECT_EQ(run.boxes, std::vector<std::wstring>{c.message}) << name << "\n" << run.Shown();
    EXPECT_EQ(run.Count(L"GetInstance"), 0u) << name;
    // This picks version_10_8_6 and no_version. Their logs must lack even the Attached line, which
    // the core writes as soon as it is loaded.
    if (c.variant && std::wstring(c.variant).find(L"version") != std::wstring::npos) {
      EXPECT_TRUE(run.log.empty()) << "no code of a refused module runs\n" << run.Shown();
    }
  }
}

TEST_F(EditorEndToEndTest, AnyFirstFieldAndBuildNumberAreAccepted) {
  EditorInstall install(L"other_build");
  // With run=1 the core's Run returns at once without a message loop, which is enough to see that
  // the module was accepted and got its three storage objects.
  const EditorRun run = install.Run(L"run=1");
  EXPECT_EQ(run.exitCode, 0u) << run.Shown();
  EXPECT_TRUE(run.Has(L"Run 0 0 0 settings=registry:HKCU\\Software\\Kelmridge\\OrvnEditor\\3.0\\Settings history=file:" +
                      install.DataFolder() + L"History.dat thumbs=file:" + install.DataFolder() +
                      L"HistoryThumbs.dat"))
      << run.Shown();
}

TEST_F(EditorEndToEndTest, FailingStartShowsTheCoreTextOrFatalError) {
  // A failing GetInstance and a failing Run both end in a box with the core's own text for the
  // code, or with "Fatal error." when that text is null or empty. When GetInstance succeeds but
  // returns a null object, the launcher asks for the text of 0x80004003, which is E_POINTER.
  // Shutdown is expected only in the Run cases, where a core object exists.
  const struct {
    std::wstring config;
    std::wstring message;
    std::wstring textCall;
    bool shutdown;
  } cases[] = {
      {L"getinstance=0x80004005;text=The core cannot start.", L"The core cannot start.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80004005 0", false},
      {L"getinstance=0x80004005;text=null", L"Fatal error.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80004005 0", false},
      {L"getinstance=0x80004005;text=empty", L"Fatal error.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80004005 0", false},
      {L"getinstance=nullobject;text=null", L"Fatal error.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80004003 0", false},
      {L"run=0x80070005;text=Run refused.", L"Run refused.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80070005 0", true},
      {L"run=0x80070005;text=empty", L"Fatal error.\nPlease re-install the application.",
       L"GetTextFromHRESULT 0x80070005 0", true},
  };
  for (const auto& c : cases) {
    EditorInstall install;
    const EditorRun run = install.Run(c.config);
    const std::string name(c.config.begin(), c.config.end());
    ASSERT_TRUE(run.finished) << name;
    EXPECT_EQ(run.exitCode, kFatal) << name;
    EXPECT_EQ(run.boxes, std::vector<std::wstring>{c.message}) << name << "\n" << run.Shown();
    EXPECT_TRUE(run.Has(c.textCall)) << name << "\n" << run.Shown();
    // The settings must not be saved after a failed start.
    EXPECT_EQ(run.Count(L"Invoke -7"), 0u) << name;
    EXPECT_EQ(run.Count(L"Shutdown 0"), c.shutdown ? 1u : 0u) << name;
    if (c.shutdown) {
      // Find returns line positions, so a smaller number means an earlier call.
      EXPECT_LT(run.Find(L"Shutdown 0"), run.Find(L"Destroyed core")) << name;
      EXPECT_TRUE(run.Has(L"Destroyed filesystem")) << name;
    }
  }
}

TEST_F(EditorEndToEndTest, FinishedWithoutLoopSavesButShowsNoSaveFailure) {
  EditorInstall install;
  // The save is set to fail with 0x80004005, the same code that brings up a box after a normal
  // loop. Here the save still has to be tried, but its failure stays silent.
  const EditorRun run = install.Run(L"run=1;save=0x80004005", L"", install.DataFolder());
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.Has(L"Invoke -7")) << run.Shown();
  EXPECT_TRUE(run.boxes.empty()) << run.Shown();
  EXPECT_EQ(run.Count(L"Quit"), 0u) << "no message loop";
}

TEST_F(EditorEndToEndTest, SettingsSaveFailureBox) {
  // Only the first two cases show a box. With an empty error text the box holds the first sentence
  // alone, without the blank line that would separate the two. The failure 0x80070057, which is
  // E_INVALIDARG, a portable core and a core with disablesave=1 all keep it silent.
  const struct {
    std::wstring config;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {L"quitafter=50;save=0x80004005;text=Disk is full.",
       {L"Failed to save the application settings.\n\nDisk is full."}},
      {L"quitafter=50;save=0x80004005;text=empty", {L"Failed to save the application settings."}},
      {L"quitafter=50;save=0x80070057", {}},
      {L"quitafter=50;save=0x80004005;portable=1", {}},
      {L"quitafter=50;save=0x80004005;disablesave=1", {}},
  };
  for (const auto& c : cases) {
    EditorInstall install;
    const EditorRun run = install.Run(c.config);
    const std::string name(c.config.begin(), c.config.end());
    ASSERT_TRUE(run.finished) << name;
    // A failed save doesn't change the exit code, with or without a box.
    EXPECT_EQ(run.exitCode, 0u) << name;
    EXPECT_EQ(run.boxes, c.boxes) << name << "\n" << run.Shown();
    if (!c.boxes.empty()) {
      EXPECT_TRUE(run.Has(L"GetErrorText 0x80004005 0")) << name;
      EXPECT_EQ(run.Count(L"IsPortable"), 2u) << "asked again before the box\n" << run.Shown();
    }
  }
}

TEST_F(EditorEndToEndTest, NullDataFolderGivesBareFileNames) {
  EditorInstall install;
  // Without a data folder the file names are passed on with nothing in front, as History.dat
  // instead of a full path; the start must go on regardless.
  const EditorRun normal = install.Run(L"run=1;datafolder=null");
  EXPECT_TRUE(normal.Has(L"OpenFile History.dat 0 0")) << normal.Shown();
  EXPECT_TRUE(normal.Has(L"OpenFile HistoryThumbs.dat 0 0")) << normal.Shown();
  EditorInstall portable(L"standard", true);
  // A portable start keeps its settings in a file, so the null folder affects a third name,
  // Settings.dat, and the registry stays untouched.
  const EditorRun run = portable.Run(L"run=1;datafolder=null;portable=1");
  EXPECT_TRUE(run.Has(L"OpenFile Settings.dat 0 0")) << run.Shown();
  EXPECT_EQ(run.Count(L"OpenRegistrySettings"), 0u);
}

TEST_F(EditorEndToEndTest, MissingFileSystemPassesNullsAndSkipsTheSave) {
  // Each value breaks the way to the file system at a different point, and the outcome must be the
  // same: no file is opened, Run gets null for history and thumbs, and the settings still come
  // from the registry. Without a file system Invoke -7 isn't called at the end either.
  for (const wchar_t* afs : {L"none", L"noiafs", L"nofs"}) {
    EditorInstall install;
    const EditorRun run = install.Run(std::wstring(L"quitafter=50;afs=") + afs);
    const std::string name(afs, afs + wcslen(afs));
    EXPECT_EQ(run.exitCode, 0u) << name;
    EXPECT_EQ(run.Count(L"OpenFile"), 0u) << name;
    EXPECT_EQ(run.Count(L"Run 0 0 0 settings=registry:"), 1u) << name << "\n" << run.Shown();
    EXPECT_NE(run.Find(L"Run 0 0 0"), -1) << name;
    EXPECT_NE(run.log[size_t(run.Find(L"Run 0 0 0"))].find(L"history=(null) thumbs=(null)"), std::wstring::npos)
        << name;
    EXPECT_EQ(run.Count(L"Invoke -7"), 0u) << name;
  }
}

TEST_F(EditorEndToEndTest, PortableModeUsesTheFileSystemAndPathNames) {
  EditorInstall install(L"standard", true);
  const EditorRun run = install.Run(L"quitafter=50;portable=1");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  // The instance name is built from the program path in upper case, with each backslash and colon
  // turned into an underscore. For example, C:\Dir\OrvnEditor.exe gives
  // OEQ:{C__DIR_ORVNEDITOR.EXE}, so copies in different folders get different names.
  std::wstring key = install.Program();
  CharUpperBuffW(key.data(), DWORD(key.size()));
  std::replace(key.begin(), key.end(), L'\\', L'_');
  std::replace(key.begin(), key.end(), L':', L'_');
  EXPECT_TRUE(run.Has(L"Host instance name=OEQ:{" + key + L"}")) << run.Shown();
  EXPECT_TRUE(run.Has(L"OpenFile " + install.DataFolder() + L"Settings.dat 0 0")) << run.Shown();
  EXPECT_EQ(run.Count(L"OpenRegistrySettings"), 0u);
  EXPECT_TRUE(run.Has(L"Invoke -2")) << "the portable second event is this installation's own";
}

TEST_F(EditorEndToEndTest, CurrentFolderBecomesTheProgramFolder) {
  EditorInstall install;
  // Drops the trailing backslash, because the core logs the current folder without one.
  const std::wstring folder = install.Folder().substr(0, install.Folder().size() - 1);
  const EditorRun moved = install.Run(L"quitafter=50", L"", install.DataFolder());
  EXPECT_TRUE(moved.Has(L"Quit current folder=" + folder)) << moved.Shown();
  std::wstring upper = folder;
  CharUpperBuffW(upper.data(), DWORD(upper.size()));
  // This run already starts in the program folder, spelled in capitals. The logged folder keeps
  // the capitals, which shows that the launcher compared without regard to case and left the
  // folder alone.
  const EditorRun same = install.Run(L"quitafter=50", L"", upper);
  EXPECT_TRUE(same.Has(L"Quit current folder=" + upper)) << "another letter case is the same folder\n" << same.Shown();
}

// Starts a first instance with a window and waits until the window exists.
bool StartFirstInstance(const EditorInstall& install, ChildProcess& first, const std::wstring& config) {
  // The first instance ends as soon as it receives a hand-over. The 20 s timer is the fallback if
  // none arrives, and it is shorter than the 30 s that the tests wait for the process.
  const std::wstring instance = L"window=1;quitonhandover=1;quitafter=20000";
  if (!install.Start(first, config.empty() ? instance : config + L";" + instance, L"", L"first.log")) return false;
  // The log is polled for the Window line, because a second start can hand over only to a window
  // that exists.
  return WaitUntil(
      [&] {
        for (const auto& line : ReadUtf8Lines(install.LogPath(L"first.log")))
          if (line.rfind(L"Window ", 0) == 0) return true;
        return false;
      },
      10000);
}

// A first instance from `firstInstall` and a second start from `secondInstall` (the same
// install or another) with its configuration and arguments; the logs of both once both ended.
struct HandOverRuns {
  // Only the logs are filled in; the other fields keep their defaults.
  EditorRun first, second;
};
// Returns its result through runs because the ASSERT macros work only in functions that return
// void. Such an assertion leaves just this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void RunSecondStart(const EditorInstall& firstInstall, const EditorInstall& secondInstall, const std::wstring& firstConfig,
                    const std::wstring& secondConfig, const std::wstring& arguments, HandOverRuns& runs) {
  MessageBoxWatcher watcher;
  ChildProcess first, second;
  ASSERT_TRUE(StartFirstInstance(firstInstall, first, firstConfig));
  // The separate log name matters when both installs are the same one, as both processes then
  // write to one folder.
  ASSERT_TRUE(secondInstall.Start(second, secondConfig, arguments, L"second.log"));
  ASSERT_TRUE(second.Wait(30000));
  ASSERT_TRUE(first.Wait(30000));
  runs.second.log = ReadUtf8Lines(secondInstall.LogPath(L"second.log"));
  runs.first.log = ReadUtf8Lines(firstInstall.LogPath(L"first.log"));
}

TEST_F(EditorEndToEndTest, SecondStartHandsItsCommandLineToTheFirst) {
  EditorInstall install;
  MessageBoxWatcher watcher;
  ChildProcess first, second;
  ASSERT_TRUE(StartFirstInstance(install, first, L""));
  const std::wstring secondFolder = install.DataFolder();
  // The second start runs from the data folder rather than the program folder, so the folder in
  // the hand-over can only be the caller's current folder.
  ASSERT_TRUE(install.Start(second, L"activate=1", L"\"second doc.txt\"", L"second.log", secondFolder));
  ASSERT_TRUE(second.Wait(30000));
  ASSERT_TRUE(first.Wait(30000));
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(first.ExitCode(), 0u);
  EXPECT_TRUE(watcher.Texts().empty());

  EditorRun firstRun, secondRun;
  firstRun.log = ReadUtf8Lines(install.LogPath(L"first.log"));
  secondRun.log = ReadUtf8Lines(install.LogPath(L"second.log"));
  const std::wstring command = L"\"second doc.txt\"";
  // Both strings travel as UTF-16 with their terminating nulls. The command has 16 characters, so
  // it takes (16 + 1) * 2 = 34 bytes, and the folder adds its own length plus one, times two.
  const size_t bytes = (command.size() + 1) * 2 + (secondFolder.size() + 1) * 2;
  EXPECT_TRUE(firstRun.Has(L"HandOver tag=0x4F45515F bytes=" + std::to_wstring(bytes) + L" command=" + command +
                           L" folder=" + secondFolder))
      << firstRun.Shown();
  EXPECT_TRUE(secondRun.Has(L"ActivateRunningInstance 0")) << secondRun.Shown();
  // Together the two checks say that the first instance makes this call once and the second start
  // never does.
  EXPECT_EQ(firstRun.Count(L"Invoke -2") + secondRun.Count(L"Invoke -2"), 1u);
  EXPECT_EQ(firstRun.Count(L"Invoke -2"), 1u);
  // Only the instance that ran saves the settings; the second start still shuts its core down in
  // order.
  EXPECT_EQ(secondRun.Count(L"Invoke -7"), 0u) << "no settings save after a hand-over\n" << secondRun.Shown();
  EXPECT_EQ(firstRun.Count(L"Invoke -7"), 1u);
  EXPECT_TRUE(secondRun.Has(L"Shutdown 0"));
}

// Two installs in two folders, not portable: the names are the user's, fixed, so the second
// start hands over to the running copy at once, whichever folder it runs from.
TEST_F(EditorEndToEndTest, CopyInAnotherFolderHandsOverToo) {
  EditorInstall install, otherInstall;
  HandOverRuns runs;
  ASSERT_NO_FATAL_FAILURE(RunSecondStart(install, otherInstall, L"", L"activate=1", L"doc.txt", runs));
  EXPECT_TRUE(runs.second.Has(L"ActivateRunningInstance 0")) << runs.second.Shown();
  const int took = runs.second.Find(L"ActivateRunningInstance took ");
  ASSERT_GE(took, 0) << runs.second.Shown();
  // Within the 20 s period of retries, however long a loaded machine takes for the round.
  EXPECT_LT(std::stoul(runs.second.log[took].substr(29)), 20000ul) << "handed over, not given up";
  EXPECT_EQ(runs.first.Count(L"HandOver tag=0x4F45515F bytes="), 1u) << runs.first.Shown();
}

TEST_F(EditorEndToEndTest, PortableSecondStartWithoutCommandLineIsANewInstance) {
  EditorInstall install(L"standard", true);
  MessageBoxWatcher watcher;
  ChildProcess first, empty, withFile;
  ASSERT_TRUE(StartFirstInstance(install, first, L"portable=1"));
  // Nothing is handed over here, so the first instance keeps running and is still there for the
  // start with a file below. The answer 1 means going on as a new instance, and 0 means handed
  // over. With run=1 this extra instance ends without a message loop.
  ASSERT_TRUE(install.Start(empty, L"portable=1;activate=1;run=1", L"", L"empty.log"));
  ASSERT_TRUE(empty.Wait(30000));
  EXPECT_TRUE(ReadUtf8Lines(install.LogPath(L"empty.log")).size() > 0);
  EditorRun emptyRun;
  emptyRun.log = ReadUtf8Lines(install.LogPath(L"empty.log"));
  EXPECT_TRUE(emptyRun.Has(L"ActivateRunningInstance 1")) << emptyRun.Shown();
  ASSERT_TRUE(install.Start(withFile, L"portable=1;activate=1", L"doc.txt", L"file.log"));
  ASSERT_TRUE(withFile.Wait(30000));
  ASSERT_TRUE(first.Wait(30000));
  EditorRun fileRun, firstRun;
  fileRun.log = ReadUtf8Lines(install.LogPath(L"file.log"));
  firstRun.log = ReadUtf8Lines(install.LogPath(L"first.log"));
  EXPECT_TRUE(fileRun.Has(L"ActivateRunningInstance 0")) << fileRun.Shown();
  // Exactly one hand-over, the one with the file, shows that the empty start sent nothing.
  EXPECT_EQ(firstRun.Count(L"HandOver tag=0x4F45515F"), 1u) << firstRun.Shown();
}

// The registry's switch for several instances is honoured only as a REG_DWORD.
TEST_F(EditorEndToEndTest, RegistryAllowsMultipleInstances) {
  const wchar_t* key = L"Software\\Kelmridge\\OrvnEditor\\3.0";
  // Both rows store a 1 in four bytes: as a little-endian DWORD, and as the character 1 with its
  // terminating null. The data is the same size, so only the type can make the difference.
  const struct {
    DWORD type;
    const void* data;
    DWORD bytes;
    const wchar_t* answer;
  } cases[] = {
      {REG_DWORD, "\x01\0\0\0", 4, L"ActivateRunningInstance 1"},
      {REG_SZ, L"1", 4, L"ActivateRunningInstance 0"},
  };
  for (const auto& c : cases) {
    HKEY product = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &product, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(product, L"AllowMultInst", 0, c.type, static_cast<const BYTE*>(c.data), c.bytes);
    EditorInstall install;
    MessageBoxWatcher watcher;
    ChildProcess first, second;
    // The result is kept and asserted only after the value is deleted and the key closed. An
    // assertion at this point would leave the test at once, and the value would stay in the user's
    // registry and change how later starts behave.
    const bool started = StartFirstInstance(install, first, L"");
    if (started) {
      // If the second start becomes an instance of its own, quitafter=50 makes it end soon; after
      // a hand-over the setting has no effect.
      install.Start(second, L"activate=1;quitafter=50", L"doc.txt", L"second.log");
      EXPECT_TRUE(second.Wait(30000));
    }
    RegDeleteValueW(product, L"AllowMultInst");
    RegCloseKey(product);
    ASSERT_TRUE(started);
    EditorRun secondRun;
    secondRun.log = ReadUtf8Lines(install.LogPath(L"second.log"));
    EXPECT_TRUE(secondRun.Has(c.answer)) << secondRun.Shown();
    // Without a hand-over the first instance would wait for its quit timer: the destructor
    // ends it.
    if (c.type != REG_DWORD) {
      EXPECT_TRUE(first.Wait(30000));
    }
  }
}

// A Portable.dat that forbids several instances makes even an empty command line go over.
TEST_F(EditorEndToEndTest, PortableMarkerCanForbidMultipleInstances) {
  EditorInstall install(L"standard", true);
  const char marker[] = "[Editor]\r\nAllowMultInst=0\r\n";
  // Replaces the empty marker that the install wrote. The size leaves out the terminating null,
  // which isn't part of the file's text.
  ASSERT_TRUE(WriteFileBytes(install.Folder() + L"Portable.dat", marker, sizeof marker - 1));
  HandOverRuns runs;
  // Without this marker the same empty command line gives a new instance, as the portable test
  // above shows, so the answer 0 here comes from the marker.
  ASSERT_NO_FATAL_FAILURE(RunSecondStart(install, install, L"portable=1", L"portable=1;activate=1", L"", runs));
  EXPECT_TRUE(runs.second.Has(L"ActivateRunningInstance 0")) << runs.second.Shown();
  EXPECT_EQ(runs.first.Count(L"HandOver tag=0x4F45515F bytes="), 1u) << runs.first.Shown();
}

TEST_F(EditorEndToEndTest, WatchdogEndsAShutdownThatBlocks) {
  // The two settings block at different points, one while the module detaches and one inside
  // Shutdown, and the watchdog has to cover both.
  for (const wchar_t* config : {L"run=1;detachsleep=30000", L"run=1;shutdownsleep=30000"}) {
    EditorInstall install;
    const EditorRun run = install.Run(config, L"", L"", 25000);
    const std::string name(config, config + wcslen(config));
    ASSERT_TRUE(run.finished) << name << "\n" << run.Shown();
    EXPECT_EQ(run.exitCode, kFatal) << name;
    // The core logs this line before it blocks, so the program had reached its shutdown and didn't
    // hang earlier.
    EXPECT_TRUE(run.Has(L"Shutdown 0")) << name;
    // The program's 5 s limit ran out; the run's wait (25 s) is shorter than the block (30 s), so
    // finishing at all shows that the watchdog, not the block's end, ended the process.
    EXPECT_GE(run.elapsedMs, 4500u) << name;
  }
}

// The core reaches the helper library through the program's exported root, creates every helper
// object through the root's vtable and makes one call on each; the program ends normally.
TEST_F(EditorEndToEndTest, CoreUsesEveryHelperObjectThroughTheProgramsRoot) {
  EditorInstall install;
  // Here helpers=1 makes the core go through the helper objects, and run=1 ends the program
  // without a message loop.
  const EditorRun run = install.Run(L"helpers=1;run=1");
  ASSERT_TRUE(run.finished) << run.Shown();
  EXPECT_EQ(run.exitCode, 0u) << run.Shown();
  EXPECT_TRUE(run.boxes.empty()) << run.Shown();
  std::vector<std::wstring> helpers;
  for (const std::wstring& line : run.log)
    if (line.rfind(L"Helper", 0) == 0) helpers.push_back(line);
  // "*" stands for any text (the error text's message and the load failure come from the system).
  const std::vector<std::wstring> expected = {
      L"Helper root reached",
      L"Helper AllocBlock 0x00000000 freed",
      L"Helper Nop 0x00000000 ",
      L"Helper GetIDsOfNames 0x8*no type library",  // the program's root has no type library
      L"Helper CreateBitSet 0x00000000 10",
      L"Helper CreateDispatchArray 0x00000000 0",
      L"Helper CreateUnknownArray 0x00000000 0",
      L"Helper CreateStringArray 0x00000000 0",
      L"Helper CreateStringSet 0x00000000 0",
      L"Helper CreateIntArray 0x00000000 0",
      L"Helper CreateDoubleArray 0x00000000 0",
      L"Helper SplitText 0x00000000 3",
      L"Helper CreateStringValue 0x00000000 20",
      L"Helper CreateColor 0x00000000 2",
      L"Helper CreatePageRange 0x00000000 0",
      L"Helper CreateUndoHistory 0x00000000 0",
      L"Helper CreateOptionTable 0x00000000 2",
      L"Helper CreateOptionIdTable 0x80004001 -1",  // the program sets no name-key resolver
      L"Helper CreateMemBlock 0x00000000 24",
      L"Helper CreateMemBlockFrom 0x00000000 3",
      L"Helper CreateEventFlag 0x00000000 clear",
      L"Helper CreateSubProgress 0x00000000 50",
      L"Helper CreateSubProgressSimple 0x00000000 50",
      L"Helper GetLog 0x00000000 posted",
      L"Helper GetMath 0x00000000 2",
      L"Helper CreateContainer 0x00000000 0",
      L"Helper CreateContainerFromXml 0x00000000 2",
      L"Helper CreateContainerFromSource 0x00000000 2",
      L"Helper LoadTemplate 0x00000000 template",
      L"Helper LoadTemplateXml 0x00000000 template",
      L"Helper CreateContainerFromTemplate 0x00000000 2",
      L"Helper GetErrorText 0x00000000 *.",  // the bare message, ending in a period
      L"Helper IsCancelledResult 0x00000000 true",
      L"Helper IsInvalidArgResult 0x00000000 true",
      L"Helper IsNotImplResult 0x00000000 false",
      L"Helper GetPaperSize 0x00000000 B3 0",
      L"Helper GetPaperDims 0x00000000 612x792",
      L"Helper GetDefaultPaperSize 0x00000000 known",
      L"Helper EncryptString 0x00000000 round trip",
      L"Helper EncryptBstr 0x00000000 round trip",
      L"Helper calls done",
  };
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(helpers.size(), expected.size()) << run.Shown();
  for (size_t i = 0; i < expected.size(); ++i) {
    const size_t star = expected[i].find(L'*');
    if (star == std::wstring::npos) {
      EXPECT_EQ(helpers[i], expected[i]) << run.Shown();
      continue;
    }
    // Splits the pattern at its star. For "Helper GetErrorText 0x00000000 *." the line has to
    // begin with everything up to the star and end in a period.
    const std::wstring head = expected[i].substr(0, star), tail = expected[i].substr(star + 1);
    // The size test comes first: it keeps head and tail from matching the same characters and
    // keeps the subtraction for the tail's position from going below zero.
    EXPECT_TRUE(helpers[i].size() >= head.size() + tail.size() && helpers[i].rfind(head, 0) == 0 &&
                helpers[i].compare(helpers[i].size() - tail.size(), tail.size(), tail) == 0)
        << "line " << i << "\n" << run.Shown();
  }
  EXPECT_TRUE(run.Has(L"Shutdown 0")) << run.Shown();
}

}  // namespace
