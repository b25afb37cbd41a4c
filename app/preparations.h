#pragma once
// What the run has set up on the controllers and the input for the flash, each state with the call
// that undoes it: one record for the ending, the failure path and the report.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tarvolin {

class AppLog;

// Each state is recorded as soon as it is set and undone at most once, newest first. The
// controller states are undone by the run: by the ending of a completed flash, or when the run
// fails before any flash tool ran (after one ran they are left as the tool left them). The input
// lock is undone by the report, on every way out, so that the user can answer its box.
class Preparations {
 public:
  enum class UndoneBy : std::uint8_t { kRun, kReport };

  // undo: the call that undoes the state, true when it worked; undoneLine: logged when it did,
  // nothing when empty.
  void Add(UndoneBy undoneBy, std::function<bool()> undo, std::u16string_view undoneLine = {});

  // Undoes, newest first, the states still set that undoneBy undoes.
  void Undo(UndoneBy undoneBy, AppLog& log);

 private:
  struct Preparation {
    UndoneBy undoneBy;
    std::function<bool()> undo;
    std::u16string_view undoneLine;
  };
  std::vector<Preparation> set_;
};

}  // namespace tarvolin
