// The platform half of the HTTPS trust: the certificates a system keeps outside OpenSSL's own
// default locations. Windows has them in its "ROOT" and "CA" stores (trust_windows.cpp); on Linux
// OpenSSL's defaults are the system's trust (trust_linux.cpp).
#pragma once

#include <string>
#include <vector>

namespace tolva::gateway {

// Each certificate as DER bytes.
std::vector<std::string> system_store_certificates();

}
