/*
 * Answers paper size questions from a constant table and works out the user's default paper from
 * the Windows locale. DefaultPaperSizeId queries the locale, has PaperIdOfLocaleCode turn the
 * Windows code into a table id and keeps the result in g_defaultPaperId, the only mutable state
 * here. FindPaperSize then turns such an id into its row.
 */
#include "helper_objects/PaperSizes.h"

namespace helper_objects {
namespace {

// 210 mm becomes 210 * 72 / 25.4 = about 595.28 points. Nothing is rounded, so compare metric
// sizes with a tolerance.
constexpr double Mm(double millimetres) { return millimetres * 72.0 / 25.4; }
constexpr double In(double inches) { return inches * 72.0; }

// An id is not a row index: B3 has id 50 but sits at index 9, so B4, with id 9, is at index 10.
// Ids must stay unique and must not reach 51, which marks the default as not yet asked.
constexpr PaperSize kRows[kPaperSizeCount] = {
    {0, 0, L"A0", Mm(841), Mm(1189)},
    {1, 0, L"A1", Mm(594), Mm(841)},
    {2, 0, L"A2", Mm(420), Mm(594)},
    {3, 0, L"A3", Mm(297), Mm(420)},
    {4, 0, L"A4", Mm(210), Mm(297)},
    {5, 0, L"A5", Mm(148), Mm(210)},
    {6, 0, L"B0", Mm(1000), Mm(1414)},
    {7, 0, L"B1", Mm(707), Mm(1000)},
    {8, 0, L"B2", Mm(500), Mm(707)},
    {50, 0, L"B3", Mm(353), Mm(500)},
    {9, 0, L"B4", Mm(250), Mm(353)},
    {10, 0, L"B5", Mm(176), Mm(250)},
    {11, 1, L"Letter/ANSI A", In(8.5), In(11)},
    {12, 1, L"Tabloid/ANSI B", In(11), In(17)},
    {13, 1, L"ANSI Super B", In(13), In(19)},
    {14, 1, L"ANSI C", In(17), In(22)},
    {15, 1, L"ANSI D", In(22), In(34)},
    {16, 1, L"ANSI E", In(34), In(44)},
    {17, 1, L"ANSI F", In(28), In(40)},
    {18, 1, L"US Legal", In(8.5), In(14)},
    {19, 1, L"Statement", In(5.5), In(8.5)},
    {20, 1, L"Executive", In(7.25), In(10.5)},
    {21, 1, L"Folio", In(8.5), In(13)},
    {22, 1, L"Quarto", Mm(215), Mm(275)},
    {23, 1, L"Note", In(8.5), In(11)},
    {24, 2, L"Envelope #9", In(3.875), In(8.875)},
    {25, 2, L"Envelope #10", In(4.125), In(9.5)},
    {26, 2, L"Envelope #11", In(4.5), In(10.375)},
    {27, 2, L"Envelope #14", In(5), In(11.5)},
    {28, 2, L"Envelope DL", Mm(110), Mm(220)},
    {29, 2, L"Envelope C5", Mm(162), Mm(229)},
    {30, 2, L"Envelope C3", Mm(324), Mm(458)},
    {31, 2, L"Envelope C4", Mm(229), Mm(324)},
    {32, 2, L"Envelope C6", Mm(114), Mm(162)},
    {33, 2, L"Envelope C65", Mm(114), Mm(229)},
    {34, 2, L"Envelope B4", Mm(250), Mm(353)},
    {35, 2, L"Envelope B5", Mm(176), Mm(250)},
    {36, 2, L"Envelope B6", Mm(176), Mm(125)},
    {37, 2, L"Env. Monarch", In(3.875), In(7.5)},
    {38, 2, L"Env. Personal", In(3.625), In(6)},
    {39, 3, L"JIS B0", Mm(1030), Mm(1456)},
    {40, 3, L"JIS B1", Mm(728), Mm(1030)},
    {41, 3, L"JIS B2", Mm(515), Mm(728)},
    {42, 3, L"JIS B3", Mm(364), Mm(515)},
    {43, 3, L"JIS B4", Mm(257), Mm(364)},
    {44, 3, L"JIS B5", Mm(182), Mm(257)},
    {45, 3, L"JIS B6", Mm(128), Mm(182)},
    {46, 3, L"JIS B7", Mm(91), Mm(128)},
    {47, 4, L"18x24", In(18), In(24)},
    {48, 4, L"24x36", In(24), In(36)},
    {49, 4, L"30x42", In(30), In(42)},
};

// 51 until the locale was asked.
int32_t g_defaultPaperId = kPaperSizeCount;

}  // namespace

const PaperSize* PaperSizeRows() { return kRows; }

const PaperSize* FindPaperSize(int32_t id) {
  for (const PaperSize& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

int32_t PaperIdOfLocaleCode(DWORD code) {
  switch (code) {
    case 1: return 11;  // letter
    case 5: return 18;  // legal
    case 8: return 3;   // A3
    case 9: return 4;   // A4
    // The result is a table id, not a Windows code: A4 is code 9 there but id 4 here.
    default: return kPaperA4;
  }
}

int32_t DefaultPaperSizeId() {
  if (g_defaultPaperId == kPaperSizeCount) {
    // Stored before the query, so a failed query leaves a valid id and is not repeated.
    g_defaultPaperId = kPaperA4;
    DWORD code = 0;
    // With LOCALE_RETURN_NUMBER the DWORD itself is the buffer, and its size is given in
    // characters: 4 / 2 = 2, which is also what a successful call returns.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IPAPERSIZE, reinterpret_cast<LPWSTR>(&code),
                       sizeof(code) / sizeof(wchar_t)) == sizeof(code) / sizeof(wchar_t))
      g_defaultPaperId = PaperIdOfLocaleCode(code);
  }
  return g_defaultPaperId;
}

}  // namespace helper_objects
