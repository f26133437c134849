#include "native/decision.h"

#include <new>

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
  } catch (const std::bad_alloc&) {
    // Out of memory while resolving (the arguments of the other hosts' shapes, read as JSON
    // text, or a name too long to hold twice): no skill, as the module ends there.
    if (explain != nullptr) explain->note("out of memory while resolving: no skill");
    decision.skill.clear();
    decision.kind = Decision::Kind::no_skill;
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
  // No argument can carry NUL: such a name is checked like any other (it gets no marker), and
  // no child starts.
  if (decision.skill.find('\0') != std::string::npos) {
    steps.notes.emplace_back("the name holds NUL, which no argument can carry: no child starts");
  }
  // The paths are part of the duplicate check, which fails open: out of memory here, the use is
  // reported unmarked.
  try {
    steps.marker = marker_paths(*home, decision.skill);
    if (!steps.marker) {
      steps.notes.emplace_back("the name can be no marker inside the hooks directory: not marked");
    }
  } catch (const std::bad_alloc&) {
    steps.marker.reset();
    steps.notes.emplace_back("out of memory building the marker's path: not marked");
  }
  steps.report = decision.skill.find('\0') == std::string::npos;
  return steps;
}

}  // namespace dravix::native
