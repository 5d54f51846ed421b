# Run at install time, not at configure time: the prefix is only known once `cmake --install
# --prefix` is given, and the units must run the tovrin-cards of that prefix and lie where the
# user's systemd looks. Under /usr that is lib/systemd/user, the distribution's place; under any
# other prefix it is share/systemd/user, which systemd reads from ~/.local (as
# $XDG_DATA_HOME/systemd/user) and from /usr/local (through $XDG_DATA_DIRS); units of a prefix
# elsewhere are for `systemctl --user link`.
# Expects TOVRIN_UNITS_IN (the .in templates and plain units), TOVRIN_UNITS_OUT (a build folder)
# and TOVRIN_BINDIR and TOVRIN_DATADIR (relative to the prefix or absolute).
macro(under_prefix variable folder)
    if(IS_ABSOLUTE "${folder}")
        set(${variable} "${folder}")
    else()
        set(${variable} "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
endmacro()

under_prefix(program "${TOVRIN_BINDIR}/tovrin-cards")
# ExecStart's own quoting: in double quotes, with \ and " escaped by a backslash and %, which
# systemd reads as a specifier, doubled. A $ stays single: systemd expands variables in the
# arguments, not in the program's path.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(TOVRIN_CARDS_EXEC "\"${quoted}\"")

string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
    set(units "/usr/lib/systemd/user")
else()
    under_prefix(units "${TOVRIN_DATADIR}/systemd/user")
endif()

foreach(unit tovrin-sync.service tovrin-sync-watch.service)
    configure_file("${TOVRIN_UNITS_IN}/${unit}.in" "${TOVRIN_UNITS_OUT}/${unit}" @ONLY)
endforeach()
file(INSTALL DESTINATION "${units}" TYPE FILE FILES
    "${TOVRIN_UNITS_OUT}/tovrin-sync.service" "${TOVRIN_UNITS_OUT}/tovrin-sync-watch.service"
    "${TOVRIN_UNITS_IN}/tovrin-sync.timer")
