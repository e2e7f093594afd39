/*
 * Wraps OpenSSL handles in std::unique_ptr with a deleter that calls the matching OpenSSL free
 * function, and turns failed OpenSSL calls into std::runtime_error carrying the library's error
 * text.
 */
#pragma once
// Owning pointers for the OpenSSL objects the stand-in uses.

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace webservice::ossl {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using SslCtx = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;

// Throws with the text of OpenSSL's latest error.
[[noreturn]] inline void fail(const std::string& what)
{
    // ERR_get_error takes the oldest queued error; ERR_clear_error then drops any others so they
    // cannot surface in a later, unrelated message.
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    ERR_clear_error();
    throw std::runtime_error(what + ": " + buffer);
}

// Returns the pointer unchanged so a call can be checked and wrapped in an owning type in one
// expression.
template <typename P>
P check(P pointer, const char* what)
{
    if (!pointer)
        fail(what);
    return pointer;
}

inline void check(int ok, const char* what)
{
    // OpenSSL calls report failure as 0 or a negative value, so anything at or below zero throws.
    if (ok <= 0)
        fail(what);
}

}  // namespace webservice::ossl
