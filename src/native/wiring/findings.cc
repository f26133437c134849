#include "native/wiring/findings.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace dravix::native {
namespace {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::info:
      return "info";
    case Level::ok:
      return "ok";
    case Level::warning:
      return "warning";
    case Level::problem:
      return "PROBLEM";
  }
  return "";
}

// The text form's mark, padded so that messages line up.
std::string_view mark(Level level) {
  switch (level) {
    case Level::info:
      return "-      ";
    case Level::ok:
      return "ok     ";
    case Level::warning:
      return "warning";
    case Level::problem:
      return "PROBLEM";
  }
  return "";
}

}  // namespace

Verdict verdict(const std::vector<Finding>& findings,
                const std::vector<std::string>& running_hosts) {
  int problems = 0;
  int warnings = 0;
  for (const Finding& finding : findings) {
    problems += finding.level == Level::problem;
    warnings += finding.level == Level::warning;
  }
  Verdict result;
  if (problems > 0) {
    result.status = 1;
    result.summary = std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                     " found: see the lines marked PROBLEM.";
  } else if (running_hosts.empty()) {
    result.status = 1;
    result.summary =
        "No host runs the hook: wire it into at least one (see the examples/ folder of each "
        "host).";
  } else {
    std::string hosts;
    for (const std::string& host : running_hosts) hosts += (hosts.empty() ? "" : ", ") + host;
    result.summary = "The hook can work: it runs in " + hosts +
                     (warnings > 0 ? " (see the lines marked warning)." : ".");
  }
  return result;
}

std::string render(const std::vector<Finding>& findings, const Verdict& verdict, bool as_json) {
  if (as_json) {
    boost::json::array items;
    for (const Finding& finding : findings) {
      boost::json::object item;
      item["host"] =
          finding.host.empty() ? boost::json::value(nullptr) : boost::json::value(finding.host);
      item["file"] =
          finding.file.empty() ? boost::json::value(nullptr) : boost::json::value(finding.file);
      item["level"] = level_name(finding.level);
      item["message"] = finding.message;
      item["fix"] =
          finding.fix.empty() ? boost::json::value(nullptr) : boost::json::value(finding.fix);
      items.push_back(std::move(item));
    }
    boost::json::object document;
    document["findings"] = std::move(items);
    document["status"] = verdict.status;
    document["summary"] = verdict.summary;
    return boost::json::serialize(document) + "\n";
  }
  std::string text;
  for (const Finding& finding : findings) {
    text += std::string(mark(finding.level)) + "  " + finding.message;
    if (!finding.fix.empty()) text += " -> " + finding.fix;
    text += "\n";
  }
  return text + verdict.summary + "\n";
}

}  // namespace dravix::native
