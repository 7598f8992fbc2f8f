#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/product_record.h"
#include "console/regions.h"
#include "platform/platform.h"

namespace formpad {

using CharSet = std::bitset<256>;

inline constexpr std::uint8_t kEscChar = 27;
inline constexpr std::uint8_t kEnterChar = 13;

// How the markup writer shows the stretches between its \! toggles.
enum class MarkupStyle {
  kReverse,    // reverse video: every menu, prompt, heading and message
  kIntensity,  // the intensity bit on a colour display; reverse video on a monochrome one
};

// A screen row's cells, as they were before something was put over them.
using RowCells = std::array<Cell, TextScreen::kColumns>;

// What a number prompt ends with: the number taken, or the one it was given
// when none was, and the key that ended it, upper-cased.
struct NumberAnswer {
  int value = 0;
  std::uint8_t endKey = 0;
};

class Console;

// Whoever may have word for the operator whenever a key read is about to
// wait (a print job that ended since): it may leave a note for that wait.
class KeyWaitCompanion {
 public:
  virtual ~KeyWaitCompanion() = default;
  // Asked only while no note waits, so it never takes one's place.
  virtual void BeforeKeyWait(Console& console) = 0;
};

// The console services: screen regions and the markup writer, key reading,
// prompts and tones, the title box, and the console's start-up and shut-down
// steps. It holds the console state of the run, the saved attribute and the
// start-up attribute; the video segment and the break handlers it looks after
// are PC-only state, kept with the platform's.
class Console {
 public:
  explicit Console(Platform platform) : platform_(platform) {}

  TextScreen& Screen() { return platform_.screen; }

  // Start-up and shut-down.
  void StartConsole();
  void InitAttributeRestore();
  void InitBreakHandling();
  void RestoreCtrlCVector();
  void DetectVideoSegment();
  void SpeakerOff() { platform_.speaker.SoundOff(); }

  // Regions, attributes and the markup writer.
  void SelectRegion(ScreenRegion region);
  void ClearRegion(ScreenRegion region);
  // Column and row are window-relative; 0 keeps the cursor's column or row.
  void WriteMarkup(int column, int row, MarkupStyle style, std::string_view text);
  void WriteMarkup(MarkupStyle style, std::string_view text) { WriteMarkup(0, 0, style, text); }
  void ReverseVideoOn();
  void ReverseVideoOff();
  void ToggleBlink();

  // Text output. It is skipped while an output failure is pending; the tested
  // forms then end the program with a run-time error.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t character);
  void EndLine();
  void WriteTested(std::string_view text);
  void TestOutput();

  // Glyphs put straight into a screen row's cells, in the current attribute,
  // the rest of the row blank; returns what the row held. Nothing goes
  // through the window, so a text that reaches the row's last cell scrolls
  // nothing, and the cursor stays where it is. The text is code page 437
  // glyphs: nothing in it is markup or moves the cursor.
  RowCells PutOnRow(int row, std::string_view glyphs);
  // The same with the markup writer's \! toggles: the stretches between them
  // show highlighted in the style, as WriteMarkup shows them. Nothing else in
  // the text is markup, and what goes past the row's last cell is left out.
  RowCells PutMarkupOnRow(int row, MarkupStyle style, std::string_view text);
  void GiveBackRow(int row, const RowCells& covered);

  // Keys, prompts and tones.
  KeyStroke ReadKeyStroke();
  std::uint8_t ReadChar();
  // A key already typed, or nothing, for a wait that is not for a key (a
  // print job that holds the program up). It waits only while the start of
  // a key is held (a lone ESC, a sequence cut short), for the Esc delay, to
  // tell Esc from a longer key; so it shows no note, and one left for the
  // next key stays for the next read that waits.
  std::optional<KeyStroke> TypedKey() { return platform_.keyboard.TypedKey(); }
  // A note for the operator on a screen row until the next key: it is put on
  // the row (PutOnRow) when a key read next waits, and the row is given back
  // before that key is handed out, which then does what it always does.
  // Whatever is drawn meanwhile (a menu, the editor) shows with the note over
  // it, and after the key exactly as it would have without it. A later note
  // takes the place of one not yet shown.
  void NoteUntilNextKey(int row, std::string glyphs);
  bool NoteWaiting() const { return note_.has_value(); }
  // The next key is typed already, so a note shown now would go at once.
  bool KeyWaiting() { return platform_.keyboard.KeyWaiting(); }
  // Who is asked before each key read that waits; nullptr for nobody.
  void SetKeyWaitCompanion(KeyWaitCompanion* companion) { companion_ = companion; }
  std::uint8_t MessageAndKey(int column, int row, MarkupStyle style, std::string_view text);
  NumberAnswer NumberPrompt(std::string_view label, int low, int high, int digits,
                            const CharSet& exitKeys, int value);
  void Tone(std::uint16_t hertz, std::uint16_t milliseconds);
  // The refusal tones. For keys that came together (a paste, keys typed
  // ahead) a run of refusals sounds one tone, and its wait, in all: a tone
  // and a wait for each would keep the program deaf for minutes. A key
  // typed on its own has its tone as always.
  void ShortBeep();
  void ErrorBuzz();

  // The title box, drawn from the product record.
  void DrawTitleBox(const ProductRecord& record = kProductRecord);

 private:
  bool IntensityMode(MarkupStyle style) const;
  void WriteHighlightToggle(bool on, bool intensityMode);
  void DrawNumberPrompt(std::string_view label, int low, int high, int value);
  struct Note {
    int row = 0;
    std::string glyphs;
  };
  struct CoveredRow {
    int row = 0;
    RowCells cells;
  };
  std::optional<CoveredRow> ShowNote();
  bool RefusalToneDue();

  Platform platform_;
  std::optional<Note> note_;  // waiting for the next key read
  KeyWaitCompanion* companion_ = nullptr;
  std::uint8_t savedAttribute_ = 0x07;
  std::uint8_t startupAttribute_ = 0x07;
  // A refusal tone has sounded for the keys now coming in together.
  bool toneInRun_ = false;
};

// Who is asked before each key read that waits, for as long as this lives:
// only where the row a note goes on is free.
class KeyWaitCompanionScope {
 public:
  KeyWaitCompanionScope(Console& console, KeyWaitCompanion& companion) : console_(console) {
    console_.SetKeyWaitCompanion(&companion);
  }
  ~KeyWaitCompanionScope() { console_.SetKeyWaitCompanion(nullptr); }
  KeyWaitCompanionScope(const KeyWaitCompanionScope&) = delete;
  KeyWaitCompanionScope& operator=(const KeyWaitCompanionScope&) = delete;

 private:
  Console& console_;
};

}  // namespace formpad
