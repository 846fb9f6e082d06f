// The text form of a colour value: writing the stored components, and parsing the model forms,
// the '#' hexadecimal forms, the one-letter special values and the system-colour names.
#include <cwchar>

#include "helper_objects/ColorModel.h"
#include "kmrt/KMParse.h"

namespace helper_objects::color {
namespace {

const wchar_t* ModelName(int32_t space) {
  switch (space) {
    case kSpaceRgb: return L"RGB(";
    case kSpaceCmyk: return L"CMYK(";
    case kSpaceGray: return L"Gray(";
    case kSpaceLab: return L"LAB(";
    case kSpaceHsl: return L"HSL(";
    case kSpaceHsv: return L"HSV(";
    default: return nullptr;
  }
}

// "%.3f" without trailing zeros and without a final '.'; the first character stays.
bool AppendNumber(KMString& out, float value) {
  KMString number;
  if (!KMFormat(number, L"%.3f", static_cast<double>(value))) return false;
  // Stripping stops at the decimal point, so whole numbers keep their zeros: 0.5 goes from "0.500"
  // to "0.5", and 100 from "100.000" to "100." and then "100".
  uint32_t length = number.Length();
  const wchar_t* text = number.Text();
  while (length > 1 && text[length - 1] == L'0') --length;
  if (length > 1 && text[length - 1] == L'.') --length;
  return out.Append(text, static_cast<int32_t>(length));
}

// A name and its GetSysColor index. Names must be in capitals, because only the searched text is
// raised to upper case.
struct SystemColorName {
  const wchar_t* name;
  int index;
};

// Searched in this order; the first equal name wins.
constexpr SystemColorName kSystemColorNames[] = {
    {L"3DFACE", 15},        {L"3DDKSHADOW", 21},          {L"3DHIGHLIGHT", 20},    {L"3DLIGHT", 22},
    {L"3DSHADOW", 16},      {L"ACTIVEBORDER", 10},        {L"ACTIVECAPTION", 2},   {L"APPWORKSPACE", 12},
    {L"BACKGROUND", 1},     {L"BTNTEXT", 18},             {L"CAPTIONTEXT", 9},     {L"GRAYTEXT", 17},
    {L"HIGHLIGHT", 13},     {L"HIGHLIGHTTEXT", 14},       {L"INACTIVEBORDER", 11}, {L"INACTIVECAPTION", 3},
    {L"INACTIVECAPTIONTEXT", 19}, {L"INFOBK", 24},        {L"INFOTEXT", 23},       {L"MENU", 4},
    {L"MENUTEXT", 7},       {L"SCROLLBAR", 0},            {L"WINDOW", 5},          {L"WINDOWFRAME", 6},
    {L"WINDOWTEXT", 8},
};

wchar_t Upper(wchar_t ch) {
  if (ch < 0x80) return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - 32) : ch;
  // CharUpperW treats its argument as a single character, not a pointer, when the high part is
  // zero, which is what the casts arrange.
  return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(ch)))));
}

// The system colour named by text[0..length) (letters in any case), as a COLORREF.
bool SystemColorByName(const wchar_t* text, size_t length, uint32_t& colorRef) {
  for (const SystemColorName& entry : kSystemColorNames) {
    // Equal lengths are required first, so HIGHLIGHT does not match HIGHLIGHTTEXT and the loop
    // below stays within the entry's name.
    if (std::wcslen(entry.name) != length) continue;
    size_t i = 0;
    while (i < length && Upper(text[i]) == entry.name[i]) ++i;
    if (i == length) {
      // The system colour is read once, at parsing; a later change of the system colours does not
      // reach the stored value.
      colorRef = GetSysColor(entry.index);
      return true;
    }
  }
  return false;
}

// Short forms double each digit by multiplying with 0x11, so F80 means FF, 88, 00. Digits above
// the lowest three or six are ignored. Any other digit count leaves the colour alone.
HRESULT FromHex(ColorComponents& color, const wchar_t* digits, size_t length) {
  uint32_t count = 0;
  const uint32_t value = KMParseHex(digits, static_cast<int32_t>(length), &count);
  uint32_t r, g, b;
  switch (count) {
    case 3:
    case 4:
      r = ((value >> 8) & 0xF) * 0x11;
      g = ((value >> 4) & 0xF) * 0x11;
      b = (value & 0xF) * 0x11;
      break;
    case 6:
    case 7:
    case 8:
      r = (value >> 16) & 0xFF;
      g = (value >> 8) & 0xFF;
      b = value & 0xFF;
      break;
    default: return S_FALSE;
  }
  // The text has red first, while a COLORREF has it in the lowest byte, so the order is turned
  // round: FF8000 becomes 0x000080FF.
  SetColorRef(color, r | (g << 8) | (b << 16));
  return S_OK;
}

struct ModelWord {
  const char* word;
  int32_t space;
  int numbers;
  bool bytes;     // numbers in 0..255, stored over 255
  bool keepsK;    // CMY: black is not among the numbers
};

// A word of five letters would never be found here, since FromText takes every five-letter word as
// the system-colour form.
constexpr ModelWord kModelWords[] = {
    {"RGB", kSpaceRgb, 3, false, false},  {"CMY", kSpaceCmyk, 3, false, true}, {"LAB", kSpaceLab, 3, false, false},
    {"HSL", kSpaceHsl, 3, false, false},  {"HSV", kSpaceHsv, 3, false, false}, {"CMYK", kSpaceCmyk, 4, false, false},
    {"GRAY", kSpaceGray, 1, false, false}, {"RGBD", kSpaceRgb, 3, true, false}, {"G", kSpaceGray, 1, false, false},
};

