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

Decision decide(const std::optional<Event>& event) {
  Decision decision;
  if (!event) return decision;
  EventView view(*event, event_member_tree(), json_text_member_tree());
  BuiltinCatalog catalog(view);
  try {
    const Resolution found = resolve_skill_name(view, view.root(), catalog);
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

}  // namespace dravix::native
