/*
 * Builds the error values of the central role and of the attribute protocol, pairing each domain
 * with its numeric code. The caller supplies the text for the first kind, while the second kind
 * draws its text from the code.
 */
#include "platform/ble/BleTypes.h"

namespace platform {

Error makeBleError(BleErrorCode code, const std::string& description) {
    Error error;
    error.domain = kBleErrorDomain;
    error.code = static_cast<long>(code);
    error.description = description;
    return error;
}

Error makeAttError(AttError code) {
    Error error;
    error.domain = kAttErrorDomain;
    error.code = static_cast<long>(code);
    switch (code) {
        case AttError::InvalidHandle: error.description = "The handle is invalid."; break;
        case AttError::ReadNotPermitted: error.description = "Reading is not permitted."; break;
        case AttError::WriteNotPermitted: error.description = "Writing is not permitted."; break;
        case AttError::RequestNotSupported: error.description = "The request is not supported."; break;
        case AttError::InvalidAttributeValueLength: error.description = "The value's length is invalid."; break;
        // Only the text is generic here; error.code keeps the number passed in.
        default: error.description = "Unlikely error."; break;
    }
    return error;
}

}  // namespace platform
