#pragma once

#include <array>
#include <string_view>

namespace formpad {

inline constexpr int kScreenCount = 3;
inline constexpr int kSlotsPerScreen = 9;
// Data-region row of field 1 on every screen, and the column every value
// starts at; a label is written from column 1 of its field's row.
inline constexpr int kFirstFieldRow = 3;
inline constexpr int kFieldColumn = 35;

struct FieldDefinition {
  std::string_view label;
  int length = 0;  // 0 marks a spare slot; 1 a check box
  int printColumn = 0;
  std::string_view sample;
};

struct ScreenDefinition {
  std::string_view name;
  int fieldCount = 0;
  std::array<FieldDefinition, kSlotsPerScreen> fields{};
};

// The three data screens of the form. Every sample value is exactly as long
// as its field.
inline constexpr std::array<ScreenDefinition, kScreenCount> kFormLayout{{
    {"Payer",
     7,
     {{
         {"                   Void ........ [ ]", 1, 28, "X"},
         {"                   Corrected ... [ ]", 1, 36, "X"},
         {"PAYER   NAME .................... ", 32, 1, "Press function key F1 for       "},
         {"        Address 1 ............... ", 32, 1, "  Help screens covering         "},
         {"        Address 2 ............... ", 32, 1, "    Menu selections,            "},
         {"        City, State, ZIP ........ ", 32, 1, "    Editing & Movement          "},
         {"        Federal ID # ............ ", 15, 1, "      keys.    "},
     }}},
    {"Recipient",
     5,
     {{
         {"RECIPIENT    ID # ............... ", 15, 18, "Erase this     "},
         {"        Name - 1st,mid,last ..... ", 32, 1, "sample data by overwriting, by  "},
         {"        Address ................. ", 32, 1, "using ^E or ^Y to erase a line, "},
         {"        City, State, ZIP ........ ", 32, 1, "or by using Alt E to erase one  "},
         {"        Acct # (optional) ....... ", 32, 1, "or more screens.                "},
     }}},
    {"Amounts",
     9,
     {{
         {"1. Rents ....................... $", 12, 35, "  $         "},
         {"2. Royalties ................... $", 12, 35, "   $        "},
         {"3. Prizes & Awards ............. $", 12, 35, "    $       "},
         {"4. Fed Income Tax W/held ....... $", 12, 49, "     $      "},
         {"5. Fishing Boat Proceeds ....... $", 12, 35, "      $     "},
         {"6. Med & health care pmts ...... $", 12, 49, "       $    "},
         {"7. Nonemployee compensation .... $", 12, 35, "        $   "},
         {"8. Substitute pmts in lieu of .. $", 12, 49, "         $  "},
         {"9. Direct Sales >=$5k/resale ... [ ]", 1, 59, "X"},
     }}},
}};

// Screens and fields are numbered from 1, as the operator sees them.
constexpr const ScreenDefinition& Screen(int screen) {
  return kFormLayout[static_cast<std::size_t>(screen - 1)];
}
constexpr const FieldDefinition& Field(int screen, int field) {
  return Screen(screen).fields[static_cast<std::size_t>(field - 1)];
}
constexpr int FieldCount(int screen) {
  return Screen(screen).fieldCount;
}
constexpr int FieldLength(int screen, int field) {
  return Field(screen, field).length;
}
constexpr int PrintColumn(int screen, int field) {
  return Field(screen, field).printColumn;
}
constexpr std::string_view FieldLabel(int screen, int field) {
  return Field(screen, field).label;
}
constexpr std::string_view ScreenName(int screen) {
  return Screen(screen).name;
}

}  // namespace formpad
