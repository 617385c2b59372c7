# Reads QUIVEX_RELEASE_PUBLIC_KEYS into QUIVEX_RELEASE_PUBLIC_KEYS_TEXT for
# build_config.h. Also runs on its own (cmake -DQUIVEX_RELEASE_PUBLIC_KEYS=FILE
# -P cmake/release_keys.cmake), so tests can check what it refuses.
set(QUIVEX_RELEASE_PUBLIC_KEYS_TEXT "")
if(QUIVEX_RELEASE_PUBLIC_KEYS)
  file(READ "${QUIVEX_RELEASE_PUBLIC_KEYS}" QUIVEX_RELEASE_PUBLIC_KEYS_TEXT)
  string(STRIP "${QUIVEX_RELEASE_PUBLIC_KEYS_TEXT}" QUIVEX_RELEASE_PUBLIC_KEYS_TEXT)
  # A secret key never goes into a build: minisign's secret key lines start
  # "RWQAAEIy" (unencrypted) or "RWRTY0Iy" (scrypt). The file is named, never shown.
  if(QUIVEX_RELEASE_PUBLIC_KEYS_TEXT MATCHES "secret key|RWQAAEIy|RWRTY0Iy")
    message(FATAL_ERROR "QUIVEX_RELEASE_PUBLIC_KEYS: ${QUIVEX_RELEASE_PUBLIC_KEYS} holds a secret key; "
      "name the public key file (.pub) and keep the secret key out of every build")
  endif()
  # Every minisign public key's base64 starts "RW" (the algorithm "Ed").
  if(NOT QUIVEX_RELEASE_PUBLIC_KEYS_TEXT MATCHES "RW[A-Za-z0-9+/]")
    message(FATAL_ERROR "QUIVEX_RELEASE_PUBLIC_KEYS: ${QUIVEX_RELEASE_PUBLIC_KEYS} holds no minisign public key")
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUIVEX_RELEASE_PUBLIC_KEYS}")
  endif()
endif()
