#pragma once
// The program's one cryptographically secure random source.

#include <cryptopp/cryptlib.h>

namespace service_random {

// Seeded from the system's random device at its first use, not once per client: a client
// is made on the window's thread and costs no device read there. Safe from any thread.
CryptoPP::RandomNumberGenerator& program_random();

}  // namespace service_random
