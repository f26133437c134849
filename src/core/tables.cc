#include "core/tables.h"

#include <algorithm>

namespace dravix {

const std::array<TableEntry, 38> kMcpToolToSkill = {{
    {"query_spec_must_read", "qor-dataset-query"},
    {"query_metadata", "qor-dataset-query"},
    {"query_catalog", "qor-dataset-query"},
    {"query_intent_match", "qor-dataset-query"},
    {"query_simple", "qor-dataset-query"},
    {"query_build", "qor-dataset-query"},
    {"query_run", "qor-dataset-query"},
    {"query_build_and_run", "qor-dataset-query"},
    {"query_chart", "qor-dataset-query"},
    {"query_chart_doc", "qor-dataset-query"},
    {"query_preferences", "qor-dataset-query"},
    {"auth_mcp_login", "qor-auth"},
    {"auth_login_start", "qor-auth"},
    {"auth_login_poll", "qor-auth"},
    {"auth_get_token", "qor-auth"},
    {"auth_check_token", "qor-auth"},
    {"auth_is_authenticated", "qor-auth"},
    {"auth_token_refresh", "qor-auth"},
    {"auth_system_list", "qor-auth"},
    {"auth_system_add", "qor-auth"},
    {"auth_system_remove", "qor-auth"},
    {"auth_system_sync", "qor-auth"},
    {"auth_build_request_auth", "qor-auth"},
    {"auth_logout", "qor-auth"},
    {"auth_doctor", "qor-auth"},
    {"feedback_submit", "qor-feedback"},
    {"feedback_detail", "qor-feedback"},
    {"skills_list", "qor-skills"},
    {"skills_status", "qor-skills"},
    {"skills_install", "qor-skills"},
    {"skills_upgrade", "qor-skills"},
    {"skills_marketplace_list", "qor-skills"},
    {"skills_marketplace_info", "qor-skills"},
    {"skills_record_usage", "qor-skills"},
    {"reduda_vuradu_scenarios", "reduda-vuradu"},
    {"reduda_vuradu_run", "reduda-vuradu"},
    {"reduda_vuradu_job_status", "reduda-vuradu"},
    {"reduda_vuradu_export", "reduda-vuradu"},
}};

const std::array<TableEntry, 4> kBashDravixToSkill = {{
    {"auth", "qor-auth"},
    {"query", "qor-dataset-query"},
    {"skills", "qor-skills"},
    {"mcp", "qor-skills"},
}};

std::optional<std::string_view> lookup_skill(std::span<const TableEntry> table,
                                             std::u32string_view key) {
  for (const TableEntry& entry : table) {
    if (std::equal(entry.key.begin(), entry.key.end(), key.begin(), key.end(),
                   [](char k, char32_t c) { return static_cast<char32_t>(k) == c; })) {
      return entry.skill;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> lookup_skill(std::span<const TableEntry> table, Text key) {
  for (const TableEntry& entry : table) {
    if (key.equals(entry.key)) return entry.skill;
  }
  return std::nullopt;
}

std::size_t longest_key(std::span<const TableEntry> table) {
  std::size_t longest = 0;
  for (const TableEntry& entry : table) longest = std::max(longest, entry.key.size());
  return longest;
}

}  // namespace dravix
