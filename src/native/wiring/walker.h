// The hook entries of one parsed file, found by the host's layout. The same walk finds, adds
// and removes entries, so --check reads exactly what --install writes.
#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/host_table.h"

namespace dravix::native {

struct HookEntry {
  std::string event;
  std::size_t group = 0;  // index in the event's list (event_groups) or the trigger list
  std::size_t index = 0;  // index in the group's "hooks" (event_groups), else equal to `group`
  bool has_matcher = false;
  std::optional<std::string> matcher;  // set when the matcher is a string
  std::string command;                 // empty when no command key holds a string
  std::string command_key;             // the key it was found under
  std::string windows_command;         // the command used on Windows instead, if the host has one
  // Commands under keys the host does not read (Copilot CLI's "command"), with their key.
  std::vector<std::pair<std::string, std::string>> ignored_commands;
  std::string type;  // "command" unless the entry says otherwise
  std::string name;  // the entry's "name", if it has one
  bool has_timeout = false;
  std::optional<double> timeout_seconds;  // set when the time-out is a number
  std::string timeout_text;               // as written, with its key
  bool enabled = true;                    // false: the entry turns itself off
};

// Every entry of the events that run after tool calls, in file order.
std::vector<HookEntry> find_entries(const HostRow& host, Layout layout,
                                    const boost::json::value& document);

// What a new entry holds.
struct NewEntry {
  std::string event;
  std::string command;
  std::string matcher;               // empty: none written
  double timeout_seconds = 0;        // 0: none written
  std::string windows_command = {};  // under the host's Windows key, when it has one; empty: none
};

// Adds the entry (creating the members it needs); false when the document's shape leaves no
// place for it (a member of the wrong kind in the way).
bool add_entry(const HostRow& host, Layout layout, boost::json::value& document,
               const NewEntry& entry);

// Removes the entries `which` selects; a group or event left empty goes too. The count removed.
std::size_t remove_entries(const HostRow& host, Layout layout, boost::json::value& document,
                           const std::function<bool(const HookEntry&)>& which);

}  // namespace dravix::native
