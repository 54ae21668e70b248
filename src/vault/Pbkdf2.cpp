#include "vault/Pbkdf2.h"

#include <openssl/evp.h>

namespace Pbkdf2 {

bool hmacSha256(const QByteArray& password, const QByteArray& salt, unsigned iterations, unsigned char* out,
                size_t outLength)
{
    return PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                             int(iterations), EVP_sha256(), int(outLength), out)
        == 1;
}

} // namespace Pbkdf2
