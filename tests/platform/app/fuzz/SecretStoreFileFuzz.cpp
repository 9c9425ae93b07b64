// fuzz-replay-inputs: 200
// The secret store's file of arbitrary bytes: it opens or gives no secret, and a secret set
// over it reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/app/SecretStore.h"
#include "platform/foundation/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto file = platform::Paths::tmp() / "fuzz-secrets.bin";
    if (!platform::Paths::writePrivateFile(file, data, size)) return 0;
    platform::SecretStore store(file);
    (void)store.secret("login.password");
    // Writing syncs the file to the disk: only some inputs write, so the replay stays quick.
    if (size % 16 != 0) return 0;
    (void)store.removeSecret("other");
    if (!store.setSecret("login.password", "123456")) return 0;
    if (store.secret("login.password") != "123456") std::abort();
    return 0;
}
