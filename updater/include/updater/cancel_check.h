#pragma once
// Asked now and then by a long step: true once the step is to stop.

#include <functional>

using CancelCheck = std::function<bool()>;

inline bool isCancelled(const CancelCheck& cancelled) { return cancelled && cancelled(); }
