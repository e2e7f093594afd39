/*
 * Converts worker actions to and from their texts through one table, so both directions use the
 * same pairs; an action not in the table gives an empty text, and an unknown text gives nothing.
 */
#include "bot/worker_action.h"

namespace {

struct ActionName {
    WorkerAction action;
    const char* text;
};

constexpr ActionName kActionNames[] = {
    {WorkerAction::OptimizeEmulator, "toi_uu_gia_lap"},
    {WorkerAction::AddProxy, "proxy_true"},
    {WorkerAction::RemoveProxy, "proxy_false"},
};

}  // namespace

QString worker_action_text(WorkerAction action)
{
    for (const ActionName& name : kActionNames) {
        if (name.action == action)
            return QString::fromLatin1(name.text);
    }
    return {};
}

std::optional<WorkerAction> worker_action_from_text(const QString& text)
{
    for (const ActionName& name : kActionNames) {
        if (text == QLatin1String(name.text))
            return name.action;
    }
    return std::nullopt;
}
