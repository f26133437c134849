#include "native/decision.h"

#include "core/errors.h"
#include "core/resolve.h"

namespace dravix::native {

const MemberTree& event_member_tree() {
  static const MemberTree tree(event_members());
  return tree;
}

const MemberTree& json_text_member_tree() {
  static const MemberTree tree(json_text_members());
  return tree;
}

Decision decide(const std::optional<Event>& event, Explanation* explain) {
  Decision decision;
  if (!event) return decision;
  EventView view(*event, event_member_tree(), json_text_member_tree());
  BuiltinCatalog catalog(view);
  try {
    const Resolution found = resolve_skill_name(view, view.root(), catalog, explain);
    if (found.from == Resolution::From::value) {
      decision.skill = view.utf8(found.value);
      decision.encodable = !view.has_surrogate(found.value);
    }
    if (found.from == Resolution::From::builtin) decision.skill = found.skill;
  } catch (const HookError& error) {
    decision.kind = Decision::Kind::wrong_shape;
    decision.error_line.append(error.type_name()).append(": ").append(error.what());
    return decision;
  }
  decision.kind = decision.skill.empty() ? Decision::Kind::no_skill : Decision::Kind::skill;
  return decision;
}

Steps plan_steps(const Decision& decision, const std::optional<std::string>& home) {
  Steps steps;
  switch (decision.kind) {
    case Decision::Kind::malformed:
    case Decision::Kind::no_skill:
      return steps;
    case Decision::Kind::wrong_shape:
      steps.status = 1;
      steps.error_line = decision.error_line;
      return steps;
    case Decision::Kind::skill:
      break;
  }
  if (!home) {
    steps.status = 1;
    steps.error_line = "RuntimeError: Could not determine home directory.";
    return steps;
  }
  // A name no file name or argument can carry is neither marked nor reported.
  if (!decision.encodable) {
    steps.notes.emplace_back("the name holds a lone surrogate: no marker and no report");
    return steps;
  }
  steps.marker = marker_paths(*home, decision.skill);
  if (!steps.marker) {
    steps.notes.emplace_back("the name can be no marker inside the hooks directory: not marked");
  }
  steps.report = true;
  return steps;
}

}  // namespace dravix::native
