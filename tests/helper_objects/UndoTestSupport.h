#pragma once
// What the undo history tests share: a new history as its class, and a history's state as text
// ("[a G{b c}] current 1 position 3 used 132", with " locked N" and " in group" when so).
// Client operations are RecordingOperations, named by their name; the system's groups by their
// name and, in braces, their children.
#include <windows.h>

#include <string>

#include "helper_objects/UndoHistory.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/RecordingObjects.h"

namespace orvn::test {

KMComRef<helper_objects::UndoHistory> MakeHistory();

std::string DescribeOperation(IUndoOperation* operation);
std::string DescribeHistory(IUndoHistory* history);

// The calls of a log, blank-separated.
std::string JoinedCalls(const CallLog& log);

// A BSTR read from an operation's text method, as ASCII.
std::string Narrow(BSTR text);

}  // namespace orvn::test
