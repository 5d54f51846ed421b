# Run at install time, not at configure time: the prefix is only known once `cmake --install
# --prefix` is given, and the menu entry must name the launcher where it really lands. It names it
# by its full path because the bin folder of a prefix such as ~/.local is not always on PATH.
# Expects TOVRIN_DESKTOP_IN, TOVRIN_DESKTOP_OUT and TOVRIN_BINDIR (relative to the prefix or
# absolute).
if(IS_ABSOLUTE "${TOVRIN_BINDIR}")
    set(launcher "${TOVRIN_BINDIR}/tovrin-launcher")
else()
    set(launcher "${CMAKE_INSTALL_PREFIX}/${TOVRIN_BINDIR}/tovrin-launcher")
endif()
# The Exec key's own quoting: a path of plain characters stands bare; any other is put in double
# quotes with " ` $ \ escaped by a backslash, and that backslash doubled again as the key's string
# escape. A % is doubled so it is not read as a field code.
if(launcher MATCHES "^[A-Za-z0-9/._+-]+$")
    set(TOVRIN_LAUNCHER_EXEC "${launcher}")
else()
    string(REPLACE "\\" "\\\\\\\\" quoted "${launcher}")
    string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\\\`" quoted "${quoted}")
    string(REPLACE "$" "\\\\$" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(TOVRIN_LAUNCHER_EXEC "\"${quoted}\"")
endif()
configure_file("${TOVRIN_DESKTOP_IN}" "${TOVRIN_DESKTOP_OUT}" @ONLY)
