# Run at install time, as the menu entry's: the service file must name the service where this
# install puts it, whatever `cmake --install --prefix` says. D-Bus splits the Exec line as a shell
# would, without expanding anything, after reading backslashes as escapes of its own: a path of
# plain characters stands bare; any other is put in single quotes, which keep everything as it is
# but a single quote, written as '"'"'. No backslash is needed.
# Expects TOVRIN_SERVICE_IN, TOVRIN_SERVICE_OUT and TOVRIN_SERVICE_DIR (relative to the prefix or
# absolute).
if(IS_ABSOLUTE "${TOVRIN_SERVICE_DIR}")
    set(program "${TOVRIN_SERVICE_DIR}/tovrin-search-provider")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${TOVRIN_SERVICE_DIR}/tovrin-search-provider")
endif()
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(TOVRIN_SEARCH_PROVIDER_EXEC "${program}")
else()
    string(REPLACE "'" "'\"'\"'" quoted "${program}")
    set(TOVRIN_SEARCH_PROVIDER_EXEC "'${quoted}'")
endif()
configure_file("${TOVRIN_SERVICE_IN}" "${TOVRIN_SERVICE_OUT}" @ONLY)
