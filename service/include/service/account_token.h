#pragma once
// The session token of the logged-in user; empty while nobody is logged in. Written only by
// a successful login on the GUI thread, before any bot exists; read afterwards.

#include <string>

inline std::string account_token;
