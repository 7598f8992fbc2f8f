// libFuzzer target for the key decoder: any bytes a terminal (or a line
// noise) can send must decode without a crash, the same whether they arrive
// at once or in pieces, and a time-out must always leave nothing held; and a
// terminal's answer with any text in it, cut anywhere, gives no key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using formpad::KeyStroke;
using formpad::terminal::KeyDecoder;

std::vector<KeyStroke> Drain(KeyDecoder& decoder) {
  std::vector<KeyStroke> keys;
  while (const auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

std::vector<KeyStroke> DecodeInPieces(std::string_view bytes, std::size_t pieceLength, bool utf8) {
  KeyDecoder decoder(utf8);
  std::vector<KeyStroke> keys;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, pieceLength);
    bytes.remove_prefix(piece.size());
    decoder.Feed(piece);
    for (const KeyStroke& key : Drain(decoder)) keys.push_back(key);
  }
  decoder.ExpirePending();
  for (const KeyStroke& key : Drain(decoder)) keys.push_back(key);
  if (decoder.HasPending()) __builtin_trap();
  return keys;
}

// The Esc delay running out between reads, as a slow link makes it, may
// change what the bytes mean, but never leaves anything held at the end.
void DecodeWithPauses(std::string_view bytes, std::size_t pieceLength, bool utf8) {
  KeyDecoder decoder(utf8);
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, pieceLength);
    bytes.remove_prefix(piece.size());
    decoder.Feed(piece);
    Drain(decoder);
    decoder.ExpirePending();
    Drain(decoder);
  }
  decoder.ExpirePending();
  Drain(decoder);
  if (decoder.HasPending()) __builtin_trap();
}

// A terminal's answer, whole, or cut once anywhere after it has begun as an
// answer does (its introducer and first byte: before that it is Esc or an
// Alt key), with the wait for its rest running out at the cut (a slow or
// lossy link), never comes out as a key: its head is dropped at the
// time-out, and its tail up to the ST.
constexpr std::size_t kAnswerBegun = 3;

void CheckAnswerGivesNoKey(std::string_view body, bool utf8) {
  std::string text;
  for (const char byte : body) {
    if (byte >= 0x20 && byte < 0x7F) text += byte;
  }
  const std::string answers[] = {"\x1bP1+r" + text + "\x1b\\", "\x1bP>|" + text + "\x1b\\",
                                 "\x1b]11;" + text + "\x07", "\x1b]4;" + text + "\x1b\\",
                                 "\x1b_G" + text + "\x1b\\"};
  for (const std::string& answer : answers) {
    for (std::size_t cut = kAnswerBegun; cut <= answer.size(); ++cut) {
      KeyDecoder decoder(utf8);
      decoder.Feed(std::string_view(answer).substr(0, cut));
      bool keys = !Drain(decoder).empty();
      decoder.ExpirePending();
      keys = keys || !Drain(decoder).empty();
      decoder.Feed(std::string_view(answer).substr(cut));
      keys = keys || !Drain(decoder).empty();
      decoder.ExpirePending();
      keys = keys || !Drain(decoder).empty();
      if (keys || decoder.TakeRefusedText()) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the locale and how the rest is cut into reads.
  const bool utf8 = (data[0] & 0x80) == 0;
  const std::size_t pieceLength = (data[0] & 0x0F) + 1U;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (DecodeInPieces(bytes, bytes.size() + 1, utf8) != DecodeInPieces(bytes, pieceLength, utf8)) {
    __builtin_trap();
  }
  DecodeWithPauses(bytes, pieceLength, utf8);
  CheckAnswerGivesNoKey(bytes.substr(0, 64), utf8);
  return 0;
}
