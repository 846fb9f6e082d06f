// The colour value's text form: writing, and parsing every accepted form and the refused ones.
#include <gtest/gtest.h>

#include <string>

#include "helper_objects/ColorModel.h"

namespace color = helper_objects::color;
using color::ColorComponents;

namespace {

// A failed ToText is recorded with EXPECT and does not end the test, so the caller still gets a
// string to compare and the row shows its mismatch as well.
std::wstring Text(const ColorComponents& c) {
  KMString out;
  EXPECT_TRUE(color::ToText(c, out));
  return out.Text();
}

// Fills all four slots whatever the space uses. A row can thus put values into slots its space
// does not need and check that they are not written out, or that a parse leaves them alone.
ColorComponents Make(int32_t space, float c0, float c1, float c2, float c3) {
  ColorComponents c;
  c.space = space;
  c.c[0] = c0, c.c[1] = c1, c.c[2] = c2, c.c[3] = c3;
  return c;
}

TEST(ColorText, WritesTheStoredComponentsShortened) {
  // Numbers come out with at most three decimals and no trailing zeros: 0.3333 becomes 0.333 and
  // 0.0004 becomes 0. The 9s of the Gray row must not appear, since that form writes its first
  // component only, and N, D and A are bare letters without any numbers.
  struct {
    ColorComponents color;
    const wchar_t* text;
  } const rows[] = {
      {Make(color::kSpaceRgb, 1, 0.5f, 0, 0), L"RGB(1,0.5,0)"},
      {Make(color::kSpaceCmyk, 0.125f, 0, 1, 0.25f), L"CMYK(0.125,0,1,0.25)"},
      {Make(color::kSpaceGray, 0.3333f, 9, 9, 9), L"Gray(0.333)"},
      {Make(color::kSpaceLab, 53.24f, 80.09f, -67.2f, 0), L"LAB(53.24,80.09,-67.2)"},
      {Make(color::kSpaceHsl, 100, 0.0004f, 360, 0), L"HSL(100,0,360)"},
      {Make(color::kSpaceHsv, 10.5f, 20, 30, 0), L"HSV(10.5,20,30)"},
      {Make(color::kSpaceN, 0, 0, 0, 1), L"N"},
      {Make(color::kSpaceD, 0, 0, 0, 1), L"D"},
      {Make(color::kSpaceA, 0, 0, 0, 1), L"A"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text(row.color), row.text);
}

// One call of FromText, which changes a value in place. The outcome depends on what the value held
// before, so a row gives both states.
struct ParseCase {
  const wchar_t* text;
  ColorComponents before;
  // S_FALSE alone does not mean that the value was left as it was: "N" on an RGB value returns
  // S_FALSE and still stores the special value, while "n" on a value that is already N returns
  // S_OK. That is why the components are compared whatever the result.
  HRESULT result;
  ColorComponents after;
};

// Compares all four slots, including those the space does not use, so that a stray write is
// noticed. The tolerance takes up float rounding, as between 51 / 255 and 0.2f.
void ExpectSame(const ColorComponents& actual, const ColorComponents& expected) {
  EXPECT_EQ(actual.space, expected.space);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual.c[i], expected.c[i], 1e-6) << "component " << i;
}

TEST(ColorText, ParseTable) {
  // The starting components differ from each other and from most parsed numbers, so a kept one can
  // be recognised. GRAY(0.25) on this value replaces only the first and must leave 0.2, 0.3 and 0
  // behind it.
  const ColorComponents rgb = Make(color::kSpaceRgb, 0.1f, 0.2f, 0.3f, 0);
  const ColorComponents cmyk = Make(color::kSpaceCmyk, 0.1f, 0.2f, 0.3f, 0.4f);
  const ColorComponents fresh;  // 0, 0, 0, 1.0
  // Hexadecimal pairs are divided by 255. Short forms double each digit, so #F80 reads as FF, 88,
  // 00. Surplus leading digits are dropped: #80FF8800 loses its first two, #0FF8800 its first one,
  // and the four digits of #1234 are read as 234, giving 22, 33, 44.
  const float ff = 1.0f, x88 = 0x88 / 255.0f, x80 = 0x80 / 255.0f;
  // The model forms are lenient about case, blanks, repeated separators, a semicolon for a comma
  // and a missing closing parenthesis, but each needed number must be there and readable. Values
  // out of range are clamped and not refused: RGB(2,-1,0.5) gives 1, 0, 0.5, a hue of 400 gives
  // 360, and RGBD(300,-5,51) gives 1, 0, 51 / 255 = 0.2.
  const ParseCase cases[] = {
      // Model forms.
      {L"RGB(1,0.5,0)", rgb, S_OK, Make(color::kSpaceRgb, 1, 0.5f, 0, 0)},
      {L"rgb( 1 ; 0.5 ,, 0", rgb, S_OK, Make(color::kSpaceRgb, 1, 0.5f, 0, 0)},
      {L"RGB(1,0.5)", rgb, S_FALSE, rgb},
      {L"RGB(1,0.5,x)", rgb, S_FALSE, rgb},
      {L"RGB(1,0.5,1-2)", rgb, S_FALSE, rgb},
      {L"RGB(2,-1,0.5) and more", rgb, S_OK, Make(color::kSpaceRgb, 1, 0, 0.5f, 0)},
      {L"LAB(50,-20,30)", rgb, S_OK, Make(color::kSpaceLab, 50, -20, 30, 0)},
      {L"HSV(400,50,50)", rgb, S_OK, Make(color::kSpaceHsv, 360, 50, 50, 0)},
      {L"HSL(10,20,30)", cmyk, S_OK, Make(color::kSpaceHsl, 10, 20, 30, 0.4f)},
      {L"CMYK(0.1,0.2,0.3,0.9)", rgb, S_OK, Make(color::kSpaceCmyk, 0.1f, 0.2f, 0.3f, 0.9f)},
      {L"GRAY(0.25)", rgb, S_OK, Make(color::kSpaceGray, 0.25f, 0.2f, 0.3f, 0)},
      {L"g(7)", rgb, S_OK, Make(color::kSpaceGray, 1, 0.2f, 0.3f, 0)},
      {L"RGBD(255,128,0)", rgb, S_OK, Make(color::kSpaceRgb, 1, x80, 0, 0)},
      {L"RGBD(300,-5,51)", rgb, S_OK, Make(color::kSpaceRgb, 1, 0, 0.2f, 0)},
      // CMY keeps the black of a CMYK value; any other value gets no black (a new value's
      // stored 1.0 would have made CMY(0,0,0) black).
      {L"CMY(0.5,0,0)", cmyk, S_OK, Make(color::kSpaceCmyk, 0.5f, 0, 0, 0.4f)},
      {L"CMY(0,0,0)", fresh, S_OK, Make(color::kSpaceCmyk, 0, 0, 0, 0)},
      {L"XYZ(1,2,3)", rgb, S_FALSE, rgb},
      {L"RGB 1,2,3", rgb, S_FALSE, rgb},
      {L"RGB-(1,2,3)", rgb, S_FALSE, rgb},
      // Hexadecimal forms.
      {L"#F80", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, 0, 0)},
      {L"#FF8800", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, 0, 0)},
      {L"#80FF8800", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, 0, 0)},
      {L"#FF88", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, x88, 0)},
      {L"#0FF8800", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, 0, 0)},
      {L"#ff8800 trailing", rgb, S_OK, Make(color::kSpaceRgb, ff, x88, 0, 0)},
      {L"#12345", rgb, S_FALSE, rgb},
      {L"#1234", rgb, S_OK, Make(color::kSpaceRgb, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f, 0)},
      {L"#G12345", rgb, S_FALSE, rgb},
      // Lengths 0, 2 and 3 are nothing; one letter is a special value.
      {L"", rgb, S_FALSE, rgb},
      {L"#F", rgb, S_FALSE, rgb},
      {L"#F8", rgb, S_FALSE, rgb},
      {L"RGB", rgb, S_FALSE, rgb},
      {L"N", rgb, S_FALSE, Make(color::kSpaceN, 0, 0, 0, 1)},
      {L"n", Make(color::kSpaceN, 0, 0, 0, 1), S_OK, Make(color::kSpaceN, 0, 0, 0, 1)},
      {L"-", rgb, S_FALSE, Make(color::kSpaceN, 0, 0, 0, 1)},
      {L"d", rgb, S_FALSE, Make(color::kSpaceD, 0, 0, 0, 1)},
      {L"A", rgb, S_FALSE, Make(color::kSpaceA, 0, 0, 0, 1)},
      {L"Q", rgb, S_FALSE, rgb},
      // Five letters name a system colour; an unknown name is refused.
      {L"COLOR(NOSUCH)", rgb, S_FALSE, rgb},
  };
  for (const ParseCase& k : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(k.text)));
    // A copy for each row, because FromText writes into its argument and the starting value must
    // stay as the table has it.
    ColorComponents c = k.before;
    EXPECT_EQ(color::FromText(c, k.text), k.result);
    ExpectSame(c, k.after);
  }
  // A null text counts as nothing to parse, with the same result as an empty one, and the value
  // stays as it was.
  ColorComponents c = rgb;
  EXPECT_EQ(color::FromText(c, nullptr), S_FALSE);
  ExpectSame(c, rgb);
}

