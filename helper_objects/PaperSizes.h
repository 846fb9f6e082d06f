#pragma once
// The paper sizes the helper root reports: 51 rows {id, group, name, width, height} with sizes in
// points (1/72 inch), portrait except "Envelope B6", and the user's default paper size by
// locale. Groups: 0 ISO, 1 US, 2 envelopes, 3 JIS, 4 architectural.
#include <windows.h>

#include <cstdint>

namespace helper_objects {

struct PaperSize {
  int32_t id;
  int32_t group;
  const wchar_t* name;
  double width;
  double height;
};

constexpr int32_t kPaperSizeCount = 51;
constexpr int32_t kPaperA4 = 4;

// The rows in table order (the lookup is by id).
const PaperSize* PaperSizeRows();
// The row of an id, or null.
const PaperSize* FindPaperSize(int32_t id);

// The id of the user's default paper: asked of the locale on the first call of the process
// (Windows' letter, legal, A3 and A4 codes map to the table's ids; anything else is A4) and the
// same answer on every later call.
int32_t DefaultPaperSizeId();
// The table's id of a Windows paper code (LOCALE_IPAPERSIZE): letter, legal, A3 and A4 have
// theirs; any other code gives A4.
int32_t PaperIdOfLocaleCode(DWORD code);

}  // namespace helper_objects
