// libFuzzer target for the key decoder: any bytes a terminal (or a line
// noise) can send must decode without a crash, the same whether they arrive
// at once or in pieces, and a time-out must always leave nothing held.
#include <cstddef>
#include <cstdint>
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
  return 0;
}
