// SPDX-License-Identifier: MIT
// The engine's state and the lookups every operation starts with.
#include <QLabel>

#include "core/cp437.h"
#include "engine/engine_internal.h"

namespace ferrolune::engine {

Engine& E() {
  static Engine engine;
  return engine;
}

// Handles count from one, so handle 3 reads slot 2. Zero, negative and too large handles give
// null, and so does a discarded panel, whose slot stays in the list with its pointer reset.
Panel* FindPanel(int handle) {
  auto& ps = E().panels;
  if (handle <= 0 || handle > static_cast<int>(ps.size())) return nullptr;
  return ps[handle - 1].get();
}

ControlLookup FindControl(int panel, int control) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return {nullptr, kErrNoSuchPanel};
  auto it = p->controls.find(control);
  if (it == p->controls.end()) return {nullptr, kErrNoSuchControl};
  return {&it->second, 0};
}

void Raise(int panel, int control, int event, int eventData1) {
  Control* c = FindControl(panel, control).control;
  if (c != nullptr && c->callback != nullptr) c->callback(panel, control, event, nullptr, eventData1, 0);
}

// Stores the value before raising the event, so a callback that reads the control gets the new
// one. A value equal to the stored one ends here without an event; a spin box step is told apart
// through the event data.
void UserCommitted(int panel, int control, Value v, bool stepped) {
  Control* c = FindControl(panel, control).control;
  if (c == nullptr || c->value == v) return;
  c->value = std::move(v);
  Raise(panel, control, EVENT_VAL_CHANGED, stepped ? kValueStepped : 0);
}

QString FromBytes(const std::string& bytes) { return QString::fromStdString(Cp437ToUtf8(bytes)); }
std::optional<std::string> ToBytes(const QString& text) { return Utf8ToCp437(text.toStdString()); }

}  // namespace ferrolune::engine