TEST(ColorText, WrittenTextParsesBack) {
  // These numbers need no more than three decimals, so the shortened text loses nothing. A
  // component such as 0.3333 would come back as 0.333 and could not serve here.
  const ColorComponents values[] = {
      Make(color::kSpaceRgb, 1, 0.5f, 0.25f, 0), Make(color::kSpaceCmyk, 0.125f, 0.5f, 1, 0.75f),
      Make(color::kSpaceGray, 0.5f, 0, 0, 0),    Make(color::kSpaceLab, 50.5f, -20.25f, 30, 0),
      Make(color::kSpaceHsl, 359.5f, 12.5f, 100, 0), Make(color::kSpaceHsv, 0, 100, 0.5f, 0),
  };
  for (const ColorComponents& v : values) {
    const std::wstring text = Text(v);
    SCOPED_TRACE(testing::PrintToString(text));
    ColorComponents back;
    ASSERT_EQ(color::FromText(back, text.c_str()), S_OK);
    // IsEqual is used and not ExpectSame because a parse may leave the fourth slot alone, as the
    // HSL row of the table above shows. The new value starts with 1.0 there while the HSL value
    // written has 0.
    EXPECT_TRUE(color::IsEqual(back, v));
  }
}

// The system's colours are read at run time: Wine's differ from Windows', so the expected
// values come from GetSysColor itself, and every name is checked against its own index.
TEST(ColorText, FiveLettersNameASystemColourInAnyCase) {
  // The word before the parenthesis matters by its length, not its spelling: XYZZY(WindowText)
  // reads the same colour as COLOR(windowtext). The HighlightText row has no closing parenthesis
  // and must still be accepted.
  struct {
    const wchar_t* text;
    int index;
  } const rows[] = {
      {L"COLOR(windowtext)", COLOR_WINDOWTEXT}, {L"XYZZY(WindowText)", COLOR_WINDOWTEXT},
      {L"color(3DFACE)", COLOR_3DFACE},         {L"COLOR(3dDkShadow)", COLOR_3DDKSHADOW},
      {L"COLOR(Highlight)", COLOR_HIGHLIGHT},   {L"COLOR(HighlightText", COLOR_HIGHLIGHTTEXT},
      {L"COLOR(InactiveCaptionText)", COLOR_INACTIVECAPTIONTEXT},
      {L"COLOR(INFOBK)", COLOR_INFOBK},         {L"COLOR(scrollbar)", COLOR_SCROLLBAR},
      {L"COLOR(Background)", COLOR_BACKGROUND}, {L"COLOR(WINDOWFRAME)", COLOR_WINDOWFRAME},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
    // Starting in another space shows that the parse replaces the space along with the components.
    ColorComponents c = Make(color::kSpaceHsl, 1, 2, 3, 4);
    ASSERT_EQ(color::FromText(c, row.text), S_OK);
    uint32_t ref = 0;
    ASSERT_TRUE(color::GetColorRef(c, ref));
    // GetSysColor gives 0x00BBGGRR, and GetColorRef sets the top byte to FF. A system colour of
    // 0x00030201 is therefore expected as 0xFF030201.
    EXPECT_EQ(ref, (GetSysColor(row.index) & 0xFFFFFF) | 0xFF000000u);
    EXPECT_EQ(c.space, color::kSpaceRgb);
  }
  ColorComponents c;
  EXPECT_EQ(color::FromText(c, L"COLOR(WindowText))"), S_FALSE);  // one ')' is removed, not two
  EXPECT_EQ(color::FromText(c, L"COLOR()"), S_FALSE);
}

