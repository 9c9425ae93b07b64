/*
 * Stores a key as lowercase hexadecimal text in the desktop's secret service and reads it back.
 * connect() checks that a service can be reached before it hands out an object; read() and save()
 * then each make their own blocking call. Both use the same schema and the store's name as the
 * attribute, which is how a saved key is found again.
 */
#include "platform/app/SecretServiceKey.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace platform {

namespace {

// Lookup matches on the schema name and the attribute, so changing either leaves keys already
// saved unfound. The entry with a null name ends the attribute list.
const SecretSchema* keySchema() {
    static const SecretSchema schema = {"com.morvanta.pos.SecretStoreKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

std::string hexOfKey(const Bytes& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High half first: the byte 0xA7 becomes "a7".
    for (uint8_t byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Reverses hexOfKey() and accepts only the digits it writes, so uppercase letters are refused. The
// key's length is not checked here, and an empty text gives an empty key.
std::optional<Bytes> keyOfHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes key;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return key;
}

}  // namespace

SecretServiceKey::SecretServiceKey(std::string storeName) : storeName_(std::move(storeName)) {}

std::shared_ptr<SecretServiceKey> SecretServiceKey::connect(const std::string& storeName) {
    // Without a named session bus there is no desktop to ask (and no bus is started for it).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty address is treated like an unset one.
    if (bus == nullptr || bus[0] == '\0') return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) g_error_free(error);
    if (!service) return nullptr;
    // The service was fetched only to see whether it answers; the password calls below take no
    // service object, so this reference is released at once.
    g_object_unref(service);
    return std::shared_ptr<SecretServiceKey>(new SecretServiceKey(storeName));
}

SecretKeyKeeper::Reading SecretServiceKey::read() const {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(keySchema(), nullptr, &error, "store", storeName_.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        if (text) secret_password_free(text);
        return {std::nullopt, true};
    }
    // No text and no error means that no key is kept under this name, which leaves the caller free
    // to make one.
    if (!text) return {};
    // Text that is not valid hexadecimal also reads as no key, with unreadable left false.
    auto key = keyOfHex(text);
    // The library allocated the text, and its own free function also wipes the key from that
    // memory.
    secret_password_free(text);
    return {std::move(key), false};
}

bool SecretServiceKey::save(const Bytes& key) {
    GError* error = nullptr;
    const std::string text = hexOfKey(key);
    const std::string label = "Morvanta point of sale: key of " + storeName_;
    // Storing with the same attributes updates the existing item, so a store keeps one key in the
    // default collection. The label is for display and plays no part in lookup.
    const gboolean stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       text.c_str(), nullptr, &error, "store", storeName_.c_str(),
                                                       nullptr);
    if (error) g_error_free(error);
    return stored != FALSE;
}

}  // namespace platform
