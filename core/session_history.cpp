// SPDX-License-Identifier: MIT
// The edit history: steps, undo, redo and revert.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/fields.h"
#include "core/pll.h"
#include "core/session.h"
#include "core/session_detail.h"

namespace ferrolune {

using session_detail::Copy;
using session_detail::OnlyFieldChanged;
using session_detail::Same;

EditSession::Step EditSession::Between(const std::vector<uint8_t>& before,
                                       const ImageFields& valuesBefore) const {
  Step s;
  for (int i = 0; i < kBuffSize; ++i) {
    if (before[static_cast<std::size_t>(i)] == image_.buff[i]) continue;
    s.at.push_back(i);
    s.before.push_back(before[static_cast<std::size_t>(i)]);
    s.after.push_back(image_.buff[i]);
  }
  s.valuesBefore = valuesBefore;
  s.valuesAfter = values_;
  s.what = FieldsChanged(valuesBefore, values_);
  s.field = OnlyFieldChanged(valuesBefore, values_);
  return s;
}

void EditSession::Apply(const std::vector<int>& at, const std::vector<uint8_t>& bytes,
                        const ImageFields& values) {
  for (std::size_t i = 0; i < at.size(); ++i) image_.buff[at[i]] = bytes[i];
  values_ = values;
}

void EditSession::Push(Step step) {
  lastWhat_ = step.what;
  history_.resize(done_);
  history_.push_back(std::move(step));
  done_ = history_.size();
  extendable_ = false;
}

std::string EditSession::EditProblem(const ImageFields& values) const {
  if (!understood()) return "";
  const ImageLayout& at = image_.at;
  if (values.signon1 != values_.signon1 || values.signon2 != values_.signon2) {
    // The new lines go into the bytes the text took when loaded.
    const SignOnRewrite r = RewriteSignOn(image_.buff + at.signOnTextOffset, at.signOnTextSize, at.signOnRoom,
                                          values.signon1, values.signon2);
    if (!r.problem.empty()) return "Sign-on: " + r.problem;
  }
  if (!at.pllClocks) return "";
  for (const FieldRow& row : kFields) {
    if (row.pll == nullptr || values.*row.mhz == values_.*row.mhz) continue;
    if (!ChoosePllWords(values.*row.mhz)) {
      return std::string(row.name) + ": " + MhzText(values.*row.mhz) + " cannot be made: the PLL makes " +
             PllRangeWords();
    }
  }
  return "";
}

bool EditSession::SettleClocks(ImageFields& values, EditKind kind) {
  clockNote_.clear();
  if (!image_.at.pllClocks) return true;
  for (const FieldRow& row : kFields) {
    if (row.pll == nullptr || values.*row.mhz == values_.*row.mhz) continue;
    const double asked = values.*row.mhz;
    double wanted = asked;
    std::optional<std::array<uint32_t, 2>> words = ChoosePllWords(wanted, values_.*row.pll);
    if (!words) return false;
    if (kind == EditKind::Stepped && PllWordMhz((*words)[0], 0) == values_.*row.mhz) {
      // A step that the nearest word would undo goes on to the next clock there is.
      const std::optional<double> next = NextPllClock(values_.*row.mhz, asked > values_.*row.mhz);
      if (!next) return false;
      wanted = *next;
      words = ChoosePllWords(wanted, values_.*row.pll);
      if (!words) return false;
    }
    values.*row.pll = *words;
    values.*row.mhz = PllWordMhz((*words)[0], 0);
    clockNote_ += std::string(clockNote_.empty() ? "" : "; ") + row.name + ": " + MhzText(wanted) +
                  " asked; " + PllCrystalWords(*words);
  }
  return true;
}

bool EditSession::Edit(const ImageFields& asked, EditKind kind) {
  // Only a decoded image's own offsets are written: before the first decode, or after a
  // load whose decode was rejected, they would land in bytes of another image.
  if (!understood()) return false;
  ImageFields values = asked;
  if (!SettleClocks(values, kind)) return false;
  const std::vector<uint8_t> before = Copy(image_.buff);
  const ImageFields valuesBefore = values_;
  EncodeImage(MutableImageBytes(image_.buff, kBuffSize), image_.at, values);
  values_ = values;
  // A clock settled to what the crystals make is shown as made, not as typed.
  const unsigned shown = values == asked ? 0u : kValues;
  Step step = Between(before, valuesBefore);
  if (step.at.empty() && step.what == "nothing") return false;
  if (kind == EditKind::Stepped && extendable_ && done_ == history_.size() && step.field >= 0 &&
      history_.back().field == step.field) {
    // The same field again: the top step now runs from where it began to here.
    const Step& top = history_.back();
    std::vector<uint8_t> start = before;
    for (std::size_t i = 0; i < top.at.size(); ++i)
      start[static_cast<std::size_t>(top.at[i])] = top.before[i];
    Step extended = Between(start, top.valuesBefore);
    lastWhat_ = step.what;
    if (extended.at.empty() && extended.what == "nothing") {
      // Back where it began: no step is left to undo.
      history_.pop_back();
      done_ = history_.size();
      extendable_ = false;
    } else {
      history_.back() = std::move(extended);
    }
  } else {
    Push(std::move(step));
    extendable_ = kind == EditKind::Stepped && history_.back().field >= 0;
  }
  notify(kBytes | kHistory | shown);
  return true;
}

bool EditSession::canRevert() const {
  return understood() &&
         !(Same(loadedBytes_, image_.buff) && FieldsChanged(values_, loadedValues_) == "nothing");
}

std::string EditSession::undoWhat() const { return canUndo() ? history_[done_ - 1].what : ""; }
std::string EditSession::redoWhat() const { return canRedo() ? history_[done_].what : ""; }

bool EditSession::Undo() {
  if (!canUndo()) return false;
  extendable_ = false;
  const Step& s = history_[--done_];
  Apply(s.at, s.before, s.valuesBefore);
  lastWhat_ = s.what;
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::Redo() {
  if (!canRedo()) return false;
  extendable_ = false;
  const Step& s = history_[done_++];
  Apply(s.at, s.after, s.valuesAfter);
  lastWhat_ = s.what;
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::Revert() {
  if (!canRevert()) return false;
  const std::vector<uint8_t> before = Copy(image_.buff);
  const ImageFields valuesBefore = values_;
  std::memcpy(image_.buff, loadedBytes_.data(), kBuffSize);
  values_ = loadedValues_;
  // Going back is a step of its own, so that it can be undone too.
  Step step = Between(before, valuesBefore);
  step.what = "revert to the image as loaded";
  Push(std::move(step));
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::hasUnsavedEdits() const { return understood() && !Same(savedBytes_, image_.buff); }

}  // namespace ferrolune
