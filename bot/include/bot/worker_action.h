#pragma once
// What the main window can ask of a running account's worker, and the texts that carry the
// request through the window's signal.

#include <QString>

#include <optional>

enum class WorkerAction { OptimizeEmulator, AddProxy, RemoveProxy };

QString worker_action_text(WorkerAction action);
// Nothing for a text that names no action.
std::optional<WorkerAction> worker_action_from_text(const QString& text);
