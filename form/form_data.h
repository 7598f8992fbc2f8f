#pragma once

#include <array>

#include "form/field_text.h"
#include "form/form_layout.h"

namespace formpad {

// One value for every slot of the three screens, addressed by screen 1..3 and
// field 1..9. Spare slots exist but stay empty.
class FormTable {
 public:
  FieldText& At(int screen, int field) { return slots_[Index(screen, field)]; }
  const FieldText& At(int screen, int field) const { return slots_[Index(screen, field)]; }

  friend bool operator==(const FormTable&, const FormTable&) = default;

 private:
  static std::size_t Index(int screen, int field) {
    return static_cast<std::size_t>((screen - 1) * kSlotsPerScreen + (field - 1));
  }
  std::array<FieldText, kScreenCount * kSlotsPerScreen> slots_{};
};

// The form the program starts with: its texts tell the operator how to begin.
FormTable SampleForm();

inline constexpr std::string_view kNoMarkedLine = "No data available";

// Everything typed, kept for the run: the form being typed, the form before
// it (what the last erase took away), and the one-line copy buffer.
struct FormData {
  FormTable values;
  FormTable prior;
  FieldText markedLine{kNoMarkedLine};
};

}  // namespace formpad
