#include "native/event_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/unicode.h"
#include "native/lone_surrogates.h"

namespace dravix::native {

Bytes::~Bytes() { std::free(data_); }

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void Bytes::append(std::string_view bytes) {
  if (bytes.size() > capacity_ - size_) {
    // Doubling up to kLinearGrowth, then steps of that size: a long string needs about its own
    // size of address space, not twice it. Blocks that large are mapped pages, which realloc
    // moves by remapping, never by copying.
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
    while (capacity - size_ < bytes.size()) {
      if (capacity > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
      capacity = capacity < kLinearGrowth ? capacity * 2 : capacity + kLinearGrowth;
    }
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

MemberTree::MemberTree(std::span<const MemberPath> paths) {
  nodes_.push_back({npos, {}});
  for (const MemberPath& path : paths) {
    std::size_t node = 0;
    for (const std::string_view key : path) {
      std::size_t next = child(node, key);
      if (next == npos) {
        nodes_[node].has_children = true;
        nodes_.push_back({node, key});
        next = nodes_.size() - 1;
        longest_key_ = std::max(longest_key_, key.size());
      }
      node = next;
    }
  }
}

std::size_t MemberTree::child(std::size_t parent, std::string_view key) const {
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    if (nodes_[i].parent == parent && nodes_[i].key == key) return i;
  }
  return npos;
}

bool MemberTree::within(std::size_t node, std::size_t ancestor) const {
  for (; node != npos; node = nodes_[node].parent) {
    if (node == ancestor) return true;
  }
  return false;
}

// The parser's handler has external linkage on purpose: the build lays the parser out by a
// profile taken from a separately built copy, and only functions with external linkage are
// matched between the two by name.
namespace reader {

namespace json = boost::json;
using error_code = boost::system::error_code;
using json::string_view;

constexpr std::size_t kNone = MemberTree::npos;

// The interpreter refuses to convert integers of more digits than this; its json then refuses the
// whole document. The same input is malformed here, so that both hooks agree.
constexpr std::size_t kMaxIntegerDigits = 4300;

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

  explicit Handler(const MemberTree& tree) : tree_(tree) { event.values.resize(tree.size()); }

  Event event;

  // The next string bytes the parser reports begin with U+FFFD standing for this lone surrogate.
  void mark_surrogate(char16_t unit) {
    surrogate_pending_ = true;
    surrogate_unit_ = unit;
  }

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
    pending_ = key_node();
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
    if (KeptValue* kept = kept_for(string_node_)) kept->empty = n == 0;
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
  KeptValue* kept_for(std::size_t node) { return node == kNone ? nullptr : &event.values[node]; }

  // A value starts where the last key (or the document's start) put it. A later member of the
  // same name replaces an earlier one, and with it every member kept inside the earlier one.
  KeptValue* begin(Kind kind) {
    const std::size_t node = std::exchange(pending_, kNone);
    if (node == kNone) return nullptr;
    for (std::size_t i = node; i < tree_.size(); ++i) {
      if (tree_.within(i, node)) event.values[i] = KeptValue{};
    }
    KeptValue& kept = event.values[node];
    kept.present = true;
    kept.kind = kind;
    return &kept;
  }

  bool open(Kind kind) {
    const std::size_t node = pending_;
    begin(kind);
    const bool keyed = kind == Kind::object && node != kNone && tree_.has_children(node);
    open_.push_back({node, keyed});
    return true;
  }

  bool close(std::size_t n) {
    if (KeptValue* kept = kept_for(open_.back().node)) kept->empty = n == 0;
    open_.pop_back();
    pending_ = kNone;
    return true;
  }

  // The object whose keys are being read, if any of its members is kept.
  std::size_t keyed_object() const { return open_.back().keyed ? open_.back().node : kNone; }

  void append_key(string_view s) {
    surrogate_pending_ = false;  // no key the hook reads holds one
    if (keyed_object() == kNone || key_overflow_) return;
    if (key_.size() + s.size() > tree_.longest_key()) {
      key_overflow_ = true;
      return;
    }
    key_.append(s.data(), s.size());
  }

  std::size_t key_node() const {
    if (key_overflow_ || keyed_object() == kNone) return kNone;
    return tree_.child(keyed_object(), key_);
  }

  void string_piece(string_view s) {
    if (!in_string_) {
      string_node_ = pending_;
      begin(Kind::string);
      in_string_ = true;
    }
    KeptValue* kept = kept_for(string_node_);
    if (kept == nullptr) {
      surrogate_pending_ = false;
      return;
    }
    std::string_view piece(s.data(), s.size());
    // An empty piece leaves the mark for the next one, which begins with the stand-in.
    const bool marked = !piece.empty() && std::exchange(surrogate_pending_, false);
    if (marked) kept->surrogate = true;
    // Only the text of a leaf is ever read; of the others, only whether they are empty.
    if (tree_.has_children(string_node_)) return;
    // The surrogate is kept in the stand-in's place, so that JSON text read back out of this
    // string finds it there.
    if (marked && piece.starts_with(kStandIn)) {
      kept->text.append(kept_surrogate(surrogate_unit_));
      piece.remove_prefix(kStandIn.size());
    }
    kept->text.append(piece);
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
    std::size_t node;
    bool keyed;
  };

  const MemberTree& tree_;
  std::size_t pending_ = 0;  // the document itself
  std::vector<Open> open_;
  std::string key_;
  bool key_overflow_ = false;
  bool in_string_ = false;
  bool surrogate_pending_ = false;
  char16_t surrogate_unit_ = 0;
  static constexpr std::string_view kStandIn = "\xEF\xBF\xBD";  // U+FFFD
  std::size_t string_node_ = kNone;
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

// The parser is fed through LoneSurrogates: each lone surrogate reaches it as U+FFFD, and the
// string it stands in is marked and keeps the code unit.
struct EventReader::Impl : LoneSurrogates::Sink {
  Impl(const MemberTree& tree, bool standard_input)
      : parser(reader::strict_options(), tree), surrogates(!standard_input) {}

  bool parse(std::string_view bytes) {
    if (bytes.empty()) return true;
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(true, bytes.data(), bytes.size(), ec);
    parsed += used;
    if (!ec && used == bytes.size()) return true;
    failure = {parsed, ec ? ec.message() : "more than one JSON value"};
    return false;
  }

  bool pass(std::string_view bytes) override { return parse(bytes); }
  bool lone(char16_t unit, std::string_view stand_in) override {
    parser.handler().mark_surrogate(unit);
    return parse(stand_in);
  }

  // The bytes of a possible byte-order mark at the start, until it is known whether it is one.
  bool feed_start(std::string_view& bytes) {
    const std::size_t take = std::min(kByteOrderMark.size() - start.size(), bytes.size());
    start.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (start.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(start)) return true;
    at_start = false;
    return start == kByteOrderMark || surrogates.write(start, *this);
  }

  boost::json::basic_parser<reader::Handler> parser;
  LoneSurrogates surrogates;
  std::size_t parsed = 0;  // bytes the parser has taken (a byte-order mark is not among them)
  EventReader::Failure failure;
  bool at_start = true;
  std::string start;
  bool failed = false;
};

EventReader::EventReader(const MemberTree& tree, bool standard_input)
    : impl_(std::make_unique<Impl>(tree, standard_input)) {
  impl_->at_start = standard_input;
}
EventReader::~EventReader() = default;

bool EventReader::write(std::string_view bytes) {
  if (impl_->failed) return false;
  if (impl_->at_start && !impl_->feed_start(bytes)) impl_->failed = true;
  if (impl_->failed || bytes.empty()) return !impl_->failed;
  impl_->failed = !impl_->surrogates.write(bytes, *impl_);
  return !impl_->failed;
}

std::optional<Event> EventReader::finish() {
  if (impl_->failed) return std::nullopt;
  if (impl_->at_start && !impl_->start.empty() && !impl_->surrogates.write(impl_->start, *impl_)) {
    return std::nullopt;
  }
  if (!impl_->surrogates.finish(*impl_)) return std::nullopt;
  boost::system::error_code ec;
  impl_->parser.write_some(false, nullptr, 0, ec);
  if (ec || !impl_->parser.done()) {
    impl_->failure = {impl_->parsed, ec ? ec.message() : "incomplete JSON"};
    impl_->failed = true;
    return std::nullopt;
  }
  return std::move(impl_->parser.handler().event);
}

EventReader::Failure EventReader::error() const { return impl_->failure; }

namespace {
const KeptValue& kept(Handle value) { return *static_cast<const KeptValue*>(value); }
}  // namespace

EventView::EventView(const Event& event, const MemberTree& tree, const MemberTree& json_text_tree)
    : event_(event), tree_(tree), json_text_tree_(json_text_tree) {}

EventView::~EventView() = default;

Kind EventView::kind(Handle value) const { return kept(value).kind; }

std::string EventView::type_name(Handle value) const {
  return std::string(json_type_name(kept(value).kind));
}

bool EventView::is_empty(Handle value) const { return kept(value).empty; }

std::optional<Handle> EventView::member(Handle object, std::string_view key) const {
  // Find the event the value belongs to: the one read from standard input, or a parsed text.
  const auto* value = static_cast<const KeptValue*>(object);
  const Event* owner = &event_;
  const MemberTree* tree = &tree_;
  for (const auto& parsed : parsed_) {
    if (value >= parsed->values.data() && value < parsed->values.data() + parsed->values.size()) {
      owner = parsed.get();
      tree = &json_text_tree_;
    }
  }
  const auto node = static_cast<std::size_t>(value - owner->values.data());
  const std::size_t child = tree->child(node, key);
  if (child == MemberTree::npos || !owner->values[child].present) return std::nullopt;
  return &owner->values[child];
}

Text EventView::text(Handle string) const { return Text::utf8(kept(string).text.view()); }

std::optional<Handle> EventView::parse_json(Handle string) const {
  EventReader reader(json_text_tree_, false);
  if (!reader.write(kept(string).text.view())) return std::nullopt;
  std::optional<Event> event = reader.finish();
  if (!event) return std::nullopt;
  parsed_.push_back(std::make_unique<Event>(std::move(*event)));
  return &parsed_.back()->values[0];
}

std::string_view EventView::utf8(Handle string) const { return kept(string).text.view(); }

bool EventView::has_surrogate(Handle string) const { return kept(string).surrogate; }

}  // namespace dravix::native
