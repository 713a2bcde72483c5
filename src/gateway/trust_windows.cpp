// Windows half of the HTTPS trust: every DER-encoded X.509 certificate of the system stores
// "ROOT" and "CA", which OpenSSL does not read by itself.
#include "gateway/trust.h"

#include "common/log.h"

#include <windows.h>
#include <wincrypt.h>

namespace tolva::gateway {

std::vector<std::string> system_store_certificates()
{
    std::vector<std::string> found;
    for (const char* name : { "ROOT", "CA" }) {
        HCERTSTORE store = CertOpenSystemStoreA(0, name);
        if (!store) {
            LOGGER().warn("Unable to read Windows certificate store {}", name);
            continue;
        }
        PCCERT_CONTEXT context = nullptr;
        while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
            if (!(context->dwCertEncodingType & X509_ASN_ENCODING))
                continue;
            found.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded), context->cbCertEncoded);
        }
        CertCloseStore(store, 0);
    }
    return found;
}

}
