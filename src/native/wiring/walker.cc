#include "native/wiring/walker.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdint>

namespace dravix::native {
namespace {

namespace json = boost::json;

// The events that run after tool calls, each once, in the row's order.
std::vector<std::string_view> after_tool_events(const HostRow& host) {
  std::vector<std::string_view> events;
  for (const ToolSample& tool : host.tools) {
    if (std::find(events.begin(), events.end(), tool.event) == events.end())
      events.push_back(tool.event);
  }
  return events;
}

// The object that maps events to lists: the "hooks" member, or the document itself.
json::object* event_map(Layout layout, json::value& document, bool create) {
  json::object* root = document.if_object();
  if (root == nullptr) return nullptr;
  if (layout == Layout::top_event_groups) return root;
  json::value* hooks = root->if_contains("hooks");
  if (hooks == nullptr) {
    if (!create) return nullptr;
    hooks = &(*root)["hooks"];
    *hooks = json::object();
  }
  return hooks->if_object();
}

void read_handler(const HostRow& host, Layout layout, const json::object& handler,
                  HookEntry& entry) {
  const json::object* action = &handler;
  if (layout == Layout::trigger_list) {
    const json::value* a = handler.if_contains("action");
    action = a != nullptr ? a->if_object() : nullptr;
    if (action == nullptr) return;
  }
  entry.type = "command";
  if (const json::value* type = action->if_contains("type")) {
    entry.type = type->is_string() ? std::string(type->as_string()) : json::serialize(*type);
  }
  for (const std::string_view key : host.command_keys) {
    const json::value* command = action->if_contains(key);
    if (command != nullptr && command->is_string()) {
      entry.command = command->as_string();
      entry.command_key = key;
      break;
    }
  }
  if (!host.windows_command_key.empty()) {
    const json::value* command = action->if_contains(host.windows_command_key);
    if (command != nullptr && command->is_string()) entry.windows_command = command->as_string();
  }
  for (const std::string_view key : {"command", "bash", "powershell"}) {
    if (key == entry.command_key || key == host.windows_command_key) continue;
    if (std::find(host.command_keys.begin(), host.command_keys.end(), key) !=
        host.command_keys.end())
      continue;
    const json::value* other = action->if_contains(key);
    if (other != nullptr && other->is_string())
      entry.ignored_commands.emplace_back(key, other->as_string());
  }
  const std::string_view timeout_key =
      layout == Layout::trigger_list ? "timeout" : host.timeout_key;
  const double unit = layout == Layout::trigger_list ? 1 : host.seconds_per_unit;
  if (!timeout_key.empty()) {
    if (const json::value* timeout = handler.if_contains(timeout_key)) {
      entry.has_timeout = true;
      entry.timeout_text = std::string(timeout_key) + " " + json::serialize(*timeout);
      if (timeout->is_number()) entry.timeout_seconds = timeout->to_number<double>() * unit;
    }
  }
  if (const json::value* name = handler.if_contains("name"); name != nullptr && name->is_string()) {
    entry.name = name->as_string();
  }
  if (const json::value* enabled = handler.if_contains("enabled")) {
    entry.enabled = !(enabled->is_bool() && !enabled->as_bool());
  }
}

void read_matcher(const json::object& owner, HookEntry& entry) {
  if (const json::value* matcher = owner.if_contains("matcher")) {
    entry.has_matcher = true;
    if (matcher->is_string()) entry.matcher = std::string(matcher->as_string());
  }
}

// Calls `visit(entry, list, group_list)` for each entry: `list` holds the entry's handler,
// `group_list` the group holding it (the same list when there are no groups).
template <class Visit>
void walk(const HostRow& host, Layout layout, json::value& document, Visit&& visit) {
  if (layout == Layout::script) return;
  if (layout == Layout::trigger_list || layout == Layout::event_list) {
    json::object* root = document.if_object();
    json::value* list = root != nullptr ? root->if_contains("hooks") : nullptr;
    if (list == nullptr || !list->is_array()) return;
    json::array& items = list->as_array();
    const auto events = after_tool_events(host);
    for (std::size_t i = 0; i < items.size(); ++i) {
      json::object* item = items[i].if_object();
      if (item == nullptr) continue;
      const json::value* trigger =
          item->if_contains(layout == Layout::trigger_list ? "trigger" : "event");
      if (trigger == nullptr || !trigger->is_string()) continue;
      const std::string_view name = trigger->as_string();
      if (std::find(events.begin(), events.end(), name) == events.end()) continue;
      HookEntry entry;
      entry.event = name;
      entry.group = entry.index = i;
      read_matcher(*item, entry);
      read_handler(host, layout, *item, entry);
      visit(entry, items, items);
    }
    return;
  }
  json::object* events = event_map(layout, document, false);
  if (events == nullptr) return;
  for (const std::string_view event : after_tool_events(host)) {
    json::value* list = events->if_contains(event);
    if (list == nullptr || !list->is_array()) continue;
    json::array& items = list->as_array();
    for (std::size_t g = 0; g < items.size(); ++g) {
      json::object* item = items[g].if_object();
      if (item == nullptr) continue;
      if (layout == Layout::event_entries) {
        HookEntry entry;
        entry.event = event;
        entry.group = entry.index = g;
        read_matcher(*item, entry);
        read_handler(host, layout, *item, entry);
        visit(entry, items, items);
        continue;
      }
      json::value* inner = item->if_contains("hooks");
      if (inner == nullptr || !inner->is_array()) continue;
      json::array& handlers = inner->as_array();
      for (std::size_t h = 0; h < handlers.size(); ++h) {
        const json::object* handler = handlers[h].if_object();
        if (handler == nullptr) continue;
        HookEntry entry;
        entry.event = event;
        entry.group = g;
        entry.index = h;
        read_matcher(*item, entry);
        read_handler(host, layout, *handler, entry);
        visit(entry, handlers, items);
      }
    }
  }
}

}  // namespace

std::vector<HookEntry> find_entries(const HostRow& host, Layout layout,
                                    const json::value& document) {
  std::vector<HookEntry> entries;
  // The walk only reads here.
  walk(host, layout, const_cast<json::value&>(document),
       [&](const HookEntry& entry, json::array&, json::array&) { entries.push_back(entry); });
  return entries;
}

// The document's top-level "hooks" array, made when absent; nullptr when the document or that
// member is of another kind.
static json::array* top_level_hooks(json::value& document) {
  json::object* root = document.if_object();
  if (root == nullptr) return nullptr;
  json::value& list = (*root)["hooks"];
  if (list.is_null()) list = json::array();
  return list.if_array();
}

bool add_entry(const HostRow& host, Layout layout, json::value& document, const NewEntry& entry) {
  if (layout == Layout::script || host.command_keys.empty()) return false;
  if (document.is_null()) document = json::object();
  json::object handler;
  if (layout == Layout::event_list) {
    json::array* list = top_level_hooks(document);
    if (list == nullptr) return false;
    json::object item;
    item["event"] = entry.event;
    if (!entry.matcher.empty()) item["matcher"] = entry.matcher;
    item[host.command_keys.front()] = entry.command;
    if (entry.timeout_seconds > 0 && !host.timeout_key.empty()) {
      // Whole units: a host that reads an integer refuses anything else.
      item[host.timeout_key] =
          static_cast<std::int64_t>(std::ceil(entry.timeout_seconds / host.seconds_per_unit));
    }
    list->push_back(std::move(item));
    return true;
  }
  if (layout == Layout::trigger_list) {
    json::array* list = top_level_hooks(document);
    if (list == nullptr) return false;
    json::object item;
    item["trigger"] = entry.event;
    if (!entry.matcher.empty()) item["matcher"] = entry.matcher;
    item["action"] = json::object{{"type", "command"}, {"command", entry.command}};
    if (entry.timeout_seconds > 0) item["timeout"] = entry.timeout_seconds;
    list->push_back(std::move(item));
    return true;
  }
  json::object* events = event_map(layout, document, true);
  if (events == nullptr) return false;
  json::value& list = (*events)[entry.event];
  if (list.is_null()) list = json::array();
  if (!list.is_array()) return false;
  handler["type"] = "command";
  handler[host.command_keys.front()] = entry.command;
  if (!entry.windows_command.empty() && !host.windows_command_key.empty())
    handler[host.windows_command_key] = entry.windows_command;
  if (entry.timeout_seconds > 0 && !host.timeout_key.empty()) {
    const double value = entry.timeout_seconds / host.seconds_per_unit;
    if (value == static_cast<double>(static_cast<std::int64_t>(value))) {
      handler[host.timeout_key] = static_cast<std::int64_t>(value);
    } else {
      handler[host.timeout_key] = value;
    }
  }
  if (layout == Layout::event_entries) {
    if (!entry.matcher.empty()) handler["matcher"] = entry.matcher;
    list.as_array().push_back(std::move(handler));
    return true;
  }
  json::object group;
  if (!entry.matcher.empty()) group["matcher"] = entry.matcher;
  group["hooks"] = json::array{std::move(handler)};
  list.as_array().push_back(std::move(group));
  return true;
}

std::size_t remove_entries(const HostRow& host, Layout layout, json::value& document,
                           const std::function<bool(const HookEntry&)>& which) {
  // Marked first, removed from the back, so that indices stay valid while walking.
  struct Mark {
    json::array* list;
    json::array* groups;
    std::size_t group;
    std::size_t index;
  };
  std::vector<Mark> marks;
  walk(host, layout, document, [&](const HookEntry& entry, json::array& list, json::array& groups) {
    if (which(entry)) marks.push_back({&list, &groups, entry.group, entry.index});
  });
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    mark->list->erase(mark->list->begin() + static_cast<std::ptrdiff_t>(mark->index));
    if (mark->list != mark->groups && mark->list->empty()) {
      mark->groups->erase(mark->groups->begin() + static_cast<std::ptrdiff_t>(mark->group));
    }
  }
  // Events left with no entry go too.
  const bool one_list = layout == Layout::trigger_list || layout == Layout::event_list;
  if (json::object* events = one_list ? nullptr : event_map(layout, document, false)) {
    for (const std::string_view event : after_tool_events(host)) {
      const json::value* list = events->if_contains(event);
      if (!marks.empty() && list != nullptr && list->is_array() && list->as_array().empty())
        events->erase(event);
    }
  }
  return marks.size();
}

}  // namespace dravix::native
