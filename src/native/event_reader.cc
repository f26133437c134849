#include "native/event_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/unicode.h"

namespace dravix::native {

// The parser's handler has external linkage on purpose: the build lays the parser out by a
// profile taken from a separately built copy, and only functions with external linkage are
// matched between the two by name.
namespace reader {

namespace json = boost::json;
using json::error_code;
using json::string_view;

// The interpreter refuses to convert integers of more digits than this; its json then refuses the
// whole document. The same input is malformed here, so that both hooks agree.
constexpr std::size_t kMaxIntegerDigits = 4300;

// Where a value stands in the event, as far as the hook cares.
enum class Slot : std::uint8_t { none, root, tool_name, tool_input, command, skill };

bool numeric_zero(const std::string& literal, bool real) {
  if (real) return std::strtod(literal.c_str(), nullptr) == 0.0;
  return literal.find_first_not_of("-0") == std::string::npos;
}

class Handler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  Event event;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code&) { return open(Kind::object); }
  bool on_object_end(std::size_t n, error_code&) { return close(n); }
  bool on_array_begin(error_code&) { return open(Kind::array); }
  bool on_array_end(std::size_t n, error_code&) { return close(n); }

  bool on_key_part(string_view s, std::size_t, error_code&) {
    append_key(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    append_key(s);
    pending_ = key_slot();
    key_.clear();
    key_overflow_ = false;
    return true;
  }

  bool on_string_part(string_view s, std::size_t, error_code&) {
    string_piece(s);
    return true;
  }
  bool on_string(string_view s, std::size_t n, error_code&) {
    string_piece(s);
    in_string_ = false;
    if (KeptValue* kept = kept_for(string_slot_)) kept->empty = n == 0;
    return true;
  }

  bool on_number_part(string_view s, error_code&) {
    number_piece(s);
    return true;
  }
  bool on_int64(std::int64_t, string_view s, error_code& ec) { return end_number(s, ec); }
  bool on_uint64(std::uint64_t, string_view s, error_code& ec) { return end_number(s, ec); }
  bool on_double(double, string_view s, error_code& ec) { return end_number(s, ec); }

  bool on_bool(bool b, error_code&) {
    if (KeptValue* kept = begin(Kind::boolean)) kept->empty = !b;
    return true;
  }
  bool on_null(error_code&) {
    begin(Kind::null);
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  KeptValue* kept_for(Slot slot) {
    switch (slot) {
      case Slot::root:
        return &event.root;
      case Slot::tool_name:
        return &event.tool_name;
      case Slot::tool_input:
        return &event.tool_input;
      case Slot::command:
        return &event.command;
      case Slot::skill:
        return &event.skill;
      case Slot::none:
        break;
    }
    return nullptr;
  }

  // A value starts where the last key (or the document's start) put it. A later member of the
  // same name replaces an earlier one.
  KeptValue* begin(Kind kind) {
    const Slot slot = pending_;
    pending_ = Slot::none;
    KeptValue* kept = kept_for(slot);
    if (kept == nullptr) return nullptr;
    *kept = KeptValue{true, kind, true, {}};
    if (slot == Slot::tool_input) event.command = event.skill = KeptValue{};
    return kept;
  }

  bool open(Kind kind) {
    const Slot slot = pending_;
    begin(kind);
    const bool keyed = kind == Kind::object && (slot == Slot::root || slot == Slot::tool_input);
    open_.push_back({slot, keyed});
    return true;
  }

  bool close(std::size_t n) {
    if (KeptValue* kept = kept_for(open_.back().slot)) kept->empty = n == 0;
    open_.pop_back();
    pending_ = Slot::none;
    return true;
  }

  // The object whose keys are being read, if its members matter (the event or its tool input).
  Slot keyed_object() const { return open_.back().keyed ? open_.back().slot : Slot::none; }

  void append_key(string_view s) {
    if (keyed_object() == Slot::none || key_overflow_) return;
    if (key_.size() + s.size() > 16) {
      key_overflow_ = true;
      return;
    }
    key_.append(s.data(), s.size());
  }

  Slot key_slot() const {
    if (key_overflow_) return Slot::none;
    if (keyed_object() == Slot::root) {
      if (key_ == "tool_name") return Slot::tool_name;
      if (key_ == "tool_input") return Slot::tool_input;
    } else if (keyed_object() == Slot::tool_input) {
      if (key_ == "command") return Slot::command;
      if (key_ == "skill") return Slot::skill;
    }
    return Slot::none;
  }

  void string_piece(string_view s) {
    if (!in_string_) {
      string_slot_ = pending_;
      begin(Kind::string);
      in_string_ = true;
    }
    // The text of the tool input itself is never needed, only whether it is empty.
    if (string_slot_ != Slot::tool_input && string_slot_ != Slot::root) {
      if (KeptValue* kept = kept_for(string_slot_)) kept->text.append(s.data(), s.size());
    }
  }

  // A number arrives in pieces with nothing between them; its place stays pending until it ends.
  void number_piece(string_view s) {
    if (!in_number_) {
      in_number_ = true;
      digits_ = 0;
      real_ = false;
      literal_.clear();
    }
    for (char c : s) {
      if (c >= '0' && c <= '9') {
        ++digits_;
      } else if (c == '.' || c == 'e' || c == 'E') {
        real_ = true;
      }
    }
    if (kept_for(pending_) != nullptr) literal_.append(s.data(), s.size());
  }

  bool end_number(string_view s, error_code& ec) {
    number_piece(s);
    in_number_ = false;
    if (!real_ && digits_ > kMaxIntegerDigits) {
      ec = json::error::exponent_overflow;
      return false;
    }
    if (KeptValue* kept = begin(real_ ? Kind::real : Kind::integer)) {
      kept->empty = numeric_zero(literal_, real_);
    }
    return true;
  }

  // An open array or object: the kept value it is, if any, and whether its keys are read.
  struct Open {
    Slot slot;
    bool keyed;
  };

  Slot pending_ = Slot::root;
  std::vector<Open> open_;
  std::string key_;
  bool key_overflow_ = false;
  bool in_string_ = false;
  Slot string_slot_ = Slot::none;
  bool in_number_ = false;
  std::size_t digits_ = 0;
  bool real_ = false;
  std::string literal_;
};

json::parse_options strict_options() {
  json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  return options;
}

}  // namespace reader

struct EventReader::Impl {
  boost::json::basic_parser<reader::Handler> parser{reader::strict_options()};
  bool failed = false;
};

EventReader::EventReader() : impl_(std::make_unique<Impl>()) {}
EventReader::~EventReader() = default;

bool EventReader::write(std::string_view bytes) {
  if (impl_->failed) return false;
  boost::json::error_code ec;
  const std::size_t used = impl_->parser.write_some(true, bytes.data(), bytes.size(), ec);
  if (ec || used != bytes.size()) impl_->failed = true;
  return !impl_->failed;
}

std::optional<Event> EventReader::finish() {
  if (impl_->failed) return std::nullopt;
  boost::json::error_code ec;
  impl_->parser.write_some(false, nullptr, 0, ec);
  if (ec || !impl_->parser.done()) return std::nullopt;
  return std::move(impl_->parser.handler().event);
}

namespace {
const KeptValue& kept(Handle value) { return *static_cast<const KeptValue*>(value); }
}  // namespace

Kind EventView::kind(Handle value) const { return kept(value).kind; }

std::string EventView::type_name(Handle value) const {
  return std::string(json_type_name(kept(value).kind));
}

bool EventView::is_empty(Handle value) const { return kept(value).empty; }

std::optional<Handle> EventView::member(Handle object, std::string_view key) const {
  const KeptValue* found = nullptr;
  if (object == &event_.root) {
    if (key == "tool_name") found = &event_.tool_name;
    if (key == "tool_input") found = &event_.tool_input;
  } else if (object == &event_.tool_input) {
    if (key == "command") found = &event_.command;
    if (key == "skill") found = &event_.skill;
  }
  if (found == nullptr || !found->present) return std::nullopt;
  return found;
}

std::u32string EventView::text(Handle string) const {
  // The parser has validated the UTF-8 already.
  return decode_utf8(kept(string).text).value_or(std::u32string());
}

const std::string& EventView::utf8(Handle string) const { return kept(string).text; }

}  // namespace dravix::native
