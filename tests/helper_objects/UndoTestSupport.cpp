/*
 * Turns an undo history into one line of text that a test can compare with a literal.
 * DescribeHistory reads the counters through the interface, then walks the items and hands each to
 * DescribeOperation, which calls itself for the children of a group. The casts to concrete classes
 * rest on what the tests put into a history: RecordingOperations and the system's own groups.
 */
#include "tests/helper_objects/UndoTestSupport.h"

namespace orvn::test {

using helper_objects::UndoGroup;
using helper_objects::UndoHistory;

KMComRef<UndoHistory> MakeHistory() {
  IUndoHistory* made = nullptr;
  if (FAILED(helper_objects::CreateUndoHistory(&made))) return {};
  // Handing out the class rather than the interface lets a test reach members such as UsedMemory.
  return KMComRef<UndoHistory>::Adopt(static_cast<UndoHistory*>(made));
}

std::string JoinedCalls(const CallLog& log) {
  std::string text;
  for (const std::string& call : log) text += (text.empty() ? "" : " ") + call;
  return text;
}

std::string Narrow(BSTR text) {
  std::string narrow;
  // Each UTF-16 unit is cut to one char, so text beyond ASCII would be garbled; a null BSTR gives
  // an empty string.
  for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i) narrow += static_cast<char>(text[i]);
  return narrow;
}

std::string DescribeOperation(IUndoOperation* operation) {
  KMComRef<IUndoOperationTag> tag;
  if (FAILED(operation->QueryInterface(IID_IUndoOperationTag, tag.ReceiveVoid()))) {
    return static_cast<RecordingOperation*>(operation)->OperationName();
  }
  // Only the system's own operations answer the tag; the only one of them is the group.
  auto* group = static_cast<UndoGroup*>(operation);
  BSTR name = nullptr;
  group->Name(&name);
  std::string text = Narrow(name) + "{";
  SysFreeString(name);
  for (uint32_t i = 0; i < group->Children().Count(); ++i) {
    if (i > 0) text += ' ';
    // A group within a group nests its braces, as in "G{b H{c}}".
    text += DescribeOperation(group->Children()[i]);
  }
  return text + "}";
}

std::string DescribeHistory(IUndoHistory* history) {
  LONG count = 0, current = 0, position = 0, locks = 0;
  VARIANT_BOOL inGroup = VARIANT_FALSE;
  history->Count(&count);
  history->CurrentIndex(&current);
  history->Position(&position);
  history->LockCount(&locks);
  history->InGroup(&inGroup);
  std::string text = "[";
  for (LONG i = 0; i < count; ++i) {
    KMComRef<IUndoOperation> operation;
    history->Item(i, operation.Receive());
    if (i > 0) text += ' ';
    text += DescribeOperation(operation.Get());
  }
  text += "] current " + std::to_string(current) + " position " + std::to_string(position) + " used " +
          std::to_string(static_cast<UndoHistory*>(history)->UsedMemory());
  if (locks != 0) text += " locked " + std::to_string(locks);
  if (inGroup != VARIANT_FALSE) text += " in group";
  return text;
}

}  // namespace orvn::test
