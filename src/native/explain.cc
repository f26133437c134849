#include "native/explain.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/dedup.h"
#include "core/report.h"
#include "core/system_error.h"
#include "native/decision.h"
#include "native/process.h"

namespace dravix::native {
namespace {

std::string_view route_name(Route route) {
  switch (route) {
    case Route::skill:
      return "skill tool";
    case Route::mcp:
      return "MCP tool";
    case Route::shell:
      return "shell command";
  }
  return "";
}

// Collects what the resolver says as it decides.
class Recorder : public Explanation {
 public:
  void shape(const Shape& shape) override { shape_ = shape.name; }
  void tool(const ToolRow* row, std::string_view why) override {
    if (row == nullptr) {
      reasons_.push_back(why.empty() ? "the tool is none of this host's skill, MCP or shell tools"
                                     : std::string(why));
      return;
    }
    route_ = route_name(row->route);
    tool_ = std::string(row->tool) + (row->prefix ? "..." : "");
  }
  void note(std::string_view what) override { reasons_.emplace_back(what); }

  std::string shape_, route_, tool_;
  std::vector<std::string> reasons_;
};

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
  }
  return 0;
}

// The code unit of a lone surrogate kept at `at` (lone_surrogates.h), or 0.
unsigned kept_surrogate_at(std::string_view text, std::size_t at) {
  if (at + 3 > text.size()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (b(at) != 0xED || b(at + 1) < 0xA0 || b(at + 1) > 0xBF || b(at + 2) < 0x80 ||
      b(at + 2) > 0xBF) {
    return 0;
  }
  return 0xD000 | (b(at + 1) & 0x3F) << 6 | (b(at + 2) & 0x3F);
}

std::string hex_escape(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Text for a terminal: valid UTF-8, and nothing that moves the cursor or rings. A lone surrogate
// is written "\udXXX", any other byte that is no character or a control character "\xNN" (C1
// controls "\u0080".."\u009f").
std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (const unsigned unit = kept_surrogate_at(text, i)) {
      out.append(hex_escape("\\u%04x", unit));
      i += 3;
      continue;
    }
    const std::size_t length = sequence_length(text, i);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out.append(hex_escape("\\x%02x", byte));
      i += 1;
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out.append(hex_escape("\\u%04x", static_cast<unsigned char>(text[i + 1])));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// JSON text made valid UTF-8: a lone surrogate kept in a string becomes its "\uXXXX" escape, as
// the interpreter's json writes such a string, and any other byte that is no character (a path
// of the file system may hold one) "\udcNN", as the interpreter reads such a byte into a string.
// The serializer writes bytes it does not know only inside strings, where escapes stand.
std::string valid_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const unsigned unit = kept_surrogate_at(text, i)) {
      out.append(hex_escape("\\u%04x", unit));
      i += 3;
      continue;
    }
    const std::size_t length = sequence_length(text, i);
    if (length == 0) {
      out.append(hex_escape("\\udc%02x", static_cast<unsigned char>(text[i])));
      i += 1;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

// What the hook would do after the decision: the steps it would take, and what the marker and
// the runtime directory say of them now.
struct Plan {
  std::string outcome;  // "nothing", "suppress", "report", "fail"
  std::string marker;
  std::optional<double> age;
  std::vector<std::string> command;
  std::vector<std::string> reasons;
};

Plan plan_for(const Decision& decision) {
  std::optional<std::string> home;
  if (decision.kind == Decision::Kind::skill) {
    if (const auto found = find_home()) home = found->path;
  }
  const Steps steps = plan_steps(decision, home);
  Plan plan;
  plan.reasons = steps.notes;
  plan.outcome = steps.status != 0 ? "fail" : steps.report ? "report" : "nothing";
  if (steps.status != 0) plan.reasons.push_back("the hook ends with status 1: " + steps.error_line);
  if (steps.marker) {
    plan.marker = steps.marker->marker;
    try {
      plan.age = marker_age(*steps.marker);
      if (plan.age && within_dedup_window(*plan.age)) plan.outcome = "suppress";
    } catch (const SystemError&) {
      plan.reasons.emplace_back("the marker cannot be read: the use is reported (fails open)");
    }
  }
  if (plan.outcome != "report") return plan;
  const std::optional<RuntimeDirectory> dir = runtime_directory();
  try {
    if (!dir) throw SystemError(0, "");
    plan.command = {dravix_command(dir->path), "skills", "report-usage", decision.skill};
  } catch (const SystemError&) {
    plan.reasons.emplace_back("the program's own directory cannot be found: no child starts");
    plan.outcome = "nothing";
  }
  return plan;
}

std::string seconds_text(double age) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", age);
  return text;
}

void print_text(const ReadError& read, const Decision& decision, const Recorder& why,
                const Plan& plan) {
  std::string out;
  auto line = [&](std::string_view label, std::string_view text) {
    out.append(label).append(12 - label.size(), ' ').append(printable(text)).append("\n");
  };
  if (decision.kind == Decision::Kind::malformed) {
    line("input", "malformed at byte " + std::to_string(read.offset) + ": " + read.message);
  } else {
    line("input", "one JSON value");
    line("host shape", why.shape_);
    line("tool", why.tool_.empty() ? "none of the routes" : why.tool_ + " (" + why.route_ + ")");
  }
  if (decision.kind == Decision::Kind::skill) {
    line("skill", decision.skill);
  } else if (decision.kind == Decision::Kind::no_skill) {
    line("skill",
         "none: " + (why.reasons_.empty() ? "not a skill use" : joined(why.reasons_, "; ")));
  } else if (decision.kind == Decision::Kind::wrong_shape) {
    line("skill", "none: the event has the wrong shape: " + decision.error_line);
  }
  if (!plan.marker.empty()) {
    std::string state = plan.age ? "last report " + seconds_text(*plan.age) + " s ago, " +
                                       (plan.outcome == "suppress" ? "inside" : "outside") +
                                       " the 30 s window"
                                 : "no marker yet";
    line("marker", plan.marker + ": " + state);
  }
  if (!plan.command.empty()) {
    std::string command;
    for (const std::string& arg : plan.command) {
      if (!command.empty()) command.push_back(' ');
      command.append(arg.find_first_of(" \t\"'") == std::string::npos ? arg : "'" + arg + "'");
    }
    line("child", command);
  }
  for (const std::string& reason : plan.reasons) line("note", reason);
  std::string verdict = plan.outcome == "report" ? "would report " + decision.skill
                        : plan.outcome == "suppress"
                            ? "would suppress a repeat of " + decision.skill
                        : plan.outcome == "fail" ? "would end with status 1"
                                                 : "would do nothing (status 0)";
  line("outcome", verdict);
  write_all(1, out);
}

void print_json(const ReadError& read, const Decision& decision, const Recorder& why,
                const Plan& plan) {
  boost::json::object out;
  out["input"] = decision.kind == Decision::Kind::malformed ? "malformed" : "ok";
  if (decision.kind == Decision::Kind::malformed) {
    out["error"] = {{"offset", read.offset}, {"message", read.message}};
  } else {
    out["shape"] = why.shape_;
    out["tool"] = why.tool_.empty() ? boost::json::value(nullptr) : boost::json::value(why.tool_);
    out["route"] =
        why.route_.empty() ? boost::json::value(nullptr) : boost::json::value(why.route_);
  }
  out["skill"] = decision.kind == Decision::Kind::skill ? boost::json::value(decision.skill)
                                                        : boost::json::value(nullptr);
  if (decision.kind == Decision::Kind::wrong_shape) out["error_line"] = decision.error_line;
  boost::json::array reasons;
  for (const std::string& reason : why.reasons_) reasons.emplace_back(reason);
  for (const std::string& reason : plan.reasons) reasons.emplace_back(reason);
  out["reasons"] = std::move(reasons);
  out["marker"] =
      plan.marker.empty() ? boost::json::value(nullptr) : boost::json::value(plan.marker);
  out["marker_age_seconds"] = plan.age && std::isfinite(*plan.age) ? boost::json::value(*plan.age)
                                                                   : boost::json::value(nullptr);
  out["outcome"] = plan.outcome;
  boost::json::array command;
  for (const std::string& arg : plan.command) command.emplace_back(arg);
  out["command"] = plan.command.empty() ? boost::json::value(nullptr) : boost::json::value(command);
  write_all(1, valid_json_text(boost::json::serialize(out)) + "\n");
}

}  // namespace

int explain(bool json) {
  ReadError read;
  const std::optional<Event> event = read_event(&read);
  Recorder why;
  const Decision decision = decide(event, &why);
  const Plan plan = plan_for(decision);
  if (json) {
    print_json(read, decision, why, plan);
  } else {
    print_text(read, decision, why, plan);
  }
  return 0;
}

}  // namespace dravix::native
