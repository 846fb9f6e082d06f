#pragma once
// The URI schemes written without "//" after their colon ("mailto:", "tel:", ...), which the
// location classification accepts only from this list. Kept in ascending order of UTF-16 code
// units (a shorter text before a longer one with the same start) for the search by halving.
#include <cstdint>

struct KMUriScheme {
  const wchar_t* text;
  uint32_t length;
};

namespace kmrt_detail {
template <uint32_t N>
constexpr KMUriScheme Scheme(const wchar_t (&text)[N]) { return {text, N - 1}; }
}  // namespace kmrt_detail

inline constexpr KMUriScheme UriSchemeTable[] = {
#define KM_SCHEME(s) kmrt_detail::Scheme(L##s)
    KM_SCHEME("aim"),         KM_SCHEME("amss"),        KM_SCHEME("apt"),       KM_SCHEME("barion"),
    KM_SCHEME("beshare"),     KM_SCHEME("bitcoin"),     KM_SCHEME("callto"),    KM_SCHEME("cid"),
    KM_SCHEME("dab"),         KM_SCHEME("data"),        KM_SCHEME("dav"),       KM_SCHEME("doi"),
    KM_SCHEME("drm"),         KM_SCHEME("fax"),         KM_SCHEME("feed"),      KM_SCHEME("fm"),
    KM_SCHEME("geo"),         KM_SCHEME("go"),          KM_SCHEME("gtalk"),     KM_SCHEME("h323"),
    KM_SCHEME("iax"),         KM_SCHEME("im"),          KM_SCHEME("itms"),      KM_SCHEME("jar"),
    KM_SCHEME("javascript"),  KM_SCHEME("jdbc"),        KM_SCHEME("magnet"),    KM_SCHEME("mailto"),
    KM_SCHEME("maps"),        KM_SCHEME("message"),     KM_SCHEME("mid"),       KM_SCHEME("msnim"),
    KM_SCHEME("mvn"),         KM_SCHEME("news"),        KM_SCHEME("openpgp4fpr"), KM_SCHEME("palm"),
    KM_SCHEME("paparazzi"),   KM_SCHEME("pres"),        KM_SCHEME("psyc"),      KM_SCHEME("session"),
    KM_SCHEME("shc"),         KM_SCHEME("sip"),         KM_SCHEME("sips"),      KM_SCHEME("skype"),
    KM_SCHEME("sms"),         KM_SCHEME("spotify"),     KM_SCHEME("steam"),     KM_SCHEME("stratum+tcp"),
    KM_SCHEME("stun"),        KM_SCHEME("stuns"),       KM_SCHEME("svn"),       KM_SCHEME("tag"),
    KM_SCHEME("tel"),         KM_SCHEME("things"),      KM_SCHEME("trueconf"),  KM_SCHEME("turn"),
    KM_SCHEME("turns"),       KM_SCHEME("unreal"),      KM_SCHEME("urn"),       KM_SCHEME("view-source"),
    KM_SCHEME("ws"),          KM_SCHEME("xfire"),       KM_SCHEME("xmpp"),      KM_SCHEME("ymsgr"),
#undef KM_SCHEME
};

// Orders two texts by UTF-16 code units, a shorter one first when it is the other's start.
constexpr int KMCompareSchemeText(const wchar_t* a, uint32_t aLength, const wchar_t* b, uint32_t bLength) noexcept {
  const uint32_t n = aLength < bLength ? aLength : bLength;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return (uint16_t)a[i] < (uint16_t)b[i] ? -1 : 1;
  return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

namespace kmrt_detail {
constexpr bool SchemesAscend() {
  for (uint32_t i = 1; i < sizeof UriSchemeTable / sizeof UriSchemeTable[0]; ++i) {
    const KMUriScheme& a = UriSchemeTable[i - 1];
    const KMUriScheme& b = UriSchemeTable[i];
    if (KMCompareSchemeText(a.text, a.length, b.text, b.length) >= 0) return false;
  }
  return true;
}
}  // namespace kmrt_detail

static_assert(sizeof UriSchemeTable / sizeof UriSchemeTable[0] == 64, "64 schemes without \"//\"");
static_assert(kmrt_detail::SchemesAscend(), "the search by halving needs the schemes in ascending order");

// Whether a lower-case scheme (without its colon) is in the table.
bool KMIsSlashlessUriScheme(const wchar_t* scheme, uint32_t length) noexcept;
