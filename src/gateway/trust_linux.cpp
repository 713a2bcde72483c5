// Linux half of the HTTPS trust: OpenSSL's default verify paths already are the system's
// certificates, so nothing is added.
#include "gateway/trust.h"

namespace tolva::gateway {

std::vector<std::string> system_store_certificates() { return {}; }

}