const ModelWord* FindWord(const wchar_t* letters, size_t length) {
  for (const ModelWord& entry : kModelWords) {
    size_t i = 0;
    while (i < length && entry.word[i] != 0 && Upper(letters[i]) == static_cast<wchar_t>(entry.word[i])) ++i;
    // Both the text and the entry must end here, which keeps CMY apart from CMYK and G from GRAY.
    if (i == length && entry.word[i] == 0) return &entry;
  }
  return nullptr;
}

bool IsAsciiLetter(wchar_t ch) { return (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z'); }
bool IsNumberChar(wchar_t ch) { return ch == L'-' || ch == L'.' || (ch >= L'0' && ch <= L'9'); }

// Reads `count` numbers from text; false when one is missing or malformed.
bool ReadNumbers(const wchar_t* text, int count, double* numbers) {
  // Any run of blanks, commas and semicolons separates numbers, so "1,,2" reads as two numbers and
  // not as a missing one.
  for (int n = 0; n < count; ++n) {
    while (*text == L' ' || *text == L'\t' || *text == L',' || *text == L';') ++text;
    const wchar_t* start = text;
    while (IsNumberChar(*text)) ++text;
    const int32_t length = static_cast<int32_t>(text - start);
    if (length == 0) return false;
    int32_t used = 0;
    numbers[n] = KMParseDouble(start, length, &used, false);
    // The parser has to use the whole run of number characters; if it stops early, the form is
    // rejected rather than read in part.
    if (used != length) return false;
  }
  return true;
}

HRESULT FromModelForm(ColorComponents& color, const ModelWord& word, const wchar_t* numbersText) {
  // Four is the largest count in kModelWords; a word with more numbers would need a larger array.
  double numbers[4];
  // All numbers are read before the colour is touched, so a malformed form leaves it unchanged.
  // What follows the last number, the closing bracket included, is not looked at.
  if (!ReadNumbers(numbersText, word.numbers, numbers)) return S_FALSE;
  // Has to be taken before the space is overwritten at the end.
  const bool wasCmyk = color.space == kSpaceCmyk;
  for (int i = 0; i < word.numbers; ++i) {
    float lo, hi;
    ComponentRange(word.space, i, lo, hi);
    // The byte form is clamped to 0..255 and scaled, so RGBD(255,128,0) stores 1, about 0.502 and
    // 0. Others are clamped to the range of their component.
    color.c[i] = word.bytes ? static_cast<float>(Clamp(numbers[i], 0, 255) / 255)
                            : static_cast<float>(Clamp(numbers[i], lo, hi));
  }
  // A value that was not CMYK has no black of its own: CMY(...) then means no black.
  if (word.keepsK && !wasCmyk) color.c[3] = 0;
  color.space = word.space;
  return S_OK;
}

HRESULT FromSpecialLetter(ColorComponents& color, wchar_t letter) {
  switch (letter) {
    case L'N':
    case L'n':
    case L'-': return ConvertTo(color, kSpaceN);
    case L'D':
    case L'd': return ConvertTo(color, kSpaceD);
    case L'A':
    case L'a': return ConvertTo(color, kSpaceA);
    default: return S_FALSE;
  }
}

}  // namespace

bool ToText(const ColorComponents& color, KMString& out) {
  // The old text goes first. After a failure out may hold a partly written form, so callers should
  // use it only when the result is true.
  out.Free();
  switch (color.space) {
    case kSpaceN: return out.Assign(L"N");
    case kSpaceD: return out.Assign(L"D");
    case kSpaceA: return out.Assign(L"A");
    default: break;
  }
  const wchar_t* name = ModelName(color.space);
  if (name == nullptr || !out.Assign(name)) return false;
  const int32_t count = ComponentCount(color.space);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && !out.AppendChar(L',')) return false;
    if (!AppendNumber(out, color.c[i])) return false;
  }
  return out.AppendChar(L')');
}

HRESULT FromText(ColorComponents& color, const wchar_t* text) {
  if (text == nullptr) return S_FALSE;
  const size_t length = std::wcslen(text);
  // The shortest complete forms, such as "#F80" and "G(1)", have four characters, so two or three
  // cannot be a colour.
  if (length == 0 || length == 2 || length == 3) return S_FALSE;
  if (length == 1) return FromSpecialLetter(color, text[0]);
  if (text[0] == L'#') return FromHex(color, text + 1, length - 1);

  size_t letters = 0;
  while (IsAsciiLetter(text[letters])) ++letters;
  if (letters == 0 || text[letters] != L'(') return S_FALSE;
  const wchar_t* rest = text + letters + 1;
  // Only the number of letters selects this form; the word itself is not compared. The closing
  // bracket may be absent, and the name must match in full, blanks included.
  if (letters == 5) {
    size_t nameLength = std::wcslen(rest);
    if (nameLength > 0 && rest[nameLength - 1] == L')') --nameLength;
    uint32_t colorRef = 0;
    if (!SystemColorByName(rest, nameLength, colorRef)) return S_FALSE;
    SetColorRef(color, colorRef);
    return S_OK;
  }
  const ModelWord* word = FindWord(text, letters);
  return word == nullptr ? S_FALSE : FromModelForm(color, *word, rest);
}

}  // namespace helper_objects::color
