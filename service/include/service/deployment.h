#pragma once
// Where the service client sends its requests and whose key it trusts.

#include <string>

struct ServiceDeployment {
    std::string base_url;            // https scheme, host and a closing "/"
    std::string messenger_api_base;  // https scheme and host, no closing "/"
    std::string public_key;          // Base64 of the DER SubjectPublicKeyInfo of the RSA key
};

// The values fixed when the program was built.
ServiceDeployment built_in_deployment();
