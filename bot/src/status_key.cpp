/*
 * Turns each status key into the text that names it, and gives the text that names the device key.
 */
#include "bot/status_key.h"

QString status_key_text(StatusKey key)
{
    switch (key) {
    case StatusKey::Status: return QStringLiteral("status");
    case StatusKey::Map: return QStringLiteral("MAP");
    case StatusKey::Level: return QStringLiteral("level");
    case StatusKey::Name: return QStringLiteral("name");
    case StatusKey::PosX: return QStringLiteral("posX");
    case StatusKey::PosY: return QStringLiteral("posY");
    case StatusKey::Slots: return QStringLiteral("slots");
    }
    // A value outside the listed keys gets an empty text.
    return {};
}

QString device_key_text() { return QStringLiteral("game_name"); }
