/*
 * Sets up the screen for the editor and draws its data and status regions. ShowCommandLine only
 * asks for the data region to be painted, through redrawPending; PaintScreen does it and clears
 * the request.
 */
#include <string>

#include "app/program.h"
#include "console/text_helpers.h"

namespace formpad {

void Program::StartEditor() {
  console_.Screen().SetWindow(1, 1, TextScreen::kColumns, TextScreen::kRows);
  console_.Screen().ClearWindow();
  console_.DrawTitleBox();
  ShowCommandLine();
  editor_.quitRequested = false;
  // The values held so far become the prior form before the sample replaces them; in the other
  // order they would be lost.
  form_.prior = form_.values;
  form_.values = SampleForm();
}

void Program::PaintScreen() {
  console_.ClearRegion(ScreenRegion::kData);
  TextScreen& screen = console_.Screen();
  const int screenNumber = editor_.currentScreen;
  screen.GoToXY(kFieldColumn, 1);
  const std::string heading = PadRight("       Screen " + std::to_string(screenNumber) + " - " +
                                           std::string(ScreenName(screenNumber)),
                                       32);
  console_.WriteMarkup(MarkupStyle::kReverse, "\\!" + heading + "\\!");
  screen.GoToXY(1, kFirstFieldRow);
  for (int field = 1; field <= FieldCount(screenNumber); ++field) {
    console_.Write(FieldLabel(screenNumber, field));
    console_.EndLine();
  }
  for (int field = 1; field <= FieldCount(screenNumber); ++field) {
    // This is the same row-to-field mapping that RunEditor reverses, so the two must change
    // together.
    screen.GoToXY(kFieldColumn, kFirstFieldRow + field - 1);
    console_.Write(form_.values.At(screenNumber, field).Text());
    console_.EndLine();
  }
  // Left set, this flag would keep RunEditor painting without ever reading a key.
  editor_.redrawPending = false;
}

void Program::ShowCommandLine() {
  console_.ClearRegion(ScreenRegion::kStatus);
  console_.WriteMarkup(MarkupStyle::kReverse,
                       "\\!F1\\!-help    Alt-\\! P\\!rint -\\! E\\!rase -\\! M\\!ark ");
  console_.WriteMarkup(MarkupStyle::kReverse, "-\\! C\\!opy -\\! Q\\!uit or \\!Esc\\!\\@");
  editor_.redrawPending = true;
}

}  // namespace formpad
