// The interface ids of the log hub, option tables, colour value, undo/redo history, geometry,
// memory block and progress interfaces: hosts ask for them by these numbers, so they never move.
#include <gtest/gtest.h>

#include "helper_objects/ColorValue.h"
#include "helper_objects/GeometryMath.h"
#include "helper_objects/LogHub.h"
#include "helper_objects/MemBlock.h"
#include "helper_objects/OptionTableObjects.h"
#include "helper_objects/SubProgress.h"
#include "helper_objects/UndoHistory.h"

namespace {

// The expected ids are written as text and parsed at run time, so they do not depend on the
// constants in the headers. A changed header constant therefore shows as a mismatch with its row.
TEST(HelperInterfaceIds, AreTheNumbersHostsAskFor) {
  struct {
    const char* name;
    const IID& iid;
    const wchar_t* text;
  } const rows[] = {
      {"ILogHub", IID_ILogHub, L"{4E50F5DD-AF02-4325-836F-AA750CAD8527}"},
      {"ILogEntry", IID_ILogEntry, L"{D52738DB-591C-4B2E-97FB-A308866F0733}"},
      {"IOptionTable", IID_IOptionTable, L"{AFE955F3-4ADE-4C79-B40A-8DD1955A328F}"},
      {"IOptionIdTable", IID_IOptionIdTable, L"{8DF8461E-52D3-4E37-8AF6-3B5C1F6F7E87}"},
      {"IColorValue", IID_IColorValue, L"{DFA5BEFF-8BDD-4AE1-AD40-6D11FAD0CA1C}"},
      {"IUndoHistory", IID_IUndoHistory, L"{6C5CE95F-3FC4-4FE8-8159-21D550451AF8}"},
      {"IUndoOperation", IID_IUndoOperation, L"{A9E334D7-43CC-411D-8F86-1398203326C1}"},
      {"IUndoOperationTag", IID_IUndoOperationTag, L"{3A7CE666-532A-4018-B340-3E4B9F02EE2F}"},
      {"IGeometryMath", IID_IGeometryMath, L"{F6C02B27-4D99-4737-AB4C-A50830ECA67B}"},
      {"IMemBlock", IID_IMemBlock, L"{65BCC286-157D-4D50-A3D6-6DFA9337311B}"},
      {"IProgress", IID_IProgress, L"{E663B47E-D10C-4690-B1EE-1BDB10C73EBE}"},
  };
  for (const auto& row : rows) {
    IID expected;
    // Stops at text that does not parse, because expected would then hold no usable id to compare.
    ASSERT_EQ(S_OK, IIDFromString(row.text, &expected)) << row.name;
    // EXPECT lets the loop go on after a mismatch, so one run reports each id that differs. The
    // row's name is added to the message because the failed condition itself would only say false.
    EXPECT_TRUE(IsEqualIID(row.iid, expected)) << row.name;
  }
}

}  // namespace
