// SPDX-License-Identifier: MIT
// The entry fields behind text and numeric controls. What the user types is never cut or
// turned into another value: a number outside its field's limits stays in the field,
// marked, with the reason, and the control keeps its last committed value until the entry
// is put right or Esc brings the committed value back.
#pragma once

#include <QString>

class QWidget;

namespace ferrolune::engine {

struct Control;
struct Panel;

// The widget for a text or numeric control (the control's value is set to its default).
QWidget* MakeEntryField(int panel, Control& c, QWidget* parent);

// Shows the control's value in its field (or nothing, while dimmed); a pending entry and
// its mark go.
void ShowFieldValue(Control& c);

// Dimmed: disabled and showing no value; the value is kept and shows again when undimmed.
void SetFieldDimmed(Control& c, bool dimmed);
// Muted: the value and its caption in italics and the muted text colour, for a value shown
// that nothing vouches for; it stays readable, selectable and as editable as it was.
void SetFieldMuted(Control& c, bool muted);
// Read-only fields look it: no frame colour of an entry, no arrows, and no keyboard focus
// until clicked.
void SetFieldEditable(Control& c, bool editable);

// Why the entry in a control cannot be committed ("" when it can, or nothing is pending).
QString EntryProblem(const Control& c);

// Commits what is typed in the focused field, as Enter would; false when that entry
// cannot be committed (it is marked and explained instead).
bool CommitFocusedEntry();

// Says why an entry was refused or cannot be committed: in the panel's status bar, and in
// a tip beside the field.
void ExplainEntry(int panel, QWidget* field, const QString& why);

}  // namespace ferrolune::engine
