# The libraries of the Windows build, from the cache that scripts/build-windows.sh fills
# (static libraries built from Debian's source packages, and a folder that shows Debian's
# header-only libraries to the cross compiler). It defines the same targets that the Linux
# build gets from pkg-config and find_package, so the rest of the build is one for both.
if(NOT TOLVA_WINDOWS_DEPS)
  message(FATAL_ERROR "The Windows build needs -DTOLVA_WINDOWS_DEPS=<cache>; run scripts/build-windows.sh")
endif()
set(_deps ${TOLVA_WINDOWS_DEPS}/prefix)
set(_headers ${TOLVA_WINDOWS_DEPS}/debian-headers)

# Windows 10 is the oldest system the shop PC may run.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# The Windows build is the packaged program: its root is the folder of its executable.
add_compile_definitions(TOLVA_PACKAGED)
# mingw-w64's own localtime_r and gmtime_r (over localtime_s and gmtime_s).
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# One self-contained executable: the C++ runtime and winpthreads go inside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# A library with a file is an imported static library, so CMake knows what it needs and puts
# that after it on the link line (libssl before libcrypto, whatever linked libcrypto first);
# one without a file is headers only.
function(_tolva_windows_library name)
  cmake_parse_arguments(arg "" "" "INCLUDE;FILES;LIBS;DEFINES" ${ARGN})
  if(arg_FILES)
    if(NOT EXISTS ${_deps}/lib/${arg_FILES})
      message(FATAL_ERROR "${_deps}/lib/${arg_FILES} is missing; run scripts/build-windows.sh")
    endif()
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${_deps}/lib/${arg_FILES})
  else()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${arg_INCLUDE}"
    INTERFACE_LINK_LIBRARIES "${arg_LIBS}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

_tolva_windows_library(ZLIB::ZLIB INCLUDE ${_deps}/include FILES libz.a)
_tolva_windows_library(OpenSSL::Crypto INCLUDE ${_deps}/include FILES libcrypto.a LIBS ws2_32 gdi32 crypt32 advapi32 user32)
_tolva_windows_library(OpenSSL::SSL INCLUDE ${_deps}/include FILES libssl.a LIBS OpenSSL::Crypto)
_tolva_windows_library(SQLite::SQLite3 INCLUDE ${_deps}/include FILES libsqlite3.a)
_tolva_windows_library(PkgConfig::PNG INCLUDE ${_deps}/include/libpng16 FILES libpng16.a LIBS ZLIB::ZLIB)
_tolva_windows_library(PkgConfig::QRENCODE INCLUDE ${_deps}/include FILES libqrencode.a)
# Archives are written without encryption, so libzip needs no crypto library; its header
# declares the functions for a DLL unless told the library is static.
_tolva_windows_library(PkgConfig::LIBZIP INCLUDE ${_deps}/include FILES libzip.a LIBS ZLIB::ZLIB advapi32 bcrypt
  DEFINES ZIP_STATIC)
# libxlsxwriter takes its MD5 from OpenSSL, as Debian builds it, rather than a second copy.
_tolva_windows_library(PkgConfig::XLSXWRITER INCLUDE ${_deps}/include FILES libxlsxwriter.a LIBS ZLIB::ZLIB OpenSSL::Crypto)
_tolva_windows_library(nlohmann_json::nlohmann_json INCLUDE ${_headers})
# spdlog and fmt header-only: Debian's spdlog is configured for an external fmt.
_tolva_windows_library(spdlog::spdlog INCLUDE ${_headers} DEFINES FMT_HEADER_ONLY)
_tolva_windows_library(CLI11::CLI11 INCLUDE ${_headers})
set(CLI11_FOUND TRUE)
# The whole cpp-httplib header of Debian's source package, compiled into the program, with the
# same features as Debian's Linux library except brotli. The library listens with a backlog of
# 5, and Windows, unlike Linux, keeps a listening socket's first backlog when it is told to
# listen again: the system's largest is set here instead, so a burst of phones is not refused.
_tolva_windows_library(PkgConfig::HTTPLIB INCLUDE ${_deps}/include
  DEFINES CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_LISTEN_BACKLOG=SOMAXCONN
  LIBS OpenSSL::SSL ZLIB::ZLIB ws2_32 crypt32 cryptui)
find_package(Threads REQUIRED)
if(TOLVA_WINDOWS_TESTS)
  find_package(GTest REQUIRED)
endif()