// Every name against the index it stands for. By default several system colours share one
// value (in Wine's set more than in Windows'), so a name read at a neighbour's index could go
// unnoticed: for the run each of them gets a value of its own, and the old ones come back after.
TEST(ColorText, EverySystemColourNameReadsItsOwnIndex) {
  // Each name beside the platform's own index constant of that name.
#define ORVN_WIDE_(text) L##text
#define ORVN_WIDE(text) ORVN_WIDE_(text)
// Both # and ## take the argument as it is spelled. A name like 3DFACE, which starts with a digit
// and is no identifier, can still become the text "3DFACE" and be joined into COLOR_3DFACE.
#define ORVN_SYSTEM_COLOUR(name) {ORVN_WIDE(#name), COLOR_##name}
  struct {
    const wchar_t* name;
    int index;
  } const names[] = {
      ORVN_SYSTEM_COLOUR(3DFACE),         ORVN_SYSTEM_COLOUR(3DDKSHADOW),    ORVN_SYSTEM_COLOUR(3DHIGHLIGHT),
      ORVN_SYSTEM_COLOUR(3DLIGHT),        ORVN_SYSTEM_COLOUR(3DSHADOW),      ORVN_SYSTEM_COLOUR(ACTIVEBORDER),
      ORVN_SYSTEM_COLOUR(ACTIVECAPTION),  ORVN_SYSTEM_COLOUR(APPWORKSPACE),  ORVN_SYSTEM_COLOUR(BACKGROUND),
      ORVN_SYSTEM_COLOUR(BTNTEXT),        ORVN_SYSTEM_COLOUR(CAPTIONTEXT),   ORVN_SYSTEM_COLOUR(GRAYTEXT),
      ORVN_SYSTEM_COLOUR(HIGHLIGHT),      ORVN_SYSTEM_COLOUR(HIGHLIGHTTEXT), ORVN_SYSTEM_COLOUR(INACTIVEBORDER),
      ORVN_SYSTEM_COLOUR(INACTIVECAPTION), ORVN_SYSTEM_COLOUR(INACTIVECAPTIONTEXT), ORVN_SYSTEM_COLOUR(INFOBK),
      ORVN_SYSTEM_COLOUR(INFOTEXT),       ORVN_SYSTEM_COLOUR(MENU),          ORVN_SYSTEM_COLOUR(MENUTEXT),
      ORVN_SYSTEM_COLOUR(SCROLLBAR),      ORVN_SYSTEM_COLOUR(WINDOW),        ORVN_SYSTEM_COLOUR(WINDOWFRAME),
      ORVN_SYSTEM_COLOUR(WINDOWTEXT),
  };
#undef ORVN_SYSTEM_COLOUR
#undef ORVN_WIDE
#undef ORVN_WIDE_
  // Being constexpr, the count can size the arrays and can also be read inside the local struct
  // Restore, which could not use an ordinary local variable of this function.
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  // Two names for one index must not both be listed: the later colour would overwrite the earlier
  // one, and the check of GetSysColor in the loop below would fail for the first name.
  INT indexes[kCount];
  COLORREF before[kCount], own[kCount];
  for (int i = 0; i < kCount; ++i) {
    indexes[i] = names[i].index;
    before[i] = GetSysColor(names[i].index);
    // Each channel has to stay within 0 to 255 for the colours to remain distinct as written. With
    // 25 names the last one, i = 24, gets 219, 82, 137. The red channel is the first to run out:
    // it reaches 255 at i = 28, so a longer list needs smaller steps.
    own[i] = RGB(3 + 9 * i, 250 - 7 * i, 17 + 5 * i);
  }
  // If this fails the test returns before Restore exists. From here on the colours are changed for
  // the whole desktop, not only for this process.
  ASSERT_TRUE(SetSysColors(kCount, indexes, own));
  // The destructor puts the old colours back on any return from the test, including the early one
  // that a failing ASSERT makes inside the loop.
  struct Restore {
    INT* indexes;
    COLORREF* colors;
    ~Restore() { SetSysColors(kCount, indexes, colors); }
  } restore{indexes, before};

  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(names[i].name)));
    // Confirms that the new colour is in force, so that a mismatch further down points at the
    // parsing of the name.
    ASSERT_EQ(GetSysColor(names[i].index), own[i]);
    ColorComponents c = Make(color::kSpaceCmyk, 1, 2, 3, 4);
    const std::wstring text = L"Color(" + std::wstring(names[i].name) + L")";
    ASSERT_EQ(color::FromText(c, text.c_str()), S_OK);
    uint32_t ref = 0;
    ASSERT_TRUE(color::GetColorRef(c, ref));
    EXPECT_EQ(ref, own[i] | 0xFF000000u);
  }
}

}  // namespace
