// The maker's texts: notice box, closing box and the reserved address
// record "000000". CP437 text.
#pragma once

#include <array>
#include <string_view>

#include "runtime/text/text.h"

namespace kw::maker {

using namespace kw::literals;

inline constexpr std::string_view kFirm = "KONTAKTWART Datentechnik GmbH";
inline constexpr std::string_view kFirmCaps = "KONTAKTWART DATENTECHNIK GMBH";
inline constexpr std::string_view kStreet = "Lindenallee 14";
inline constexpr std::string_view kPlz = "34567";
inline constexpr std::string_view kOrt = "Musterstadt";
inline constexpr std::string_view kTel = "01234 / 56 78-0";
inline constexpr std::string_view kVersion = "1.0";

// Title of the notice box: five blanks and 32 characters.
inline constexpr std::string_view kNotice = "     (c) KONTAKTWART Datentechnik    ";

// The release notice of the notice box, rows 5 to 9, each line with the
// column it starts at so that it stands centred in the box.
struct NoticeLine {
  int col;
  std::string_view text;
};
inline constexpr std::array<NoticeLine, 5> kRelease = {{
    {11, "Dieses Programm ist ein"},
    {10, "lizenziertes Erzeugnis der"},
    {10, "KONTAKTWART Datentechnik,"},
    {17, "Musterstadt."},
    {11, "Alle Rechte vorbehalten."},
}};

// NOTIZ1 to NOTIZ7 of the reserved record, at most 40 characters each.
inline const std::array<std::string_view, 7> kNotes = {
    "KONTAKTWART Version 1.0 ist freigegeben."_cp,
    "Die neueste Version mit Handbuch"_cp,
    "erhalten Sie bei:"_cp,
    "KONTAKTWART Datentechnik GmbH"_cp,
    "Lindenallee 14, 34567 Musterstadt"_cp,
    "Telefon 01234 / 56 78-0"_cp,
    "Bitte geben Sie Ihre Versionsnummer an."_cp,
};

}  // namespace kw::maker
