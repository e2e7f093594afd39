#pragma once
// One test CA and one service key pair per test program, made on first use.

#include "webservice/test_pki.h"

namespace webservice {

// The files lie in a temporary folder that is removed when the program ends.
const TlsFiles& shared_test_tls();
const RsaKeyPair& shared_service_keys();

}  // namespace webservice
