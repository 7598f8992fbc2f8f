/*
 * Fills the starting form from the layout's sample texts and checks that layout at compile time,
 * so an inconsistent table stops the build.
 */
#include "form/form_data.h"

namespace formpad {

FormTable SampleForm() {
  FormTable sample;
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= FieldCount(screen); ++field) {
      sample.At(screen, field) = Field(screen, field).sample;
    }
  }
  return sample;
}

}  // namespace formpad

namespace formpad {
namespace {

constexpr bool LayoutIsConsistent() {
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= kSlotsPerScreen; ++field) {
      const FieldDefinition& definition = Field(screen, field);
      const bool spare = field > FieldCount(screen);
      // Length 0 must mark exactly the slots past the field count.
      if (spare != (definition.length == 0)) return false;
      if (!spare && std::ssize(definition.sample) != definition.length) return false;
      // Values start at column 35: a 34-character label ends just before it, and a check box's 36
      // characters put it between the brackets.
      if (!spare && definition.label.size() != (definition.length == 1 ? 36U : 34U)) return false;
    }
  }
  return true;
}
static_assert(LayoutIsConsistent(), "every field needs a label and a sample of its own width");

}  // namespace
}  // namespace formpad
