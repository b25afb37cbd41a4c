#pragma once
// One update run, from the administrator check to the hand-over of its outcome.

#include <optional>

#include "platform/system_info.h"
#include "support/result_code.h"

namespace tarvolin {

struct UpdateContext;

// The whole run: the steps, then the report of their outcome, exactly once.
void RunUpdate(UpdateContext& context);

// The steps of the run up to the first one that ends it; returns the outcome to report.
ResultCode RunUpdateSteps(UpdateContext& context);

// Disables the mouse devices, then keyboard-controller input. The lock is recorded as soon as the
// mice are off, so that the report re-enables them whatever the controller does. False when the
// controller did not answer.
bool LockUserInput(UpdateContext& context);

// The version and model check of an installed system against a new image: nullopt to go on, else
// the ResultCode that refuses the update.
[[nodiscard]] std::optional<ResultCode> CheckVersionAndModel(const SystemInfo& system,
                                                             const BiosFileInfo& newBios);

// Whether the version check would now find the installed version equal to the expected one: a
// production version ("P" and five more units) by the units it compares, any other by the first
// four.
bool VersionCheckFindsEqual(std::u16string_view installed, std::u16string_view expected);

// The text of the current-version item: ": " and the version, cut before its first ".".
std::u16string CurrentVersionText(const SystemInfo& system);

}  // namespace tarvolin
