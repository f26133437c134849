// Lone surrogates in JSON text, rewritten for a strict parser.
//
// The interpreter's json takes a lone surrogate escape ("\ud800" with no low half after it) and
// keeps the code unit in the string; hosts written in JavaScript send one when they cut a long
// output inside an emoji. A strict UTF-8 parser refuses it. Each lone surrogate is handed on as a
// stand-in of the same grammar, U+FFFD, and reported with its code unit, so that the string it
// stands in can be marked.
//
// A kept string keeps its lone surrogates as UTF-8 would encode them were they characters (three
// bytes, ED A0..BF 80..BF), which well-formed UTF-8 never holds. JSON text read back out of such
// a string (`raw`) has them as characters: those are handed on as stand-ins too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravix::native {

class LoneSurrogates {
 public:
  // Where the rewritten text goes, in order. Either call answers false to stop.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual bool pass(std::string_view bytes) = 0;
    // A lone surrogate, and what stands in its place: "\ufffd" for an escape, the three bytes of
    // U+FFFD for a character.
    virtual bool lone(char16_t unit, std::string_view stand_in) = 0;
  };

  explicit LoneSurrogates(bool raw = false) : raw_(raw) {}

  // Feeds the next bytes; those that may begin an escape or character cut by the end of the piece
  // are held back until the next piece shows what they are. False when the sink said stop.
  bool write(std::string_view bytes, Sink& sink);
  // Hands on what was held back.
  bool finish(Sink& sink);

 private:
  bool feed(std::string_view bytes, bool last, Sink& sink);
  std::size_t backslashes_before(std::string_view bytes, std::size_t end) const;

  bool raw_;
  std::string carry_;
  std::size_t carried_backslashes_ = 0;  // just before `carry_`, or before the next piece
};

// The three bytes a surrogate code unit is kept as in a string's text.
std::string kept_surrogate(char16_t unit);

}  // namespace dravix::native
