#include "app/preparations.h"

#include <utility>

#include "support/log.h"

namespace tarvolin {

void Preparations::Add(UndoneBy undoneBy, std::function<bool()> undo,
                       std::u16string_view undoneLine) {
  set_.push_back({undoneBy, std::move(undo), undoneLine});
}

void Preparations::Undo(UndoneBy undoneBy, AppLog& log) {
  for (auto preparation = set_.rbegin(); preparation != set_.rend(); ++preparation) {
    if (preparation->undoneBy == undoneBy && preparation->undo() &&
        !preparation->undoneLine.empty()) {
      log.WriteEntry(preparation->undoneLine);
    }
  }
  std::erase_if(set_, [undoneBy](const Preparation& preparation) {
    return preparation.undoneBy == undoneBy;
  });
}

}  // namespace tarvolin
