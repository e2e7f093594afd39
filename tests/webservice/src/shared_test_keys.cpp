/*
 * Hands out one set of TLS files and one RSA key pair per process. Each is built lazily on first
 * use through function-local statics, whose initialisation C++ makes thread-safe. The TLS files
 * sit in a randomly named temporary directory that is deleted at program exit.
 */
#include "webservice/shared_test_keys.h"

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace webservice {
namespace {

class ProgramTempDir {
public:
    ProgramTempDir()
    {
        std::random_device random;
        // Two random values joined together make the directory name unlikely to clash between
        // concurrent test processes.
        path_ = std::filesystem::temp_directory_path() /
                ("velmora-pki-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ProgramTempDir()
    {
        // Uses the error_code overload so a failed cleanup cannot throw from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace

const TlsFiles& shared_test_tls()
{
    // Declared before files, so it is built first and destroyed after the files' owner.
    static ProgramTempDir dir;
    static const TlsFiles files = make_test_tls(dir.path());
    return files;
}

const RsaKeyPair& shared_service_keys()
{
    static const RsaKeyPair keys = make_rsa_key_pair();
    return keys;
}

}  // namespace webservice
