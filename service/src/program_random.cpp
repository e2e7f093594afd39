/*
 * Hands every caller one process-wide Crypto++ generator. Its AutoSeededRandomPool is made under a
 * mutex at the first GenerateBlock, and every draw holds that mutex. The function-local static is
 * built only once, even when first calls come at the same time.
 */
#include "program_random.h"

#include <cryptopp/osrng.h>

#include <mutex>
#include <optional>

namespace service_random {
namespace {

// The seeded pool, one caller at a time.
class LockedPool : public CryptoPP::RandomNumberGenerator {
public:
    void GenerateBlock(CryptoPP::byte* output, size_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pool_)
            pool_.emplace();
        pool_->GenerateBlock(output, size);
    }

private:
    std::mutex mutex_;
    std::optional<CryptoPP::AutoSeededRandomPool> pool_;
};

}  // namespace

CryptoPP::RandomNumberGenerator& program_random()
{
    static LockedPool pool;
    return pool;
}

}  // namespace service_random
