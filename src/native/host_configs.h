// Where each agent host keeps the configuration that runs a hook after tool calls, and how it
// spells it. Read by --check; the hosts' event shapes are in core/hosts.h.
#pragma once

#include <span>
#include <string_view>

namespace dravix::native {

struct HostConfig {
  std::string_view host;
  std::string_view where;  // below the home directory; "./" for the working directory
  enum class Form { matcher_groups, entries, executable } form;
  std::span<const std::string_view> events;  // keys under "hooks" that run after tool calls
  std::string_view command_key;
  std::string_view timeout_key;
  double seconds_per_unit;
  bool directory_of_files = false;  // `where` is a directory of *.json files
};

std::span<const HostConfig> host_configs();

}  // namespace dravix::native
