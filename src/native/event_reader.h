// Reads a hook event from a stream of bytes, validating all of it as JSON as the interpreter's json
// reads it, but keeping only the members the hook looks at (`kept_members`). Memory stays small
// whatever the event's size; only a kept string's own text is held.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace dravix::native {

// A growing byte buffer. It grows with realloc, so that a long kept string is moved by the C
// library (in place, or by remapping its pages) rather than copied into a second allocation.
class Bytes {
 public:
  // Past this capacity the buffer grows by this much at a time.
  static constexpr std::size_t kLinearGrowth = std::size_t{4} << 20;

  Bytes() = default;
  ~Bytes();
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  void append(std::string_view bytes);  // throws std::bad_alloc
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One kept value: its kind, whether it is empty, and for strings their text.
struct KeptValue {
  bool present = false;
  Kind kind = Kind::null;
  bool empty = true;
  // The string held a lone surrogate. Its text keeps the code unit as UTF-8 would encode it were
  // it a character (lone_surrogates.h); such a text can be no file name and no argument.
  bool surrogate = false;
  Bytes text;  // UTF-8, for kept strings that have no kept members of their own
};

// The kept members as a tree: node 0 is the document itself, every other node a member of its
// parent node.
class MemberTree {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit MemberTree(std::span<const MemberPath> paths);

  std::size_t size() const { return nodes_.size(); }
  // The member `key` of node `parent`, or npos when it is not kept.
  std::size_t child(std::size_t parent, std::string_view key) const;
  bool has_children(std::size_t node) const { return nodes_[node].has_children; }
  // Whether `node` lies under `ancestor`.
  bool within(std::size_t node, std::size_t ancestor) const;
  std::size_t longest_key() const { return longest_key_; }

 private:
  struct Node {
    std::size_t parent;
    std::string_view key;
    bool has_children = false;  // known once, asked for every value the parser reports
  };
  std::vector<Node> nodes_;
  std::size_t longest_key_ = 0;
};

// The kept values, one per node of the member tree.
struct Event {
  std::vector<KeptValue> values;
};

// Nesting deeper than this is refused as malformed.
inline constexpr std::size_t kMaxDepth = 10000;

class EventReader {
 public:
  // `standard_input`: a byte-order mark at the start is skipped (a JSON text inside an event gets
  // no such allowance, as the interpreter's json gives none).
  explicit EventReader(const MemberTree& tree, bool standard_input = true);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Feeds the next bytes. False once the input is known to be malformed.
  bool write(std::string_view bytes);
  // Ends the input. The event, or nullopt when the input was not one well-formed JSON value.
  std::optional<Event> finish();
  // After a failure: the bytes read before it, and the parser's word for it.
  struct Failure {
    std::size_t offset = 0;
    std::string message;
  };
  Failure error() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The kept values of an event, seen through the core's value view. A string that holds arguments
// as JSON text is read on demand with `json_text_tree`, and what it holds lives as long as the
// view.
class EventView : public ValueView {
 public:
  EventView(const Event& event, const MemberTree& tree, const MemberTree& json_text_tree);
  ~EventView() override;

  Handle root() const { return &event_.values[0]; }

  Kind kind(Handle value) const override;
  std::string type_name(Handle value) const override;
  bool is_empty(Handle value) const override;
  std::optional<Handle> member(Handle object, std::string_view key) const override;
  Text text(Handle string) const override;
  std::optional<Handle> parse_json(Handle string) const override;

  // The UTF-8 text of a kept string, and whether it held a lone surrogate.
  std::string_view utf8(Handle string) const;
  bool has_surrogate(Handle string) const;

 private:
  const Event& event_;
  const MemberTree& tree_;
  const MemberTree& json_text_tree_;
  mutable std::vector<std::unique_ptr<Event>> parsed_;
};

}  // namespace dravix::native
