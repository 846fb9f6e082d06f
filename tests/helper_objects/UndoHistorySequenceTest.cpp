// Sequences of calls on an undo history: each row runs its steps on a new history over the
// recording operations a-f (sizes 10, 20, ... 60) and checks every step's result, the calls the
// operations saw (and which ones the history let go), the history's state and how often its
// listener was told. Rows cover adding, merging, undo and redo (with operations failing in the
// middle), groups (nested, cancelled, discarded, forward order), limits and their trims, the
// lock and clearing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/UndoTestSupport.h"

namespace {

using helper_objects::kHistoryLocked;
using orvn::test::CallLog;
using orvn::test::RecordingListener;
using orvn::test::RecordingOperation;

// The calls a row can make. Add and AddMerge are the same history call with different flags, and
// End and EndEx are two ways to close a group: by a cancel answer or by flags. A new value needs a
// helper below and a case in Run, or its steps come back as E_UNEXPECTED.
enum class Action { Add, AddMerge, Undo, Redo, Begin, BeginIds, End, EndEx, MaxCount, MaxMemory, Lock, Unlock, Clear, ClearRedo };

// One call and the result it must give; members that a call does not use keep their defaults.
struct Step {
  Action action;
  HRESULT expected;
  // Wide enough for a memory limit, which is passed on unshortened; for the other calls Run cuts
  // it to a LONG.
  LONGLONG value = 0;  // the operation's letter, a count, a limit or flags
  LONG context = 0;
  const wchar_t* text = nullptr;
};

Step Add(char operation, HRESULT expected = S_OK) { return {Action::Add, expected, operation}; }
// The result has no default here because it tells the two outcomes apart: S_FALSE when an earlier
// operation absorbed the new one, S_OK when the new one was added after all.
Step AddMerge(char operation, HRESULT expected) { return {Action::AddMerge, expected, operation}; }
// The context is handed to the operations and shows up in the log: Undo(5, S_OK, 7) on a and b
// gives "b:undo 7 a:undo 7". Since it comes after the result, a row that sets it must write the
// result too.
Step Undo(LONG n, HRESULT expected = S_OK, LONG context = 0) { return {Action::Undo, expected, n, context}; }
Step Redo(LONG n, HRESULT expected = S_OK, LONG context = 0) { return {Action::Redo, expected, n, context}; }
Step Begin(const wchar_t* name) { return {Action::Begin, S_OK, 0, 0, name}; }
Step BeginIds() { return {Action::BeginIds, S_OK}; }
Step End(bool cancel, HRESULT expected = S_OK) { return {Action::End, expected, cancel ? 1 : 0}; }
// In the rows 0x1000 closes a group that undoes first to last, 0x1001 cancels it in that order,
// and 2 drops it without undoing.
Step EndEx(LONG flags) { return {Action::EndEx, S_OK, flags}; }
Step MaxCount(LONG n, HRESULT expected = S_OK) { return {Action::MaxCount, expected, n}; }
Step MaxMemory(LONGLONG bytes, HRESULT expected = S_OK) { return {Action::MaxMemory, expected, bytes}; }
Step Lock() { return {Action::Lock, S_OK}; }
Step Unlock() { return {Action::Unlock, S_OK}; }
Step Clear(HRESULT expected = S_OK) { return {Action::Clear, expected}; }
Step ClearRedo(HRESULT expected = S_OK) { return {Action::ClearRedo, expected}; }

// One scenario with its outcome. Rows are filled by position, so one that sets failingRedo has to
// pass empty strings for merging and failingUndo first.
struct SequenceRow {
  const char* label;
  std::vector<Step> steps;
  // Written as name, call and argument, with a minus for an operation let go: "c:undo 0 c-" means
  // c was undone with context 0 and then dropped. A group passes its undo context on to its
  // operations, but a group's redo, or its undo in forward order, reaches them with 0.
  const char* calls;  // what the operations saw, in order
  // The operations in order, the index of the last one not undone, the position and the bytes in
  // use. Undone operations stay in the list and in the bytes until dropped: Undo(3) stopped by c
  // leaves current 2 and used 100. The position is a count of its own, not the index plus one: an
  // absorbed merge raises it, trimming the oldest operation leaves it, and Clear leaves it at 2
  // after two adds.
  const char* state;
  // Counts notices, not calls. One Undo over several operations tells once, even when it stops in
  // the middle; calls that are refused, that set a limit without trimming, or that add to an open
  // group tell nobody. S_FALSE is no sure sign of silence: an absorbed merge returns it and is
  // counted.
  int listenerCalls;
  const char* merging = "";      // operations whose Merge absorbs the next one
  const char* failingUndo = "";  // operations whose Undo fails
  const char* failingRedo = "";
};

// Makes the one call a step describes and returns its result unjudged; RunRow compares it. The
// history gets plain pointers while the vector keeps owning the operations, so the operations must
// outlast the history.
HRESULT Run(IUndoHistory* history, const Step& step, std::vector<std::unique_ptr<RecordingOperation>>& operations) {
  const LONG n = static_cast<LONG>(step.value);
  switch (step.action) {
    // The letter picks the operation: 'c' - 'a' is 2, the third one. A row may therefore name a to
    // f and no other letter.
    case Action::Add: return history->Add(operations[n - 'a'].get(), 0);
    case Action::AddMerge: return history->Add(operations[n - 'a'].get(), helper_objects::kUndoAddMerge);
    case Action::Undo: return history->Undo(n, step.context);
    case Action::Redo: return history->Redo(n, step.context);
    case Action::Begin: return history->BeginGroup(const_cast<BSTR>(step.text), nullptr, nullptr);
    // The row that uses the ids sets no provider, so the group stays without texts and reports 98
    // bytes: 72, 16 for the four slots and 10 for a.
    case Action::BeginIds: return history->BeginGroupIds(1, 2, 3);
    case Action::End: return history->EndGroup(n != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    case Action::EndEx: return history->EndGroupEx(n);
    case Action::MaxCount: return history->SetMaxCount(n);
    case Action::MaxMemory: return history->SetMaxMemory(step.value);
    case Action::Lock: return history->Lock();
    case Action::Unlock: return history->Unlock();
    case Action::Clear: return history->Clear();
    case Action::ClearRedo: return history->ClearRedo();
  }
  return E_UNEXPECTED;
}

bool Named(const char* names, char name) { return std::string(names).find(name) != std::string::npos; }

// Builds fresh operations, listener and history for the row, plays the steps, compares log, state
// and notices while the history is alive, and checks the reference counts once it is gone. Nothing
// carries over, so rows can be added or reordered freely.
void RunRow(const SequenceRow& row) {
  SCOPED_TRACE(row.label);
  // Declared first so that it is destroyed last: the operations write to it whenever the history
  // calls them or lets them go.
  CallLog log;
  // Owned here and not by their reference counts. Each lives in its own allocation, so the
  // pointers given to the history stay valid when the vector grows.
  std::vector<std::unique_ptr<RecordingOperation>> operations;
  for (char name = 'a'; name <= 'f'; ++name) {
    const std::string label(1, name);
    auto operation = std::make_unique<RecordingOperation>(label.c_str(), 10 * (name - 'a' + 1), &log);
    operation->merges = Named(row.merging, name);
    operation->failsUndo = Named(row.failingUndo, name);
    operation->failsRedo = Named(row.failingRedo, name);
    operations.push_back(std::move(operation));
  }
  RecordingListener listener;
  {
    // The inner block ends the history before the counts are checked; after it one reference, the
    // test's own, must be left on each operation.
    KMComRef<helper_objects::UndoHistory> history = orvn::test::MakeHistory();
    ASSERT_TRUE(history);
    // Set before the first step so that no notice is missed; setting it does not count as one.
    history->SetListener(&listener);
    for (size_t i = 0; i < row.steps.size(); ++i) {
      EXPECT_EQ(row.steps[i].expected, Run(history.Get(), row.steps[i], operations)) << "step " << i + 1;
    }
    // Must be read inside the block: when the history ends it lets go of what it still holds, and
    // those releases would add further entries.
    EXPECT_EQ(row.calls, orvn::test::JoinedCalls(log));
    EXPECT_EQ(row.state, orvn::test::DescribeHistory(history.Get()));
    EXPECT_EQ(row.listenerCalls, listener.Calls());
  }
  // The history's end lets go of everything it held.
  for (const auto& operation : operations) EXPECT_EQ(1, operation->Count()) << operation->OperationName();
  EXPECT_EQ(1, listener.Count());
  EXPECT_EQ(0, listener.Queries());
}

// Sizes: a 10, b 20, c 30, d 40; a group named "G" holding two operations reports 72, its name
// (1 × 2 + 2), 4 bytes per slot of its children's array (room for 4) and its children's sizes.
const SequenceRow kRows[] = {
    {"adds keep every operation", {Add('a'), Add('b'), Add('c')}, "", "[a b c] current 2 position 3 used 60", 3},
    {"a count limit of zero takes nothing", {MaxCount(0), Add('a', S_FALSE)}, "", "[] current -1 position 0 used 0", 0},
    {"a memory budget of zero takes nothing", {MaxMemory(0), Add('a', S_FALSE)}, "", "[] current -1 position 0 used 0", 0},
    {"adding after two undos drops the redo part and its sizes",
     {Add('a'), Add('b'), Add('c'), Undo(2), Add('d')},
     "c:undo 0 b:undo 0 c- b-",
     "[a d] current 1 position 2 used 50",
     5},
    {"an absorbed merge keeps the count, raises the position and counts the growth",
     {Add('a'), AddMerge('b', S_FALSE)},
     "a:merge b",
     "[a] current 0 position 2 used 30",
     2,
     "a"},
    {"a refused merge adds the operation",
     {Add('a'), AddMerge('b', S_OK)},
     "a:merge b",
     "[a b] current 1 position 2 used 30",
     2},
    {"nothing is merged while something can be redone",
     {Add('a'), Add('b'), Undo(1), AddMerge('c', S_OK)},
     "b:undo 0 b-",
     "[a c] current 1 position 2 used 40",
     4,
     "ab"},
    {"a merge onto an empty history adds", {AddMerge('a', S_OK)}, "", "[a] current 0 position 1 used 10", 1, "a"},
    {"a count limit of three lets the oldest go when a fourth comes, told once",
     {MaxCount(3), Add('a'), Add('b'), Add('c'), Add('d')},
     "a-",
     "[b c d] current 2 position 4 used 90",
     4},
    {"undoing more than there is undoes everything, then nothing",
     {Add('a'), Add('b'), Undo(5, S_OK, 7), Undo(5, S_FALSE, 7)},
     "b:undo 7 a:undo 7",
     "[a b] current -1 position 0 used 30",
     3},
    {"redo brings operations back in order; zero steps do nothing",
     {Add('a'), Add('b'), Add('c'), Undo(3), Redo(2, S_OK, 4), Redo(0, S_FALSE), Undo(0, S_FALSE)},
     "c:undo 0 b:undo 0 a:undo 0 a:redo 4 b:redo 4",
     "[a b c] current 1 position 2 used 60",
     5},
    {"negative step counts read as unsigned",
     {Add('a'), Add('b'), Undo(-1), Redo(-1)},
     "b:undo 0 a:undo 0 a:redo 0 b:redo 0",
     "[a b] current 1 position 2 used 30",
     4},
    {"a locked history refuses changes; two unlocks after one lock leave it unlocked",
     {Add('a'), Lock(), Undo(1, kHistoryLocked), Add('b', kHistoryLocked), Clear(kHistoryLocked),
      ClearRedo(S_FALSE), Unlock(), Unlock(), Undo(1)},
     "a:undo 0",
     "[a] current -1 position 0 used 10",
     2},
    {"a locked history refuses only the limits that would trim",
     {Add('a'), Add('b'), Lock(), MaxCount(1, kHistoryLocked), MaxCount(5), MaxMemory(10, kHistoryLocked),
      MaxMemory(100), Unlock()},
     "",
     "[a b] current 1 position 2 used 30",
     2},
    {"clearing the redo part lets go of it once",
     {Add('a'), Add('b'), Add('c'), Undo(2), ClearRedo(), ClearRedo(S_FALSE)},
     "c:undo 0 b:undo 0 c- b-",
     "[a] current 0 position 1 used 10",
     5},
    {"clearing lets go of everything; clearing nothing tells nobody",
     {Add('a'), Add('b'), Clear(), Clear()},
     "b- a-",
     "[] current -1 position 2 used 0",
     3},
    {"an operation failing in the middle of Undo(3) stops it with its result",
     {Add('a'), Add('b'), Add('c'), Add('d'), Undo(3, E_FAIL)},
     "d:undo 0 c:undo 0",
     "[a b c d] current 2 position 3 used 100",
     5,
     "",
     "c"},
    {"an operation failing in the middle of Redo(3) stops it with its result",
     {Add('a'), Add('b'), Add('c'), Add('d'), Undo(4), Redo(3, E_FAIL)},
     "d:undo 0 c:undo 0 b:undo 0 a:undo 0 a:redo 0 b:redo 0 c:redo 0",
     "[a b c d] current 1 position 2 used 100",
     6,
     "",
     "",
     "c"},
    {"a first operation failing changes nothing and tells nobody",
     {Add('a'), Add('b'), Undo(1, E_FAIL)},
     "b:undo 0",
     "[a b] current 1 position 2 used 30",
     2,
     "",
     "b"},
    {"a group undoes its operations last to first and redoes them first to last",
     {Begin(L"G"), Add('a'), Add('b'), End(false), Undo(1, S_OK, 3), Redo(1, S_OK, 5)},
     "b:undo 3 a:undo 3 a:redo 0 b:redo 0",
     "[G{a b}] current 0 position 1 used 122",
     3},
    {"a group in forward order undoes first to last",
     {Begin(L"G"), Add('a'), Add('b'), EndEx(0x1000), Undo(1, S_OK, 3), Redo(1)},
     "a:undo 0 b:undo 0 a:redo 0 b:redo 0",
     "[G{a b}] current 0 position 1 used 122",
     3},
    {"cancelling a group undoes its operations and keeps nothing",
     {Begin(L"G"), Add('a'), Add('b'), End(true)},
     "b:undo 0 a:undo 0 b- a-",
     "[] current -1 position 0 used 0",
     0},
    {"cancelling in forward order undoes first to last",
     {Begin(L"G"), Add('a'), Add('b'), EndEx(0x1001)},
     "a:undo 0 b:undo 0 b- a-",
     "[] current -1 position 0 used 0",
     0},
    {"discarding a group keeps nothing and undoes nothing",
     {Begin(L"G"), Add('a'), Add('b'), EndEx(2)},
     "b- a-",
     "[] current -1 position 0 used 0",
     0},
    {"an empty group adds nothing; ending without a group does nothing",
     {Begin(L"G"), End(false), End(false, S_FALSE)},
     "",
     "[] current -1 position 0 used 0",
     0},
    {"nested groups make one group named by the first",
     {Begin(L"G"), Begin(L"H"), Add('a'), End(false), End(false)},
     "",
     "[G{a}] current 0 position 1 used 102",
     1},
    {"a group named by string ids has no texts without the host's provider",
     {BeginIds(), Add('a'), End(false)},
     "",
     "[{a}] current 0 position 1 used 98",
     1},
    {"cancelling the inner level keeps the outer group",
     {Begin(L"G"), Add('a'), Begin(L"H"), Add('b'), End(true), End(false)},
     "b:undo 0 b-",
     "[G{a}] current 0 position 1 used 102",
     1},
    {"while a group is open undo, redo and clearing the redo part do nothing",
     {Add('a'), Add('b'), Undo(1), Begin(L"G"), Undo(1, S_FALSE), Redo(1, S_FALSE), ClearRedo(S_FALSE), Add('c'),
      End(false)},
     "b:undo 0 b-",
     "[a G{c}] current 1 position 2 used 132",
     4},
    {"clearing while a group is open clears the open level too",
     {Add('a'), Begin(L"G"), Add('b'), Clear(), End(false)},
     "b- a-",
     "[] current -1 position 1 used 0",
     2},
    {"a group whose operation fails is not undone",
     {Begin(L"G"), Add('a'), Add('b'), End(false), Undo(1, E_FAIL)},
     "b:undo 0 a:undo 0",
     "[G{a b}] current 0 position 1 used 122",
     1,
     "",
     "a"},
    {"a budget below the use lets the oldest go until the use no longer exceeds it",
     {Add('a'), Add('b'), Add('c'), MaxMemory(50)},
     "a-",
     "[b c] current 1 position 3 used 50",
     4},
    {"a memory trim lets the redo part go first",
     {Add('a'), Add('b'), Add('c'), Undo(1), MaxMemory(35)},
     "c:undo 0 c-",
     "[a b] current 1 position 2 used 30",
     5},
    {"a count trim lets the redo part go first",
     {Add('a'), Add('b'), Add('c'), Undo(2), MaxCount(1)},
     "c:undo 0 b:undo 0 c- b-",
     "[a] current 0 position 1 used 10",
     5},
    {"an operation larger than the budget does not stay",
     {MaxMemory(15), Add('a'), Add('b', S_FALSE)},
     "a- b-",
     "[] current -1 position 2 used 0",
     2},
    {"a budget of zero clears the history and refuses later operations",
     {Add('a'), Add('b'), MaxMemory(0), Add('c', S_FALSE)},
     "b- a-",
     "[] current -1 position 2 used 0",
     3},
    {"a count limit of zero clears the history",
     {Add('a'), Add('b'), MaxCount(0), Add('c', S_FALSE)},
     "b- a-",
     "[] current -1 position 2 used 0",
     3},
    {"negative limits mean none",
     {MaxCount(1), MaxCount(-5), MaxMemory(15), MaxMemory(-1), Add('a'), Add('b'), Add('c')},
     "",
     "[a b c] current 2 position 3 used 60",
     3},
};

TEST(UndoHistorySequences, EachRowGivesItsResultsCallsStateAndNotices) {
  for (const SequenceRow& row : kRows) RunRow(row);
}

}  // namespace
