// Throughput of the crypto calls on inputs of realistic size: a 2 MiB HLS segment through AES-128-CBC,
// digests of the same, and a keychain item's AES-256-GCM sealing.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"

namespace {

// Filled with random bytes on the first call and kept for the whole process, so the benchmarks
// that use it work on the same data.
const foundation::Data& segment() {
    static const foundation::Data data = *security::secureRandomBytes(2 * 1024 * 1024);
    return data;
}

void BM_AesCbcDecryptSegment(benchmark::State& state) {
    const auto key = *security::secureRandomBytes(16);
    const auto iv = *security::secureRandomBytes(16);
    // Encrypted before the loop, so that only decryption is timed and it gets input that matches
    // the key and IV.
    const auto cipher = security::aesCbcEncrypt(key, iv, segment());
    for (auto _ : state) benchmark::DoNotOptimize(security::aesCbcDecrypt(key, iv, cipher));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipher.size()));
}
BENCHMARK(BM_AesCbcDecryptSegment);

void BM_Digest(benchmark::State& state) {
    // Benchmark arguments are integers, so the enum value travels as one and is cast back here.
    const auto algorithm = static_cast<security::HashAlgorithm>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(security::digest(algorithm, segment()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * segment().size()));
}
BENCHMARK(BM_Digest)
    ->Arg(static_cast<int>(security::HashAlgorithm::md5))
    ->Arg(static_cast<int>(security::HashAlgorithm::sha256));

void BM_AesGcmSealSmall(benchmark::State& state) {
    // 32 bytes select AES-256. No byte count is set in this benchmark, so its result is the time
    // per sealed 512-byte value.
    const auto key = *security::secureRandomBytes(32);
    const std::string value(512, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(security::aesGcmSeal(key, value, "item"));
}
BENCHMARK(BM_AesGcmSealSmall);

}  // namespace

BENCHMARK_MAIN();
